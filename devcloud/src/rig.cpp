/*
 * Animates a cut-out pet picture: each frame is the one resting sprite, warped and laid over a
 * green screen, with props drawn on top. The constructor prepares the sprite once and fixes its
 * resting place; picture() then turns an action and a frame number into a loop time t, fills a
 * Pose from it, and passes that to draw() and drawProps(). Both use the same pose, so props follow
 * the body. The timing curves are zero at both ends of the loop, which makes the last frame run on
 * into the first.
 */
#include "rig.h"

#include "picture.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace devcloud {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kPad = 4; // clear pixels around the resting sprite, so warps sample transparency

// Colours of the props (BGR). None has more green than red or blue, so the key keeps them whole.
const cv::Scalar kOutline(0x50, 0x40, 0x5B);
const cv::Scalar kHeart(0xB3, 0x7E, 0xFF);
const cv::Scalar kLavender(0xFF, 0xA8, 0xB9);
const cv::Scalar kSkin(0xB8, 0xD2, 0xFF);
const cv::Scalar kSkinShade(0x98, 0xB0, 0xF0);
const cv::Scalar kBowl(0x4F, 0x57, 0xE5);
const cv::Scalar kBowlRim(0x3A, 0x40, 0xB8);
const cv::Scalar kKibble(0x3C, 0x5A, 0x8D);
const cv::Scalar kWater(0xF5, 0xC0, 0x6F);
const cv::Scalar kWhite(0xFF, 0xF8, 0xFF);
const cv::Scalar kGold(0x48, 0xCF, 0xFF);
const cv::Scalar kWingA(0x40, 0xA0, 0xFF);
const cv::Scalar kWingB(0xE0, 0x6A, 0xB0);
const cv::Scalar kBox(0x82, 0xB0, 0xD9);
const cv::Scalar kBoxRim(0x5A, 0x80, 0xA8);
const cv::Scalar kPuff(0xD8, 0xD0, 0xD8);
const cv::Scalar kRed(0x40, 0x40, 0xE8);
const std::array<cv::Scalar, 3> kIcons = {cv::Scalar(0xE8, 0x90, 0x40), cv::Scalar(0x40, 0x90, 0xF0),
                                          cv::Scalar(0xD0, 0x60, 0xA0)};

// `k` is a whole number of cycles per loop, so the value is 0 at both t = 0 and t = 1; a
// fractional k would make the loop jump.
double wave(double t, int k)
{
    return std::sin(2 * kPi * k * t);
}
// 0 at the ends of the loop, 1 in its middle.
double bump(double t)
{
    return 0.5 - 0.5 * std::cos(2 * kPi * t);
}
// Eased step from 0 to 1 with no slope at either edge, so motions start and stop softly. The edges
// must differ, as their distance is a divisor. Halfway gives 0.5: smooth(0.35, 0.6, 0.475).
double smooth(double edge0, double edge1, double x)
{
    const double u = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return u * u * (3 - 2 * u);
}
// Props come in over the first sixth of the loop and leave over the last.
double presence(double t)
{
    return smooth(0.0, 0.17, t) * (1.0 - smooth(0.83, 1.0, t));
}
// Turns a running time into a repeating 0..1 phase. Using floor keeps negative input in range too:
// -0.25 gives 0.75.
double frac(double x)
{
    return x - std::floor(x);
}

struct Hop {
    double lift = 0;   // 0..1 of the jump's height
    double squash = 0; // > 0 squashed (crouch, landing), < 0 stretched (in the air)
};
// One hop over a phase 0..1: crouch, jump, land.
Hop hop(double p)
{
    // The sine is back at 0 when p reaches 0.2, where the jump takes over with lift 0 and squash
    // 0; the landing joins at 0.8 in the same way, so the body does not jerk.
    if (p < 0.2) {
        return {0, std::sin(kPi * p / 0.2)};
    }
    if (p < 0.8) {
        const double air = std::sin(kPi * (p - 0.2) / 0.6);
        // Runs from -0.3 (stretched, a quarter into the flight) through 0 at the top to +0.3
        // (squashed, three quarters in), so the body already gathers itself on the way down.
        return {air, -0.5 * std::sin(2 * kPi * (p - 0.2) / 0.6) * 0.6};
    }
    return {0, std::sin(kPi * (p - 0.8) / 0.2)};
}

int px(double v)
{
    return static_cast<int>(std::lround(v));
}
cv::Point pt(cv::Point2d p)
{
    return {px(p.x), px(p.y)};
}
int stroke(double size)
{
    // Small props would round to a width of 0, which is not a valid line thickness for OpenCV.
    return std::max(1, px(size));
}

// The outline goes on after the fill and is centred on the edge, so it covers half its width of
// the fill and sticks out by the other half.
void fillOutlined(cv::Mat& f, const std::vector<cv::Point>& poly, const cv::Scalar& fill, int width)
{
    const std::vector<std::vector<cv::Point>> polys{poly};
    cv::fillPoly(f, polys, fill, cv::LINE_AA);
    cv::polylines(f, polys, true, kOutline, width, cv::LINE_AA);
}

std::vector<cv::Point> ellipsePoly(cv::Point2d c, double rx, double ry, double angleDeg = 0, int from = 0,
                                   int to = 360)
{
    std::vector<cv::Point> poly;
    // Points are 8 degrees apart. Radii are held at one pixel or more, so a shrinking prop still
    // gives a usable polygon.
    cv::ellipse2Poly(pt(c), cv::Size(std::max(1, px(rx)), std::max(1, px(ry))), px(angleDeg), from, to, 8, poly);
    return poly;
}

void drawHeart(cv::Mat& f, cv::Point2d c, double size)
{
    // Props enter and leave by size, which presence() brings to 0, so the drawing helpers must
    // return early on tiny sizes instead of drawing a dot.
    if (size < 2) {
        return;
    }
    std::vector<cv::Point> poly;
    for (int i = 0; i < 40; ++i) {
        const double a = 2 * kPi * i / 40;
        // The curve spans -16..16 across, so dividing by 34 makes the heart slightly narrower than
        // `size`. y is negated below because image rows grow downwards.
        const double x = 16 * std::pow(std::sin(a), 3);
        const double y = 13 * std::cos(a) - 5 * std::cos(2 * a) - 2 * std::cos(3 * a) - std::cos(4 * a);
        poly.push_back(pt(c + cv::Point2d(x, -y) * (size / 34.0)));
    }
    fillOutlined(f, poly, kHeart, stroke(size / 10));
}

void drawZ(cv::Mat& f, cv::Point2d c, double size)
{
    if (size < 3) {
        return;
    }
    const double h = size / 2;
    const std::vector<cv::Point> z = {pt(c + cv::Point2d(-h, -h)), pt(c + cv::Point2d(h, -h)),
                                      pt(c + cv::Point2d(-h, h)), pt(c + cv::Point2d(h, h))};
    // The same open line is drawn twice, the wide dark one first, so that a border remains around
    // the lavender. At size 30 the widths are 15 and 9.
    cv::polylines(f, std::vector<std::vector<cv::Point>>{z}, false, kOutline, stroke(size * 0.42 + 2), cv::LINE_AA);
    cv::polylines(f, std::vector<std::vector<cv::Point>>{z}, false, kLavender, stroke(size * 0.3), cv::LINE_AA);
}

void drawSparkle(cv::Mat& f, cv::Point2d c, double size, const cv::Scalar& colour)
{
    if (size < 2) {
        return;
    }
    std::vector<cv::Point> star;
    for (int i = 0; i < 8; ++i) {
        // Full and short radii alternate every 45 degrees, which gives a star with four points.
        const double r = i % 2 == 0 ? size : size * 0.3;
        const double a = kPi / 4 * i;
        star.push_back(pt(c + cv::Point2d(std::sin(a), -std::cos(a)) * r));
    }
    cv::fillPoly(f, std::vector<std::vector<cv::Point>>{star}, colour, cv::LINE_AA);
}

// A cartoon hand seen from above: palm, four fingers and a thumb, fingers towards `down`.
void drawHand(cv::Mat& f, cv::Point2d c, double size, double angleDeg)
{
    if (size < 4) {
        return;
    }
    const int w = stroke(size / 14);
    const double a = angleDeg * kPi / 180;
    // Maps hand coordinates, in units of `size` with fingers towards +y, to the frame, turned
    // about the palm. At angle 0 the finger at (-0.27, 0.36) lands left of and below the centre.
    const auto at = [&](double x, double y) {
        return c + cv::Point2d(x * std::cos(a) - y * std::sin(a), x * std::sin(a) + y * std::cos(a)) * size;
    };
    for (int i = 0; i < 4; ++i) {
        const double x = -0.27 + 0.18 * i;
        fillOutlined(f, ellipsePoly(at(x, 0.36), 0.085 * size, 0.2 * size, angleDeg), kSkin, w);
    }
    fillOutlined(f, ellipsePoly(at(0.42, -0.02), 0.09 * size, 0.2 * size, angleDeg - 50), kSkin, w);
    // The palm comes after the fingers and thumb to hide their inner ends.
    fillOutlined(f, ellipsePoly(at(0, 0), 0.36 * size, 0.3 * size, angleDeg), kSkin, w);
    cv::ellipse(f, pt(at(0, 0.05)), cv::Size(px(0.18 * size), px(0.1 * size)), angleDeg, 0, 360, kSkinShade,
                cv::FILLED, cv::LINE_AA);
}

void drawBowl(cv::Mat& f, cv::Point2d c, double width, bool water)
{
    // Also keeps the radii below from being derived from a width of almost nothing while the bowl
    // grows in or shrinks away.
    if (width < 6) {
        return;
    }
    const int w = stroke(width / 30);
    const double rx = width / 2;
    const double ry = width * 0.14;
    // Food or water heaped in the bowl, then the bowl's body in front of it.
    if (water) {
        cv::ellipse(f, pt(c), cv::Size(px(rx * 0.9), px(ry * 0.8)), 0, 0, 360, kWater, cv::FILLED, cv::LINE_AA);
        cv::ellipse(f, pt(c + cv::Point2d(-rx * 0.3, -ry * 0.1)), cv::Size(px(rx * 0.2), px(ry * 0.25)), 0, 0,
                    360, kWhite, cv::FILLED, cv::LINE_AA);
    } else {
        for (int i = -2; i <= 2; ++i) {
            // The outer and middle pieces sit higher (0.65 of ry above the centre) than the two
            // between them (0.4), which makes an uneven heap.
            const cv::Point2d k = c + cv::Point2d(i * rx * 0.3, -ry * (0.4 + 0.25 * (i % 2 == 0)));
            cv::circle(f, pt(k), std::max(1, px(rx * 0.2)), kKibble, cv::FILLED, cv::LINE_AA);
        }
    }
    std::vector<cv::Point> body;
    // Angles 0 to 180 run from the right end through the front, lower half to the left end, as
    // image rows grow downwards.
    cv::ellipse2Poly(pt(c), cv::Size(px(rx), px(ry)), 0, 0, 180, 10, body);
    std::vector<cv::Point> lower;
    cv::ellipse2Poly(pt(c + cv::Point2d(0, width * 0.22)), cv::Size(px(rx * 0.72), px(ry * 0.7)), 0, 0, 180, 10,
                     lower);
    std::vector<cv::Point> shape;
    shape.push_back(pt(c + cv::Point2d(-rx, 0)));
    shape.push_back(pt(c + cv::Point2d(-rx * 0.72, width * 0.22)));
    // The base arc is added backwards, left to right, because the outline has just come down the
    // left side. The rim arc closes it from right to left. With the arcs in another direction the
    // polygon would cross itself. Since it ends at the front rim, the contents drawn earlier stay
    // visible above.
    shape.insert(shape.end(), lower.rbegin(), lower.rend());
    shape.push_back(pt(c + cv::Point2d(rx * 0.72, width * 0.22)));
    shape.push_back(pt(c + cv::Point2d(rx, 0)));
    shape.insert(shape.end(), body.begin(), body.end());
    fillOutlined(f, shape, kBowl, w);
    cv::ellipse(f, pt(c), cv::Size(px(rx), px(ry * 0.45)), 0, 0, 180, kBowlRim, w, cv::LINE_AA);
}

void drawButterfly(cv::Mat& f, cv::Point2d c, double size, double flap)
{
    if (size < 4) {
        return;
    }
    // Only the size of `flap` counts, so one wave cycle opens the wings twice. The 0.25 floor
    // keeps them from vanishing when closed.
    const double open = 0.25 + 0.75 * std::abs(flap);
    const int w = stroke(size / 16);
    // Both wings come from the same numbers with the sign of x and of the tilt swapped; the body
    // is drawn last, over the place where they meet.
    for (int s : {-1, 1}) {
        fillOutlined(f, ellipsePoly(c + cv::Point2d(s * size * 0.32 * open, -size * 0.16), size * 0.34 * open,
                                    size * 0.3, s * 20),
                     kWingA, w);
        fillOutlined(f, ellipsePoly(c + cv::Point2d(s * size * 0.24 * open, size * 0.2), size * 0.22 * open,
                                    size * 0.2, -s * 20),
                     kWingB, w);
    }
    cv::ellipse(f, pt(c), cv::Size(std::max(1, px(size * 0.07)), px(size * 0.3)), 0, 0, 360, kOutline, cv::FILLED,
                cv::LINE_AA);
}

void drawLitterBox(cv::Mat& f, cv::Point2d c, double width)
{
    if (width < 6) {
        return;
    }
    const double h = width * 0.22;
    const std::vector<cv::Point> box = {pt(c + cv::Point2d(-width / 2, -h / 2)), pt(c + cv::Point2d(width / 2, -h / 2)),
                                        pt(c + cv::Point2d(width * 0.44, h / 2)),
                                        pt(c + cv::Point2d(-width * 0.44, h / 2))};
    fillOutlined(f, box, kBox, stroke(width / 30));
    cv::line(f, pt(c + cv::Point2d(-width * 0.47, -h * 0.2)), pt(c + cv::Point2d(width * 0.47, -h * 0.2)), kBoxRim,
             stroke(width / 40), cv::LINE_AA);
}

void drawIcon(cv::Mat& f, cv::Point2d c, double size, const cv::Scalar& colour)
{
    if (size < 3) {
        return;
    }
    const double h = size / 2;
    const cv::Rect r(pt(c - cv::Point2d(h, h)), pt(c + cv::Point2d(h, h)));
    cv::rectangle(f, r, colour, cv::FILLED, cv::LINE_AA);
    cv::rectangle(f, r, kOutline, stroke(size / 10), cv::LINE_AA);
    cv::rectangle(f, cv::Rect(pt(c - cv::Point2d(h * 0.5, h * 0.5)), pt(c + cv::Point2d(h * 0.5, -h * 0.1))), kWhite,
                  cv::FILLED, cv::LINE_AA);
}

void drawMarks(cv::Mat& f, cv::Point2d c, double size, int side)
{
    if (size < 3) {
        return;
    }
    for (int i = 0; i < 3; ++i) {
        // Strokes fan out at -50, 0 and 50 degrees, and `side` flips them left or right. Each
        // begins at 0.35 of its length, leaving a gap at the centre.
        const double a = (-50 + 50 * i) * kPi / 180;
        const cv::Point2d d(side * std::cos(a), std::sin(a));
        cv::line(f, pt(c + d * size * 0.35), pt(c + d * size), kRed, stroke(size / 7), cv::LINE_AA);
    }
}

} // namespace

// Everything a picture of the pet varies by. Lengths are frame pixels; the warp is about the
// pet's feet, and the head, paws and lower body move on their own.
struct Rig::Pose {
    double sx = 1, sy = 1; // scale about the feet
    double shear = 0;      // x shift per pixel of height (a lean; > 0 leans to the right)
    double rotate = 0;     // radians about the feet, > 0 clockwise
    // place() and draw() keep its size at 0.05 or more, so the pet is never quite edge-on.
    double turn = 1;       // horizontal turn (spin): cos of the angle, < 0 shows the mirror
    cv::Point2d shift;
    // Applied before every other part of the warp, so the remaining fields act on the mirrored pet
    // in frame directions, except the local ones, which act on the sprite's own sides.
    bool mirror = false;
    // The shift applied is legSwing * sin(legPhase), with the phase in radians and the swing in
    // pixels.
    double legSwing = 0;   // lower body swings this far back and forth
    double legPhase = 0;
    // Radians, turning clockwise when positive, like `rotate`.
    double headAngle = 0;  // the upper part tilts about the neck
    double headDrop = 0;   // and moves down
    double headShift = 0;  // or sideways
    double bendX = 0, bendY = 0; // the upper body bends (a dip towards a bowl)
    // Pixels upwards, while headDrop and bendY are pixels downwards.
    double pawLift = 0;    // a front paw lifts
    int pawSide = 0;       // -1 left, 1 right, 0 both
    double dim = 0;        // 0..1 darker (asleep)
};

// The keys picture() accepts. A key added here also needs an entry in its motion table, or the
// lookup there throws.
const std::vector<std::string_view>& Rig::actions()
{
    static const std::vector<std::string_view> keys = {
        "idle",   "sleep", "walk_left", "feed",            "play",   "headpat", "stretch",  "follow",
        "drink",  "spin",  "shake",     "tilt_head",       "lick_paw", "beg",   "chase_butterfly", "toilet",
        "peek",   "mischief", "eat_icon", "parkour",       "runaway", "giant"};
    return keys;
}

// Prepares the sprite in an order that matters: alpha is hardened first, then colours are
// premultiplied, then green is limited, and only then is the picture scaled, so that hidden
// background colour does not mix into the edge.
Rig::Rig(const cv::Mat& master, int size) : m_size(size)
{
    CV_Assert(master.type() == CV_8UC4 && !master.empty() && size >= 16);
    // The pet at rest: standing on a line near the bottom, room around it for hops and props.
    const double scale = std::min(0.62 * size / master.cols, 0.6 * size / master.rows);
    // Over a green screen a pet is solid but for a thin soft edge: a wide half-transparent part
    // (pale fur the cut-out was unsure of) would be half green, which no key can take apart
    // again. Opacity below 0.35 goes, above 0.6 is whole, with a smooth step between.
    cv::Mat hard = master.clone();
    // Works on the clone because a plain cv::Mat copy would share pixels and change the caller's
    // master.
    for (int y = 0; y < hard.rows; ++y) {
        auto* p = hard.ptr<cv::Vec4b>(y);
        for (int x = 0; x < hard.cols; ++x) {
            // An alpha of 89 (0.349) becomes 0 and one of 153 (0.6) becomes 255.
            p[x][3] = static_cast<std::uint8_t>(std::lround(255 * smooth(0.35, 0.6, p[x][3] / 255.0)));
        }
    }
    cv::Mat premul = premultiplied(hard);
    // The pet's own green is kept a few levels under its red or blue, so that coding noise in
    // a dark or grey coat never reads as green screen to the app's key.
    for (int y = 0; y < premul.rows; ++y) {
        auto* p = premul.ptr<cv::Vec4b>(y);
        for (int x = 0; x < premul.cols; ++x) {
            // The margin of 6 levels shrinks with alpha because the colours are premultiplied by
            // now: 6 when opaque, 3 at alpha 128. An opaque grey of 100, 100, 100 ends with green
            // 94, and near-black stops at 0.
            const int limit = std::max(0, std::max<int>(p[x][0], p[x][2]) - 6 * p[x][3] / 255);
            p[x][1] = static_cast<std::uint8_t>(std::min<int>(p[x][1], limit));
        }
    }
    cv::Mat resized;
    // Area averaging avoids aliasing when shrinking, but is of no use for enlarging, hence the
    // switch to linear. Very narrow masters keep at least one pixel per side.
    cv::resize(premul, resized, cv::Size(std::max(1, px(master.cols * scale)), std::max(1, px(master.rows * scale))), 0,
               0, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    cv::copyMakeBorder(resized, m_sprite, kPad, kPad, kPad, kPad, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    // Width and height leave out the border, so poses and props are measured against the pet
    // itself; only m_origin accounts for the border.
    m_width = resized.cols;
    m_height = resized.rows;
    m_cx = size / 2.0;
    m_feet = size * 0.88;
    // Where the bordered sprite's top left corner lies in the resting frame. A 200x300 pet at size
    // 500 has its feet at (250, 440) and its origin at (146, 136).
    m_origin = {m_cx - m_width / 2 - kPad, m_feet - m_height - kPad};

    // Which way it looks: the head (the top part) leans to the side it faces.
    cv::Mat alpha;
    cv::extractChannel(resized, alpha, 3);
    const cv::Moments all = cv::moments(alpha);
    // Moments of the alpha plane weight each pixel by opacity, so m10 / m00 is the mean x of the
    // shape: here of the top two fifths, above of the whole.
    const cv::Moments top = cv::moments(alpha(cv::Rect(0, 0, alpha.cols, std::max(1, alpha.rows * 2 / 5))));
    // A fully transparent area has m00 = 0 and would divide by zero.
    if (all.m00 > 0 && top.m00 > 0) {
        // The head must be off centre by over 5% of the width, more than 10 pixels for a 200-pixel
        // pet. Anything less counts as not facing right, and the walks then leave the picture
        // unmirrored.
        m_facesRight = top.m10 / top.m00 - all.m10 / all.m00 > 0.05 * alpha.cols;
    }
}

cv::Point2d Rig::place(const Pose& p, cv::Point2d rest) const
{
    // The forward warp without the local parts: mirror, scale and turn, shear, rotate, shift.
    double x = p.mirror ? 2 * m_cx - rest.x : rest.x;
    double y = rest.y;
    // draw() holds the turn to the same limits. Both must agree, or props would part from the body
    // in the middle of a spin.
    const double turn = p.turn < 0 ? std::min(p.turn, -0.05) : std::max(p.turn, 0.05);
    x = m_cx + (x - m_cx) * p.sx * turn;
    y = m_feet - (m_feet - y) * p.sy;
    // Uses the already scaled y, so the order of the steps matters: draw() undoes exactly these
    // steps from last to first, and a change here needs its counterpart there.
    x += p.shear * (m_feet - y);
    const double dx = x - m_cx;
    const double dy = y - m_feet;
    const double c = std::cos(p.rotate);
    const double s = std::sin(p.rotate);
    return {m_cx + c * dx - s * dy + p.shift.x, m_feet + s * dx + c * dy + p.shift.y};
}

// Renders the pet alone in one pose by looking up, for each frame pixel, the place in the sprite
// it comes from. Working backwards like this leaves no holes where the warp stretches.
cv::Mat Rig::draw(const Pose& p) const
{
    const int n = m_size;
    // The area the pet can reach in this pose.
    double left = n;
    double right = 0;
    double topY = n;
    double bottom = 0;
    // The corners go through the forward warp to find the area worth computing. The rest of the
    // frame stays plain green.
    for (const cv::Point2d corner : {cv::Point2d(m_cx - m_width / 2, m_feet - m_height),
                                     cv::Point2d(m_cx + m_width / 2, m_feet - m_height),
                                     cv::Point2d(m_cx - m_width / 2, m_feet), cv::Point2d(m_cx + m_width / 2, m_feet)}) {
        const cv::Point2d q = place(p, corner);
        left = std::min(left, q.x);
        right = std::max(right, q.x);
        topY = std::min(topY, q.y);
        bottom = std::max(bottom, q.y);
    }
    // place() leaves out the head, leg, bend and paw motions, so the box grows by their lengths
    // plus a quarter of the larger side. Too small a margin would cut the pet off at a straight
    // edge.
    const double reach = 0.25 * std::max(m_width, m_height) + std::abs(p.legSwing) + std::abs(p.pawLift)
                         + std::abs(p.headDrop) + std::abs(p.bendY) + kPad;
    const int x0 = std::clamp(px(left - reach), 0, n);
    const int x1 = std::clamp(px(right + reach), 0, n);
    const int y0 = std::clamp(px(topY - reach), 0, n);
    const int y1 = std::clamp(px(bottom + reach), 0, n);
    cv::Mat frame(n, n, CV_8UC3, cv::Scalar(0, 255, 0));
    // A pose that lies wholly outside the frame gives a plain green picture; an empty area could
    // not be resized below.
    if (x1 <= x0 || y1 <= y0) {
        return frame;
    }

    const double c = std::cos(p.rotate);
    const double s = std::sin(p.rotate);
    const double turn = p.turn < 0 ? std::min(p.turn, -0.05) : std::max(p.turn, 0.05);
    const double swing = p.legSwing * std::sin(p.legPhase);
    const double halfW = m_width / 2;
    const double neckY = m_feet - 0.55 * m_height;
    // Where a picture point comes from in the sprite: the inverse of the warp.
    const auto source = [&](double x, double y) {
        // Undo the shift and the rotation about the feet, the lean, the scale and the mirror.
        const double dx = x - p.shift.x - m_cx;
        const double dy = y - p.shift.y - m_feet;
        // The rotation is undone by swapping the signs of the sine terms compared with place().
        double qx = m_cx + c * dx + s * dy;
        double qy = m_feet - s * dx + c * dy;
        // By now qy is the height that place() used for the lean, after scaling, so the lean has
        // to come off before the scale.
        qx -= p.shear * (m_feet - qy);
        qx = m_cx + (qx - m_cx) / (p.sx * turn);
        qy = m_feet - (m_feet - qy) / p.sy;
        if (p.mirror) {
            qx = 2 * m_cx - qx;
        }
        // The pet's own parts, by height above the feet (v) and side (u).
        const double v = (m_feet - qy) / m_height;
        // -1 at the left edge of the resting pet, 0 in the middle, 1 at the right edge.
        const double u = (qx - m_cx) / halfW;
        if (p.headAngle != 0 || p.headDrop != 0 || p.headShift != 0) {
            // Nothing moves below half the height and the full motion applies from three quarters
            // up; the blend between them bends the neck instead of tearing it.
            const double w = smooth(0.5, 0.75, v);
            if (w > 0) {
                // Signs are reversed throughout these parts because this is a lookup: to show the
                // head lower, the pixel must be fetched from higher up.
                qx -= p.headShift * w;
                qy -= p.headDrop * w;
                const double a = -p.headAngle * w;
                const double hx = qx - m_cx;
                const double hy = qy - neckY;
                qx = m_cx + std::cos(a) * hx - std::sin(a) * hy;
                qy = neckY + std::sin(a) * hx + std::cos(a) * hy;
            }
        }
        if (p.bendX != 0 || p.bendY != 0) {
            // Squaring holds the bend near the top: at v = 0.6 the step gives 0.5, but the weight
            // is only 0.25.
            const double w = std::pow(smooth(0.2, 1.0, v), 2);
            qx -= p.bendX * w;
            qy -= p.bendY * w;
        }
        if (swing != 0) {
            // Front and hind halves swing against each other; the feet most, the back not at all.
            const double w = 1 - smooth(0.0, 0.4, v);
            // Left of u = -1/3 the factor is +1 and right of u = 1/3 it is -1. The ramp between
            // them avoids a visible cut through the belly.
            qx -= swing * w * std::clamp(-u * 3, -1.0, 1.0);
        }
        if (p.pawLift != 0) {
            // With both paws, the lift is full within 0.2 of the centre line and gone at 0.6. With
            // one, it grows from 0.05 to 0.45 towards the chosen side and leaves the other side
            // still.
            const double side = p.pawSide == 0 ? 1 - smooth(0.2, 0.6, std::abs(u)) : smooth(0.05, 0.45, u * p.pawSide);
            qy += p.pawLift * side * (1 - smooth(0.3, 0.6, v));
        }
        return cv::Point2f(static_cast<float>(qx - m_origin.x), static_cast<float>(qy - m_origin.y));
    };
    // The warp is smooth: it is worked out on every other pixel and scaled up. Sample i stands
    // at picture coordinate 2i + 0.5, which is where a linear resize to twice the size puts it.
    const int cw = (x1 - x0 + 1) / 2;
    // Rounds up so that odd sizes are covered: a height of 101 gives 51 samples and 102 fine rows,
    // and the crop before the remap removes the extra one.
    const int ch = (y1 - y0 + 1) / 2;
    cv::Mat coarse(ch, cw, CV_32FC2);
    for (int j = 0; j < ch; ++j) {
        auto* row = coarse.ptr<cv::Point2f>(j);
        for (int i = 0; i < cw; ++i) {
            row[i] = source(x0 + 2 * i + 0.5, y0 + 2 * j + 0.5);
        }
    }
    cv::Mat fine;
    cv::resize(coarse, fine, cv::Size(2 * cw, 2 * ch), 0, 0, cv::INTER_LINEAR);
    const cv::Rect area(x0, y0, x1 - x0, y1 - y0);
    cv::Mat warped;
    // Points outside the sprite read as transparent. Interpolating premultiplied pixels keeps dark
    // or coloured fringes off the edge.
    cv::remap(m_sprite, warped, fine(cv::Rect(0, 0, area.width, area.height)), cv::noArray(), cv::INTER_LINEAR,
              cv::BORDER_CONSTANT, cv::Scalar::all(0));

    // Over the green screen; asleep, the pet dims with a bluish cast.
    const int keepRB = static_cast<int>(std::lround(256 * (1 - 0.32 * p.dim)));
    // Factors in 1/256 steps, so 256 means unchanged. At full dim, blue keeps 215/256 while red
    // and green keep 174/256, and that difference is the bluish cast.
    const int keepB = static_cast<int>(std::lround(256 * (1 - 0.16 * p.dim)));
    for (int y = y0; y < y1; ++y) {
        // Shifted back by x0 so that the same x indexes both the warped patch and the frame.
        const auto* w = warped.ptr<cv::Vec4b>(y - y0) - x0;
        auto* f = frame.ptr<cv::Vec3b>(y);
        for (int x = x0; x < x1; ++x) {
            const int a = w[x][3];
            if (a == 0) {
                continue;
            }
            const int under = 255 - a;
            f[x][0] = static_cast<std::uint8_t>((w[x][0] * keepB + 128) >> 8);
            // The green screen shows through by 255 - alpha. Premultiplied green does not exceed
            // its alpha, so the sum fits in a byte: undimmed green 60 at alpha 128 gives 60 + 127
            // = 187.
            f[x][1] = static_cast<std::uint8_t>(((w[x][1] * keepRB + 128) >> 8) + under);
            f[x][2] = static_cast<std::uint8_t>((w[x][2] * keepRB + 128) >> 8);
        }
    }
    return frame;
}

// The default pose leaves every local part at zero, so this is the resting sprite on green without
// any props.
cv::Mat Rig::still() const
{
    return draw(Pose{});
}

// Adds what belongs to the action; keys without a branch here, such as "idle" or "spin", get no
// props. Anchors come from place(), so they follow hops, leans and scaling, but not the local
// head, bend or paw motions.
void Rig::drawProps(cv::Mat& f, std::string_view key, const Pose& p, double t, double a) const
{
    const double n = m_size;
    const double pres = presence(t);
    const cv::Point2d headTop = place(p, {m_cx, m_feet - m_height});
    const cv::Point2d feet = place(p, {m_cx, m_feet});
    const cv::Point2d face = place(p, {m_cx, m_feet - 0.75 * m_height});
    if (key == "sleep") {
        // Stays 0 until bump passes 0.35, about a fifth into the loop, and is full from 0.85, so
        // the letters show only once the pet is lying down.
        const double s = std::clamp((bump(t) - 0.35) / 0.5, 0.0, 1.0);
        for (int i = 0; i < 3; ++i) {
            const double rise = 0.02 * n * wave(t, 2);
            drawZ(f, headTop + cv::Point2d(0.18 * m_width + (0.07 + 0.06 * i) * n, (-0.02 - 0.08 * i) * n + rise),
                  s * (0.07 + 0.025 * i) * n);
        }
    } else if (key == "feed" || key == "drink") {
        drawBowl(f, feet + cv::Point2d(0, -0.015 * n), pres * std::min(0.5 * n, 0.7 * m_width + 0.1 * n), key == "drink");
        if (key == "drink") {
            for (int i = 0; i < 2; ++i) {
                // The two drops run half a phase apart, three rounds per loop. Each shrinks as it
                // rises and is gone by the time its phase starts over.
                const double q = frac(3 * t + i * 0.5);
                drawSparkle(f, feet + cv::Point2d((i ? 0.16 : -0.14) * n, -0.06 * n - q * 0.08 * n),
                            pres * (1 - q) * 0.03 * n, kWater);
            }
        }
    } else if (key == "headpat") {
        const double stroke = 0.13 * m_width * wave(t, 2);
        // The hand comes down from 0.3 of the frame height above as `pres` grows. Its sideways
        // stroke has the same two cycles as the head tilt of this action in picture(), so the head
        // leans with the hand.
        drawHand(f, headTop + cv::Point2d(stroke, -0.03 * n - (1 - pres) * 0.3 * n), pres * 0.26 * n, 0);
        for (int i = 0; i < 2; ++i) {
            const double q = frac(2 * t + i * 0.5);
            const double side = i == 0 ? -1 : 1;
            drawHeart(f, headTop + cv::Point2d(side * (0.3 * m_width + 0.05 * n), 0.1 * m_height - q * 0.22 * n),
                      pres * (1 - q) * 0.1 * n);
        }
    } else if (key == "shake") {
        const double pump = 0.035 * n * wave(t, 4) * pres;
        const cv::Point2d paw = place(p, {m_cx + 0.42 * m_width, m_feet - 0.38 * m_height});
        drawHand(f, paw + cv::Point2d(0.1 * n + (1 - pres) * 0.4 * n, pump), pres * 0.24 * n, -90);
    } else if (key == "tilt_head" || key == "lick_paw") {
        const double e = bump(t);
        drawSparkle(f, headTop + cv::Point2d(0.35 * m_width, 0.05 * n), e * 0.05 * n, kGold);
        drawSparkle(f, headTop + cv::Point2d(-0.32 * m_width, 0.12 * n), e * 0.035 * n, kWhite);
    } else if (key == "beg") {
        drawHeart(f, headTop + cv::Point2d(0.3 * m_width, -0.02 * n + 0.02 * n * wave(t, 3)), pres * 0.07 * n);
    } else if (key == "chase_butterfly") {
        // One cycle sideways against two up and down traces a figure of eight. x is taken from the
        // frame's centre, not from the pet, while y follows the top of the head.
        const cv::Point2d at(m_cx + 0.34 * n * wave(t, 1), headTop.y - 0.05 * n + 0.07 * n * wave(t, 2));
        drawButterfly(f, at, pres * 0.13 * n, wave(t, 8));
    } else if (key == "toilet") {
        drawLitterBox(f, feet + cv::Point2d(0, -0.01 * n), pres * (m_width * 0.9 + 0.08 * n));
    } else if (key == "mischief") {
        drawMarks(f, face + cv::Point2d(-0.45 * m_width, 0), pres * 0.09 * n, -1);
        drawMarks(f, face + cv::Point2d(0.45 * m_width, 0), pres * 0.09 * n, 1);
    } else if (key == "eat_icon") {
        for (int i = 0; i < 3; ++i) {
            const double q = frac(2 * t + i / 3.0);
            const cv::Point2d from(0.08 * n, (0.25 + 0.2 * i) * n);
            // Each icon travels from the left edge to the face and shrinks to nothing on arrival,
            // as if swallowed. The thirds in the phase keep the three apart.
            drawIcon(f, from + (face - from) * q, pres * (1 - q) * 0.1 * n, kIcons[static_cast<std::size_t>(i)]);
        }
    } else if (key == "runaway") {
        for (int i = 0; i < 3; ++i) {
            const double q = frac(4 * t + i / 3.0);
            const double side = p.mirror ? -1 : 1;
            cv::circle(f, pt(feet + cv::Point2d(side * (0.45 * m_width + q * 0.14 * n), -0.02 * n - q * 0.05 * n)),
                       std::max(0, px(pres * (1 - q) * 0.045 * n * a)), kPuff, cv::FILLED, cv::LINE_AA);
        }
    }
}

// Renders frame `index` of `frames` for an action. The result depends only on the arguments and
// the prepared sprite, so frames can be made in any order.
cv::Mat Rig::picture(std::string_view key, int variant, int index, int frames) const
{
    // Variants 0, 1 and 2 give strengths 1.0, 1.35 and 1.7; variant 3 starts again at 1.0.
    const double a = 1.0 + 0.35 * (variant % 3); // a regenerated take moves more
    const double w = m_width;
    const double h = m_height;
    const double n = m_size;
    using Motion = std::function<void(Pose&, double)>;
    const auto walk = [&](Pose& p, double t, int steps, double lean) {
        // Mirrors a pet that looks right, so that both walks head left.
        p.mirror = m_facesRight;
        p.legSwing = 0.08 * w * a;
        // Whole numbers of `steps` bring the legs back to rest at the end of the loop.
        p.legPhase = 2 * kPi * steps * t;
        // Each step bobs and pitches forward; upright where a foot lands (the loop's start).
        p.shift.y = -0.03 * h * a * std::abs(wave(t, 2 * steps));
        p.shear = -lean * a * std::abs(wave(t, 2 * steps));
        p.headDrop = 0.012 * h * wave(t, 2 * steps);
    };
    // Built once from actions(); only the keys matter, the values are not used. The views may
    // outlive the call because they point at string literals.
    static const std::map<std::string_view, int> known = [] {
        std::map<std::string_view, int> m;
        for (const auto& k : Rig::actions()) {
            m[k] = 0;
        }
        return m;
    }();
    // An unknown key moves as "idle", and since `action` is also what drawProps() receives, it
    // gets no props either.
    const std::string_view action = known.contains(key) ? key : std::string_view("idle");
    // Rebuilt on each call and not to be made static: the lambdas hold references to this call's
    // locals. A new motion must return to its starting pose at t = 1, or the loop will jerk.
    const std::map<std::string_view, Motion> motions = {
        {"idle", [&](Pose& p, double t) {
             // Height and width change in opposite directions, so breathing does not look like
             // zooming.
             p.sy = 1 + 0.028 * a * wave(t, 1);
             p.sx = 1 - 0.014 * a * wave(t, 1);
         }},
        {"walk_left", [&](Pose& p, double t) { walk(p, t, 2, 0.04); }},
        {"runaway", [&](Pose& p, double t) { walk(p, t, 4, 0.08); }},
        {"sleep", [&](Pose& p, double t) {
             // Down by the middle of the loop (where the app holds it), up again at the end.
             const double s = smooth(0.0, 0.35, t) * (1 - smooth(0.65, 1.0, t));
             // The pet is fully down from t = 0.35 to 0.65. Breathing is scaled by `s` too, so it
             // fades out as the pet gets up.
             p.sy = 1 - 0.14 * s + 0.015 * s * wave(t, 2);
             p.sx = 1 + 0.05 * s;
             p.headDrop = 0.05 * h * s;
             p.dim = s;
         }},
        {"feed", [&](Pose& p, double t) {
             // Three dips per loop, each starting and ending at 0; presence() keeps the pet
             // upright while the bowl comes and goes.
             const double dip = presence(t) * (0.5 - 0.5 * std::cos(2 * kPi * 3 * t));
             p.bendY = 0.11 * h * dip * a;
             p.sy = 1 - 0.03 * dip;
         }},
        {"drink", [&](Pose& p, double t) {
             const double dip = presence(t) * (0.5 - 0.5 * std::cos(2 * kPi * 6 * t));
             // Six small laps on top of a head that stays lowered, unlike feeding, where the head
             // comes up between bites.
             p.bendY = 0.06 * h * dip * a;
             p.headDrop = 0.03 * h * presence(t);
         }},
        {"play", [&](Pose& p, double t) {
             // Two full hops per loop, with the squash widening the body as it flattens.
             const Hop j = hop(frac(2 * t));
             p.shift.y = -0.15 * n * a * j.lift;
             p.sy = 1 - 0.12 * j.squash;
             p.sx = 1 + 0.07 * j.squash;
         }},
        {"headpat", [&](Pose& p, double t) {
             const double press = presence(t) * (0.5 + 0.5 * wave(t, 4));
             p.sy = 1 - 0.05 * a * press;
             p.sx = 1 + 0.025 * a * press;
             p.headAngle = 0.06 * presence(t) * wave(t, 2);
         }},
        {"stretch", [&](Pose& p, double t) {
             const double e = bump(t);
             p.sx = 1 + 0.18 * a * e;
             p.sy = 1 - 0.1 * a * e;
             p.bendX = -0.06 * w * e;
             p.headDrop = 0.05 * h * e;
         }},
        {"follow", [&](Pose& p, double t) {
             p.shift.x = 0.13 * n * a * wave(t, 1);
             p.shear = 0.05 * a * wave(t, 1);
             p.shift.y = -0.025 * h * std::abs(wave(t, 3));
         }},
        {"spin", [&](Pose& p, double t) {
             p.turn = std::cos(2 * kPi * t * (variant % 2 ? -1 : 1));
             p.shift.y = -0.06 * n * std::pow(std::sin(kPi * t), 2);
             // Only the mirrored half of the turn is shaded, up to 0.12 when the back view is
             // square on.
             p.dim = p.turn < 0 ? 0.12 * -p.turn : 0;
         }},
        {"shake", [&](Pose& p, double t) {
             const double e = presence(t);
             p.pawLift = (0.18 * h + 0.035 * n * wave(t, 4)) * e * a;
             p.pawSide = 1;
             p.shear = 0.04 * e;
         }},
        {"tilt_head", [&](Pose& p, double t) {
             const double e = smooth(0.0, 0.3, t) * (1 - smooth(0.7, 1.0, t));
             // Held from t = 0.3 to 0.7, with a tremble of 8% so the pause does not look frozen.
             p.headAngle = 0.28 * a * e * (1 + 0.08 * wave(t, 3));
             p.shear = 0.02 * e;
         }},
        {"lick_paw", [&](Pose& p, double t) {
             const double e = presence(t);
             p.pawLift = 0.22 * h * e;
             p.pawSide = -1;
             // The negative angle tilts the head to the left, towards the paw lifted on that side.
             p.headAngle = -0.12 * e;
             p.headDrop = 0.05 * h * e * (0.6 + 0.4 * wave(t, 5)) * a;
         }},
        {"beg", [&](Pose& p, double t) {
             const double e = presence(t);
             p.sy = 1 + 0.07 * e;
             p.pawLift = 0.2 * h * e;
             p.pawSide = 0;
             p.bendY = 0.06 * h * e * a * (0.5 - 0.5 * std::cos(2 * kPi * 3 * t));
         }},
        {"chase_butterfly", [&](Pose& p, double t) {
             const double e = presence(t);
             const Hop j = hop(frac(3 * t));
             // Moves with the same single cycle as the butterfly's sideways flight in drawProps(),
             // so the head follows it.
             p.headShift = 0.07 * w * e * wave(t, 1);
             p.headAngle = 0.12 * e * wave(t, 1);
             p.shift.y = -0.06 * n * a * j.lift * e;
             p.sy = 1 - 0.06 * j.squash * e;
         }},
        {"toilet", [&](Pose& p, double t) {
             const double e = presence(t);
             p.sy = 1 - 0.12 * e;
             p.sx = 1 + 0.05 * e;
             p.shift.x = 0.006 * n * wave(t, 10) * e * a;
         }},
        {"peek", [&](Pose& p, double t) {
             const double e = smooth(0.0, 0.3, t) * (1 - smooth(0.7, 1.0, t));
             p.rotate = -0.32 * a * e;
             p.shift.x = -0.08 * n * e;
             p.headAngle = 0.1 * e * wave(t, 2);
         }},
        {"mischief", [&](Pose& p, double t) {
             const double e = presence(t);
             p.rotate = 0.09 * a * e * wave(t, 6);
             // Only the positive halves of the wave count, which gives three separate swipes with
             // the paw resting between them.
             p.pawLift = 0.14 * h * e * std::max(0.0, wave(t, 3));
             p.pawSide = 1;
         }},
        {"eat_icon", [&](Pose& p, double t) {
             const double e = presence(t);
             p.sy = 1 + 0.07 * a * e * wave(t, 4);
             p.sx = 1 - 0.03 * a * e * wave(t, 4);
             p.headShift = -0.04 * w * e;
         }},
        {"parkour", [&](Pose& p, double t) {
             const Hop j = hop(t);
             p.shift.y = -0.24 * n * a * j.lift;
             // The tilt spans the flight phase of hop(), 0.2 to 0.8, so the pet is level at
             // take-off and landing. If those limits change in hop(), they must change here too.
             p.rotate = -0.35 * std::sin(kPi * std::clamp((t - 0.2) / 0.6, 0.0, 1.0)) * j.lift;
             p.sy = 1 - 0.14 * j.squash;
             p.sx = 1 + 0.08 * j.squash;
         }},
        {"giant", [&](Pose& p, double t) {
             const double e = smooth(0.0, 0.35, t) * (1 - smooth(0.65, 1.0, t));
             // The strength adds little here so that the pet stays in the frame: variant 2 peaks
             // at 1 + 0.288 + 0.03 = 1.318, and a pet 0.6 of the frame high then reaches 0.79,
             // within the 0.88 above its feet.
             const double g = 1 + (0.26 + 0.04 * (a - 1)) * e + 0.03 * e * wave(t, 4);
             p.sx = g;
             p.sy = g;
         }},
    };
    // Stops one step short of 1: the last of 24 frames is at 23/24, as t = 1 would repeat frame 0.
    // A frame count of 0 is treated as 1.
    const double t = static_cast<double>(index) / std::max(1, frames);
    Pose pose;
    motions.at(action)(pose, t);
    cv::Mat frame = draw(pose);
    // Drawn after the pet, so hands, bowls and hearts lie in front of it.
    drawProps(frame, action, pose, t, a);
    return frame;
}

} // namespace devcloud
