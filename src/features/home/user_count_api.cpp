/*
 * Asks the server for a count, reads it out of a loosely shaped JSON answer and publishes it as a
 * loading, ready or failed state. ensureLoaded() moves the notifier out of idle; from then on a
 * change of the scope's session revision leads to refresh(). Both go through load(), whose
 * generation number lets only the newest request publish its result.
 */
#include "features/home/user_count_api.h"

#include "core/app/app_scope.h"
#include "base/errors.h"
#include "core/network/uni_cloud_client.h"

#include <QPointer>

#include <cmath>

namespace tamora {

qint64 UserCountApi::parseUserCount(const Json& answer) {
    const Json* count = member(answer, "count");
    if (!count) {
        const Json* data = member(answer, "data");
        if (data && data->is_object()) count = member(*data, "count");
    }
    // Stays empty when the count is missing, null or unusable, so that these cases end in the same
    // throw as a negative number.
    std::optional<qint64> value;
    if (count && count->is_number_integer()) {
        value = count->get<qint64>();
    } else if (count && count->is_number_unsigned()) {
        value = static_cast<qint64>(std::min<std::uint64_t>(count->get<std::uint64_t>(), INT64_MAX));
    } else if (count && count->is_number_float()) {
        const double d = count->get<double>();
        // Takes 12.0 as 12 but refuses 12.5; the bound keeps the cast within qint64, whose largest
        // value is about 9.22e18.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e18) value = static_cast<qint64>(d);
    } else if (count && !count->is_null()) {
        value = parseDecimal(jsonToText(*count));
    }
    if (!value || *value < 0) {
        throw FormatException(QStringLiteral("用户数量响应中的 count 不是非负整数"));
    }
    return *value;
}

QCoro::Task<qint64> UserCountApi::getUserCount() {
    UniCloudClient& client = m_client ? *m_client : UniCloudClient::instance();
    const Json answer = co_await client.call(QStringLiteral("user/pub/getUserCount"),
                                             RequestAuthPolicy::none, Json::object());
    co_return parseUserCount(answer);
}

void UserCountNotifier::ensureLoaded() {
    if (state().phase != UserCountState::Phase::idle) return;
    // Leaving idle before the request starts makes a second call return at the test above.
    setState({UserCountState::Phase::loading, 0});
    load(false);
}

void UserCountNotifier::refresh() {
    if (state().phase == UserCountState::Phase::idle) return;
    const bool keepShown = state().phase == UserCountState::Phase::ready;
    if (!keepShown) setState({UserCountState::Phase::loading, 0});
    load(keepShown);
}

QCoro::Task<> UserCountNotifier::load(bool keepShown) {
    QPointer<UserCountNotifier> self(this);
    // If refresh() starts request 2 while request 1 is under way, request 1 later finds the
    // numbers differ and drops its result.
    const int generation = ++m_generation;
    UserCountState result{UserCountState::Phase::failed, 0};
    try {
        result = {UserCountState::Phase::ready, co_await UserCountApi().getUserCount()};
    } catch (const std::exception&) {
        // The count line is simply left out (or keeps the count it showed).
    }
    if (!self || generation != self->m_generation) co_return;
    if (keepShown && result.phase == UserCountState::Phase::failed) co_return;
    self->setState(result);
}

UserCountNotifier& userCountProvider(AppScope& scope) {
    static const QString kName = QStringLiteral("userCountProvider");
    if (auto* existing = scope.findChild<UserCountNotifier*>(kName, Qt::FindDirectChildrenOnly)) {
        return *existing;
    }
    // Parented to the scope, which deletes it and lets findChild() above return it on the next
    // call.
    auto* made = new UserCountNotifier(UserCountState{}, &scope);
    made->setObjectName(kName);
    QObject::connect(&scope.authSessionRevisionProvider(), &Notifier::changed, made, &UserCountNotifier::refresh);
    return *made;
}

} // namespace tamora
