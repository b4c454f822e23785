#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>

#include <array>
#include <functional>

namespace assetgen {

// The three built-in looks. Every version draws the same cat; the collar tells them apart.
enum class Touch { Plain, Collar, CollarBell };

namespace palette {
inline const QColor outline{0x5B, 0x40, 0x50};
inline const QColor fur{0xFF, 0xE1, 0xC4};
inline const QColor furShade{0xF6, 0xC2, 0x98};
inline const QColor cream{0xFF, 0xF8, 0xF0};
inline const QColor innerEar{0xFF, 0xB4, 0xCB};
inline const QColor nose{0xFF, 0x86, 0xAC};
inline const QColor blush{0xFF, 0xAD, 0xC8};
inline const QColor eye{0x3D, 0x2C, 0x3E};
inline const QColor mouth{0xB8, 0x45, 0x62};
inline const QColor tongue{0xFF, 0x8F, 0xAB};
inline const QColor accent{0xFF, 0x7E, 0xB3};
inline const QColor gold{0xFF, 0xCF, 0x48};
inline const QColor goldShade{0xE0, 0x9E, 0x1E};
} // namespace palette

// Who is drawn: the built-in cat by default; the plaza's pets are the same character as other
// animals and coats (full-body pictures that devcloud animates).
enum class Species { Cat, Dog, Rabbit, Hamster };
enum class Marking {
    None,
    Tabby,  // stripes on the forehead, cheeks and back
    Points, // darker ears, face and paws (siamese, ragdoll)
    Blaze,  // a pale stripe from the forehead to the nose (collie)
};
struct Look {
    Species species = Species::Cat;
    QColor fur = palette::fur;
    QColor furShade = palette::furShade;
    QColor cream = palette::cream;
    QColor innerEar = palette::innerEar;
    QColor nose = palette::nose;
    QColor point = palette::furShade; // ears, face and paws with Marking::Points
    Marking marking = Marking::Tabby; // the built-in cat has three forehead stripes
};
// The look drawCat() and drawHead() use; LookScope changes it for its lifetime.
const Look& currentLook();
class LookScope {
public:
    explicit LookScope(const Look& look);
    ~LookScope();
    LookScope(const LookScope&) = delete;
    LookScope& operator=(const LookScope&) = delete;

private:
    Look m_previous;
};

struct Limb {
    QPointF root;
    QPointF paw;
    bool pads = false; // show the pink toe beans (paw turned to the viewer)
};

enum class Eyes { Open, Closed, Happy, Squint, Sparkle };
enum class Mouth { Smile, Open, Tongue, Grin, Chew };

// Everything that moves. Numbers are in 300 x 300 canvas pixels; keyframes are blended field by field.
struct Pose {
    QPointF body{150, 212};
    double bodyW = 126, bodyH = 104, bodyAngle = 0;

    QPointF head{150, 128};
    double headScale = 1.0, headTilt = 0;
    double turn = 0; // -1 face turned to the left .. 1 to the right
    QPointF look{0, 0};
    double eyeOpen = 1.0;
    Eyes eyes = Eyes::Open;
    Mouth mouth = Mouth::Smile;
    double mouthOpen = 0.5;
    double earL = 0, earR = 0; // degrees, positive folds the ear outward

    // 0 front left, 1 front right (viewer's left/right), 2 hind left, 3 hind right
    std::array<Limb, 4> limbs{{{{128, 214}, {128, 262}},
                               {{172, 214}, {172, 262}},
                               {{104, 244}, {96, 264}},
                               {{196, 244}, {204, 264}}}};
    bool pawsOverHead = false;
    bool hideFrontLimbs = false;

    QPointF tailBase{190, 250};
    QPointF tailC1{250, 262}, tailC2{262, 200}, tailTip{238, 170};

    // Whole-cat transform around the pivot (feet by default).
    QPointF pivot{150, 268};
    double scaleX = 1, scaleY = 1, rotation = 0;
    QPointF shift{0, 0};
};

Pose lerp(const Pose& a, const Pose& b, double t);

// The seated, front-facing pose and the side-on standing pose (facing left).
Pose sitPose();
Pose standPose();
Pose curlPose();

void drawCat(QPainter& p, const Pose& pose, Touch touch);
void drawHead(QPainter& p, const Pose& pose, Touch touch, bool withCollar);

// Little extras shared by clips and pictures.
void drawHeart(QPainter& p, QPointF centre, double size, const QColor& fill, bool outlined = true);
void drawSparkle(QPainter& p, QPointF centre, double size, const QColor& fill);
void drawZ(QPainter& p, QPointF centre, double size);
QPen outlinePen(double width = 5);

QImage blankCanvas(int size = 300);

} // namespace assetgen
