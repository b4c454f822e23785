/*
 * Draws the frames of short cat animations with QPainter and keeps the table through which they
 * are found. A clip function gets a frame index, builds poses from the sitting, standing or curled
 * base pose, in many clips blends them with track, then adds movement for that frame and hands the
 * result to drawCat or drawHead. Props are painted before or after the cat, and that order alone
 * decides what covers what. Nothing is remembered between frames, so they can be drawn in any
 * order, but the index must stay within the frame count given in the table.
 */
#include "clips.h"

#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <utility>

namespace assetgen {
namespace {

constexpr double kTau = 6.283185307179586;

// Smoothstep: the slope is zero at both ends, so a movement starts and stops gently. Input outside
// 0 to 1 is clamped first, since the cubic would overshoot there. For example 0.25 gives 0.0625 *
// 2.5 = 0.156, while 0.5 stays 0.5.
double ease(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Blends keyframes (time, pose) with smooth easing between neighbours.
Pose track(const std::vector<std::pair<double, Pose>>& keys, double t) {
    // The list must not be empty and its times must ascend. Before the first key and after the
    // last one the end poses are simply held.
    if (t <= keys.front().first)
        return keys.front().second;
    for (size_t i = 1; i < keys.size(); ++i) {
        if (t <= keys[i].first) {
            // Two keys with the same time cannot cause a division by zero here, because the
            // earlier key has already caught that t. With keys at 0 and 3, frame 1 gives ease(1/3)
            // = 0.26, so the pose has moved about a quarter of the way.
            const double span = keys[i].first - keys[i - 1].first;
            return lerp(keys[i - 1].second, keys[i].second, ease((t - keys[i - 1].first) / span));
        }
    }
    return keys.back().second;
}

// Time and phase are counted in whole cycles, not radians, so a phase of 0.25 turns the sine into
// a cosine. With a whole number of cycles the value at t = 1 equals that at t = 0, which lets a
// clip loop without a jump.
double wave(double t, double cycles = 1, double phase = 0) {
    return std::sin(kTau * (t * cycles + phase));
}

// Changes the pose in place, so it has to run after track, which returns a fresh pose. The body
// centre rises by half of the added height (1.5 of 3), which keeps the lower edge where it was
// while the top and the head move up.
void breathe(Pose& p, double t, double amount = 1) {
    const double b = wave(t) * amount;
    p.bodyH += 3 * b;
    p.body.ry() -= 1.5 * b;
    p.head.ry() -= 2.5 * b;
}

// The tip runs along a flat ellipse, 12 px sideways and 4 px up and down, and the control point
// before it follows a tenth of a cycle later, which gives a whip-like bend. The base and first
// control point stay put, so the tail does not slide along the body. Offsets are added to what the
// pose holds, so call it once per frame.
void swayTail(Pose& p, double t, double amount = 1) {
    p.tailTip += QPointF(12 * wave(t), 4 * wave(t, 1, 0.25)) * amount;
    p.tailC2 += QPointF(7 * wave(t, 1, -0.1), 0) * amount;
}

// Works on a copy, so the pose passed in can be reused for further keyframes. The whole limb is
// replaced, which also resets pads to false unless it is passed. The index must be 0 to 3, as the
// array access is not checked.
Pose withLimb(Pose p, int index, QPointF root, QPointF paw, bool pads = false) {
    p.limbs[size_t(index)] = {root, paw, pads};
    return p;
}

// ---- props ----------------------------------------------------------------------------------

void drawBowl(QPainter& p, QPointF c, const QColor& bowl, const QColor& content, double amount, bool water) {
    // Half the width of the bowl, and the height its proportions are derived from. The contents
    // are painted first, so that the bowl and its rim cover their lower part.
    const double w = 56, h = 26;
    // contents
    if (amount > 0.02) {
        p.setPen(QPen(palette::outline, 4));
        p.setBrush(content);
        if (water) {
            // The water level is fixed; amount only decides whether there is water at all.
            p.drawEllipse(QPointF(c.x(), c.y() - h * 0.55), w * 0.86, 9);
            p.setPen(QPen(QColor(255, 255, 255, 220), 2.5, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            // QPainter measures arcs in sixteenths of a degree, so this is a glint from 20 to 140
            // degrees along the upper edge of the surface.
            p.drawArc(QRectF(c.x() - 26, c.y() - h * 0.55 - 5, 34, 9), 20 * 16, 120 * 16);
        } else {
            // The heap shrinks from 20 to about 6 px as amount falls from 1 to 0. A cubic with
            // both control points at one height reaches three quarters of it, so the factor 1.5
            // makes the top 1.125 times the mound: 22.5 px for a full bowl.
            const double mound = 6 + 14 * amount;
            QPainterPath m(QPointF(c.x() - w * 0.85, c.y() - h * 0.5));
            m.cubicTo(QPointF(c.x() - w * 0.6, c.y() - h * 0.5 - mound * 1.5),
                      QPointF(c.x() + w * 0.6, c.y() - h * 0.5 - mound * 1.5),
                      QPointF(c.x() + w * 0.85, c.y() - h * 0.5));
            m.closeSubpath();
            p.drawPath(m);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xC9, 0x7B, 0x4E));
            // Three to eight pieces, rounded down: an amount of 0.5 gives int(5.5) = 5. The count
            // cannot reach zero, so the division below is valid.
            const int kibbles = int(3 + 5 * amount);
            for (int i = 0; i < kibbles; ++i) {
                // Half a step of offset puts each piece in the middle of its share of the width.
                // The height comes from a sine of the index instead of a random number, so the
                // same amount gives the same heap in every frame.
                const double x = c.x() - w * 0.55 + (w * 1.1) * (i + 0.5) / kibbles;
                const double y = c.y() - h * 0.5 - mound * (0.45 + 0.35 * std::sin(i * 2.3));
                p.drawEllipse(QPointF(x, y), 4.5, 3.5);
            }
        }
    }
    QPainterPath body(QPointF(c.x() - w, c.y() - h * 0.55));
    body.lineTo(QPointF(c.x() + w, c.y() - h * 0.55));
    body.cubicTo(QPointF(c.x() + w, c.y() + h * 0.5), QPointF(c.x() + w * 0.7, c.y() + h * 0.6),
                 QPointF(c.x() + w * 0.55, c.y() + h * 0.6));
    body.lineTo(QPointF(c.x() - w * 0.55, c.y() + h * 0.6));
    body.cubicTo(QPointF(c.x() - w * 0.7, c.y() + h * 0.6), QPointF(c.x() - w, c.y() + h * 0.5),
                 QPointF(c.x() - w, c.y() - h * 0.55));
    p.setPen(outlinePen(5));
    p.setBrush(bowl);
    p.drawPath(body);
    // The rim goes on last to hide the seam where the contents meet the bowl.
    p.setPen(QPen(palette::outline, 4));
    p.setBrush(bowl.lighter(112));
    p.drawRoundedRect(QRectF(c.x() - w - 4, c.y() - h * 0.55 - 5, 2 * w + 8, 11), 5, 5);
    drawHeart(p, QPointF(c.x(), c.y() + 4), 15, Qt::white, false);
}

// Only the threads inside turn with spin, which is in degrees. The ball's outline and the loose
// strand keep their orientation.
void drawYarn(QPainter& p, QPointF c, double r, double spin) {
    p.setPen(outlinePen(4.5));
    p.setBrush(QColor(0xC9, 0xB6, 0xFF));
    p.drawEllipse(c, r, r);
    p.save();
    // Moving the origin before rotating makes the threads turn around the ball's centre rather
    // than around the canvas corner.
    p.translate(c);
    p.rotate(spin);
    QPainterPath clip;
    clip.addEllipse(QPointF(0, 0), r, r);
    // Intersecting keeps any clip the caller has set. The threads are arcs larger than the ball
    // and would stick out without it; the restore below lifts the clip again so the loose strand
    // can leave the ball.
    p.setClipPath(clip, Qt::IntersectClip);
    p.setPen(QPen(QColor(0x8E, 0x72, 0xE0), 3.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    for (int i = -2; i <= 2; ++i)
        p.drawArc(QRectF(-r * 1.6 + i * 9, -r * 1.1, r * 2.2, r * 2.4), 200 * 16, 140 * 16);
    p.drawArc(QRectF(-r * 0.9, -r * 0.4, r * 1.8, r * 2.2), 30 * 16, 120 * 16);
    p.restore();
    // loose strand
    QPainterPath strand(c + QPointF(r * 0.6, r * 0.75));
    strand.cubicTo(c + QPointF(r * 1.4, r * 1.05), c + QPointF(r * 1.6, r * 0.2),
                   c + QPointF(r * 2.2, r * 0.9));
    p.setPen(QPen(QColor(0x8E, 0x72, 0xE0), 3.4, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(strand);
}

// At angle 0 the hand reaches down from above, with the sleeve at negative y and the fingertips
// near y = 26. An angle of 90 turns it clockwise, so that it reaches in from the right with the
// fingers to the left.
void drawHand(QPainter& p, QPointF c, double angle, bool openPalm = false) {
    const QColor skin(0xFF, 0xE4, 0xD2);
    p.save();
    p.translate(c);
    p.rotate(angle);
    // sleeve
    p.setPen(outlinePen(5));
    p.setBrush(palette::accent);
    p.drawRoundedRect(QRectF(-28, -140, 56, 96), 14, 14);
    p.setBrush(QColor(0xFF, 0xC2, 0xDA));
    p.drawRoundedRect(QRectF(-31, -56, 62, 18), 8, 8);
    // fingers then palm
    p.setBrush(skin);
    // The fingers start inside the area of the palm, which is drawn afterwards and covers their
    // upper ends. The middle two are 5 px longer.
    for (int i = 0; i < 4; ++i) {
        const double x = -21 + i * 14;
        const double len = (i == 1 || i == 2) ? 30 : 25;
        p.drawRoundedRect(QRectF(x - 7.5, -4, 15, len), 7.5, 7.5);
    }
    p.drawRoundedRect(QRectF(-30, -40, 60, 48), 20, 20);
    QPainterPath thumb(QPointF(-26, -18));
    thumb.cubicTo(QPointF(-46, -16), QPointF(-48, 4), QPointF(-36, 8));
    thumb.cubicTo(QPointF(-30, 10), QPointF(-24, 2), QPointF(-24, -4));
    p.drawPath(thumb);
    p.setPen(Qt::NoPen);
    // Borderless patch in the skin colour that was set before the fingers. It paints over the ends
    // of the thumb's outline inside the palm, so that thumb and palm read as one shape.
    p.drawRect(QRectF(-26, -30, 50, 30));
    if (openPalm) {
        p.setBrush(QColor(0xFF, 0xC9, 0xB8));
        p.drawEllipse(QPointF(2, -14), 12, 8);
    }
    p.restore();
}

void drawCursor(QPainter& p, QPointF tip, double angle) {
    p.save();
    p.translate(tip);
    p.rotate(angle);
    // The point of the arrow is the origin, so it stays exactly on tip whatever the angle.
    QPainterPath arrow(QPointF(0, 0));
    arrow.lineTo(QPointF(0, 36));
    arrow.lineTo(QPointF(9, 28));
    arrow.lineTo(QPointF(16, 42));
    arrow.lineTo(QPointF(22, 39));
    arrow.lineTo(QPointF(15, 25));
    arrow.lineTo(QPointF(26, 25));
    arrow.closeSubpath();
    p.setPen(outlinePen(4.5));
    p.setBrush(palette::accent);
    p.drawPath(arrow);
    p.restore();
}

void drawButterfly(QPainter& p, QPointF c, double flap, double angle) {
    p.save();
    p.translate(c);
    p.rotate(angle);
    // The absolute value makes both halves of the sine open the wings, and the floor of 0.25 keeps
    // them visible when flap is 0. A flap of 0.5 gives 0.625.
    const double open = 0.25 + 0.75 * std::abs(flap);
    p.setPen(outlinePen(3.5));
    for (int s : {-1, 1}) {
        p.setBrush(QColor(0xFF, 0xA6, 0xD0));
        // Distance and width shrink by the same factor, so the inner edge of the wing stays at the
        // body while it folds. The body is drawn later and covers the join.
        p.drawEllipse(QPointF(s * 13 * open, -9), 14 * open, 13);
        p.setBrush(QColor(0xB9, 0xA8, 0xFF));
        p.drawEllipse(QPointF(s * 10 * open, 9), 10 * open, 9);
    }
    p.setBrush(palette::outline);
    p.drawRoundedRect(QRectF(-3, -16, 6, 32), 3, 3);
    p.setPen(QPen(palette::outline, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(-1, -15), QPointF(-8, -26));
    p.drawLine(QPointF(1, -15), QPointF(8, -26));
    p.restore();
}

void drawQuestion(QPainter& p, QPointF c, double size) {
    QPainterPath q(c + QPointF(-size * 0.35, -size * 0.3));
    q.cubicTo(c + QPointF(-size * 0.35, -size * 0.75), c + QPointF(size * 0.4, -size * 0.75),
              c + QPointF(size * 0.35, -size * 0.3));
    q.cubicTo(c + QPointF(size * 0.3, -size * 0.05), c + QPointF(0, 0), c + QPointF(0, size * 0.2));
    p.setBrush(Qt::NoBrush);
    // A wide dark pass lies under a narrower coloured one, which leaves a border of 2.5 px on both
    // sides of the stroke. At size 34 the widths are 12.48 and 7.48.
    for (int pass = 0; pass < 2; ++pass) {
        const QColor col = pass == 0 ? palette::outline : palette::accent;
        const double w = pass == 0 ? size * 0.22 + 5 : size * 0.22;
        p.setPen(QPen(col, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(q);
        p.setPen(Qt::NoPen);
        p.setBrush(col);
        p.drawEllipse(c + QPointF(0, size * 0.5), w * 0.55, w * 0.55);
        // The dot needed a brush, but the hook must stay unfilled; without this reset the second
        // pass would fill its curve.
        p.setBrush(Qt::NoBrush);
    }
}

void drawSweat(QPainter& p, QPointF c, double size) {
    QPainterPath d(c + QPointF(0, -size));
    d.cubicTo(c + QPointF(size * 0.7, -size * 0.1), c + QPointF(size * 0.7, size * 0.7),
              c + QPointF(0, size * 0.7));
    d.cubicTo(c + QPointF(-size * 0.7, size * 0.7), c + QPointF(-size * 0.7, -size * 0.1),
              c + QPointF(0, -size));
    p.setPen(outlinePen(3.5));
    p.setBrush(QColor(0x9E, 0xD8, 0xFF));
    p.drawPath(d);
}

// The lines run to the right of from for a positive length. The second one has the full length and
// the others 70 percent of it.
void drawMotionLines(QPainter& p, QPointF from, double length, int count, double gap) {
    p.setPen(QPen(palette::outline, 4, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < count; ++i) {
        const QPointF s = from + QPointF(0, i * gap);
        p.drawLine(s, s + QPointF(length * (i == 1 ? 1.0 : 0.7), 0));
    }
}

// Has to be called twice around drawCat: first with false for the back wall and the sand, then
// with true for the front wall, so that the cat sits between them. Positions are fixed canvas
// coordinates.
void drawLitterBox(QPainter& p, bool front) {
    const QColor box(0xB9, 0xE4, 0xD3);
    if (!front) {
        p.setPen(outlinePen(5));
        p.setBrush(box.darker(108));
        p.drawRoundedRect(QRectF(58, 196, 184, 30), 10, 10);
        p.setBrush(QColor(0xF4, 0xE3, 0xC0));
        p.drawEllipse(QPointF(150, 214), 84, 10);
        return;
    }
    QPainterPath front_(QPointF(52, 214));
    front_.lineTo(QPointF(248, 214));
    front_.lineTo(QPointF(236, 280));
    front_.lineTo(QPointF(64, 280));
    front_.closeSubpath();
    p.setPen(outlinePen(5));
    p.setBrush(box);
    p.drawPath(front_);
    p.setPen(QPen(QColor(255, 255, 255, 170), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(72, 228), QPointF(116, 228));
    for (int i = 0; i < 3; ++i)
        drawHeart(p, QPointF(118 + i * 32, 252), 14, Qt::white, false);
}

// Split into back and front like the litter box, so the head can rise between the two calls.
void drawCardboard(QPainter& p, bool front) {
    const QColor card(0xF2, 0xC9, 0x96);
    if (!front) {
        p.setPen(outlinePen(5));
        p.setBrush(card.darker(115));
        QPainterPath back(QPointF(66, 176));
        back.lineTo(QPointF(234, 176));
        back.lineTo(QPointF(224, 196));
        back.lineTo(QPointF(76, 196));
        back.closeSubpath();
        p.drawPath(back);
        return;
    }
    p.setPen(outlinePen(5));
    p.setBrush(card);
    p.drawRect(QRectF(64, 196, 172, 84));
    // flaps
    QPainterPath left(QPointF(64, 196));
    left.lineTo(QPointF(34, 228));
    left.lineTo(QPointF(50, 236));
    left.lineTo(QPointF(64, 214));
    left.closeSubpath();
    QPainterPath right(QPointF(236, 196));
    right.lineTo(QPointF(266, 228));
    right.lineTo(QPointF(250, 236));
    right.lineTo(QPointF(236, 214));
    right.closeSubpath();
    p.setBrush(card.lighter(106));
    p.drawPath(left);
    p.drawPath(right);
    p.setPen(QPen(card.darker(125), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(130, 222), QPointF(170, 222));
    drawHeart(p, QPointF(150, 248), 22, palette::accent, true);
}

// The point c is the middle of the cup's base and also the point it tips around.
void drawCup(QPainter& p, QPointF c, double angle) {
    p.save();
    p.translate(c);
    p.rotate(angle);
    p.setPen(outlinePen(5));
    p.setBrush(Qt::NoBrush);
    // The handle is a full ring drawn before the body, which then hides its inner half.
    p.drawEllipse(QPointF(20, -16), 11, 11);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(-20, -40, 40, 40), 8, 8);
    p.setBrush(QColor(0xA8, 0x6B, 0x4C));
    p.drawEllipse(QPointF(0, -40), 20, 5);
    drawHeart(p, QPointF(0, -19), 14, palette::accent, false);
    p.restore();
}

void drawAppIcon(QPainter& p, QPointF c, int bites) {
    p.save();
    QPainterPath icon;
    icon.addRoundedRect(QRectF(c.x() - 26, c.y() - 26, 52, 52), 14, 14);
    QPainterPath eaten;
    const QPointF biteSpots[] = {{22, -24}, {30, -2}, {6, -30}, {26, 20}, {-14, -28}};
    // At most five bites can be shown, as there are five spots. Zero or a negative number leaves
    // the icon whole.
    for (int i = 0; i < std::min(bites, 5); ++i)
        eaten.addEllipse(c + biteSpots[i], 13, 13);
    // Cutting the circles out of the path, rather than painting over it, lets the outline follow
    // the bite marks and keeps whatever lies behind visible.
    const QPainterPath shape = icon.subtracted(eaten);
    p.setPen(outlinePen(5));
    p.setBrush(QColor(0x7C, 0xC8, 0xFF));
    p.drawPath(shape);
    // The clip comes after the outline, since it would cut off the outer half of that stroke. From
    // here on it removes the parts of the white tiles that have been bitten away.
    p.setClipPath(shape, Qt::IntersectClip);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < 2; ++k)
            p.drawRoundedRect(QRectF(c.x() - 15 + k * 17, c.y() - 15 + r * 17, 13, 13), 4, 4);
    p.restore();
}

void drawBindle(QPainter& p, QPointF shoulder, double bob) {
    // Only the far end moves with bob, so the stick swings around the shoulder. The bundle and its
    // knot are placed relative to that end and follow along.
    const QPointF end = shoulder + QPointF(58, -46 + bob);
    // A 10 px dark line under a 5 px brown one gives the stick an outline.
    p.setPen(QPen(palette::outline, 10, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(shoulder, end);
    p.setPen(QPen(QColor(0xC9, 0x8E, 0x5E), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(shoulder, end);
    p.setPen(outlinePen(5));
    p.setBrush(palette::accent);
    p.drawEllipse(end + QPointF(6, 14), 24, 21);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (QPointF d : {QPointF(-6, 6), QPointF(10, 2), QPointF(2, 22), QPointF(18, 18)})
        p.drawEllipse(end + d, 3.4, 3.4);
    p.setPen(outlinePen(4));
    p.setBrush(palette::accent);
    p.drawEllipse(end + QPointF(2, -6), 7, 6);
}

// ---- clips ----------------------------------------------------------------------------------

Pose idleAt(double t) {
    Pose p = sitPose();
    breathe(p, t);
    swayTail(p, t);
    p.headTilt = 2.5 * wave(t, 1, 0.1);
    return p;
}

void drawIdle(QPainter& p, int i, Touch touch) {
    // Dividing by the frame count, not by the last index, puts frame 20 back at the start of the
    // cycle, so the last frame leads into the first without a repeat.
    const double t = i / 20.0;
    Pose pose = idleAt(t);
    const double blink[] = {1, 0.55, 0.0, 0.45, 1};
    // Frames 11 to 15 map to entries 0 to 4. The table starts and ends at fully open, and the eyes
    // are shut at frame 13.
    if (i >= 11 && i <= 15)
        pose.eyeOpen = blink[i - 11];
    if (i >= 4 && i <= 6)
        pose.earR = (i == 5 ? 16 : 8);
    pose.look = QPointF(0.25 * wave(t, 1, 0.3), 0);
    drawCat(p, pose, touch);
}

Pose sleepPose(int i) {
    // 25 frames: sit and yawn, curl up, asleep around the middle frame (12), wake with a stretch, sit.
    Pose sit = sitPose();
    Pose yawn = sitPose();
    yawn.eyes = Eyes::Closed;
    yawn.mouth = Mouth::Open;
    yawn.mouthOpen = 1;
    yawn.head.ry() -= 6;
    yawn.headTilt = -6;
    yawn.earL = yawn.earR = 10;
    Pose drowsy = sitPose();
    drowsy.eyeOpen = 0.3;
    drowsy.head.ry() += 8;
    drowsy.headTilt = 6;
    Pose curl = curlPose();
    Pose stretch = standPose();
    stretch.bodyAngle = -12;
    stretch.body = {176, 222};
    stretch.head = {100, 188};
    stretch.eyes = Eyes::Closed;
    stretch.mouth = Mouth::Open;
    stretch.mouthOpen = 0.9;
    // In the standing pose limbs 0 and 2 are the two front legs, unlike in the sitting pose, where
    // 0 and 1 are. Here both reach forward, which is to the left.
    stretch.limbs[0] = {{120, 236}, {66, 266}};
    stretch.limbs[2] = {{134, 234}, {84, 266}};
    stretch.tailTip = {262, 96};
    Pose awake = sitPose();
    awake.eyes = Eyes::Sparkle;
    // Listing the same pose at two times makes it hold, as with the curl from 9 to 15. Starting
    // and ending with the same sitting pose closes the loop.
    const std::vector<std::pair<double, Pose>> keys = {{0, sit},      {2, yawn},   {4, drowsy},
                                                       {9, curl},     {15, curl},  {18, stretch},
                                                       {20, stretch}, {23, awake}, {24, sit}};
    Pose pose = track(keys, i);
    if (i >= 8 && i <= 16) {
        // Eight frames make two full breaths. The offset is zero at both frame 8 and frame 16, so
        // breathing sets in and stops without a jerk. The eyes are forced shut because these
        // frames also include blends with the neighbouring poses.
        breathe(pose, (i - 8) / 4.0, 0.8);
        pose.eyes = Eyes::Closed;
    }
    return pose;
}

void drawSleep(QPainter& p, int i, Touch touch) {
    drawCat(p, sleepPose(i), touch);
    if (i >= 9 && i <= 16) {
        const double phase = (i - 9) / 8.0;
        for (int k = 0; k < 3; ++k) {
            // The three letters are a third of a cycle apart, and fmod sends one that has reached
            // the top back to the start. At frame 13 the last one has 0.5 + 0.667, which wraps to
            // 0.167 and puts it at about (199, 135).
            const double t = std::fmod(phase + k / 3.0, 1.0);
            drawZ(p, QPointF(176 + 40 * t + 8 * k, 150 - 90 * t), 14 + 12 * t);
        }
    }
}

void drawWalk(QPainter& p, int i, Touch touch) {
    const double t = i / 12.0;
    Pose pose = standPose();
    // Diagonal legs share a phase: near front moves with far hind, and near hind with far front,
    // half a cycle later.
    const double phases[] = {0, 0.5, 0.5, 0}; // near front, near hind, far front, far hind
    for (int k = 0; k < 4; ++k) {
        const double a = kTau * (t + phases[k]);
        auto& limb = pose.limbs[size_t(k)];
        // The max keeps a paw at its resting height for the half of the cycle in which the cosine
        // is negative, so paws lift but do not sink into the ground. The root moves much less than
        // the paw, which makes the leg swing.
        limb.paw += QPointF(15 * std::sin(a), -std::max(0.0, std::cos(a)) * 11);
        limb.root += QPointF(4 * std::sin(a), 0);
    }
    // The absolute value gives two bobs per stride cycle, one for each diagonal pair. The head
    // tilt runs at two cycles for the same reason.
    const double bob = std::abs(std::sin(kTau * t));
    pose.body.ry() -= 3 * bob;
    pose.head.ry() -= 4 * bob;
    pose.headTilt = 3 * wave(t, 2);
    swayTail(pose, t, 0.8);
    pose.look = {-0.6, 0.05};
    drawCat(p, pose, touch);
}

void drawFeed(QPainter& p, int i, Touch touch) {
    Pose look = sitPose();
    look.look = {0, 0.8};
    look.eyes = Eyes::Sparkle;
    Pose eat = sitPose();
    eat.head = {150, 162};
    eat.headScale = 0.98;
    eat.eyes = Eyes::Happy;
    eat.mouth = Mouth::Chew;
    eat.limbs[0].paw = {124, 250};
    eat.limbs[1].paw = {176, 250};
    Pose done = sitPose();
    done.eyes = Eyes::Happy;
    done.mouth = Mouth::Tongue;
    Pose pose = track({{0, look}, {3, eat}, {14, eat}, {16, done}, {19, done}}, i);
    // Chewing is laid over the blended pose. The absolute sine only pushes the head down from the
    // eating position, and the mouth changes between odd and even frames.
    if (i >= 3 && i <= 14) {
        pose.head.ry() += 5 * std::abs(std::sin(i * 1.3));
        pose.mouthOpen = (i % 2) ? 0.8 : 0.2;
    }
    swayTail(pose, i / 19.0, 0.7);
    drawCat(p, pose, touch);
    // Full up to frame 3 and empty at frame 14, the same span as the eating keys; change them
    // together. Frame 8 gives 1 - 5/11 = 0.55, which still shows five pieces. The bowl is drawn
    // after the cat so that the lowered face goes behind it.
    const double amount = 1.0 - std::clamp((i - 3) / 11.0, 0.0, 1.0);
    drawBowl(p, {150, 262}, QColor(0xFF, 0xA8, 0xC9), QColor(0xF5, 0xB0, 0x6E), amount, false);
    if (i >= 16)
        drawHeart(p, QPointF(214, 96 - (i - 16) * 8), 26 + (i - 16) * 2, palette::accent);
}

void drawPlay(QPainter& p, int i, Touch touch) {
    Pose base = sitPose();
    base.eyes = Eyes::Sparkle;
    base.look = {0.7, 0.6};
    base.headTilt = 8;
    Pose raise = withLimb(base, 1, {172, 206}, {214, 178});
    raise.pawsOverHead = true;
    Pose swat = withLimb(base, 1, {172, 214}, {222, 236});
    swat.mouth = Mouth::Open;
    swat.mouthOpen = 0.5;
    Pose pose = track(
        {{0, base}, {3, raise}, {5, swat}, {8, base}, {11, raise}, {13, swat}, {16, base}, {19, base}}, i);
    if (i >= 16) {
        pose.eyes = Eyes::Happy;
        pose.look = {0.3, 0.2};
    }
    swayTail(pose, i / 10.0, 1.2);
    // ball: sits, gets batted to the right, rolls back, batted again, comes to rest
    const double xs[] = {236, 236, 236, 236, 236, 252, 262, 258, 246, 238,
                         236, 236, 236, 256, 266, 262, 252, 244, 240, 240};
    const double x = xs[std::clamp(i, 0, 19)];
    drawCat(p, pose, touch);
    // The spin is derived from the position, so the ball turns only while it moves: from 236 to
    // 262 it turns by 182 degrees.
    drawYarn(p, {x, 254}, 22, x * 7);
}

void drawHeadpat(QPainter& p, int i, Touch touch) {
    // hand comes in (0-3), pats three times (4-15), leaves (16-19)
    double handY;
    double press = 0;
    if (i < 4)
        handY = -20 + 16 * i;
    else if (i < 16) {
        const double ph = (i - 4) / 4.0;
        // Rises from 0 to 1 and back once every four frames, which makes three pats in twelve
        // frames. This one value drives the hand, ears, head and body below, so they stay in step.
        // At frame 6 it is 1 and the hand is at y = 62.
        press = 0.5 - 0.5 * std::cos(kTau * ph);
        handY = 40 + 22 * press;
    } else
        handY = 40 - 22 * (i - 15);
    Pose pose = sitPose();
    if (i >= 3)
        pose.eyes = Eyes::Happy;
    pose.earL = pose.earR = 8 + 26 * press;
    pose.head.ry() += 6 * press;
    pose.headScale = 1.0 - 0.02 * press;
    pose.body.ry() += 2 * press;
    pose.mouth = Mouth::Open;
    pose.mouthOpen = 0.35;
    swayTail(pose, i / 10.0, 1.3);
    drawCat(p, pose, touch);
    drawHand(p, {150, handY}, 0);
    if (i >= 8) {
        // Runs from 0 at frame 8 to 1 at frame 19, the last frame, so the first heart rises 70 px
        // in total.
        const double t = (i - 8) / 11.0;
        drawHeart(p, QPointF(232 + 8 * std::sin(t * 6), 130 - 70 * t), 20 + 8 * t, palette::accent);
        if (i >= 12)
            drawHeart(p, QPointF(62, 150 - 60 * (i - 12) / 7.0), 18, QColor(0xFF, 0xB4, 0xCB));
    }
}

void drawStretch(QPainter& p, int i, Touch touch) {
    Pose sit = sitPose();
    Pose stand = standPose();
    Pose bow = standPose();
    bow.bodyAngle = -16;
    bow.body = {178, 218};
    bow.head = {96, 196};
    bow.headTilt = -8;
    bow.eyes = Eyes::Closed;
    bow.mouth = Mouth::Open;
    bow.mouthOpen = 1;
    bow.limbs[0] = {{118, 236}, {58, 266}};
    bow.limbs[2] = {{132, 236}, {78, 266}};
    // Limbs 1 and 3 are the hind legs here. They stay upright while the front ones stretch out,
    // which leaves the rear high.
    bow.limbs[1] = {{214, 206}, {218, 264}};
    bow.limbs[3] = {{232, 206}, {238, 262}};
    bow.tailBase = {250, 190};
    bow.tailC1 = {270, 160};
    bow.tailC2 = {262, 110};
    bow.tailTip = {272, 84};
    bow.earL = bow.earR = 14;
    Pose back = standPose();
    back.bodyAngle = 6;
    back.body = {180, 210};
    back.head = {118, 150};
    back.eyes = Eyes::Closed;
    // The second half is the reverse: now the hind legs reach far back to the right and the front
    // legs keep their standing place.
    back.limbs[1] = {{220, 230}, {262, 268}};
    back.limbs[3] = {{236, 230}, {272, 266}};
    Pose happy = sitPose();
    happy.eyes = Eyes::Happy;
    Pose pose = track(
        {{0, sit}, {3, stand}, {7, bow}, {11, bow}, {14, back}, {17, back}, {20, happy}, {21, happy}}, i);
    drawCat(p, pose, touch);
    if (i >= 18)
        drawSparkle(p, {226, 92}, 10 + 2 * (i - 18), palette::gold);
}

void drawFollow(QPainter& p, int i, Touch touch) {
    const double t = i / 20.0;
    const double a = kTau * t;
    const QPointF cursor(150 + 118 * std::cos(a - 1.2), 34 + 22 * std::sin(a - 1.2));
    Pose pose = sitPose();
    // The direction is taken from a fixed point on the face. The cursor's y stays between 12 and
    // 56, well above 128, so the length cannot be zero and the divisions below are valid.
    const QPointF dir = cursor - QPointF(150, 128);
    const double len = std::hypot(dir.x(), dir.y());
    // A vector of length 1: the gaze gives only the direction. Tilt and turn use its horizontal
    // part, so they stay within 10 degrees and 0.5.
    pose.look = dir / len;
    pose.headTilt = 10 * dir.x() / len;
    pose.turn = 0.5 * dir.x() / len;
    pose.eyes = Eyes::Sparkle;
    // Two sine cycles folded by the absolute value give four hops of five frames each. The squash
    // below is 3 percent on the ground and disappears at the top.
    const double hop = std::abs(std::sin(kTau * t * 2));
    pose.shift = {0, -10 * hop};
    pose.scaleY = 1 - 0.03 * (1 - hop);
    swayTail(pose, t * 2, 1.2);
    pose.mouth = Mouth::Open;
    pose.mouthOpen = 0.3;
    drawCat(p, pose, touch);
    drawCursor(p, cursor, -10);
}

void drawDrink(QPainter& p, int i, Touch touch) {
    Pose look = sitPose();
    look.look = {0, 0.8};
    Pose lap = sitPose();
    lap.head = {150, 164};
    lap.eyes = Eyes::Closed;
    lap.limbs[0].paw = {124, 250};
    lap.limbs[1].paw = {176, 250};
    Pose done = sitPose();
    done.eyes = Eyes::Happy;
    done.mouth = Mouth::Tongue;
    Pose pose = track({{0, look}, {3, lap}, {15, lap}, {17, done}, {19, done}}, i);
    if (i >= 3 && i <= 15) {
        // Odd frames put the tongue out and lower the head by 4 px; the splash drops further down
        // appear on odd frames as well, to match the laps.
        pose.mouth = (i % 2) ? Mouth::Tongue : Mouth::Smile;
        pose.head.ry() += (i % 2) ? 4 : 0;
    }
    swayTail(pose, i / 19.0, 0.7);
    drawCat(p, pose, touch);
    drawBowl(p, {150, 262}, QColor(0x9F, 0xD8, 0xF6), QColor(0x6C, 0xC0, 0xFF), 1, true);
    if (i >= 4 && i <= 15 && i % 2 == 1) {
        p.setPen(outlinePen(3));
        p.setBrush(QColor(0x9E, 0xD8, 0xFF));
        // The remainder is taken before the multiplication, so the drop jumps between 122, 118 and
        // 114. At frame 5 it is at 114 and the other one at 183.
        p.drawEllipse(QPointF(122 - i % 3 * 4, 224), 4, 4);
        p.drawEllipse(QPointF(180 + i % 4 * 3, 220), 3.5, 3.5);
    }
}

void drawSpin(QPainter& p, int i, Touch touch) {
    // crouch 0-1, jump and spin 2-13, land 14-15
    Pose pose = sitPose();
    // In the air the cat turns around its middle. The grounded frames put the pivot back at the
    // feet, so that the squash presses down from above instead of lifting the feet.
    pose.pivot = {150, 190};
    pose.eyes = Eyes::Happy;
    pose.mouth = Mouth::Open;
    pose.mouthOpen = 0.5;
    if (i <= 1 || i >= 14) {
        pose.pivot = {150, 268};
        pose.scaleY = 0.9;
        pose.scaleX = 1.06;
        // The first and last frames are at full size, which leaves the squash to frames 1 and 14,
        // just before and after the jump.
        if (i == 15 || i == 0)
            pose.scaleY = pose.scaleX = 1;
    } else {
        // Frames 2 to 13 give 1/13 to 12/13. The missing 0 and 1 belong to the grounded frames on
        // either side, so the upright position is not shown again in the air.
        const double t = (i - 1) / 13.0;
        pose.rotation = 360 * ease(t);
        pose.shift = {0, -36 * std::sin(M_PI * t)};
        pose.limbs[2].paw += QPointF(-10, -4);
        pose.limbs[3].paw += QPointF(10, -4);
        p.setPen(QPen(QColor(0xFF, 0xB4, 0xCB), 6, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Arcs count anticlockwise while a painter rotation is clockwise, hence the minus. The
        // arcs' circle is centred on the pivot and moves with the jump, and they are drawn first
        // so that they lie behind the cat.
        const double start = -pose.rotation - 90;
        p.drawArc(QRectF(22, 62 + pose.shift.y(), 256, 256), int(start * 16), 70 * 16);
        p.drawArc(QRectF(22, 62 + pose.shift.y(), 256, 256), int((start + 180) * 16), 70 * 16);
    }
    drawCat(p, pose, touch);
    if (i >= 14) {
        drawSparkle(p, {70, 120}, 12, palette::gold);
        drawSparkle(p, {234, 100}, 10, palette::accent);
    }
}

void drawShake(QPainter& p, int i, Touch touch) {
    Pose sit = sitPose();
    sit.eyes = Eyes::Sparkle;
    Pose offer = withLimb(sit, 1, {172, 210}, {212, 196}, true);
    offer.pawsOverHead = true;
    offer.headTilt = -6;
    offer.eyes = Eyes::Happy;
    offer.mouth = Mouth::Open;
    offer.mouthOpen = 0.4;
    Pose pose = track({{0, sit}, {4, offer}, {19, offer}}, i);
    // Gives 0, 8, 0, -8 twice, which is two shakes. The same value goes to the paw here and to the
    // hand below, so the two stay together.
    const double shake = (i >= 8 && i <= 15) ? 8 * std::sin((i - 8) * M_PI / 2) : 0;
    pose.limbs[1].paw.ry() += shake;
    swayTail(pose, i / 6.0, 1.2);
    drawCat(p, pose, touch);
    if (i >= 5) {
        // The hand slides from x = 330, outside the canvas, to 240. It arrives at frame 8, the
        // frame in which the shaking starts.
        const double in = std::min(1.0, (i - 5) / 3.0);
        drawHand(p, QPointF(330 - 90 * in, 196 + shake), 90, true);
    }
    if (i >= 16)
        drawHeart(p, QPointF(232, 118 - (i - 16) * 6), 22, palette::accent);
}

void drawTiltHead(QPainter& p, int i, Touch touch) {
    Pose sit = sitPose();
    Pose left = sit;
    left.headTilt = -20;
    left.earL = 14;
    left.look = {-0.3, -0.2};
    Pose right = sit;
    right.headTilt = 20;
    right.earR = 14;
    right.look = {0.3, -0.2};
    right.mouth = Mouth::Open;
    right.mouthOpen = 0.3;
    Pose cute = sit;
    cute.eyes = Eyes::Sparkle;
    cute.headTilt = 8;
    Pose pose = track({{0, sit}, {3, left}, {7, left}, {10, right}, {14, right}, {17, cute}, {19, cute}}, i);
    swayTail(pose, i / 19.0);
    drawCat(p, pose, touch);
    // The question mark changes sides at frame 9, while the head is on its way between the two
    // tilts (7 to 10).
    if (i >= 3 && i <= 14)
        drawQuestion(p, QPointF(i < 9 ? 52 : 248, 62 - (i % 3) * 2), 34);
    if (i >= 17)
        drawHeart(p, {226, 70}, 24, palette::accent);
}

void drawLickPaw(QPainter& p, int i, Touch touch) {
    Pose sit = sitPose();
    Pose lick = withLimb(sit, 0, {132, 204}, {144, 168}, true);
    lick.pawsOverHead = true;
    lick.eyes = Eyes::Closed;
    lick.mouth = Mouth::Tongue;
    lick.headTilt = 8;
    // Built from the licking pose, so it keeps the closed eyes; the limb is set again in full and
    // therefore needs pads passed once more.
    Pose rub = withLimb(lick, 0, {128, 200}, {104, 112}, true);
    rub.mouth = Mouth::Smile;
    rub.headTilt = -14;
    rub.earL = 8;
    Pose pose = track({{0, sit}, {3, lick}, {10, lick}, {13, rub}, {16, rub}, {19, sit}}, i);
    // The quick licking and rubbing strokes are added after the blend, on alternate frames; as
    // keyframes they would need an entry for each frame.
    if (i >= 3 && i <= 10)
        pose.limbs[0].paw.ry() += (i % 2) ? 6 : 0;
    if (i >= 13 && i <= 16)
        pose.limbs[0].paw.rx() += (i % 2) ? -6 : 6;
    if (i == 19)
        pose.eyes = Eyes::Happy;
    swayTail(pose, i / 19.0, 0.6);
    drawCat(p, pose, touch);
    if (i >= 17)
        drawSparkle(p, {86, 96}, 10, palette::gold);
}

void drawBeg(QPainter& p, int i, Touch touch) {
    Pose up = sitPose();
    up.body = {150, 204};
    up.bodyH = 120;
    up.bodyW = 118;
    up.head = {150, 116};
    up.eyes = Eyes::Sparkle;
    up.look = {0, -0.3};
    up.limbs[0] = {{132, 204}, {144, 186}, true};
    up.limbs[1] = {{168, 204}, {156, 186}, true};
    up.pawsOverHead = true;
    // A copy of the upright pose with only the differences changed, so the taller body and the
    // turned paws stay the same while bowing.
    Pose bow = up;
    bow.head = {150, 130};
    bow.headTilt = 0;
    bow.eyes = Eyes::Happy;
    bow.limbs[0].paw = {144, 204};
    bow.limbs[1].paw = {156, 204};
    bow.body.ry() += 4;
    // Bows fall on frames 5, 9 and 13. The frames between two keys are exact halves, because
    // ease(0.5) is 0.5.
    Pose pose = track(
        {{0, sitPose()}, {3, up}, {5, bow}, {7, up}, {9, bow}, {11, up}, {13, bow}, {15, up}, {19, up}}, i);
    swayTail(pose, i / 19.0, 1.2);
    drawCat(p, pose, touch);
    if (i >= 15) {
        drawSparkle(p, {70, 80}, 10 + (i % 2) * 3, palette::gold);
        drawSparkle(p, {232, 64}, 12 - (i % 2) * 3, palette::accent);
    }
}

void drawChaseButterfly(QPainter& p, int i, Touch touch) {
    // 24 frames: butterfly wanders, cat watches and crouches, leaps at it, it escapes, cat lands.
    const double t = i / 23.0;
    // From frame 14 only the height follows another formula. The sideways path is the same, so the
    // butterfly does not jump aside when it escapes. It climbs 6 px per frame and is at y = -20,
    // above the canvas, at frame 23.
    QPointF bf(150 + 112 * std::sin(t * 5.5 + 0.9), 40 + 14 * std::cos(t * 7));
    if (i >= 14)
        bf = QPointF(150 + 112 * std::sin(t * 5.5 + 0.9), 40 - (i - 13) * 6);
    Pose sit = sitPose();
    sit.eyes = Eyes::Sparkle;
    Pose crouch = sit;
    crouch.scaleY = 0.88;
    crouch.scaleX = 1.06;
    crouch.earL = crouch.earR = -6;
    Pose leap = sit;
    leap.shift = {0, -36};
    leap.scaleY = 1.08;
    leap.limbs[0] = {{130, 200}, {112, 110}, true};
    leap.limbs[1] = {{170, 200}, {188, 110}, true};
    leap.pawsOverHead = true;
    leap.mouth = Mouth::Open;
    leap.mouthOpen = 0.7;
    leap.limbs[2].paw += QPointF(-6, 8);
    leap.limbs[3].paw += QPointF(6, 8);
    Pose land = sit;
    land.eyes = Eyes::Happy;
    Pose pose = track(
        {{0, sit}, {8, sit}, {11, crouch}, {14, leap}, {16, leap}, {19, crouch}, {21, land}, {23, land}}, i);
    // The leap lifts the whole cat by up to 36 px, so the shift is added to the face position;
    // otherwise the gaze would be aimed from where the head was on the ground.
    const QPointF face = bf - (QPointF(150, 128) + pose.shift);
    // The lower bound of 1 prevents a division by zero should the butterfly meet the face.
    const double len = std::max(1.0, std::hypot(face.x(), face.y()));
    if (pose.eyes == Eyes::Sparkle || pose.eyes == Eyes::Open)
        pose.look = face / len;
    pose.headTilt = 8 * face.x() / len;
    swayTail(pose, t * 3, 1.3);
    drawCat(p, pose, touch);
    drawButterfly(p, bf, std::sin(i * 1.9), 12 * std::sin(i * 0.8));
}

void drawToilet(QPainter& p, int i, Touch touch) {
    // 24 frames: in the box, concentrating, relief, scratching sand, proud.
    drawLitterBox(p, false);
    Pose pose = sitPose();
    pose.shift = {0, -18};
    pose.hideFrontLimbs = true;
    if (i < 12) {
        pose.eyes = Eyes::Squint;
        pose.mouth = Mouth::Smile;
        pose.earL = pose.earR = -4 + 4 * std::sin(i * 1.7);
        pose.scaleX = 1 + 0.012 * std::sin(i * 2.2);
    } else if (i < 16) {
        pose.eyes = Eyes::Happy;
        pose.mouth = Mouth::Open;
        pose.mouthOpen = 0.4;
    } else {
        pose.eyes = Eyes::Sparkle;
        pose.headTilt = 8;
    }
    swayTail(pose, i / 12.0, 0.8);
    // Added after the sway, so the tail tip is 10 px higher throughout the clip.
    pose.tailTip.ry() -= 10;
    drawCat(p, pose, touch);
    drawLitterBox(p, true);
    if (i >= 3 && i < 12)
        drawSweat(p, QPointF(226 + (i % 2), 86 + (i - 3) * 3), 10);
    if (i >= 16 && i <= 21) {
        p.setPen(outlinePen(2.5));
        p.setBrush(QColor(0xF4, 0xE3, 0xC0));
        for (int k = 0; k < 5; ++k) {
            // A grain's own time in frames, staggered by 0.37 so they do not fly as one block.
            // They drift left by 6 px per frame on a sine arc: the first one starts at (64, 200)
            // and two frames later is at about (52, 184).
            const double s = (i - 16 + k * 0.37);
            p.drawEllipse(QPointF(64 - 6 * s + k * 5, 200 - 18 * std::sin(s) - k * 4), 4, 4);
        }
    }
    if (i >= 20) {
        drawSparkle(p, {68, 90}, 12, palette::gold);
        drawSparkle(p, {238, 78}, 10, palette::accent);
    }
}

void drawPeek(QPainter& p, int i, Touch touch) {
    // 20 frames: rises from the box, looks left and right, spots you, ducks back.
    drawCardboard(p, false);
    // Head height for each frame, where larger is lower. The index is used directly, so this table
    // must have as many entries as the clip has frames.
    const double rise[] = {250, 220, 196, 184, 178, 176, 176, 176, 176, 176,
                           176, 176, 174, 172, 172, 176, 196, 226, 250, 250};
    Pose pose = sitPose();
    pose.head = {150, rise[i]};
    pose.hideFrontLimbs = true;
    pose.look = i < 8 ? QPointF(-0.8, 0.1) : (i < 12 ? QPointF(0.8, 0.1) : QPointF(0, 0.2));
    pose.turn = pose.look.x() * 0.4;
    pose.eyes = i >= 12 && i < 16 ? Eyes::Sparkle : Eyes::Open;
    if (i == 14)
        pose.eyes = Eyes::Happy;
    pose.earL = pose.earR = i >= 12 ? -6 : 4;
    p.save();
    // The head is cut off just below the box edge at 196. The front drawn later ends at 280, and a
    // head as low as 250 could show beneath it without this clip. The save and restore around it
    // keep the clip from affecting the box and paws.
    p.setClipRect(QRectF(0, 0, 300, 200));
    drawHead(p, pose, touch, false);
    p.restore();
    drawCardboard(p, true);
    // The paws appear only while the head centre is above y = 200, which is frames 2 to 16, so
    // none are left on the edge when the cat is hidden.
    if (rise[i] < 200) {
        // paws gripping the edge
        for (double x : {116.0, 184.0}) {
            p.setPen(outlinePen(5));
            p.setBrush(palette::fur);
            p.drawEllipse(QPointF(x, 198), 16, 11);
            p.setPen(outlinePen(2.6));
            p.drawLine(QPointF(x - 5, 203), QPointF(x - 5, 198));
            p.drawLine(QPointF(x + 5, 203), QPointF(x + 5, 198));
        }
    }
    if (i >= 12 && i <= 15)
        drawHeart(p, {236, 104}, 22, palette::accent);
}

void drawMischief(QPainter& p, int i, Touch touch) {
    // 20 frames: eyes the cup, slowly pushes it, it tips over and rolls away; smug grin.
    Pose sit = sitPose();
    sit.look = {-0.8, 0.5};
    sit.turn = -0.3;
    Pose reach = withLimb(sit, 0, {128, 214}, {84, 236});
    reach.eyes = Eyes::Open;
    reach.eyeOpen = 0.55;
    reach.mouth = Mouth::Grin;
    Pose push = withLimb(reach, 0, {124, 214}, {70, 236});
    // Starts from the sitting pose rather than the push, so the paw is back in its place for the
    // grin.
    Pose smug = sit;
    smug.look = {0, 0};
    smug.turn = 0;
    smug.eyes = Eyes::Squint;
    smug.mouth = Mouth::Grin;
    smug.headTilt = 8;
    Pose pose = track({{0, sit}, {4, reach}, {9, push}, {11, sit}, {14, smug}, {19, smug}}, i);
    swayTail(pose, i / 6.0, 1.4);
    double cupX = 60, cupAngle = 0;
    // The cup moves by 2 px per frame from 60 to 52 while the paw pushes. After that its position
    // is fixed and it only tips, by 20 degrees per frame up to 100 to the left.
    if (i >= 5 && i <= 9)
        cupX = 60 - (i - 5) * 2;
    if (i > 9) {
        const double t = std::min(1.0, (i - 9) / 5.0);
        cupX = 52;
        cupAngle = -100 * t;
    }
    // Once the tilt passes 40 degrees the base point is raised, up to 10 px at 100 degrees. At
    // frame 12 the tilt is 60, which gives 3.3 px. The cup comes before the cat so that the paw
    // lies over it.
    drawCup(p, {cupX, 270.0 - (cupAngle < -40 ? 10 * (-cupAngle - 40) / 60 : 0)}, cupAngle);
    drawCat(p, pose, touch);
    if (i >= 12) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xA8, 0x6B, 0x4C));
        p.drawEllipse(QPointF(22 + (i - 12) * 1.5, 282), 8 + (i - 12), 3);
    }
    if (i >= 14)
        drawSparkle(p, {236, 86}, 11, palette::gold);
}

void drawEatIcon(QPainter& p, int i, Touch touch) {
    // 20 frames: spots an app icon, holds it, takes five bites, licks lips.
    Pose sit = sitPose();
    sit.eyes = Eyes::Sparkle;
    sit.look = {0, 0.8};
    Pose hold = sit;
    hold.limbs[0] = {{130, 206}, {126, 196}, true};
    hold.limbs[1] = {{170, 206}, {174, 196}, true};
    hold.pawsOverHead = true;
    hold.eyes = Eyes::Happy;
    hold.mouth = Mouth::Chew;
    Pose done = sit;
    done.eyes = Eyes::Happy;
    done.mouth = Mouth::Tongue;
    done.look = {0, 0};
    Pose pose = track({{0, sit}, {3, hold}, {15, hold}, {17, done}, {19, done}}, i);
    // Integer division gives one bite every two frames: the first at frame 6, the fifth at frame
    // 14. The value 6, reached at frame 16, means that the icon is gone. Early frames give a
    // negative number, which the clamp turns into 0.
    const int bites = std::clamp((i - 4) / 2, 0, 6);
    pose.mouthOpen = (i % 2) ? 0.9 : 0.2;
    pose.head.ry() += (i >= 4 && i <= 15 && i % 2) ? 3 : 0;
    swayTail(pose, i / 8.0, 1.0);
    QPointF iconAt = i < 3 ? QPointF(150, 250 - i * 20) : QPointF(150, 192);
    drawCat(p, pose, touch);
    if (bites < 6) {
        drawAppIcon(p, iconAt, bites);
        if (i >= 3 && i <= 15) {
            // the paws hold the icon from the sides
            for (double x : {122.0, 178.0}) {
                p.setPen(outlinePen(5));
                p.setBrush(palette::fur);
                p.drawEllipse(QPointF(x, iconAt.y() + 4), 13, 15);
            }
        }
    }
    if (bites >= 1 && bites <= 6) {
        p.setPen(outlinePen(2.5));
        p.setBrush(QColor(0x7C, 0xC8, 0xFF));
        // One crumb per bite, and they stay until the end of the clip. The remainder of the frame
        // index makes them tremble by up to 2 px.
        for (int k = 0; k < bites; ++k)
            p.drawRoundedRect(QRectF(96 + k * 23 + (i % 3), 268 - (k % 2) * 6, 8, 8), 2, 2);
    }
}

void drawParkour(QPainter& p, int i, Touch touch) {
    // 20 frames: run in from the right, leap over a crate, land and pose.
    p.setPen(outlinePen(5));
    p.setBrush(QColor(0xC9, 0xB6, 0xFF));
    p.drawRoundedRect(QRectF(124, 232, 52, 40), 6, 6);
    p.setPen(QPen(QColor(0x9C, 0x84, 0xE8), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(132, 244), QPointF(168, 260));

    Pose run = standPose();
    run.scaleX = run.scaleY = 0.72;
    run.eyes = Eyes::Sparkle;
    run.mouth = Mouth::Open;
    run.mouthOpen = 0.4;
    // Moves left from 34 to -56 by frame 15 and then stands still for the final pose.
    double x = 34 - 90 * std::min(1.0, i / 15.0);
    double lift = 0;
    const bool air = i >= 6 && i <= 12;
    if (air) {
        // Goes from 0 at take-off to 1 at landing, so the lift is zero at frames 6 and 12 and
        // peaks at 100 px at frame 9, above the crate. The body angle and the rotation swap sign
        // at that same point.
        const double a = (i - 6) / 6.0;
        lift = 100 * std::sin(M_PI * a);
        run.limbs[0].paw = {82, 230};
        run.limbs[2].paw = {96, 236};
        run.limbs[1].paw = {262, 236};
        run.limbs[3].paw = {276, 232};
        run.bodyAngle = 10 * std::cos(M_PI * a);
        run.rotation = -12 * std::cos(M_PI * a);
    } else {
        const double phases[] = {0, 0.5, 0.5, 0};
        for (int k = 0; k < 4; ++k) {
            // A stride takes four frames here.
            const double a = kTau * (i / 4.0 + phases[k]);
            run.limbs[size_t(k)].paw += QPointF(22 * std::sin(a), -std::max(0.0, std::cos(a)) * 14);
        }
    }
    if (i >= 15) {
        // Blends towards the final pose in equal steps without easing: a third at frame 15, two
        // thirds at 16, complete from 17.
        run = lerp(
            run,
            [&] {
                Pose end = standPose();
                end.scaleX = end.scaleY = 0.72;
                end.eyes = Eyes::Happy;
                end.mouth = Mouth::Open;
                end.turn = 0;
                end.look = {0, 0};
                return end;
            }(),
            std::min(1.0, (i - 14) / 3.0));
    }
    // Set after the blend, which would otherwise replace the position with its own mix.
    run.shift = {x, -lift};
    drawCat(p, run, touch);
    if (!air && i < 15)
        drawMotionLines(p, QPointF(150 + run.shift.x() + 90, 190), 34, 3, 14);
    if (air)
        drawMotionLines(p, QPointF(150 + run.shift.x() + 100, 150 - lift * 0.6), 30, 3, 14);
    if (i >= 16)
        drawSparkle(p, {124, 110}, 12, palette::gold);
}

void drawRunaway(QPainter& p, int i, Touch touch) {
    // 20 frames: a huffy walk to the left with a bundle on a stick, getting smaller in the distance.
    const double t = i / 20.0;
    Pose pose = standPose();
    const double phases[] = {0, 0.5, 0.5, 0};
    for (int k = 0; k < 4; ++k) {
        // Three whole strides in the 20 frames, so the legs are back at their starting phase when
        // the clip repeats.
        const double a = kTau * (t * 3 + phases[k]);
        pose.limbs[size_t(k)].paw += QPointF(15 * std::sin(a), -std::max(0.0, std::cos(a)) * 11);
    }
    const double bob = std::abs(std::sin(kTau * t * 3));
    pose.body.ry() -= 3 * bob;
    pose.head.ry() -= 4 * bob;
    pose.eyeOpen = 0.5;
    pose.mouth = Mouth::Smile;
    pose.headTilt = -8;
    pose.earL = pose.earR = 18;
    pose.tailTip = {262, 150};
    const double s = 1.0 - 0.3 * t;
    pose.pivot = {150, 268};
    pose.scaleX = pose.scaleY = s;
    pose.shift = {-60 * t, -30 * t};
    drawCat(p, pose, touch);
    // Repeats the pose's transform for the bundle, which drawCat knows nothing of: scaling around
    // the pivot at (150, 268), then the shift. At frame 10 the scale is 0.85 and the shift (-30,
    // -15), so the shoulder at (170, 196) lands on (137, 191.8). Keep the numbers equal to the
    // pivot above.
    QTransform tr;
    tr.translate(150 + pose.shift.x(), 268 + pose.shift.y());
    tr.scale(s, s);
    tr.translate(-150, -268);
    p.save();
    // The second argument combines this with the painter's current transform instead of replacing
    // it, so scaling set by the caller still applies.
    p.setTransform(tr, true);
    drawBindle(p, {170, 196}, -3 * bob);
    p.restore();
}

void drawGiant(QPainter& p, int i, Touch touch) {
    // 20 frames: a small cat sparkles, grows big with a bounce, stomps, then settles a little smaller.
    const double scales[] = {0.55, 0.55, 0.56, 0.6, 0.68, 0.8, 0.94, 1.06, 1.14, 1.1,
                             1.08, 1.1,  1.09, 1.1, 1.1,  1.1, 1.1,  1.1,  1.1,  1.1};
    Pose pose = sitPose();
    pose.pivot = {150, 284};
    pose.scaleX = pose.scaleY = scales[i];
    pose.eyes = i < 3 ? Eyes::Sparkle : (i < 10 ? Eyes::Closed : Eyes::Open);
    pose.mouth = i < 10 ? Mouth::Smile : Mouth::Open;
    pose.mouthOpen = 0.8;
    if (i >= 10 && i <= 15) {
        pose.rotation = (i % 2 ? -3 : 3);
        // Multiplied rather than assigned, to keep the size from the table. Odd frames lean one
        // way and are 3 percent flatter, even frames lean the other way.
        pose.scaleY *= (i % 2 ? 0.97 : 1.0);
    }
    swayTail(pose, i / 10.0);
    drawCat(p, pose, touch);
    if (i >= 2 && i <= 8) {
        // The ring of six sparkles widens from 60 to 180 px, flattened to 70 percent in height,
        // and turns by 0.3 radians per frame.
        const double r = 60 + 20 * (i - 2);
        for (int k = 0; k < 6; ++k) {
            const double a = k * kTau / 6 + i * 0.3;
            drawSparkle(p, QPointF(150 + r * std::cos(a), 190 + r * 0.7 * std::sin(a)), 9,
                        k % 2 ? palette::gold : palette::accent);
        }
    }
    if (i >= 10 && i <= 15) {
        drawMotionLines(p, QPointF(16, 252 - (i % 2) * 4), 24, 2, 16);
        drawMotionLines(p, QPointF(258, 252 - (i % 2) * 4), 24, 2, 16);
    }
}

} // namespace

// The table is built on the first call and then lives until the program ends, so references and
// pointers to its entries remain valid. The first number in a row is the frame count its draw
// function is written for. Raising it alone would make drawPeek and drawGiant read past their
// tables, and would break the timing of clips that divide by a fixed count.
const std::vector<ClipSpec>& allClips() {
    static const std::vector<ClipSpec> clips = {
        {QStringLiteral("idle"), 20, 100, drawIdle},
        {QStringLiteral("sleep"), 25, 100, drawSleep},
        {QStringLiteral("walk_left"), 12, 80, drawWalk},
        {QStringLiteral("feed"), 20, 90, drawFeed},
        {QStringLiteral("play"), 20, 80, drawPlay},
        {QStringLiteral("headpat"), 20, 90, drawHeadpat},
        {QStringLiteral("stretch"), 22, 90, drawStretch},
        {QStringLiteral("follow"), 20, 80, drawFollow},
        {QStringLiteral("drink"), 20, 90, drawDrink},
        {QStringLiteral("spin"), 16, 70, drawSpin},
        {QStringLiteral("shake"), 20, 90, drawShake},
        {QStringLiteral("tilt_head"), 20, 90, drawTiltHead},
        {QStringLiteral("lick_paw"), 20, 90, drawLickPaw},
        {QStringLiteral("beg"), 20, 90, drawBeg},
        {QStringLiteral("chase_butterfly"), 24, 80, drawChaseButterfly},
        {QStringLiteral("toilet"), 24, 100, drawToilet},
        {QStringLiteral("peek"), 20, 100, drawPeek},
        {QStringLiteral("mischief"), 20, 90, drawMischief},
        {QStringLiteral("eat_icon"), 20, 90, drawEatIcon},
        {QStringLiteral("parkour"), 20, 70, drawParkour},
        {QStringLiteral("runaway"), 20, 90, drawRunaway},
        {QStringLiteral("giant"), 20, 90, drawGiant},
    };
    return clips;
}

// Compares keys exactly, including case, and returns the first match or nullptr if there is none.
// The pointer refers to an entry of the shared table, so the caller must not delete it.
const ClipSpec* findClip(const QString& key) {
    for (const auto& clip : allClips())
        if (clip.key == key)
            return &clip;
    return nullptr;
}

} // namespace assetgen
