/*
 * Shows a photo with a box over it that the user drags, keys or resets, and hands back the chosen
 * box in photo pixels. askPhotoFrame opens the dialog and suspends until it closes; meanwhile load
 * reads a reduced preview and puts the editor in place of the waiting page. The editor stores the
 * box in full-size photo coordinates and derives widget coordinates whenever it paints or tests
 * the pointer, so resizing the window leaves the box alone. Mouse, keyboard and assistive actions
 * end in setFrame, which clamps the box before it announces a change.
 */
#include "features/onboarding/widgets/photo_frame_dialog.h"

#include "core/theme/app_theme.h"
#include "features/common_widgets/widgets/progress_spinner.h"
#include "features/common_widgets/widgets/styled_label.h"
#include "features/onboarding/photo_framing.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <cmath>

namespace tamora {

namespace {
// Measured in widget pixels, unlike the box, so edges are equally easy to grab at any zoom. It
// reaches both inside and outside the edge.
constexpr qreal kGrip = 10;      // how near an edge a press takes the edge
constexpr int kPreviewSide = 1600; // the drawn copy of the photo, at most this on its longer side

// These texts are both the labels assistive technology gets and the keys act() compares, so use
// the functions rather than repeating the literals.
const QString& actionMoveLeft() { static const QString s = QStringLiteral("左移"); return s; }
const QString& actionMoveRight() { static const QString s = QStringLiteral("右移"); return s; }
const QString& actionMoveUp() { static const QString s = QStringLiteral("上移"); return s; }
const QString& actionMoveDown() { static const QString s = QStringLiteral("下移"); return s; }
const QString& actionWider() { static const QString s = QStringLiteral("加宽"); return s; }
const QString& actionNarrower() { static const QString s = QStringLiteral("变窄"); return s; }
const QString& actionTaller() { static const QString s = QStringLiteral("加高"); return s; }
const QString& actionShorter() { static const QString s = QStringLiteral("变矮"); return s; }
const QString& actionWhole() { static const QString s = QStringLiteral("整张照片"); return s; }

// The editor as assistive technology sees it: named, described by the box, with the keyboard's
// steps as actions.
class FrameEditorAccessible final : public QAccessibleWidget {
public:
    explicit FrameEditorAccessible(QWidget* editor) : QAccessibleWidget(editor, QAccessible::Graphic) {}

    // The description is built on each query, so it matches the current box; the name and other
    // texts come from the base class.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Description) return editor()->frameDescription();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return QAccessibleWidget::actionNames() + PhotoFrameEditor::actionNames(); }
    void doAction(const QString& name) override {
        if (PhotoFrameEditor::actionNames().contains(name)) {
            editor()->act(name);
        } else {
            QAccessibleWidget::doAction(name);
        }
    }
    // Written out by hand to mirror keyPressEvent: change a key there and this table must follow.
    QStringList keyBindingsForAction(const QString& name) const override {
        static const QHash<QString, QString> keys = {
            {actionMoveLeft(), QStringLiteral("Left")},         {actionMoveRight(), QStringLiteral("Right")},
            {actionMoveUp(), QStringLiteral("Up")},             {actionMoveDown(), QStringLiteral("Down")},
            {actionWider(), QStringLiteral("Shift+Right")},     {actionNarrower(), QStringLiteral("Shift+Left")},
            {actionTaller(), QStringLiteral("Shift+Down")},     {actionShorter(), QStringLiteral("Shift+Up")},
            {actionWhole(), QStringLiteral("Home")}};
        if (keys.contains(name)) return {keys.value(name)};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    // The cast relies on frameEditorFactory making this interface for PhotoFrameEditor objects
    // alone.
    PhotoFrameEditor* editor() const { return static_cast<PhotoFrameEditor*>(widget()); }
};

// Qt passes the meta-object's class name, namespace included. The compiler won't notice if the
// class is renamed or moved and this string isn't, and the editor would then lose its actions and
// description. Null tells Qt this factory doesn't handle the class.
QAccessibleInterface* frameEditorFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("tamora::PhotoFrameEditor") && object && object->isWidgetType()) {
        return new FrameEditorAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}

// Multiplying by 100.0 keeps the division out of integers: 333 of 1000 gives 33.3, shown as 33%. A
// whole of zero gives 0% instead of dividing by it.
QString percent(int part, int whole) {
    return QString::number(whole > 0 ? qRound(100.0 * part / whole) : 0) + u'%';
}

Qt::CursorShape cursorFor(unsigned edges) {
    using namespace PhotoFraming;
    if (edges == Edge::all) return Qt::SizeAllCursor;
    // Corners are compared exactly before the single-bit tests below, because a corner also
    // carries a left or right bit and would otherwise get the sideways cursor.
    if (edges == (Edge::left | Edge::top) || edges == (Edge::right | Edge::bottom)) return Qt::SizeFDiagCursor;
    if (edges == (Edge::right | Edge::top) || edges == (Edge::left | Edge::bottom)) return Qt::SizeBDiagCursor;
    if (edges & (Edge::left | Edge::right)) return Qt::SizeHorCursor;
    if (edges & (Edge::top | Edge::bottom)) return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}
} // namespace

// ---- editor ----

QStringList PhotoFrameEditor::actionNames() {
    // doAction checks against this list, so an action left out here can't be reached by assistive
    // technology even if act() handles it.
    return {actionMoveLeft(), actionMoveRight(), actionMoveUp(), actionMoveDown(), actionWider(),
            actionNarrower(), actionTaller(),    actionShorter(), actionWhole()};
}

// The image may be smaller than photoSize; it is just for drawing, while box arithmetic uses
// photoSize. The box starts as the whole photo.
PhotoFrameEditor::PhotoFrameEditor(const QImage& shown, QSize photoSize, QWidget* parent)
    : QWidget(parent), m_shown(shown), m_photoSize(photoSize), m_frame(QPoint(0, 0), photoSize) {
    // The function-local static installs the factory once, with the first editor built.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(frameEditorFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("photo_frame_editor"));
    setAccessibleName(QStringLiteral("框选爱宠"));
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events come only while a button is held, and the cursor could not
    // show what a press would grab.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(240, 200);
}

QSize PhotoFrameEditor::sizeHint() const {
    return {440, 400};
}

void PhotoFrameEditor::setFrame(const QRect& frame) {
    // Clamping comes before the comparison, so pushing on against the photo's border ends in the
    // same box and causes no repaint, event or signal.
    const QRect next = PhotoFraming::clamped(frame, m_photoSize);
    if (next == m_frame) return;
    m_frame = next;
    update();
    // Sent after m_frame is assigned, since a screen reader may answer by reading the description,
    // which is computed from it.
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
    Q_EMIT frameChanged(m_frame);
}

// The step is in photo pixels. Moves drag the whole box, while resizing drags just the right or
// bottom edge. An unknown name changes nothing.
void PhotoFrameEditor::act(const QString& action) {
    using namespace PhotoFraming;
    const int d = PhotoFraming::step(m_photoSize);
    if (action == actionMoveLeft()) setFrame(dragged(m_frame, Edge::all, {-d, 0}, m_photoSize));
    else if (action == actionMoveRight()) setFrame(dragged(m_frame, Edge::all, {d, 0}, m_photoSize));
    else if (action == actionMoveUp()) setFrame(dragged(m_frame, Edge::all, {0, -d}, m_photoSize));
    else if (action == actionMoveDown()) setFrame(dragged(m_frame, Edge::all, {0, d}, m_photoSize));
    else if (action == actionWider()) setFrame(dragged(m_frame, Edge::right, {d, 0}, m_photoSize));
    else if (action == actionNarrower()) setFrame(dragged(m_frame, Edge::right, {-d, 0}, m_photoSize));
    else if (action == actionTaller()) setFrame(dragged(m_frame, Edge::bottom, {0, d}, m_photoSize));
    else if (action == actionShorter()) setFrame(dragged(m_frame, Edge::bottom, {0, -d}, m_photoSize));
    else if (action == actionWhole()) setFrame(QRect(QPoint(0, 0), m_photoSize));
}

QString PhotoFrameEditor::frameDescription() const {
    const int w = m_photoSize.width(), h = m_photoSize.height();
    // For a 1000 x 800 photo and a 500 x 400 box at (250, 200) this reads 25%, 25%, 50%, 50%. The
    // multi-argument arg() fills the places in one pass, so percent signs in the values aren't
    // taken for place markers.
    return QStringLiteral("框选范围：距左边 %1、距上边 %2，宽 %3、高 %4")
        .arg(percent(m_frame.x(), w), percent(m_frame.y(), h), percent(m_frame.width(), w), percent(m_frame.height(), h));
}

// Where the photo is drawn, centred with its proportions kept. The 12-pixel margin leaves room for
// grips on the border. A 440 x 400 editor has 416 x 376 of room; a 1600 x 1200 photo becomes 416 x
// 312 at (12, 44). The result is empty without a photo size or room, and callers must test for
// that.
QRectF PhotoFrameEditor::photoArea() const {
    const QRectF room = QRectF(rect()).adjusted(12, 12, -12, -12);
    if (m_photoSize.isEmpty() || room.isEmpty()) return {};
    const QSizeF size = QSizeF(m_photoSize).scaled(room.size(), Qt::KeepAspectRatio);
    QRectF area(QPointF(0, 0), size);
    area.moveCenter(room.center());
    return area;
}

QRectF PhotoFrameEditor::frameArea() const {
    const QRectF area = photoArea();
    if (area.isEmpty()) return {};
    // One scale serves both axes because the proportions are kept. With 416 pixels for 1600 it is
    // 0.26, so a box at (400, 300) of 800 x 600 lands at (116, 122) as 208 x 156.
    const qreal scale = area.width() / m_photoSize.width();
    return {area.left() + m_frame.x() * scale, area.top() + m_frame.y() * scale, m_frame.width() * scale,
            m_frame.height() * scale};
}

// Converts a distance, not a position, so the photo's offset in the widget plays no part. At 416
// pixels for 1600, a drag of 26 becomes 100 photo pixels.
QPoint PhotoFrameEditor::toPhoto(const QPointF& widgetDelta) const {
    const QRectF area = photoArea();
    if (area.isEmpty()) return {};
    const qreal scale = m_photoSize.width() / area.width();
    return {qRound(widgetDelta.x() * scale), qRound(widgetDelta.y() * scale)};
}

unsigned PhotoFrameEditor::edgesAt(const QPointF& pos) const {
    using namespace PhotoFraming;
    const QRectF f = frameArea();
    // Needed before the edge tests, which look at one axis each: a point far above the box but in
    // line with its left side would otherwise count as that edge.
    if (f.isEmpty() || !f.adjusted(-kGrip, -kGrip, kGrip, kGrip).contains(pos)) return Edge::none;
    unsigned edges = Edge::none;
    // Left is tried before right, and top before bottom, so on a box too small to tell them apart
    // one side wins and opposite edges are never taken together.
    if (std::abs(pos.x() - f.left()) <= kGrip) edges |= Edge::left;
    else if (std::abs(pos.x() - f.right()) <= kGrip) edges |= Edge::right;
    if (std::abs(pos.y() - f.top()) <= kGrip) edges |= Edge::top;
    else if (std::abs(pos.y() - f.bottom()) <= kGrip) edges |= Edge::bottom;
    // Inside the box but near no edge means the whole box is to be moved.
    return edges == Edge::none ? unsigned(Edge::all) : edges;
}

void PhotoFrameEditor::paintEvent(QPaintEvent*) {
    const ColorScheme& c = AppTheme::current().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area = photoArea();
    if (area.isEmpty()) return;
    p.drawImage(area, m_shown, QRectF(m_shown.rect()));
    const QRectF f = frameArea();
    // Outside the box the photo is dimmed, so the framed part stands out.
    QPainterPath outside;
    outside.addRect(area);
    QPainterPath inside;
    inside.addRect(f);
    p.fillPath(outside.subtracted(inside), QColor(0, 0, 0, 120));
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    // The dark line is wider than the one drawn over it, leaving a rim that keeps the box visible
    // on bright and dark photos alike.
    p.setPen(QPen(QColor(0, 0, 0, 140), 4));
    p.drawRect(f);
    p.setPen(QPen(hasFocus() ? c.primary : QColor(Qt::white), hasFocus() ? 3 : 2));
    p.drawRect(f);
    // Grips on the corners and in the middle of each side.
    p.setPen(QPen(c.primary, 1.5));
    p.setBrush(Qt::white);
    const qreal s = 9;
    for (qreal x : {f.left(), f.center().x(), f.right()}) {
        for (qreal y : {f.top(), f.center().y(), f.bottom()}) {
            // Skips the middle of the three-by-three grid, leaving eight grips. Exact comparison
            // works because the loop values come from the same center() calls.
            if (x == f.center().x() && y == f.center().y()) continue;
            p.drawRect(QRectF(x - s / 2, y - s / 2, s, s));
        }
    }
}

void PhotoFrameEditor::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // The edges, pointer and box are fixed at the press; mouseMoveEvent measures from them until
    // release.
    m_dragEdges = edgesAt(event->position());
    m_pressPos = event->position();
    m_pressFrame = m_frame;
    setFocus(Qt::MouseFocusReason);
}

void PhotoFrameEditor::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || m_dragEdges == 0) {
        setCursor(cursorFor(edgesAt(event->position())));
        return;
    }
    // Computed from the box at the press plus the total movement, not from the previous move, so
    // rounding doesn't add up, and a pointer that overshoots the border and returns finds the box
    // back under it.
    setFrame(PhotoFraming::dragged(m_pressFrame, m_dragEdges, toPhoto(event->position() - m_pressPos), m_photoSize));
}

void PhotoFrameEditor::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_dragEdges = 0;
    QWidget::mouseReleaseEvent(event);
}

void PhotoFrameEditor::keyPressEvent(QKeyEvent* event) {
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Left: act(shift ? actionNarrower() : actionMoveLeft()); break;
    case Qt::Key_Right: act(shift ? actionWider() : actionMoveRight()); break;
    case Qt::Key_Up: act(shift ? actionShorter() : actionMoveUp()); break;
    case Qt::Key_Down: act(shift ? actionTaller() : actionMoveDown()); break;
    case Qt::Key_Home: act(actionWhole()); break;
    // Other keys go to the base class and aren't accepted here, so Escape and Enter still reach
    // the dialog.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

// ---- dialog ----

PhotoFrameDialog::PhotoFrameDialog(const QString& photoPath, const QRect& frame, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("photo_frame_dialog"));
    setWindowTitle(QStringLiteral("框选爱宠"));
    setAccessibleName(QStringLiteral("框选爱宠"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(400, 480);
    if (parent) {
        const QSize room = parent->window()->size();
        // Slightly smaller than the parent window, within limits: a 500 x 700 parent gives 476 x
        // 620, a 1200 x 900 one gives 640 x 720.
        resize(std::clamp(room.width() - 24, 400, 640), std::clamp(room.height() - 80, 480, 720));
    }
    const ColorScheme& c = AppTheme::current().colors;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(10);
    layout->addWidget(makeLabel(QStringLiteral("框选爱宠"), 20, QFont::Bold, c.onSurface, this));
    auto* hint = makeLabel(QStringLiteral("拖动方框框住爱宠，拖动边角调整大小；也可用方向键移动，Shift + 方向键调整大小。"
                                          "只有框内的部分会上传。"),
                           13, QFont::Normal, c.onSurfaceVariant, this);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    // The waiting page is the first one added, so it shows until load() adds the editor. Its label
    // also carries the failure message.
    m_body = new QStackedWidget(this);
    auto* waiting = new QWidget(m_body);
    auto* waitingLayout = new QVBoxLayout(waiting);
    waitingLayout->addStretch();
    waitingLayout->addWidget(new ProgressSpinner(28, waiting), 0, Qt::AlignHCenter);
    m_status = makeLabel(QStringLiteral("正在打开照片..."), 14, QFont::Normal, c.onSurfaceVariant, waiting);
    m_status->setObjectName(QStringLiteral("photo_frame_status"));
    m_status->setAlignment(Qt::AlignCenter);
    waitingLayout->addWidget(m_status);
    waitingLayout->addStretch();
    m_body->addWidget(waiting);
    layout->addWidget(m_body, 1);

    auto* buttons = new QHBoxLayout();
    m_reset = new QPushButton(QStringLiteral("整张照片"), this);
    m_reset->setObjectName(QStringLiteral("photo_frame_reset"));
    // Buttons in a dialog are auto-default, so a focused one would take over Enter; turning that
    // off here and on cancel keeps Enter with the confirm button.
    m_reset->setAutoDefault(false);
    // Reset and confirm stay disabled until load() has made an editor; after a failed read,
    // cancelling is what remains.
    m_reset->setEnabled(false);
    buttons->addWidget(m_reset);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("photo_frame_cancel"));
    cancel->setAutoDefault(false);
    m_confirm = new QPushButton(QStringLiteral("使用框选"), this);
    m_confirm->setObjectName(QStringLiteral("photo_frame_confirm"));
    m_confirm->setDefault(true);
    m_confirm->setEnabled(false);
    buttons->addWidget(cancel);
    buttons->addWidget(m_confirm);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_reset, &QPushButton::clicked, this, [this] {
        if (m_editor) m_editor->act(actionWhole());
    });
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        if (!m_editor) return;
        // Stored before accept(), which emits finished() and so ends the wait in askPhotoFrame,
        // where the box is read.
        m_chosen = m_editor->frame();
        accept();
    });
    // Comes last because the coroutine starts running at once and uses the page, label and buttons
    // made above.
    load(photoPath, frame);
}

QSize PhotoFrameDialog::photoSize() const {
    return m_editor ? m_editor->photoSize() : QSize();
}

// The arguments are taken by value because the coroutine outlives the call, and references could
// dangle after the first suspension.
QCoro::Task<> PhotoFrameDialog::load(QString path, QRect frame) {
    QPointer<PhotoFrameDialog> self(this);
    const PhotoFraming::Preview preview = co_await PhotoFraming::readPreview(path, kPreviewSide);
    // The dialog may be destroyed while the photo is read, so no member may be touched before this
    // check.
    if (!self) co_return;
    if (preview.shown.isNull()) {
        m_status->setText(QStringLiteral("无法读取这张照片"));
        co_return;
    }
    m_editor = new PhotoFrameEditor(preview.shown, preview.size, m_body);
    // Set in photo pixels, matching preview.size rather than the reduced image, and clamped if it
    // doesn't fit.
    m_editor->setFrame(frame);
    m_body->addWidget(m_editor);
    m_body->setCurrentWidget(m_editor);
    m_reset->setEnabled(true);
    m_confirm->setEnabled(true);
    m_editor->setFocus();
    Q_EMIT loaded();
}

// ---- asking ----

namespace {
// Ends the wait for the dialog.
class FrameDialogClosed final : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // Joins two dialog signals with different arguments into one that a coroutine can await.
    void settled();
};
} // namespace

// Gives no value when the dialog is cancelled or destroyed. The photo's size travels with the box,
// as the box means little without it.
QCoro::Task<std::optional<ChosenFrame>> askPhotoFrame(QWidget* parent, QString photoPath, QRect frame) {
    QPointer<PhotoFrameDialog> dialog = new PhotoFrameDialog(photoPath, frame, parent ? parent->window() : nullptr);
    // The wait ends when the dialog closes or goes away with its parent, so this frame is never
    // left waiting for good.
    FrameDialogClosed closed;
    QObject::connect(dialog.data(), &QDialog::finished, &closed, &FrameDialogClosed::settled);
    QObject::connect(dialog.data(), &QObject::destroyed, &closed, &FrameDialogClosed::settled);
    // Returns at once, unlike exec(), so no nested event loop runs.
    dialog->open();
    co_await qCoro(&closed, &FrameDialogClosed::settled);
    // QPointers are cleared before destroyed() is emitted, so a dialog that went away with its
    // parent is seen as null here.
    if (!dialog) co_return std::nullopt;
    std::optional<ChosenFrame> result;
    if (const std::optional<QRect> chosen = dialog->chosenFrame()) result = ChosenFrame{*chosen, dialog->photoSize()};
    // Deferred because this may be running inside the dialog's own finished() signal, where
    // deleting it directly would pull it from under its caller.
    dialog->deleteLater();
    co_return result;
}

} // namespace tamora

#include "photo_frame_dialog.moc"
