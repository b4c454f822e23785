#pragma once

#include "base/json.h"
#include "core/network/uni_cloud_client.h"
#include "data/models/pet_order.h"
#include "support/fake_secret_store.h"
#include "support/temp_prefs.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace tamora::test {

// A real devcloud on a free loopback port over a temporary data folder, with a cloud client
// pointed at it (installed as the process-wide client while the fixture lives). Admin requests
// carry the data folder's admin secret when devcloud keeps one.
class DevCloud final {
public:
    // `extraArgs` are added to the defaults (quiet, cheap hashing, small clips, 3 s generation,
    // cut-outs by GrabCut: the model is slow and not always there).
    explicit DevCloud(QStringList extraArgs = {});
    ~DevCloud();
    DevCloud(const DevCloud&) = delete;
    DevCloud& operator=(const DevCloud&) = delete;

    bool isRunning() const;
    // "http://127.0.0.1:<port>".
    QString origin() const { return m_origin; }
    QString routerUrl() const { return m_origin + QStringLiteral("/http/router"); }
    QString dataDir() const { return m_data.path(); }
    UniCloudClient& client() { return *m_client; }
    TempPrefs& prefs() { return m_prefs; }

    // Registers (or signs in) a user and stores the login token in the client.
    void signIn(const QString& user = QStringLiteral("tester_one"), const QString& password = QStringLiteral("secret_1"));

    // An admin request; returns the answer's JSON (null when there was none).
    Json admin(const QByteArray& method, const QString& path, const Json& body = Json::object());
    void setFaults(const Json& faults) { admin("POST", QStringLiteral("/admin/faults"), faults); }
    void resetFaults() { admin("POST", QStringLiteral("/admin/faults/reset")); }
    void advanceClock(qint64 ms) { admin("POST", QStringLiteral("/admin/clock"), Json{{"advanceMs", ms}}); }
    // Pays through `devcloud pay ORDER_ID --data DIR`; true when it succeeded.
    bool pay(const QString& orderId);

    // Creates and pays an order for a pet named `name` (one uploaded photo: `photo`, or a small
    // flat one) as the signed-in user; returns the order as the server answered right after payment.
    PetOrder createPaidOrder(const QString& requestId, const QString& name, const QString& photo = {},
                             PetVersion version = PetVersion::standard);
    // Claims a cat of the plaza as the signed-in user; returns the claim's id.
    QString claimPlazaCat();
    // Claims the first `count` plaza pets of `category` ("cat", "dog"); returns the claims' ids.
    QStringList claimPlazaPets(const std::string& category, int count);

    // Stops the server (as if it went away) and starts it again on the same port and data.
    void stop();
    void start();

private:
    void launch(quint16 port);

    QTemporaryDir m_data;
    QStringList m_extraArgs;
    std::unique_ptr<QProcess> m_process;
    QString m_origin;
    quint16 m_port = 0;
    TempPrefs m_prefs;
    std::unique_ptr<UniCloudClient> m_client;
};

} // namespace tamora::test
