// A pet made from a photo, end to end: photos with a known outline (an animal over a cluttered
// room, over grass, over a tiled floor) go through the creation service to a real devcloud,
// which cuts the pet out (with the salient-object model when it is cached, else by GrabCut) and
// animates it; every clip is decoded and keyed the way the app plays it and must show the
// photo's outline, move, and loop without a jump; every pet walks.
#include "base/await_blocking.h"
#include "features/orders/pet_order_service.h"
#include "features/pet/pet_creation_service.h"
#include "media/chroma_key.h"
#include "media/clip_decoder.h"
#include "support/devcloud_fixture.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace tamora;
using tamora::test::DevCloud;

namespace {

struct Photo {
    QImage picture;
    QImage truth; // the pet's outline: 255 inside, 0 outside
};

// An animal seen from the side, facing left: body, head, ears, legs and tail.
QPainterPath animal(bool floppyEars) {
    QPainterPath body;
    body.addEllipse(QPointF(250, 230), 105, 70);
    QPainterPath head;
    head.addEllipse(QPointF(150, 150), 58, 54);
    QPainterPath shape = body.united(head);
    QPainterPath ears;
    if (floppyEars) {
        ears.addEllipse(QRectF(88, 120, 30, 70));
        ears.addEllipse(QRectF(180, 118, 30, 66));
    } else {
        ears.moveTo(105, 122);
        ears.lineTo(112, 72);
        ears.lineTo(142, 104);
        ears.closeSubpath();
        ears.moveTo(160, 100);
        ears.lineTo(186, 66);
        ears.lineTo(198, 118);
        ears.closeSubpath();
    }
    shape = shape.united(ears);
    for (const double x : {178.0, 222.0, 284.0, 322.0}) {
        QPainterPath leg;
        leg.addRoundedRect(QRectF(x - 15, 250, 30, 82), 12, 12);
        shape = shape.united(leg);
    }
    QPainterPath tail(QPointF(345, 215));
    tail.cubicTo(QPointF(400, 200), QPointF(405, 130), QPointF(380, 110));
    QPainterPathStroker stroker;
    stroker.setWidth(22);
    stroker.setCapStyle(Qt::RoundCap);
    return shape.united(stroker.createStroke(tail)).simplified();
}

// A photo of `pet` (coat colours and stripes) in front of `background`, with sensor noise.
Photo photograph(const QPainterPath& pet, QColor coat, QColor stripes, const std::function<void(QPainter&)>& background,
                 quint32 seed) {
    Photo photo;
    photo.picture = QImage(480, 360, QImage::Format_RGB32);
    QPainter p(&photo.picture);
    p.setRenderHint(QPainter::Antialiasing);
    background(p);
    QLinearGradient light(QPointF(100, 60), QPointF(380, 330));
    light.setColorAt(0, coat.lighter(118));
    light.setColorAt(1, coat.darker(125));
    p.setPen(Qt::NoPen);
    p.setBrush(light);
    p.drawPath(pet);
    p.setClipPath(pet);
    p.setPen(QPen(stripes, 9, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 7; ++i) p.drawLine(QPointF(200 + 28 * i, 165), QPointF(186 + 28 * i, 215));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 25, 25));
    p.drawEllipse(QPointF(128, 142), 7, 8); // the eye
    p.end();
    QRandomGenerator noise(seed);
    for (int y = 0; y < photo.picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(photo.picture.scanLine(y));
        for (int x = 0; x < photo.picture.width(); ++x) {
            const int n = noise.bounded(-7, 8);
            row[x] = qRgb(std::clamp(qRed(row[x]) + n, 0, 255), std::clamp(qGreen(row[x]) + n, 0, 255),
                          std::clamp(qBlue(row[x]) + n, 0, 255));
        }
    }
    photo.truth = QImage(photo.picture.size(), QImage::Format_Grayscale8);
    photo.truth.fill(0);
    QPainter t(&photo.truth);
    t.setPen(Qt::NoPen);
    t.setBrush(Qt::white);
    t.drawPath(pet);
    return photo;
}

// A room: a wall with shelves, books, a window and a rug.
void clutteredRoom(QPainter& p) {
    p.fillRect(0, 0, 480, 360, QColor(214, 200, 178));
    p.fillRect(0, 280, 480, 80, QColor(120, 92, 70));
    QRandomGenerator dice(11);
    for (int shelf = 0; shelf < 2; ++shelf) {
        p.fillRect(10, 40 + 110 * shelf, 460, 8, QColor(90, 64, 48));
        for (int x = 14; x < 460;) {
            const int w = dice.bounded(10, 26);
            const int h = dice.bounded(40, 90);
            p.fillRect(x, 40 + 110 * shelf - h, w, h, QColor::fromHsv(dice.bounded(360), 120 + dice.bounded(120), 90 + dice.bounded(150)));
            x += w + 2;
        }
    }
    p.setBrush(QColor(150, 190, 225));
    p.setPen(QPen(QColor(240, 240, 240), 6));
    p.drawRect(380, 170, 80, 90);
    p.setPen(Qt::NoPen);
    // Toys on the rug, clear of where the pet stands.
    for (int i = 0; i < 12; ++i) {
        p.setBrush(QColor::fromHsv(dice.bounded(360), 160, 200));
        const double x = i % 2 ? dice.bounded(10, 140) : dice.bounded(360, 470);
        p.drawEllipse(QPointF(x, 300 + dice.bounded(50)), 6 + dice.bounded(12), 5 + dice.bounded(8));
    }
}

// A lawn: green, with blades of grass and a few flowers.
void grass(QPainter& p) {
    QLinearGradient g(QPointF(0, 0), QPointF(0, 360));
    g.setColorAt(0, QColor(96, 170, 70));
    g.setColorAt(1, QColor(40, 110, 40));
    p.fillRect(0, 0, 480, 360, g);
    QRandomGenerator dice(23);
    for (int i = 0; i < 900; ++i) {
        const QPointF root(dice.bounded(480), dice.bounded(360));
        p.setPen(QPen(QColor(30 + dice.bounded(60), 120 + dice.bounded(100), 30 + dice.bounded(40)), 2));
        p.drawLine(root, root + QPointF(dice.bounded(-6, 7), -8 - dice.bounded(14)));
    }
    for (int i = 0; i < 20; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(i % 2 ? QColor(250, 240, 90) : QColor(250, 250, 250));
        p.drawEllipse(QPointF(dice.bounded(480), dice.bounded(360)), 4, 4);
    }
}

// A tiled floor below a striped wall.
void tiles(QPainter& p) {
    for (int x = 0; x < 480; x += 30) p.fillRect(x, 0, 30, 200, (x / 30) % 2 ? QColor(92, 120, 160) : QColor(226, 220, 204));
    for (int y = 200; y < 360; y += 40) {
        for (int x = 0; x < 480; x += 40) {
            p.fillRect(x, y, 40, 40, ((x + y) / 40) % 2 ? QColor(60, 60, 66) : QColor(200, 196, 186));
        }
    }
}

QImage keyed(QImage picture) {
    picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < picture.height(); ++y) {
        ChromaKeyer::shared()->keyPixels(reinterpret_cast<std::uint32_t*>(picture.scanLine(y)),
                                         std::size_t(picture.width()));
    }
    return picture;
}

QImage maskOf(const QImage& keyedPicture) {
    QImage mask(keyedPicture.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < mask.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(keyedPicture.constScanLine(y));
        uchar* out = mask.scanLine(y);
        for (int x = 0; x < mask.width(); ++x) out[x] = qAlpha(in[x]) >= 128 ? 255 : 0;
    }
    return mask;
}

QRect boundsOf(const QImage& mask) {
    QRect box;
    for (int y = 0; y < mask.height(); ++y) {
        const uchar* row = mask.constScanLine(y);
        for (int x = 0; x < mask.width(); ++x) {
            if (row[x]) box = box.united(QRect(x, y, 1, 1));
        }
    }
    return box;
}

// Overlap over union of two masks of one size.
double iou(const QImage& a, const QImage& b) {
    qint64 both = 0;
    qint64 either = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* ra = a.constScanLine(y);
        const uchar* rb = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) {
            both += ra[x] >= 128 && rb[x] >= 128;
            either += ra[x] >= 128 || rb[x] >= 128;
        }
    }
    return either == 0 ? 0.0 : double(both) / double(either);
}

// The outline cut to its bounds and brought to the size of `truth`'s, overlapped with it.
double outlineMatch(const QImage& mask, const QImage& truth) {
    const QRect truthBox = boundsOf(truth);
    const QImage want = truth.copy(truthBox);
    const QImage got = mask.copy(boundsOf(mask)).scaled(truthBox.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return std::max(iou(got, want), iou(got.mirrored(true, false), want));
}

qint64 changed(const QImage& a, const QImage& b) {
    qint64 n = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* ra = a.constScanLine(y);
        const uchar* rb = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) n += ra[x] != rb[x];
    }
    return n;
}

} // namespace

class TestPetFromPhoto final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void outlineMotionAndLoops_data();
    void outlineMotionAndLoops();
};

void TestPetFromPhoto::outlineMotionAndLoops_data() {
    QTest::addColumn<int>("photo");
    QTest::addColumn<QString>("cutout");
    QTest::addColumn<double>("minimumMatch");
    // The model finds the outline (0.96 and 0.94 measured) but for a grey tail against a striped
    // wall (0.78); GrabCut, seeded by colours unlike the photo's edge, copes with a plain
    // background (0.99) and much less with books and toys around the pet (0.55) or tiles (0.70).
    QTest::newRow("ginger cat in a cluttered room, model") << 0 << "model" << 0.85;
    QTest::newRow("dark dog on grass, model") << 1 << "model" << 0.85;
    QTest::newRow("grey cat on tiles, model") << 2 << "model" << 0.7;
    QTest::newRow("ginger cat in a cluttered room, grabcut") << 0 << "grabcut" << 0.5;
    QTest::newRow("dark dog on grass, grabcut") << 1 << "grabcut" << 0.85;
    QTest::newRow("grey cat on tiles, grabcut") << 2 << "grabcut" << 0.6;
}

void TestPetFromPhoto::outlineMotionAndLoops() {
    QFETCH(int, photo);
    QFETCH(QString, cutout);
    QFETCH(double, minimumMatch);
    const Photo shot = photo == 0 ? photograph(animal(false), QColor(226, 140, 60), QColor(170, 90, 40), clutteredRoom, 1)
                       : photo == 1 ? photograph(animal(true), QColor(70, 48, 36), QColor(40, 28, 22), grass, 2)
                                    : photograph(animal(false), QColor(150, 150, 158), QColor(96, 96, 104), tiles, 3);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("photo.jpg"));
    QVERIFY(shot.picture.save(file, "JPEG", 90));

    DevCloud cloud({QStringLiteral("--cutout-model"), cutout == QLatin1String("model") ? QStringLiteral("default") : QStringLiteral("off"),
                    QStringLiteral("--clip-size"), QStringLiteral("160"), QStringLiteral("--clip-fps"),
                    QStringLiteral("10"), QStringLiteral("--generation"), QStringLiteral("1s")});
    QVERIFY(cloud.isRunning());
    cloud.signIn();
    const PetOrder paid = cloud.createPaidOrder(QStringLiteral("photo-") + QString::number(photo), QStringLiteral("团子"), file,
                                                PetVersion::pro);
    PetOrderService orders(cloud.client(), std::make_unique<PetCreationService>(cloud.client(), dir.path(),
                                                                                QStringLiteral("cdn.example.com")));
    PetOrder order = paid;
    QDeadlineTimer deadline(120'000);
    while (order.status != PetOrderStatus::completed && !deadline.hasExpired()) {
        QTest::qWait(200);
        order = awaitBlocking(orders.getOrder(paid.orderId));
        QVERIFY(order.status != PetOrderStatus::generationFailed);
    }
    QCOMPARE(order.status, PetOrderStatus::completed);
    // The order says how the pet was cut out; the model is there only once it was fetched.
    const Json status = awaitBlocking(cloud.client().call(QStringLiteral("pet/kh/order/status"), RequestAuthPolicy::required,
                                                          Json{{"orderId", toStd(paid.orderId)}}));
    const QString used = toQString(status["data"]["order"].value("cutout", std::string()));
    if (cutout == QLatin1String("model") && used != cutout) {
        QSKIP("no cut-out model cached (scripts/fetch-cutout-model fetches it)");
    }
    QCOMPARE(used, cutout);

    PetCreationService creation(cloud.client(), dir.path(), QStringLiteral("cdn.example.com"));
    Pet draft;
    draft.version = PetVersion::pro;
    const PetCreationSnapshot pet = awaitBlocking(
        creation.materializeCompletedOrder(order, draft, PetStats::defaults(), LevelingState::initial(PetVersion::pro)));
    QVERIFY(pet.pet.generatedAssetPaths.count(QStringLiteral("walk_left")) == 1);
    QCOMPARE(pet.pet.generatedAssetPaths.size(), std::size_t(22));

    for (const auto& [action, clip] : pet.pet.generatedAssetPaths) {
        const std::unique_ptr<ClipDecoder> decoder = ClipDecoder::open(clip);
        std::vector<QImage> masks;
        while (const std::optional<DecodedClipFrame> frame = decoder->next()) masks.push_back(maskOf(keyed(frame->image)));
        QVERIFY2(masks.size() >= 10, qPrintable(action));
        // At rest on the first picture: the photo's outline.
        const double match = outlineMatch(masks.front(), shot.truth);
        QVERIFY2(match >= minimumMatch, qPrintable(QStringLiteral("%1: outline overlap %2").arg(action).arg(match, 0, 'f', 3)));
        // It moves, and its last picture leads back to the first as smoothly as any step.
        const qint64 area = std::max<qint64>(1, std::count(masks.front().constBits(),
                                                           masks.front().constBits() + masks.front().sizeInBytes(), 255));
        qint64 most = 0;
        qint64 biggestStep = 0;
        for (std::size_t i = 1; i < masks.size(); ++i) {
            most = std::max(most, changed(masks[i], masks.front()));
            biggestStep = std::max(biggestStep, changed(masks[i], masks[i - 1]));
        }
        const qint64 closing = changed(masks.back(), masks.front());
        QVERIFY2(most > area / 50, qPrintable(QStringLiteral("%1 barely moves: %2 of %3").arg(action).arg(most).arg(area)));
        QVERIFY2(closing <= biggestStep + area / 100,
                 qPrintable(QStringLiteral("%1 jumps when it loops: %2 (steps up to %3)").arg(action).arg(closing).arg(biggestStep)));
    }
}

QTEST_MAIN(TestPetFromPhoto)
#include "test_pet_from_photo.moc"
