// The creation service: photo checks, uploads to devcloud's storage, streamed clip downloads of a
// completed order and turning it into the new pet, with the failures a user can meet.
#include "base/await_blocking.h"
#include "base/errors.h"
#include "core/network/api_exception.h"
#include "features/orders/pet_order_service.h"
#include "core/network/clip_download.h"
#include "features/pet/pet_asset_readiness.h"
#include "features/pet/pet_creation_service.h"
#include "support/devcloud_fixture.h"
#include "support/media_files.h"
#include "support/fake_clock.h"
#include "support/test_cloud.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using namespace tamora;
using tamora::test::DevCloud;
using tamora::test::HttpFixture;
using tamora::test::TestCloud;

namespace {
// The file is grown with resize and no image data is written, so it has the wanted name and length
// but no picture inside. That suits checks that go by name and size, and spares building a 10 MiB
// buffer in memory.
QString writeBytes(const QString& dir, const QString& name, qint64 size) {
    const QString path = dir + u'/' + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.resize(size);
    return path;
}

// Runs the task to its end and hands back the ApiException it threw, or nullopt when it finished;
// the task's result is dropped. Another type of exception is not caught here and goes on to the
// test. Callers verify or dereference the optional before reading the message.
template <typename T>
std::optional<ApiException> failureOf(QCoro::Task<T> task) {
    try {
        awaitBlocking(std::move(task));
    } catch (const ApiException& e) {
        return e;
    }
    return std::nullopt;
}

// Paths are relative to the folder and sorted, because QDirIterator promises no order and the
// tests compare the list as a whole. Folders are not listed, so an empty list means no files, not
// that no folder was made.
QStringList filesUnder(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

// A signed-in devcloud, an order service over it and a completed standard order.
struct CompletedOrder {
    // Members are destroyed in reverse order, so the cloud has to stay above the order service,
    // which is built on its client. The temporary folders also outlive the service.
    DevCloud cloud;
    QTemporaryDir photos;
    QTemporaryDir support;
    std::unique_ptr<PetOrderService> orders;
    PetOrder order;

    CompletedOrder() {
        cloud.signIn();
        // The creation service is owned by the order service and writes below the support folder.
        // The tests reach this same object through creation(), so what they download lands where
        // orderFolder() and filesUnder() look.
        orders = std::make_unique<PetOrderService>(
            cloud.client(), std::make_unique<PetCreationService>(cloud.client(), support.path(), QStringLiteral("cdn.example.com")));
        Pet pet;
        pet.name = QStringLiteral("团子");
        pet.category = PetCategory::dog;
        // A real JPEG with a space, parentheses and an upper-case extension in its name, so each
        // test using this rig also takes an awkward file name through the upload.
        pet.uploadedImagePaths = {tamora::test::writePhoto(photos.path(), QStringLiteral("photo (1).JPG"), QColor(30, 140, 220), "JPEG")};
        pet.avatarPath = pet.uploadedImagePaths.first();
        order = awaitBlocking(orders->createOrder(QStringLiteral("desktop-9-9"), pet,
                                                  LevelingState::initial(PetVersion::standard), PetStats::defaults()));
        cloud.pay(order.orderId);
        // The assignment inside the condition keeps the last fetched state in the member. Once the
        // wait succeeds, the order carries the artifacts, sizes and completion time that the tests
        // read.
        QTRY_VERIFY_WITH_TIMEOUT((order = awaitBlocking(orders->getOrder(order.orderId))).status == PetOrderStatus::completed,
                                 60000);
    }
    PetCreationService& creation() { return orders->creationService(); }
    // The ids go in unchanged, which matches the service's folder only for ids that safePathPiece
    // leaves alone. The order with ".." as its pet id therefore spells out its folder itself.
    QString orderFolder() const { return support.path() + QStringLiteral("/pets/") + order.petId + u'/' + order.orderId; }
};
} // namespace

// Each test builds its own cloud and folders where it needs them, so no test relies on files or
// faults left by an earlier one.
class TestPetCreation final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void photoChecks_data();
    void photoChecks();
    void safePieces();
    void uploadReferenceRules();
    void refusesUnsafeServerAddresses();
    void uploadFailuresAgainstDevcloud();
    void materializeCompletedOrder();
    void downloadFailuresLeaveNothingHalfWritten();
    void readiness();
};

void TestPetCreation::photoChecks_data() {
    QTest::addColumn<QStringList>("files"); // "name:size" local files, or references as they are
    QTest::addColumn<QString>("message");   // empty: accepted
    const QString mib8 = QString::number(8 * 1024 * 1024);
    QTest::newRow("none") << QStringList{} << "请选择 1–4 张宠物图片";
    // Every file is tiny and of a supported type, so only the count of five can cause the refusal.
    QTest::newRow("five") << QStringList{"a.png:10", "b.png:10", "c.png:10", "d.png:10", "e.png:10"} << "请选择 1–4 张宠物图片";
    QTest::newRow("exactly 10 MiB") << QStringList{"a.jpg:10485760"} << "";
    // The limit counts in steps of 1024 although the message says MB: 10 × 1024 × 1024 = 10485760,
    // and this file has one byte more.
    QTest::newRow("one byte over") << QStringList{"a.jpg:10485761"} << "单张图片不能超过 10 MB";
    // Each file is below the single-file limit, but together they make 4 × 8 = 32 MiB, so the
    // limit on the total has to catch them.
    QTest::newRow("four of 8 MiB") << QStringList{"a.png:" + mib8, "b.png:" + mib8, "c.png:" + mib8, "d.png:" + mib8}
                                   << "图片总大小不能超过 30 MB";
    QTest::newRow("gif") << QStringList{"a.gif:10"} << "仅支持 JPEG、PNG、WebP 图片";
    QTest::newRow("upper-case webp") << QStringList{"a.WEBP:10"} << "";
    // Only the start of the message is given, since the full path in a temporary folder follows it
    // and differs on each run.
    QTest::newRow("missing") << QStringList{"!gone.png"} << "待上传图片不存在: ";
    QTest::newRow("object key") << QStringList{"public/uploads/u/1.png"} << "";
    QTest::newRow("https on asset host") << QStringList{"https://CDN.example.com/p.png"} << "";
    QTest::newRow("http on asset host") << QStringList{"http://cdn.example.com/p.png"} << "图片必须使用 cdn.example.com 的 HTTPS 地址";
    QTest::newRow("https elsewhere") << QStringList{"https://evil.example.org/p.png"} << "图片必须使用 cdn.example.com 的 HTTPS 地址";
}

void TestPetCreation::photoChecks() {
    QFETCH(QStringList, files);
    QFETCH(QString, message);
    TestCloud cloud;
    QTemporaryDir dir;
    QStringList refs;
    for (const QString& f : files) {
        // A leading "!" gives a path in the folder where nothing is written. A colon without a
        // slash means "name:size" and creates the file: "a.png:10" becomes a.png of 10 bytes. The
        // slash test keeps web addresses, which also contain a colon, out of that branch.
        if (f.startsWith(u'!')) {
            refs << dir.filePath(f.mid(1));
        } else if (f.contains(u':') && !f.contains(u'/')) {
            refs << writeBytes(dir.path(), f.section(u':', 0, 0), f.section(u':', 1).toLongLong());
        } else {
            refs << f;
        }
    }
    PetCreationService service(cloud.client(), dir.path(), QStringLiteral("cdn.example.com"));
    try {
        service.checkImageReferences(refs);
        // Reached only when the check did not throw, so a row that expects a refusal fails here
        // and prints the message it waited for.
        QVERIFY2(message.isEmpty(), qPrintable(message));
    } catch (const ApiException& e) {
        QCOMPARE(e.code(), Json("INVALID_IMAGE"));
        // Every string starts with an empty one, so without the isEmpty test an unexpected refusal
        // of an acceptable row would pass unnoticed.
        QVERIFY2(!message.isEmpty() && e.message().startsWith(message), qPrintable(e.message()));
    }
    // The check must decide locally: even for web addresses and object keys it may not send a
    // request.
    QVERIFY(cloud.http.requests().isEmpty());
}

void TestPetCreation::safePieces() {
    // A piece that is "..", "." or empty would change the depth of the path instead of naming a
    // folder, so it is replaced as a whole.
    QCOMPARE(safePathPiece(QStringLiteral("..")), QStringLiteral("unknown"));
    QCOMPARE(safePathPiece(QStringLiteral(".")), QStringLiteral("unknown"));
    QCOMPARE(safePathPiece(QString()), QStringLiteral("unknown"));
    // Dots are kept and only the slash is replaced. The result is a single folder name that can no
    // longer climb.
    QCOMPARE(safePathPiece(QStringLiteral("../x")), QStringLiteral(".._x"));
    QCOMPARE(safePathPiece(QStringLiteral("ord_1.v2-a")), QStringLiteral("ord_1.v2-a"));
    // Two Chinese characters and the space give three underscores, and the slash gives one more:
    // "___a_b".
    QCOMPARE(safePathPiece(QStringLiteral("团子 a/b")), QStringLiteral("___a_b"));
}

void TestPetCreation::uploadReferenceRules() {
    // Storage that names only a domain and a form key: the reference is domain + "/" + key.
    TestCloud cloud;
    QTemporaryDir dir;
    // Sections 0 to 2, split at slashes, are the scheme, the empty piece between the two slashes
    // and the host with its port. This drops the path of the base address and keeps the upload on
    // the same local server.
    const QString uploadUrl = cloud.http.baseUrl().section(u'/', 0, 2) + QStringLiteral("/upload-here");
    // The domain here ends in a slash, yet the expected reference has just one before "k/1.jpg",
    // so joining the two must not double it.
    cloud.http.respond(TestCloud::path("user/pub/getUploadFileOptionsForExtStorage"),
                       HttpFixture::json(QByteArray(R"({"code":0,"data":{"uploadFileOptions":{"url":")") +
                                         uploadUrl.toUtf8() + R"(","formData":{"key":"k/1.jpg","token":"t"}},"domain":"https://cdn.example.com/"}})"));
    cloud.http.respond("/upload-here", HttpFixture::json("{}"));
    PetCreationService service(cloud.client(), dir.path(), QStringLiteral("cdn.example.com"));
    const QString photo = tamora::test::writePhoto(dir.path(), QStringLiteral("my cat (2).JPG"), QColor(30, 140, 220), "JPEG");
    QCOMPARE(awaitBlocking(service.uploadImage(photo, QStringLiteral("pet-image"))),
             QStringLiteral("https://cdn.example.com/k/1.jpg"));
    // Request 0 asks for the upload options and request 1 sends the file; the indexes below depend
    // on that order.
    const Json sent = *parseJson(cloud.http.requests().at(0).body.toStdString());
    // Both spaces and both parentheses become underscores, so "my cat (2).JPG" ends up as
    // "my_cat__2_.JPG". What stands before the dash is left open by the test.
    QVERIFY(toQString(sent["cloudPath"].get<std::string>()).endsWith(QStringLiteral("-my_cat__2_.JPG")));
    QCOMPARE(sent["contentType"], Json("image/jpeg"));
    QCOMPARE(sent["size"], Json(QFileInfo(photo).size()));
    const HttpFixture::Request& upload = cloud.http.requests().at(1);
    QVERIFY(upload.header("content-type").startsWith("multipart/form-data"));
    // In a multipart body a blank line separates a part's headers from its value, so this proves
    // that the form key from the options was passed on unchanged.
    QVERIFY(upload.body.contains("name=\"key\"\r\n\r\nk/1.jpg"));
    // Already uploaded references pass untouched.
    QCOMPARE(awaitBlocking(service.uploadImage(QStringLiteral("public/x.png"), QStringLiteral("avatar"))),
             QStringLiteral("public/x.png"));
}

void TestPetCreation::refusesUnsafeServerAddresses() {
    TestCloud cloud;
    QTemporaryDir dir;
    cloud.http.respond(TestCloud::path("user/pub/getUploadFileOptionsForExtStorage"),
                       HttpFixture::json(R"({"code":0,"data":{"uploadFileOptions":{"url":"http://upload.example.com/"}}})"));
    PetCreationService service(cloud.client(), dir.path(), QStringLiteral("cdn.example.com"));
    const auto upload = failureOf(service.uploadImage(tamora::test::writePhoto(dir.path(), QStringLiteral("a.png")), QStringLiteral("avatar")));
    QVERIFY(upload);
    QCOMPARE(upload->message(), QStringLiteral("上传地址不安全（须为 HTTPS），已停止上传"));

    // The order is built by hand so that its artifact can have a plain http address on a host
    // other than the asset host.
    PetOrder order;
    order.orderId = QStringLiteral("o1");
    order.petId = QStringLiteral("p1");
    order.status = PetOrderStatus::completed;
    order.artifacts = {GeneratedArtifact{QStringLiteral("idle"), QStringLiteral("http://files.example.com/idle.mp4"),
                                         QStringLiteral("idle.mp4"), 10, 0}};
    const auto download = failureOf(service.downloadArtifacts(order));
    QVERIFY(download);
    QVERIFY(download->message().startsWith(QStringLiteral("资源地址不安全")));
    // Photos and downloads share this folder, so finding only a.png shows that the refused
    // download left no file behind.
    QCOMPARE(filesUnder(dir.path()), QStringList{QStringLiteral("a.png")});
}

void TestPetCreation::uploadFailuresAgainstDevcloud() {
    DevCloud cloud;
    cloud.signIn();
    QTemporaryDir dir;
    PetCreationService service(cloud.client(), dir.path(), QStringLiteral("cdn.example.com"));
    // A GIF renamed to .jpg passes the local checks; storage refuses its bytes.
    QImage gif(8, 8, QImage::Format_RGB32);
    gif.fill(Qt::red);
    const QString gifPath = dir.filePath(QStringLiteral("fake.jpg"));
    {
        // The inner block closes the file, which flushes its buffer, before the upload reads it.
        QFile f(gifPath);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray("GIF89a") + QByteArray(64, '\0'));
    }
    const auto rejected = failureOf(service.uploadImage(gifPath, QStringLiteral("pet-image")));
    QVERIFY(rejected);
    // The prefix ends after the first digit of the status, so any 4xx answer from storage fits.
    QVERIFY2(rejected->message().startsWith(QStringLiteral("七牛上传失败: HTTP 4")), qPrintable(rejected->message()));
    QVERIFY(rejected->isNetwork());

    // A photo deleted between picking and submitting.
    const QString gone = tamora::test::writePhoto(dir.path(), QStringLiteral("gone.png"));
    QFile::remove(gone);
    const auto missing = failureOf(service.uploadImage(gone, QStringLiteral("pet-image")));
    QVERIFY(missing);
    QCOMPARE(missing->message(), QStringLiteral("待上传图片不存在: ") + gone);

    // A real photo uploads to an object key that orders accept.
    const QString ok = tamora::test::writePhoto(dir.path(), QStringLiteral("ok.png"));
    QVERIFY(awaitBlocking(service.uploadImage(ok, QStringLiteral("pet-image"))).startsWith(QStringLiteral("public/")));
}

void TestPetCreation::materializeCompletedOrder() {
    CompletedOrder rig;
    QCOMPARE(rig.order.artifacts.size(), 17);
    // The draft's name differs from the order's on purpose; with equal names the overlay checked
    // below would prove nothing.
    Pet draft;
    draft.name = QStringLiteral("草稿名");
    draft.uploadedImagePaths = {QStringLiteral("/tmp/x.png")};
    // Intimacy is 70 here, while the order was created with the defaults. Getting 50 back below
    // shows that the value came from the order.
    PetStats stats = PetStats::defaults().copyWith({.intimacy = 70, .todayInteractions = 4});
    const PetCreationSnapshot snap = awaitBlocking(rig.creation().materializeCompletedOrder(
        rig.order, draft, stats, LevelingState::initial(PetVersion::standard)));
    QCOMPARE(snap.pet.id, rig.order.petId);
    QCOMPARE(snap.pet.name, QStringLiteral("团子")); // the order's pet overlays the draft
    QCOMPARE(snap.pet.category, PetCategory::dog);
    QCOMPARE(snap.pet.version, PetVersion::standard);
    QCOMPARE(snap.pet.acquiredAt, rig.order.completedAt);
    QVERIFY(PetAssetReadiness::isReady(snap.pet));
    QCOMPARE(PetAssetReadiness::requiredKeys(snap.pet),
             (QSet<QString>{"idle", "sleep", "walk_left", "feed", "play", "headpat", "tilt_head", "lick_paw", "beg",
                            "chase_butterfly", "toilet", "peek", "mischief", "eat_icon", "parkour", "runaway", "giant"}));
    for (const GeneratedArtifact& a : rig.order.artifacts) {
        QCOMPARE(QFileInfo(snap.pet.generatedAssetPaths.at(a.actionKey)).size(), *a.size);
    }
    QVERIFY(snap.pet.generatedAssetPaths.at("idle").startsWith(rig.orderFolder() + QStringLiteral("/idle-")));
    QCOMPARE(snap.stats.intimacy, 50); // the order's stats overlay the current ones
    QVERIFY(!filesUnder(rig.support.path()).join(u' ').contains(QStringLiteral(".part")));

    // Clips on disk with the right size are reused: expired addresses do not matter then.
    rig.cloud.setFaults({{"expireUrls", true}});
    // With expired addresses any fetch would fail, so success here means that every clip came from
    // disk.
    const PetCreationSnapshot again = awaitBlocking(rig.creation().materializeCompletedOrder(
        rig.order, draft, stats, LevelingState::initial(PetVersion::standard)));
    QCOMPARE(again.pet.generatedAssetPaths, snap.pet.generatedAssetPaths);

    PetOrder unfinished = rig.order;
    unfinished.status = PetOrderStatus::generating;
    const auto early = failureOf(rig.creation().materializeCompletedOrder(unfinished, draft, stats, LevelingState{}));
    QCOMPARE(early->message(), QStringLiteral("订单尚未生成完成，不能下载产物"));

    // A copy is changed, so rig.order stays intact. The expireUrls fault is still on, so getting
    // this message rather than the one for expired addresses shows that the keys are checked
    // before a fetch can fail.
    PetOrder duplicate = rig.order;
    duplicate.artifacts[1].actionKey = QStringLiteral("pet_head");
    duplicate.artifacts[2].actionKey = QStringLiteral("headpat");
    const auto dup = failureOf(rig.creation().downloadArtifacts(duplicate));
    QCOMPARE(dup->code(), Json("INVALID_ASSETS"));
    QCOMPARE(dup->message(), QStringLiteral("生成产物为空或包含重复动作"));
}

void TestPetCreation::downloadFailuresLeaveNothingHalfWritten() {
    CompletedOrder rig;
    // The download fails with a message starting with `message` and leaves no part file.
    auto expectFailure = [&](const PetOrder& order, const QString& message, const QString& folder) -> ApiException {
        const auto failure = failureOf(rig.creation().downloadArtifacts(order));
        if (!failure) {
            // QVERIFY expands to a bare return, which does not compile in a lambda that returns a
            // value, so failures are recorded through qFail. That does not stop the test either,
            // hence the placeholder exception below.
            QTest::qFail("download did not fail", __FILE__, __LINE__);
            return ApiException(Json(0), QString());
        }
        if (!failure->message().startsWith(message)) QTest::qFail(qPrintable(failure->message()), __FILE__, __LINE__);
        for (const QString& f : filesUnder(folder)) {
            if (f.endsWith(QStringLiteral(".part"))) QTest::qFail(qPrintable(f), __FILE__, __LINE__);
        }
        return *failure;
    };

    // Cut half-way: no clip, no part file. Qt reports the early close as a network failure or, now
    // and then, as a finished reply whose body is short; the size check refuses that one.
    rig.cloud.setFaults({{"truncateRate", 1.0}});
    // The expected prefix is left empty because two different messages are possible here; the
    // check after this call tells them apart.
    const ApiException cut = expectFailure(rig.order, QString(), rig.support.path());
    QVERIFY2((cut.isNetwork() && cut.message().startsWith(QStringLiteral("下载生成产物"))) ||
                 cut.message().startsWith(QStringLiteral("生成产物大小校验失败")),
             qPrintable(cut.message()));
    QCOMPARE(filesUnder(rig.support.path()), QStringList{});
    rig.cloud.resetFaults();

    // A size that differs from the declared one: refused, nothing kept.
    PetOrder wrongSize = rig.order;
    // Only one artifact is kept. Other clips with correct sizes could be stored before the
    // failure, and the folder would then not be empty.
    wrongSize.artifacts = {wrongSize.artifacts.first()};
    *wrongSize.artifacts[0].size += 1;
    expectFailure(wrongSize, QStringLiteral("生成产物大小校验失败: ") + wrongSize.artifacts[0].actionKey, rig.support.path());
    QCOMPARE(filesUnder(rig.support.path()), QStringList{});

    // Addresses the server says have expired.
    rig.cloud.setFaults({{"expireUrls", true}});
    // This refusal follows from the server's answer, whereas the next case is decided by the clock
    // and has its own message. Both carry the same code.
    const ApiException expired = expectFailure(rig.order, QStringLiteral("资源地址已失效，请刷新后重试"), rig.support.path());
    QCOMPARE(expired.code(), Json("SIGNED_URL_FAILED"));
    rig.cloud.resetFaults();

    // An address expiring within the 30 s margin is not fetched at all.
    PetOrder soon = rig.order;
    {
        // The block ends the fake clock's life before the download further down, which should run
        // on real time.
        tamora::test::FakeClock clock(1'000'000);
        // Expiry lies 20 s after the fake now, in milliseconds: not yet past, but inside the
        // margin.
        for (auto& a : soon.artifacts) a.expiresAt = 1'000'000 + 20'000;
        const ApiException early = expectFailure(soon, QStringLiteral("资源地址已过期，请刷新后重试"), rig.support.path());
        QCOMPARE(early.code(), Json("SIGNED_URL_FAILED"));
    }

    // A pet id of ".." stays inside "pets" and leaves the parent folder alone.
    const QString decoy = rig.support.path() + QStringLiteral("/pets/") + rig.order.orderId;
    QDir().mkpath(decoy);
    PetOrder dotted = rig.order;
    dotted.petId = QStringLiteral("..");
    // The faults were reset above, so this download really runs and must succeed.
    const AssetPathMap paths = awaitBlocking(rig.creation().downloadArtifacts(dotted));
    // The pet id turns into "unknown", as in safePieces, while the order id keeps its own folder
    // below it. Left as it was, "pets/.." would resolve to the support folder itself.
    QVERIFY(paths.at("idle").startsWith(rig.support.path() + QStringLiteral("/pets/unknown/") + rig.order.orderId + u'/'));
    QVERIFY(QDir(decoy).isEmpty());
}

void TestPetCreation::readiness() {
    Pet pet;
    QVERIFY(!PetAssetReadiness::isReady(pet));
    // Nothing exists under these paths, so readiness goes by the path strings and not by what is
    // on disk. Idle and sleep are enough for a pet that lists no other clip.
    pet.generatedAssetPaths = {{"idle", "/p/idle.mp4"}, {"sleep", "/p/sleep.mp4"}};
    QVERIFY(PetAssetReadiness::isReady(pet));
    // A path to a bundled picture does not count as a generated clip, so the key is reported
    // missing although it has a value.
    pet.generatedAssetPaths["idle"] = QStringLiteral("assets/pets/idle.gif");
    QCOMPARE(PetAssetReadiness::missingKeys(pet), QSet<QString>{"idle"});
    // Spaces around a path are ignored, so idle and sleep name the same file and both count as
    // missing. Play is blank and missing too, while feed has a file of its own. Keys absent from
    // the map, such as "walk_left", are not reported.
    pet.generatedAssetPaths = {{"idle", "/p/same.mp4"}, {"sleep", " /p/same.mp4 "}, {"feed", "/p/feed.mp4"}, {"play", "  "}};
    QCOMPARE(PetAssetReadiness::missingKeys(pet), (QSet<QString>{"idle", "sleep", "play"}));
    QVERIFY(!PetAssetReadiness::isReady(pet));
}

// These tests need an event loop for the awaited calls but no window, and QImage works without a
// GUI application.
QTEST_GUILESS_MAIN(TestPetCreation)
#include "test_pet_creation.moc"
