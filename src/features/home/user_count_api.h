#pragma once

#include "base/json.h"
#include "base/notifier.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tamora {

class AppScope;
class UniCloudClient;

// The public count of registered users.
class UserCountApi final {
public:
    explicit UserCountApi(UniCloudClient* client = nullptr) : m_client(client) {}
    QCoro::Task<qint64> getUserCount();

    // "count" of the answer (or of its "data"): an integer, a whole number or decimal text.
    // Throws FormatException("用户数量响应中的 count 不是非负整数") otherwise, or when negative.
    static qint64 parseUserCount(const Json& answer);

private:
    UniCloudClient* m_client;
};

struct UserCountState {
    enum class Phase { idle, loading, ready, failed };
    Phase phase = Phase::idle;
    qint64 count = 0;
    bool operator==(const UserCountState&) const = default;
};

// The user count, fetched the first time it is asked for and again whenever the signed-in
// account changes (a sign-up adds one), so a line on screen never lags behind its own user.
class UserCountNotifier final : public StateNotifier<UserCountState> {
    Q_OBJECT
public:
    using StateNotifier<UserCountState>::StateNotifier;
    // Starts the first request unless it already ran.
    void ensureLoaded();
    // Asks again when the count was asked for before; the count on show stays until the new one
    // is there (a failed refresh keeps it).
    void refresh();

private:
    QCoro::Task<> load(bool keepShown);
    int m_generation = 0;
};

// The app's one user-count holder, owned by the scope.
UserCountNotifier& userCountProvider(AppScope& scope);

} // namespace tamora
