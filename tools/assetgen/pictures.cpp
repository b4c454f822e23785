/*
 * Paints pictures in code with QPainter and packs finished images into an ICO file. The four
 * public picture functions each start from a transparent square made by canvas(), turn on
 * antialiasing and then pass the painter to drawing helpers. The status icon helpers use fixed
 * coordinates for a 128-pixel square, while the cat and pet pictures fill in a Pose and leave the
 * drawing to drawCat or drawHead. Painter state carries over from one helper call to the next, so
 * transforms and clips are wrapped in save and restore wherever later drawing needs plain canvas
 * coordinates.
 */
#include "pictures.h"

#include <QBuffer>
#include <QPainterPath>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace assetgen {
namespace {

// QImage leaves new pixels uninitialised, so the fill is what makes the background transparent
// instead of random. The premultiplied format suits QPainter's blending.
QImage canvas(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// The outline takes its colour from the fill: darker(150) divides the brightness by 1.5. With a
// width of 7, the stroke reaches 3.5 pixels beyond the path, so shapes must stay at least that far
// from the canvas edge. The ball, for example, ends at 64 + 52 + 3.5 = 119.5 of 128.
QPen iconPen(const QColor& base) {
    return QPen(base.darker(150), 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Moves the origin to c before rotating, so the ellipse turns about its own centre and not about
// the canvas corner. The angle is in degrees, and negative values turn it anticlockwise. The
// restore also gives the caller back its own pen and brush.
void shine(QPainter& p, QPointF c, double rx, double ry, double angle) {
    p.save();
    p.translate(c);
    p.rotate(angle);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 215));
    p.drawEllipse(QPointF(0, 0), rx, ry);
    p.restore();
}

void heartIcon(QPainter& p) {
    const QColor c(0xFF, 0x6F, 0x91);
    // Runs from the bottom tip up the left side to the notch and back down the right. The control
    // points mirror each other about x = 64 (-8 pairs with 136, 10 with 118), so a change on one
    // side needs its counterpart on the other.
    QPainterPath path(QPointF(64, 112));
    path.cubicTo(QPointF(-8, 68), QPointF(10, 4), QPointF(64, 36));
    path.cubicTo(QPointF(118, 4), QPointF(136, 68), QPointF(64, 112));
    p.setPen(iconPen(c));
    p.setBrush(c);
    p.drawPath(path);
    shine(p, {38, 46}, 11, 7, -40);
    p.setBrush(QColor(255, 255, 255, 215));
    p.drawEllipse(QPointF(30, 62), 4, 4);
}

void drumstickIcon(QPainter& p) {
    const QColor meat(0xFF, 0xA2, 0x4A);
    const QColor bone(0xFF, 0xF3, 0xE2);
    p.save();
    p.translate(64, 64);
    // The drumstick is modelled upright around the origin. Turning it by -45 degrees sends its
    // lower end, the bone, to the bottom right: local (0, 54) lands near (102, 102).
    p.rotate(-45);
    // bone
    p.setPen(iconPen(QColor(0xC8, 0x9A, 0x70)));
    p.setBrush(bone);
    p.drawRoundedRect(QRectF(-9, 14, 18, 40), 8, 8);
    p.drawEllipse(QPointF(-10, 54), 11, 11);
    p.drawEllipse(QPointF(10, 54), 11, 11);
    // A patch without an outline, in the bone colour, hides the strokes where the shaft and the
    // two knobs overlap, so they read as one piece.
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(-9, 40, 18, 16));
    // meat
    QPainterPath m(QPointF(0, -54));
    // Drawn after the bone so that it covers the shaft's top: the shaft starts at y = 14 and the
    // meat reaches down to y = 24.
    m.cubicTo(QPointF(40, -54), QPointF(44, 6), QPointF(14, 24));
    m.lineTo(QPointF(-14, 24));
    m.cubicTo(QPointF(-44, 6), QPointF(-40, -54), QPointF(0, -54));
    p.setPen(iconPen(meat));
    p.setBrush(meat);
    p.drawPath(m);
    p.restore();
    // Comes after the restore, so this position is in canvas pixels and not in the rotated space.
    shine(p, {46, 40}, 12, 7, -45);
}

void shieldIcon(QPainter& p) {
    const QColor c(0x55, 0xC9, 0x8B);
    QPainterPath s(QPointF(64, 10));
    // Goes clockwise from the top point. The left half mirrors the right about x = 64, for example
    // 112 against 16 and 114 against 14.
    s.cubicTo(QPointF(84, 22), QPointF(100, 24), QPointF(112, 24));
    s.cubicTo(QPointF(114, 74), QPointF(96, 104), QPointF(64, 120));
    s.cubicTo(QPointF(32, 104), QPointF(14, 74), QPointF(16, 24));
    s.cubicTo(QPointF(28, 24), QPointF(44, 22), QPointF(64, 10));
    p.setPen(iconPen(c));
    p.setBrush(c);
    p.drawPath(s);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // Both bars of the cross share the centre (64, 66): 55 + 18 / 2 and 38 + 56 / 2 here, 36 + 56
    // / 2 and 57 + 18 / 2 below.
    p.drawRoundedRect(QRectF(55, 38, 18, 56), 6, 6);
    p.drawRoundedRect(QRectF(36, 57, 56, 18), 6, 6);
}

void ballIcon(QPainter& p) {
    const QColor c(0x8B, 0x72, 0xE8);
    p.setPen(iconPen(c));
    p.setBrush(c);
    p.drawEllipse(QPointF(64, 64), 52, 52);
    QPainterPath clip;
    // The outline's inner edge lies at radius 52 - 3.5 = 48.5, so a clip of radius 49 lets the
    // seams run up to the outline without painting across it.
    clip.addEllipse(QPointF(64, 64), 49, 49);
    p.save();
    p.setClipPath(clip);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 8, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. This arc runs
    // from -70 to 70 degrees, the right side of an ellipse lying mostly left of the ball; the next
    // runs from 110 to 250, its mirror image. They bulge towards each other and come closest at x
    // = 58 and x = 70.
    p.drawArc(QRectF(-12, 18, 70, 92), -70 * 16, 140 * 16);
    p.drawArc(QRectF(70, 18, 70, 92), 110 * 16, 140 * 16);
    p.restore();
    shine(p, {44, 38}, 10, 6, -35);
}

void handIcon(QPainter& p) {
    const QColor c(0xFF, 0x7E, 0xB3);
    QPainterPath hand;
    hand.addRoundedRect(QRectF(30, 54, 64, 62), 24, 24);
    const double fingerX[] = {33, 50, 67, 84};
    const double fingerTop[] = {30, 16, 14, 26};
    // The height is counted back from y = 74, so fingers of different lengths all end at the same
    // level, 20 pixels below the top of the palm.
    for (int i = 0; i < 4; ++i)
        hand.addRoundedRect(QRectF(fingerX[i] - 1, fingerTop[i], 16, 74 - fingerTop[i]), 8, 8);
    QPainterPath thumb(QPointF(32, 86));
    thumb.cubicTo(QPointF(20, 70), QPointF(4, 62), QPointF(8, 54));
    thumb.cubicTo(QPointF(14, 44), QPointF(34, 58), QPointF(42, 72));
    thumb.closeSubpath();
    hand.addPath(thumb);
    hand = hand.simplified();
    p.setPen(iconPen(c));
    p.setBrush(c);
    p.drawPath(hand);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    QPainterPath heart(QPointF(64, 100));
    heart.cubicTo(QPointF(42, 86), QPointF(48, 64), QPointF(64, 74));
    heart.cubicTo(QPointF(80, 64), QPointF(86, 86), QPointF(64, 100));
    p.drawPath(heart);
}

void dropIcon(QPainter& p) {
    const QColor c(0x4F, 0xB3, 0xFF);
    QPainterPath d(QPointF(64, 8));
    d.cubicTo(QPointF(82, 40), QPointF(108, 62), QPointF(108, 82));
    d.cubicTo(QPointF(108, 106), QPointF(88, 120), QPointF(64, 120));
    d.cubicTo(QPointF(40, 120), QPointF(20, 106), QPointF(20, 82));
    d.cubicTo(QPointF(20, 62), QPointF(46, 40), QPointF(64, 8));
    p.setPen(iconPen(c));
    p.setBrush(c);
    p.drawPath(d);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 225), 8, Qt::SolidLine, Qt::RoundCap));
    // Starts at 160 degrees and sweeps 70 more to 230, which puts the highlight on the lower left
    // of the drop.
    p.drawArc(QRectF(36, 62, 44, 44), 160 * 16, 70 * 16);
}

void simpleFace(QPainter& p, int size) {
    // Few, bold shapes that stay readable at 16 to 32 pixels.
    const double s = size / 32.0;
    // Everything below is in units of a 32 x 32 grid, so the pen of width 2 becomes 1 pixel at
    // size 16. The scale stays on the painter afterwards; trayFace returns right after this call
    // and draws nothing more with it.
    p.scale(s, s);
    const QPen pen(palette::outline, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(palette::fur);
    // A side of -1 or 1 mirrors a shape about the centre line x = 16. The ears go first so that
    // the head ellipse covers their lower edges.
    for (int side : {-1, 1}) {
        QPainterPath ear(QPointF(16 + side * 13.5, 15));
        ear.lineTo(QPointF(16 + side * 12.5, 2.5));
        ear.lineTo(QPointF(16 + side * 3.5, 8.5));
        ear.closeSubpath();
        p.drawPath(ear);
    }
    p.drawEllipse(QPointF(16, 18.5), 14.5, 11.5);
    p.setPen(Qt::NoPen);
    p.setBrush(palette::innerEar);
    for (int side : {-1, 1})
        p.drawEllipse(QPointF(16 + side * 10.5, 9.5), 1.6, 2.4);
    p.setBrush(palette::blush);
    for (int side : {-1, 1})
        p.drawEllipse(QPointF(16 + side * 9.5, 22.5), 2.6, 1.6);
    p.setBrush(palette::eye);
    for (int side : {-1, 1})
        p.drawEllipse(QPointF(16 + side * 6, 17.5), 2.5, 3.0);
    // The 0.8 is not multiplied by side, so both glints sit to the right of their eye's centre (x
    // = 10.8 and 22.8), as if lit from one direction.
    p.setBrush(Qt::white);
    for (int side : {-1, 1})
        p.drawEllipse(QPointF(16 + side * 6 + 0.8, 16.5), 0.9, 0.9);
    p.setBrush(palette::nose);
    p.drawEllipse(QPointF(16, 21.5), 1.7, 1.2);
}

} // namespace

// The list is built once and lives until the program ends, so the returned reference stays valid.
// Each name needs a matching branch in statusIcon.
const std::vector<QString>& statusIconNames() {
    static const std::vector<QString> names = {QStringLiteral("intimacy_v2"), QStringLiteral("satiety_v2"),
                                               QStringLiteral("health_v2"),   QStringLiteral("play_v2"),
                                               QStringLiteral("headpat_v2"),  QStringLiteral("drink_v2")};
    return names;
}

// An unknown name is not reported: no branch matches and the result is a fully transparent 128 x
// 128 image.
QImage statusIcon(const QString& name) {
    QImage img = canvas(128);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (name == QLatin1String("intimacy_v2"))
        heartIcon(p);
    else if (name == QLatin1String("satiety_v2"))
        drumstickIcon(p);
    else if (name == QLatin1String("health_v2"))
        shieldIcon(p);
    else if (name == QLatin1String("play_v2"))
        ballIcon(p);
    else if (name == QLatin1String("headpat_v2"))
        handIcon(p);
    else if (name == QLatin1String("drink_v2"))
        dropIcon(p);
    return img;
}

QImage versionPicture(Touch touch) {
    QImage img = canvas(512);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QColor disc, ring;
    // A new Touch value needs its own case, otherwise disc and ring stay invalid colours. It would
    // also fall through to the last choice of headTilt below.
    switch (touch) {
    case Touch::Plain:
        disc = QColor(0xDD, 0xF4, 0xEA);
        ring = QColor(0xA8, 0xE0, 0xC6);
        break;
    case Touch::Collar:
        disc = QColor(0xFF, 0xE0, 0xEC);
        ring = palette::accent;
        break;
    case Touch::CollarBell:
        disc = QColor(0xEA, 0xE2, 0xFF);
        ring = palette::gold;
        break;
    }
    p.setPen(QPen(ring, 14));
    p.setBrush(disc);
    p.drawEllipse(QPointF(256, 256), 244, 244);
    p.save();
    // Read from the last call to the first: point (158, 160) of the cat's drawing space is moved
    // to the origin, enlarged 1.62 times and placed at (256, 262) on the canvas.
    p.translate(256, 262);
    p.scale(1.62, 1.62);
    p.translate(-158, -160);
    Pose pose = sitPose();
    pose.eyes = Eyes::Sparkle;
    pose.headTilt = touch == Touch::Plain ? 0 : (touch == Touch::Collar ? -5 : 5);
    drawCat(p, pose, touch);
    p.restore();
    // The transform has been restored, so the decorations are placed in canvas pixels. Plain gets
    // none, Collar two sparkles in the accent colour, and CollarBell three gold sparkles and a
    // heart.
    if (touch != Touch::Plain) {
        drawSparkle(p, {92, 118}, 20, touch == Touch::CollarBell ? palette::gold : palette::accent);
        drawSparkle(p, {424, 96}, 14, touch == Touch::CollarBell ? palette::gold : palette::accent);
    }
    if (touch == Touch::CollarBell) {
        drawSparkle(p, {444, 380}, 18, palette::gold);
        drawHeart(p, {72, 392}, 34, palette::accent);
    }
    return img;
}

QImage trayFace(int size) {
    QImage img = canvas(size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Sizes up to 47 use the simplified face; from 48 on, the full head is drawn.
    if (size < 48) {
        simpleFace(p, size);
        return img;
    }
    // The canvas shows a 200-unit window of the cat's drawing space, with point (150, 128) centred
    // across and 16 units below the middle. That window covers x 50 to 250 and y 12 to 212 at
    // every size.
    const double s = size / 200.0;
    p.translate(size / 2.0, size / 2.0 + 16 * s);
    p.scale(s, s);
    p.translate(-150, -128);
    Pose pose = sitPose();
    pose.eyes = Eyes::Sparkle;
    drawHead(p, pose, Touch::Plain, false);
    return img;
}

// Writes a 6-byte header, one 16-byte directory entry per image and then the PNG data. All images
// are encoded first because the directory has to state each PNG's size and position before the
// data itself. An empty list gives just the header with a count of 0.
QByteArray icoFromImages(const std::vector<QImage>& images) {
    std::vector<QByteArray> pngs;
    for (const QImage& image : images) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // PNG stores straight alpha, so the premultiplied pixels are converted before encoding.
        image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG");
        pngs.push_back(png);
    }
    QByteArray out;
    // ICO fields are little-endian. Converting first gives the same bytes on any host: 300
    // (0x012C) is written as 2C 01.
    auto put16 = [&](quint16 v) {
        const quint16 le = qToLittleEndian(v);
        out.append(reinterpret_cast<const char*>(&le), 2);
    };
    auto put32 = [&](quint32 v) {
        const quint32 le = qToLittleEndian(v);
        out.append(reinterpret_cast<const char*>(&le), 4);
    };
    put16(0); // reserved
    put16(1); // icon
    put16(quint16(images.size()));
    // Position of the first PNG, just past the directory. With two images it is 6 + 16 * 2 = 38;
    // if the first PNG takes 500 bytes, the second entry gets 538.
    quint32 offset = 6 + 16 * quint32(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        // Width and height have one byte each, and the format reads 0 as 256.
        out.append(char(images[i].width() >= 256 ? 0 : images[i].width()));
        out.append(char(images[i].height() >= 256 ? 0 : images[i].height()));
        out.append(char(0)); // no palette
        out.append(char(0));
        put16(1);  // planes
        put16(32); // bits per pixel
        put32(quint32(pngs[i].size()));
        put32(offset);
        offset += quint32(pngs[i].size());
    }
    // The data must follow in the order of the directory entries, since the offsets were added up
    // in that order.
    for (const auto& png : pngs)
        out.append(png);
    return out;
}

namespace {

// Splits a 0xRRGGBB number into an opaque colour: 0xF2A65A becomes 242, 166, 90.
QColor rgb(unsigned v) {
    return QColor((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

Look plazaLook(Species species, int coat) {
    struct Coat {
        unsigned fur, shade, cream;
        Marking marking;
        unsigned point;
    };
    // The tables are indexed directly by the clamped coat, so each needs exactly six rows, and
    // their order decides which coat a number means.
    static const Coat cats[6] = {{0xF2A65A, 0xD9823A, 0xFFF3E6, Marking::Tabby, 0},          // ginger
                                 {0xA9B4C2, 0x8E99A8, 0xE8ECF1, Marking::None, 0},           // blue-grey
                                 {0xF5EBDD, 0xE0D2C0, 0xFFFFFF, Marking::Points, 0x7A5A48},  // colourpoint
                                 {0xB08D6A, 0x6E5440, 0xF3E6D3, Marking::Tabby, 0},          // brown tabby
                                 {0x3A3A40, 0x2A2A30, 0xFFFFFF, Marking::None, 0},           // tuxedo
                                 {0xFAFAFA, 0xE3E3E8, 0xFFFFFF, Marking::None, 0}};          // white
    static const Coat dogs[6] = {{0xF0A04B, 0xD0803A, 0xFFF8EE, Marking::None, 0},           // corgi
                                 {0xE39A4F, 0xC77C36, 0xFFF1DE, Marking::None, 0},           // shiba
                                 {0xE8C07A, 0xCFA35E, 0xFFF1D6, Marking::None, 0},           // golden
                                 {0xA0704C, 0x85583A, 0xC99B78, Marking::None, 0},           // brown
                                 {0x3B3B44, 0x2C2C33, 0xFFFFFF, Marking::Blaze, 0},          // collie
                                 {0xFBFBFB, 0xE6E6EC, 0xFFFFFF, Marking::None, 0}};          // white
    static const Coat rabbits[6] = {{0xFBFBFB, 0xE8E4EA, 0xFFFFFF, Marking::None, 0},
                                    {0xB8B8C0, 0x9C9CA6, 0xEDEDF2, Marking::None, 0},
                                    {0xB08866, 0x8F6C50, 0xF1E2D0, Marking::None, 0},
                                    {0xF1DFC4, 0xDCC5A4, 0xFFFFFF, Marking::None, 0},
                                    {0x48464E, 0x38363E, 0xD8D4DC, Marking::None, 0},
                                    {0xF5EBDD, 0xE0D2C0, 0xFFFFFF, Marking::Points, 0x6E5A50}};
    static const Coat hamsters[6] = {{0xF2BE7A, 0xD9A25E, 0xFFF6EA, Marking::None, 0},
                                     {0xBDB8B6, 0xA19C9A, 0xF4F2F1, Marking::None, 0},
                                     {0xFAF7F4, 0xE6E0DA, 0xFFFFFF, Marking::None, 0},
                                     {0xF0A060, 0xD5844A, 0xFFFFFF, Marking::None, 0},
                                     {0x6F5A4E, 0x574538, 0xE9DDD2, Marking::None, 0},
                                     {0xE6CFA6, 0xCCB286, 0xFFF8EC, Marking::None, 0}};
    const Coat* coats = species == Species::Cat ? cats : species == Species::Dog ? dogs
                        : species == Species::Rabbit                             ? rabbits
                                                                                 : hamsters;
    // Out-of-range coats take the nearest row: -1 gives the first and 9 the last.
    const Coat& c = coats[std::clamp(coat, 0, 5)];
    Look look;
    look.species = species;
    look.fur = rgb(c.fur);
    look.furShade = rgb(c.shade);
    look.cream = rgb(c.cream);
    look.marking = c.marking;
    // The 0 in the tables' last column is a filler for coats without Points. Those take the shade
    // colour here, so the 0 is never turned into black.
    look.point = c.marking == Marking::Points ? rgb(c.point) : rgb(c.shade);
    look.innerEar = species == Species::Rabbit ? QColor(0xFF, 0xC4, 0xD6) : palette::innerEar;
    look.nose = palette::nose;
    return look;
}

} // namespace

QString plazaLookName(Species species, int coat) {
    const char* name = species == Species::Cat ? "cat" : species == Species::Dog ? "dog"
                       : species == Species::Rabbit                               ? "rabbit"
                                                                                  : "hamster";
    return QStringLiteral("%1-%2").arg(QLatin1String(name)).arg(coat);
}

QImage plazaPicture(Species species, int coat) {
    // drawCat gets no Look argument; the look is handed over only through this object. It has a
    // name so that it lives until the function returns, since an unnamed temporary would be gone
    // before the drawing starts.
    const LookScope scope(plazaLook(species, coat));
    Pose pose = sitPose();
    // Room above for a rabbit's ears; a hamster is round, with a lower head and short legs.
    pose.scaleX = pose.scaleY = species == Species::Rabbit ? 0.78 : 0.88;
    if (species == Species::Hamster) {
        pose.bodyW = 150;
        pose.bodyH = 120;
        pose.body = {150, 206};
        pose.head = {150, 140};
        // Pulls each paw towards its root, keeping the direction but only 55 percent of the
        // length: a paw 40 units below its root ends up 22 below it.
        for (auto& limb : pose.limbs)
            limb.paw = limb.root + (limb.paw - limb.root) * 0.55;
    }
    QImage image = canvas(300);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawCat(p, pose, Touch::Plain);
    // Ends the painting before the pixels are read and copied.
    p.end();
    // Cut to the pet: devcloud fits what it is given into its clips.
    int top = image.height(), bottom = -1, left = image.width(), right = -1;
    // Finds the smallest box around all pixels that are not fully transparent, faint antialiased
    // edges included. The limits start inside out, so the first such pixel sets all four.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    // No visible pixel was found, so the limits are still inside out and there is nothing to cut;
    // the whole blank image goes back.
    if (bottom < 0)
        return image;
    // QRect built from two points includes both corners: left 50 and right 249 give columns 46 to
    // 253, a width of 208. Where the margin passes the image edge, copy fills in transparent
    // pixels, so the border is 4 pixels wide even for a pet that touches the edge.
    const int margin = 4;
    return image.copy(QRect(QPoint(left - margin, top - margin), QPoint(right + margin, bottom + margin)));
}

} // namespace assetgen
