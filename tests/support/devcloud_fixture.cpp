/*
 * Runs a devcloud server as a child process and drives it from outside: through the app's own
 * cloud client for user calls, plain HTTP for admin requests and a second run of the same binary
 * for payments. Launching yields the origin and port that the client is built on and that a
 * restart reuses. The helpers block until their answers arrive. Sign in before creating orders or
 * claiming plaza pets, since those act as the signed-in user.
 */
#include "support/devcloud_fixture.h"

#include "base/await_blocking.h"
#include "features/orders/pet_order_service.h"
#include "features/pet/pet_creation_service.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QtTest>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

#include <csignal>

namespace tamora::test {

DevCloud::DevCloud(QStringList extraArgs) : m_extraArgs(std::move(extraArgs)) {
    // Port 0 lets the system pick a free port. The launch has to come before the client is built,
    // because routerUrl() is put together from the origin read out of the server's output.
    launch(0);
    auto secrets = std::make_unique<FakeSecretStore>();
    m_client = std::make_unique<UniCloudClient>(
        CloudClientConfig{routerUrl(), QStringLiteral("test-app"), std::chrono::seconds(20)}, m_prefs.store(),
        std::move(secrets));
    UniCloudClient::setInstanceForTesting(m_client.get());
}

DevCloud::~DevCloud() {
    // The process-wide pointer is cleared first: m_client is a member and dies only after this
    // body, so nobody can be handed a client that is already gone.
    UniCloudClient::setInstanceForTesting(nullptr);
    stop();
}

bool DevCloud::isRunning() const {
    return m_process && m_process->state() == QProcess::Running;
}

void DevCloud::launch(quint16 port) {
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    QStringList args = {QStringLiteral("--data"), m_data.path(), QStringLiteral("--port"), QString::number(port),
                        QStringLiteral("--quiet"), QStringLiteral("--pwhash"), QStringLiteral("min"),
                        QStringLiteral("--clip-size"), QStringLiteral("64"), QStringLiteral("--generation"),
                        QStringLiteral("3s"), QStringLiteral("--cutout-model"), QStringLiteral("off")};
    args += m_extraArgs;
    // A test that crashes takes its devcloud with it: an orphaned server would keep the test's
    // output pipes (and anything else it inherited) open long after the test ended.
#ifdef Q_OS_LINUX
    m_process->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    // The tests point the cache folder at a temporary one; devcloud looks for the cut-out model
    // (when asked to) in the user's own cache, where scripts/fetch-cutout-model put it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_CACHE_HOME"));
    m_process->setProcessEnvironment(env);
    m_process->start(QStringLiteral(TAMORA_DEVCLOUD_BINARY), args);
    if (!m_process->waitForStarted(10000)) {
        qWarning("devcloud did not start");
        return;
    }
    static const QRegularExpression ready(QStringLiteral("devcloud ready: (http://127\\.0\\.0\\.1:(\\d+))/http/router"));
    QByteArray out;
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        // Returns early when output comes; the 200 ms cap lets the loop look at the deadline and
        // the process state. Output is accumulated because the ready line may arrive in pieces.
        m_process->waitForReadyRead(200);
        out += m_process->readAllStandardOutput();
        const auto match = ready.match(QString::fromUtf8(out));
        if (match.hasMatch()) {
            m_origin = match.captured(1);
            m_port = static_cast<quint16>(match.captured(2).toUInt());
            return;
        }
        // Checked after the read, so the last words of a server that exited are still matched.
        // Without it a dead server would keep the loop spinning until the deadline.
        if (m_process->state() != QProcess::Running) break;
    }
    qWarning("devcloud not ready: %s %s", out.constData(), m_process->readAllStandardError().constData());
}

// Asks politely for up to 10 s, then kills. Origin and port are kept for start(), and a second
// call finds no process and does nothing, so the destructor may follow an explicit stop().
void DevCloud::stop() {
    if (!m_process) return;
    if (m_process->state() == QProcess::Running) {
        m_process->terminate();
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
}

void DevCloud::start() {
    // Reusing the learned port keeps the client's router URL valid across a restart.
    if (!isRunning()) launch(m_port);
}

void DevCloud::signIn(const QString& user, const QString& password) {
    const Json data = {{"username", toStd(user)}, {"password", toStd(password)}};
    Json answer;
    // Registration is tried first, and an ApiException from it leads to a login with the same
    // data. Signing in the same user twice therefore works; a failed login is thrown to the test.
    try {
        answer = awaitBlocking(m_client->call(QStringLiteral("user/pub/register"), RequestAuthPolicy::none, data));
    } catch (const ApiException&) {
        answer = awaitBlocking(m_client->call(QStringLiteral("user/pub/login"), RequestAuthPolicy::none, data));
    }
    awaitBlocking(m_client->tokenStore().save(toQString(answer.value("token", std::string()))));
}

Json DevCloud::admin(const QByteArray& method, const QString& path, const Json& body) {
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(m_origin + path)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QFile secret(m_data.filePath(QStringLiteral("admin.secret")));
    if (secret.open(QIODevice::ReadOnly)) {
        request.setRawHeader("X-Admin-Secret", secret.readAll().trimmed());
    }
    // Declared after the manager, so the reply is destroyed before it. A method other than "GET"
    // goes out as a POST, and a GET ignores the body.
    std::unique_ptr<QNetworkReply> reply(
        method == "GET" ? network.get(request) : network.post(request, QByteArray::fromStdString(dumpJson(body))));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Once finished() has been emitted nothing would quit the loop, so it must not be entered for
    // a reply that is already done.
    if (!reply->isFinished()) loop.exec();
    // Read before the error check: an HTTP status such as 404 counts as an error too, yet its JSON
    // body is still returned after the warning.
    const auto parsed = parseJson(reply->readAll().toStdString());
    if (reply->error() != QNetworkReply::NoError) {
        qWarning("admin %s failed: %s", qPrintable(path), qPrintable(reply->errorString()));
    }
    return parsed.value_or(Json());
}

bool DevCloud::pay(const QString& orderId) {
    QProcess payer;
    payer.start(QStringLiteral(TAMORA_DEVCLOUD_BINARY),
                {QStringLiteral("pay"), orderId, QStringLiteral("--data"), m_data.path()});
    // False both for a payer that could not start and for one still running after 20 s.
    if (!payer.waitForFinished(20000)) return false;
    if (payer.exitCode() != 0) {
        qWarning("devcloud pay: %s", payer.readAllStandardError().constData());
    }
    // The exit code means nothing after a crash, so the exit status has to be normal as well.
    return payer.exitStatus() == QProcess::NormalExit && payer.exitCode() == 0;
}

PetOrder DevCloud::createPaidOrder(const QString& requestId, const QString& name, const QString& photoFile,
                                   PetVersion version) {
    PetOrderService orders(*m_client, std::make_unique<PetCreationService>(*m_client, m_data.path(),
                                                                           QStringLiteral("cdn.example.com")));
    QString photo = photoFile;
    if (photo.isEmpty()) {
        // The request id in the name keeps the generated photos of different orders apart.
        photo = m_data.filePath(QStringLiteral("photo-") + requestId + QStringLiteral(".png"));
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(Qt::darkYellow);
        image.save(photo);
    }
    Pet pet;
    pet.name = name;
    pet.version = version;
    pet.uploadedImagePaths = {photo};
    const PetOrder order = awaitBlocking(orders.createOrder(requestId, pet, LevelingState::initial(version),
                                                            PetStats::defaults()));
    if (!pay(order.orderId)) qWarning("order %s was not paid", qPrintable(order.orderId));
    // Fetched again because the answer to createOrder() dates from before the payment. When the
    // payment failed, the test gets the order with only a warning in the log.
    return awaitBlocking(orders.getOrder(order.orderId));
}

QString DevCloud::claimPlazaCat() {
    // value(0) turns an empty list into an empty string, so finding no cat does not crash here.
    return claimPlazaPets("cat", 1).value(0);
}

QStringList DevCloud::claimPlazaPets(const std::string& category, int count) {
    QStringList claims;
    // Pages count from 1 and hold up to 50 pets; the category is filtered here, not by the
    // request. For 2 cats with one on page 1 and three on page 2, the loop claims the first, then
    // one from page 2, and stops. A count of 0 sends nothing.
    for (int pageIndex = 1; claims.size() < count; ++pageIndex) {
        const Json page = {{"pageIndex", pageIndex}, {"pageSize", 50}};
        const Json list = awaitBlocking(m_client->call(QStringLiteral("pet/pub/plaza/list"), RequestAuthPolicy::none, page));
        const Json items = list.value("data", Json::object()).value("items", Json::array());
        for (const Json& item : items) {
            if (claims.size() == count) break;
            if (item.value("category", std::string()) != category) continue;
            const Json request = {{"id", item.value("id", std::string())}};
            const Json claim = awaitBlocking(m_client->call(QStringLiteral("pet/kh/plaza/claim"), RequestAuthPolicy::required, request));
            claims << toQString(claim.value("data", Json::object()).value("claim", Json::object()).value("claimId", std::string()));
        }
        // An empty page marks the end of the plaza; without this break a shortage of matching pets
        // would page forever.
        if (items.empty()) break;
    }
    if (claims.size() < count) qWarning("not enough pets of that category in the plaza");
    return claims;
}

} // namespace tamora::test
