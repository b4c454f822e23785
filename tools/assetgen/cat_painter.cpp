/*
 * Draws a cartoon animal (cat, dog, rabbit or hamster) with QPainter, posed by a Pose and coloured
 * by a Look. The Look is not passed along: it sits in one unguarded global that LookScope swaps in
 * and puts back, so a scope has to be alive while something is drawn in its look. drawCat sets the
 * transform of the whole figure and paints from back to front, ending with drawHead, which works
 * in its own coordinates around the head's centre. The ready-made poses are keyframes that lerp
 * blends into the ones between. Helpers set pen and brush as they go and mostly leave them
 * changed, so code after them sets its own.
 */
#include "cat_painter.h"

#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace assetgen {
namespace {

// t is not clamped: 0 gives a, 1 gives b, and a value outside that range overshoots in a straight
// line.
QPointF mix(QPointF a, QPointF b, double t) {
    return a + (b - a) * t;
}
double mix(double a, double b, double t) {
    return a + (b - a) * t;
}

// Half-axes of the head around its own origin: before scaling, a cat's head spans -84 to 84 across
// and -69 to 69 down. The fixed coordinates in drawHead and its helpers are fitted to this size.
constexpr double kHeadRx = 84;
constexpr double kHeadRy = 69;

// The look in force, read directly by the drawing helpers. Only LookScope writes it.
Look g_look;

QPainterPath headShape() {
    QPainterPath path;
    // A hamster's face is wider, its cheeks full.
    const bool hamster = g_look.species == Species::Hamster;
    // The hamster's ellipse is 94 by 65 and sits 4 lower, so its chin stays at 4 + 65 = 69 like
    // the others' and only the crown drops, from -69 to -61.
    path.addEllipse(QPointF(0, hamster ? 4 : 0), hamster ? kHeadRx + 10 : kHeadRx, hamster ? kHeadRy - 4 : kHeadRy);
    return path;
}

// A triangle with a rounded tip. The sides stop 20 % short of the tip, which then serves as the
// control point of the curve joining them: on the right ear the curve runs from (68, -83.6) to
// (56.4, -91.2), pulled towards (66, -98).
QPainterPath earShape(bool left) {
    const double s = left ? -1 : 1;
    const QPointF a(s * 76, -26), tip(s * 66, -98), b(s * 18, -64);
    QPainterPath path;
    path.moveTo(a);
    path.lineTo(mix(a, tip, 0.8));
    path.quadTo(tip, mix(tip, b, 0.2));
    path.lineTo(b);
    path.closeSubpath();
    return path;
}

// The stroke is centred on the path, so half of its width lies inside the shape, where a marking
// painted later can cover it. The pen and brush stay set afterwards.
void fillOutlined(QPainter& p, const QPainterPath& path, const QColor& fill, double width = 5) {
    p.setPen(outlinePen(width));
    p.setBrush(fill);
    p.drawPath(path);
}

// Ears other than the cat's: long and upright (rabbit) or small and round (hamster), drawn
// behind the head; a dog's hang over it and are drawn after it (floppyEars).
void roundEars(QPainter& p, const Pose& pose) {
    // Sideways shift of the face when the head turns. Each part takes its own share of it (ears
    // 0.4, cheeks 0.8, eyes 1, nose 1.1), and the difference makes the flat head look round. A
    // turn of -0.55 gives -7.7, so these ears move about 3 to the left.
    const double fx = pose.turn * 14;
    for (int s : {-1, 1}) {
        p.save();
        if (g_look.species == Species::Rabbit) {
            p.translate(s * 34 + fx * 0.4, -92);
            // Multiplying by s mirrors the angle, so a positive ear angle leans either ear
            // outwards. The ear turns about its own centre, and its lower end is covered by the
            // head drawn after it.
            p.rotate(s * (8 + (s < 0 ? pose.earL : pose.earR)));
            fillOutlined(p, [] {
                QPainterPath ear;
                ear.addEllipse(QPointF(0, 0), 19, 56);
                return ear;
            }(), g_look.fur);
            p.setPen(Qt::NoPen);
            p.setBrush(g_look.innerEar);
            p.drawEllipse(QPointF(0, 6), 9, 40);
        } else {
            // These ears do not turn: earL and earR have no effect here.
            const QPointF c(s * 58 + fx * 0.4, -52);
            QPainterPath ear;
            ear.addEllipse(c, 22, 22);
            fillOutlined(p, ear, g_look.marking == Marking::Points ? g_look.point : g_look.fur);
            p.setPen(Qt::NoPen);
            p.setBrush(g_look.innerEar);
            p.drawEllipse(c + QPointF(0, 2), 12, 12);
        }
        p.restore();
    }
}

void floppyEars(QPainter& p, const Pose& pose) {
    const double fx = pose.turn * 14;
    for (int s : {-1, 1}) {
        p.save();
        p.translate(s * 70 + fx * 0.3, -30);
        // The origin is now near the ear's upper end, so it swings like something hanging. At rest
        // the 16 degrees, mirrored by s, spread both lower ends outwards. The pose's ear angles
        // count only half.
        p.rotate(s * (-16 + (s < 0 ? -pose.earL : pose.earR) * 0.5));
        QPainterPath ear;
        ear.moveTo(0, -26);
        ear.cubicTo(QPointF(s * 34, -24), QPointF(s * 38, 44), QPointF(s * 12, 58));
        ear.cubicTo(QPointF(s * -8, 66), QPointF(s * -20, 30), QPointF(s * -14, -6));
        ear.closeSubpath();
        fillOutlined(p, ear, g_look.marking == Marking::Points ? g_look.point : g_look.furShade);
        p.restore();
    }
}

// Only the cat follows the pose's whole tail curve. Rabbit and dog take just tailBase and build
// their own shape from it, so changing tailC1, tailC2 or tailTip does nothing for them.
void drawTail(QPainter& p, const Pose& pose) {
    if (g_look.species == Species::Hamster)
        return;
    if (g_look.species == Species::Rabbit) {
        QPainterPath puff;
        puff.addEllipse(pose.tailBase + QPointF(6, 6), 20, 18);
        fillOutlined(p, puff, g_look.cream);
        return;
    }
    QPainterPath path(pose.tailBase);
    if (g_look.species == Species::Dog) {
        // Short and curled up over the back.
        path.cubicTo(pose.tailBase + QPointF(34, 0), pose.tailBase + QPointF(40, -40), pose.tailBase + QPointF(16, -52));
    } else {
        path.cubicTo(pose.tailC1, pose.tailC2, pose.tailTip);
    }
    p.setBrush(Qt::NoBrush);
    // The same path is stroked twice, 25 wide in the outline colour and then 15 wide in fur, which
    // leaves a border of (25 - 15) / 2 = 5 on each side.
    p.setPen(QPen(palette::outline, 25, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(QPen(g_look.fur, 15, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    // Shaded tip.
    QPainterPath tip(path.pointAtPercent(0.78));
    // Retraces the last 22 % of the curve with eight short lines, from 0.78 up to exactly 1.0. On
    // a curve these fractions follow the Bezier parameter, not the length.
    for (int i = 1; i <= 8; ++i)
        tip.lineTo(path.pointAtPercent(0.78 + 0.22 * i / 8.0));
    p.setPen(QPen(g_look.marking == Marking::Points ? g_look.point : g_look.furShade, 15, Qt::SolidLine,
                  Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tip);
}

// Strokes the limb as a thick line with round ends, border first (5 on each side), then adds the
// paw's details along the limb's own direction, so they follow whatever way it points.
void drawLimb(QPainter& p, const Limb& limb, double width) {
    const QPointF d = limb.paw - limb.root;
    const double len = std::hypot(d.x(), d.y());
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(palette::outline, width + 10, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(limb.root, limb.paw);
    p.setPen(QPen(g_look.fur, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(limb.root, limb.paw);
    // Without a length there is no direction to divide out below. curlPose relies on this: its far
    // limbs have root and paw at the same point.
    if (len < 1)
        return;
    // u points from the root to the paw and n lies across the limb. The details below are placed
    // with these two alone.
    const QPointF u = d / len;
    const QPointF n(-u.y(), u.x());
    if (g_look.marking == Marking::Points) {
        p.setPen(QPen(g_look.point, width, Qt::SolidLine, Qt::RoundCap));
        // The coloured end is 0.8 of the width long but at most 0.4 of the limb, so a short leg is
        // not coloured all the way up. A front leg of standPose, about 38 long and 26 wide, gets
        // 15.3 rather than 20.8.
        p.drawLine(limb.paw - u * std::min(len * 0.4, width * 0.8), limb.paw);
    }
    // A paw showing its pads is a cream disc with one large and three small pads. It returns early
    // because the toe lines belong to the other view of the paw.
    if (limb.pads) {
        const QPointF c = limb.paw;
        p.setPen(outlinePen(4));
        p.setBrush(g_look.cream);
        p.drawEllipse(c, width * 0.66, width * 0.66);
        p.setPen(Qt::NoPen);
        p.setBrush(g_look.innerEar);
        p.drawEllipse(c + u * (width * 0.1), width * 0.26, width * 0.2);
        for (int i = -1; i <= 1; ++i)
            p.drawEllipse(c - u * (width * 0.26) + n * (i * width * 0.27), width * 0.11, width * 0.11);
        return;
    }
    // Two toe lines at the end of the paw.
    p.setPen(outlinePen(2.6));
    for (int side : {-1, 1}) {
        // Half a width beyond the paw point is where the round end of the stroke finishes; the
        // lines run 6 back from there.
        const QPointF start = limb.paw + u * (width * 0.5) + n * (side * width * 0.17);
        p.drawLine(start, start - u * 6);
    }
}

void drawEye(QPainter& p, QPointF c, const Pose& pose, bool left) {
    const double rx = 15, ry = 18;
    Eyes style = pose.eyes;
    // A nearly shut open eye would be a sliver a few pixels high, so below 0.14 the closed arc
    // replaces it. Sparkle eyes are not switched and keep their lid however low it gets.
    if (style == Eyes::Open && pose.eyeOpen < 0.14)
        style = Eyes::Closed;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(palette::outline, 4.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (style) {
    case Eyes::Closed: {
        QPainterPath path(c + QPointF(-13, 2));
        path.quadTo(c + QPointF(0, 12), c + QPointF(13, 2));
        p.drawPath(path);
        return;
    }
    case Eyes::Happy: {
        QPainterPath path(c + QPointF(-13, 7));
        path.quadTo(c + QPointF(0, -12), c + QPointF(13, 7));
        p.drawPath(path);
        return;
    }
    case Eyes::Squint: {
        // Mirrors the chevron so that the points of both eyes face the nose.
        const double s = left ? 1 : -1;
        QPainterPath path(c + QPointF(-10 * s, -9));
        path.lineTo(c + QPointF(9 * s, 1));
        path.lineTo(c + QPointF(-10 * s, 10));
        p.drawPath(path);
        return;
    }
    case Eyes::Open:
    case Eyes::Sparkle:
        break;
    }
    const QPointF lc = c + pose.look * 5;
    const double big = style == Eyes::Sparkle ? 1.12 : 1.0;
    p.save();
    const double open = std::clamp(pose.eyeOpen, 0.0, 1.0);
    // The upper edge of the visible part moves down as the eye shuts: fully open it is the top of
    // the ellipse, at 0.5 its middle, at 0 its bottom. The clip hides what lies above, highlights
    // included.
    const double top = lc.y() + ry * big - 2 * ry * big * open;
    p.setClipRect(QRectF(lc.x() - 30, top, 60, 60), Qt::IntersectClip);
    p.setPen(Qt::NoPen);
    p.setBrush(palette::eye);
    p.drawEllipse(lc, rx * big, ry * big);
    p.setBrush(QColor(0x6A, 0x4C, 0x6E));
    p.drawEllipse(lc + QPointF(0, 8 * big), rx * big * 0.62, ry * big * 0.38);
    p.setBrush(Qt::white);
    p.drawEllipse(lc + QPointF(4.5, -7) * big, 6.2 * big, 6.2 * big);
    p.drawEllipse(lc + QPointF(-5.5, 7) * big, 2.8 * big, 2.8 * big);
    if (style == Eyes::Sparkle)
        drawSparkle(p, lc + QPointF(6, 5), 5, Qt::white);
    // The clip has to end before the eyelid is drawn, because half of that line's thickness lies
    // above the clip's edge.
    p.restore();
    if (open < 0.92) { // eyelid
        p.setPen(QPen(palette::outline, 4.2, Qt::SolidLine, Qt::RoundCap));
        // Half the width of the eye at the lid's height, from the ellipse equation, plus 2 to
        // reach past the edge. With eyeOpen 0.75 the lid is 9 above the centre, so half is 15 *
        // 0.866 + 2 = 15. The max keeps rounding from putting a negative number under the root.
        const double half =
            rx * big * std::sqrt(std::max(0.0, 1 - std::pow((top - lc.y()) / (ry * big), 2))) + 2;
        p.drawLine(QPointF(lc.x() - half, top), QPointF(lc.x() + half, top));
    }
}

// n is the centre of the nose; the mouth shapes hang from it and so move with a turn of the head.
void drawMouth(QPainter& p, QPointF n, const Pose& pose) {
    p.setBrush(Qt::NoBrush);
    const QPen line(palette::outline, 3.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    auto omega = [&](double lift) {
        p.setPen(line);
        QPainterPath path(n + QPointF(-13, 5 - lift));
        path.quadTo(n + QPointF(-6.5, 14), n + QPointF(0, 5));
        path.quadTo(n + QPointF(6.5, 14), n + QPointF(13, 5 - lift));
        p.drawPath(path);
    };
    switch (pose.mouth) {
    case Mouth::Smile:
        omega(0);
        break;
    case Mouth::Open:
    case Mouth::Chew: {
        // mouthOpen widens and deepens the mouth together: the half-width goes from 9 to 16 and
        // the lower lip from 13.4 to 34.2 below n. Even at 0 a small opening remains.
        const double o = std::clamp(pose.mouthOpen, 0.0, 1.0);
        const double w = 9 + 7 * o, h = 4 + 13 * o;
        QPainterPath m;
        m.moveTo(n + QPointF(-w, 7));
        m.quadTo(n + QPointF(0, 4), n + QPointF(w, 7));
        m.quadTo(n + QPointF(w * 0.9, 7 + h * 1.6), n + QPointF(0, 7 + h * 1.6));
        m.quadTo(n + QPointF(-w * 0.9, 7 + h * 1.6), n + QPointF(-w, 7));
        p.setPen(line);
        p.setBrush(palette::mouth);
        p.drawPath(m);
        p.save();
        // The tongue's ellipse reaches below the lower lip and is cut off by the mouth's shape.
        // Intersecting keeps a clip set by the caller in force.
        p.setClipPath(m, Qt::IntersectClip);
        p.setPen(Qt::NoPen);
        p.setBrush(palette::tongue);
        p.drawEllipse(n + QPointF(0, 7 + h * 1.55), w * 0.7, h * 0.7);
        p.restore();
        break;
    }
    case Mouth::Tongue: {
        omega(0);
        // The path is left open at the top: the fill closes it by itself, but no outline is
        // stroked across where the tongue leaves the mouth.
        QPainterPath t(n + QPointF(-6, 9));
        t.quadTo(n + QPointF(-7, 22), n + QPointF(0, 22));
        t.quadTo(n + QPointF(7, 22), n + QPointF(6, 9));
        p.setPen(QPen(palette::outline, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(palette::tongue);
        p.drawPath(t);
        p.drawLine(n + QPointF(0, 11), n + QPointF(0, 17));
        break;
    }
    case Mouth::Grin: {
        p.setPen(line);
        QPainterPath path(n + QPointF(-16, 4));
        path.quadTo(n + QPointF(0, 16), n + QPointF(18, 1));
        p.drawPath(path);
        QPainterPath fang(n + QPointF(6, 10));
        fang.lineTo(n + QPointF(11, 9));
        fang.lineTo(n + QPointF(9, 16));
        fang.closeSubpath();
        p.setPen(QPen(palette::outline, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::white);
        p.drawPath(fang);
        break;
    }
    }
}

// Drawn in head coordinates and before the head, so the collar tilts with it and the face hides
// the band's upper part. The middle of the band is at y = 73, just below the chin at 69.
void drawCollar(QPainter& p, Touch touch) {
    if (touch == Touch::Plain)
        return;
    QPainterPath band(QPointF(-56, 46));
    band.quadTo(QPointF(0, 100), QPointF(56, 46));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(palette::outline, 17, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(band);
    p.setPen(QPen(palette::accent, 11, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(band);
    if (touch != Touch::CollarBell)
        return;
    const QPointF c(0, 84);
    p.setPen(outlinePen(4));
    p.setBrush(palette::gold);
    p.drawEllipse(c, 12, 12);
    p.setPen(QPen(palette::goldShade, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + QPointF(-7, 2), c + QPointF(7, 2));
    p.setPen(Qt::NoPen);
    p.setBrush(palette::outline);
    p.drawEllipse(c + QPointF(0, 6), 2.6, 2.6);
    p.setBrush(QColor(0xFF, 0xF4, 0xC8));
    p.drawEllipse(c + QPointF(-4, -5), 3.4, 2.6);
}

} // namespace

// Refers to the global itself, so what the caller sees through it changes when a LookScope starts
// or ends.
const Look& currentLook() {
    return g_look;
}

// Scopes may be nested but have to end in reverse order, since each one puts back the look it
// found.
LookScope::LookScope(const Look& look) : m_previous(g_look) {
    g_look = look;
}

LookScope::~LookScope() {
    g_look = m_previous;
}

QPen outlinePen(double width) {
    return QPen(palette::outline, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QImage blankCanvas(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    // A QImage made from a size has undefined pixels until it is filled.
    img.fill(Qt::transparent);
    return img;
}

Pose lerp(const Pose& a, const Pose& b, double t) {
    // What cannot be blended (eye and mouth style, the limb flags, pads) comes whole from the
    // nearer pose and switches at t = 0.5, where b already wins. A new numeric field of Pose needs
    // its own line below, or it will jump there too.
    Pose r = t < 0.5 ? a : b;
    r.body = mix(a.body, b.body, t);
    r.bodyW = mix(a.bodyW, b.bodyW, t);
    r.bodyH = mix(a.bodyH, b.bodyH, t);
    // Angles blend as plain numbers, not by the shorter way round: from 350 to 10 passes through
    // 180.
    r.bodyAngle = mix(a.bodyAngle, b.bodyAngle, t);
    r.head = mix(a.head, b.head, t);
    r.headScale = mix(a.headScale, b.headScale, t);
    r.headTilt = mix(a.headTilt, b.headTilt, t);
    r.turn = mix(a.turn, b.turn, t);
    r.look = mix(a.look, b.look, t);
    r.eyeOpen = mix(a.eyeOpen, b.eyeOpen, t);
    r.mouthOpen = mix(a.mouthOpen, b.mouthOpen, t);
    r.earL = mix(a.earL, b.earL, t);
    r.earR = mix(a.earR, b.earR, t);
    for (size_t i = 0; i < r.limbs.size(); ++i) {
        r.limbs[i].root = mix(a.limbs[i].root, b.limbs[i].root, t);
        r.limbs[i].paw = mix(a.limbs[i].paw, b.limbs[i].paw, t);
    }
    r.tailBase = mix(a.tailBase, b.tailBase, t);
    r.tailC1 = mix(a.tailC1, b.tailC1, t);
    r.tailC2 = mix(a.tailC2, b.tailC2, t);
    r.tailTip = mix(a.tailTip, b.tailTip, t);
    r.pivot = mix(a.pivot, b.pivot, t);
    r.scaleX = mix(a.scaleX, b.scaleX, t);
    r.scaleY = mix(a.scaleY, b.scaleY, t);
    r.rotation = mix(a.rotation, b.rotation, t);
    r.shift = mix(a.shift, b.shift, t);
    return r;
}

// The default values of Pose are the sitting pose; changing them changes this keyframe.
Pose sitPose() {
    return Pose{};
}

Pose standPose() {
    Pose p;
    p.body = {172, 214};
    p.bodyW = 170;
    p.bodyH = 92;
    p.head = {108, 150};
    p.headScale = 0.94;
    // Negative turns the face to the left, the side on which this pose has its head.
    p.turn = -0.55;
    p.look = {-0.5, 0};
    // near front, near hind (in front of the body); far front, far hind (behind it)
    p.limbs = {{{{126, 226}, {122, 264}},
                {{212, 226}, {214, 264}},
                {{144, 226}, {142, 262}},
                {{232, 226}, {234, 262}}}};
    p.tailBase = {246, 204};
    p.tailC1 = {282, 196};
    p.tailC2 = {276, 132};
    p.tailTip = {254, 118};
    return p;
}

Pose curlPose() {
    Pose p;
    p.body = {160, 232};
    p.bodyW = 196;
    p.bodyH = 88;
    p.head = {116, 200};
    p.headScale = 0.9;
    p.headTilt = -10;
    p.eyes = Eyes::Closed;
    // Closed eyes ignore this value, but lerp blends it: on the way to a pose with open eyes and
    // eyeOpen 1, the eyes appear half open at t = 0.5 instead of springing wide.
    p.eyeOpen = 0;
    // The far limbs have no length and lie behind the body, which covers them.
    p.limbs = {{{{104, 250}, {96, 268}},
                {{134, 252}, {132, 270}},
                {{180, 232}, {180, 232}},
                {{200, 232}, {200, 232}}}};
    p.tailBase = {250, 244};
    p.tailC1 = {272, 276};
    p.tailC2 = {210, 284};
    p.tailTip = {160, 274};
    return p;
}

// Paints from back to front: collar, upright ears, head, markings, hanging ears, then the face.
// The scale applies to the line widths too, so a smaller head gets thinner outlines.
void drawHead(QPainter& p, const Pose& pose, Touch touch, bool withCollar) {
    p.save();
    p.translate(pose.head);
    p.rotate(pose.headTilt);
    p.scale(pose.headScale, pose.headScale);
    if (withCollar)
        drawCollar(p, touch);

    const double fx = pose.turn * 14;
    const Species species = g_look.species;
    // Ears.
    for (bool left : {true, false}) {
        if (species != Species::Cat)
            break;
        p.save();
        const double s = left ? -1 : 1;
        const QPointF base(s * 47 + fx * 0.4, -45);
        p.translate(base);
        p.rotate(left ? -pose.earL : pose.earR);
        // Taking off base also takes off the shift it contains, so it is added again here. In the
        // end the ear turns about (±47, -45) of its own shape and moves by 0.4 of fx once, not
        // twice.
        p.translate(-base + QPointF(fx * 0.4, 0));
        const QPainterPath ear = earShape(left);
        fillOutlined(p, ear, g_look.marking == Marking::Points ? g_look.point : g_look.fur);
        QTransform inner;
        const QPointF centroid = left ? QPointF(-54, -62) : QPointF(54, -62);
        inner.translate(centroid.x(), centroid.y());
        inner.scale(0.52, 0.58);
        // Applied first of the three steps: moves the ear's middle to the origin, so that it
        // shrinks towards its centre, and 6 higher, which is about 3.5 after scaling.
        inner.translate(-centroid.x(), -centroid.y() - 6);
        p.setPen(Qt::NoPen);
        p.setBrush(g_look.innerEar);
        p.drawPath(inner.map(ear));
        p.restore();
    }
    if (species == Species::Rabbit || species == Species::Hamster)
        roundEars(p, pose);
    const QPainterPath head = headShape();
    fillOutlined(p, head, g_look.fur);
    p.save();
    // Keeps the markings, which are larger than the space they have, inside the head.
    p.setClipPath(head, Qt::IntersectClip);
    p.setPen(Qt::NoPen);
    if (g_look.marking == Marking::Points) {
        p.setBrush(g_look.point);
        p.drawEllipse(QPointF(fx * 0.9, 20), 44, 36);
    }
    // The blaze further down is filled with this brush as well. Cream goes over the points patch,
    // so that one shows mostly above it.
    p.setBrush(g_look.cream);
    if (species == Species::Dog)
        p.drawEllipse(QPointF(fx * 0.9, 38), 50, 34); // the muzzle
    else
        p.drawEllipse(QPointF(fx * 0.8, 44), 66, 40);
    if (g_look.marking == Marking::Blaze) {
        // The upper end shifts by 0.6 of fx and the lower by 0.9, so the stripe slants as the head
        // turns.
        QPainterPath blaze(QPointF(fx * 0.6 - 8, -72));
        blaze.lineTo(QPointF(fx * 0.6 + 8, -72));
        blaze.lineTo(QPointF(fx * 0.9 + 12, 20));
        blaze.lineTo(QPointF(fx * 0.9 - 12, 20));
        blaze.closeSubpath();
        p.drawPath(blaze);
    }
    if (g_look.marking == Marking::Tabby) {
        p.setPen(QPen(g_look.furShade, 7, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(fx * 0.6, -68), QPointF(fx * 0.6, -50));
        p.drawLine(QPointF(fx * 0.6 - 15, -66), QPointF(fx * 0.6 - 12, -52));
        p.drawLine(QPointF(fx * 0.6 + 15, -66), QPointF(fx * 0.6 + 12, -52));
    }
    p.setBrush(Qt::NoBrush);
    p.restore();
    // The markings have covered the inner half of the first outline, so it is stroked again
    // without a fill.
    p.setPen(outlinePen(5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(head);
    if (species == Species::Dog)
        floppyEars(p, pose);

    // Cheeks and whiskers (a dog has none).
    p.setPen(Qt::NoPen);
    p.setBrush(palette::blush);
    for (int s : {-1, 1})
        p.drawEllipse(QPointF(s * 52 + fx * 0.8, 28), 13, 7.5);
    p.setPen(QPen(palette::outline, 3, Qt::SolidLine, Qt::RoundCap));
    for (int s : {-1, 1}) {
        if (species == Species::Dog)
            break;
        p.drawLine(QPointF(s * 72 + fx * 0.3, 20), QPointF(s * 96 + fx * 0.3, 13));
        p.drawLine(QPointF(s * 73 + fx * 0.3, 31), QPointF(s * 97 + fx * 0.3, 34));
    }
    // Eyes, nose, mouth.
    drawEye(p, QPointF(-36 + fx, 4), pose, true);
    drawEye(p, QPointF(36 + fx, 4), pose, false);
    const QPointF n(fx * 1.1, 22);
    if (species == Species::Dog) {
        p.setPen(outlinePen(3));
        p.setBrush(palette::eye);
        p.drawEllipse(n + QPointF(0, -1), 12, 8.5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 200));
        p.drawEllipse(n + QPointF(-4, -4), 3.5, 2.2);
    } else {
        QPainterPath nose(n + QPointF(-6.5, -3.5));
        nose.lineTo(n + QPointF(6.5, -3.5));
        nose.lineTo(n + QPointF(0, 3.5));
        nose.closeSubpath();
        // A thick pen in the nose's own colour rounds the corners of the small triangle.
        p.setPen(QPen(g_look.nose, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(g_look.nose);
        p.drawPath(nose);
    }
    drawMouth(p, n, pose);
    p.restore();
}

void drawCat(QPainter& p, const Pose& pose, Touch touch) {
    p.save();
    // Rotation and scale leave the pivot where it is; only shift moves it. With the pivot at y =
    // 270 and scaleY 0.9, a point at 170 lands on 180 while the feet at 270 stay on the ground.
    p.translate(pose.pivot + pose.shift);
    p.rotate(pose.rotation);
    p.scale(pose.scaleX, pose.scaleY);
    p.translate(-pose.pivot);

    drawTail(p, pose);
    // limbs[2] and limbs[3] are the far pair: drawn before the body, they show only where they
    // stick out from it.
    drawLimb(p, pose.limbs[2], 30);
    drawLimb(p, pose.limbs[3], 30);

    p.save();
    p.translate(pose.body);
    p.rotate(pose.bodyAngle);
    QPainterPath body;
    body.addEllipse(QPointF(0, 0), pose.bodyW / 2, pose.bodyH / 2);
    fillOutlined(p, body, g_look.fur);
    p.save();
    p.setClipPath(body, Qt::IntersectClip);
    p.setPen(Qt::NoPen);
    p.setBrush(g_look.cream);
    // 0 for an upright body, up to 1 for a long one; it moves the belly patch lower. standPose has
    // 170 / 92 - 1.2 = 0.65, which puts the patch about 28 below the centre instead of 15.
    const double wide = std::clamp(pose.bodyW / pose.bodyH - 1.2, 0.0, 1.0);
    p.drawEllipse(QPointF(0, pose.bodyH * (0.16 + 0.22 * wide)), pose.bodyW * (0.3 - 0.02 * wide),
                  pose.bodyH * 0.32);
    p.restore();
    p.setPen(outlinePen(5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(body);
    p.restore();

    // The front limbs go either under the head or, further down, over it. hideFrontLimbs wins over
    // pawsOverHead.
    if (!pose.hideFrontLimbs && !pose.pawsOverHead) {
        drawLimb(p, pose.limbs[0], 26);
        drawLimb(p, pose.limbs[1], 26);
    }
    drawHead(p, pose, touch, true);
    if (!pose.hideFrontLimbs && pose.pawsOverHead) {
        drawLimb(p, pose.limbs[0], 26);
        drawLimb(p, pose.limbs[1], 26);
    }
    p.restore();
}

void drawHeart(QPainter& p, QPointF c, double size, const QColor& fill, bool outlined) {
    const double s = size / 2;
    QPainterPath path(c + QPointF(0, s * 0.95));
    path.cubicTo(c + QPointF(-s * 1.35, s * 0.05), c + QPointF(-s * 0.95, -s * 1.05),
                 c + QPointF(0, -s * 0.45));
    path.cubicTo(c + QPointF(s * 0.95, -s * 1.05), c + QPointF(s * 1.35, s * 0.05), c + QPointF(0, s * 0.95));
    // The outline grows with the heart but not below 2.5: size 45 gets 5, size 18 gets 2.5 instead
    // of 2.
    p.setPen(outlined ? outlinePen(std::max(2.5, size / 9)) : QPen(Qt::NoPen));
    p.setBrush(fill);
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(c + QPointF(-s * 0.42, -s * 0.3), s * 0.18, s * 0.13);
}

// Four curves, each bent through the centre as control point, give the hollow sides. size is the
// distance from the centre to a point, so the star is twice that across.
void drawSparkle(QPainter& p, QPointF c, double size, const QColor& fill) {
    QPainterPath path(c + QPointF(0, -size));
    path.quadTo(c, c + QPointF(size, 0));
    path.quadTo(c, c + QPointF(0, size));
    path.quadTo(c, c + QPointF(-size, 0));
    path.quadTo(c, c + QPointF(0, -size));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(path);
}

void drawZ(QPainter& p, QPointF c, double size) {
    const double h = size / 2;
    QPainterPath z(c + QPointF(-h, -h));
    z.lineTo(c + QPointF(h, -h));
    z.lineTo(c + QPointF(-h, h));
    z.lineTo(c + QPointF(h, h));
    p.setBrush(Qt::NoBrush);
    // The wider stroke below leaves a border of 2 at any size; the letter's own thickness grows
    // with size.
    p.setPen(QPen(palette::outline, size * 0.42 + 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(z);
    p.setPen(QPen(QColor(0xB9, 0xA8, 0xFF), size * 0.42, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(z);
}

} // namespace assetgen
