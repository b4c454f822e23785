#pragma once

#include <QDialog>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace tamora {

// The photo with a box over it that the user drags (inside: the box moves; its edges and corners:
// they move) to frame the pet. With the keyboard: the arrow keys move the box, Shift and an arrow
// key move its right or bottom side, Home frames the whole photo; assistive technology gets the
// same steps as actions and hears the box as its description.
class PhotoFrameEditor final : public QWidget {
    Q_OBJECT
public:
    // The accessible actions, in the order offered.
    static QStringList actionNames();

    // `shown` is the photo as drawn (possibly scaled down), `photoSize` its full size, in which
    // the frame is given.
    PhotoFrameEditor(const QImage& shown, QSize photoSize, QWidget* parent = nullptr);

    QSize photoSize() const { return m_photoSize; }
    QRect frame() const { return m_frame; }
    void setFrame(const QRect& frame);
    // One of actionNames().
    void act(const QString& action);
    // "框选范围：…" in percent of the photo.
    QString frameDescription() const;
    // Where the photo is drawn in the widget, and a frame in widget coordinates.
    QRectF photoArea() const;
    QRectF frameArea() const;

Q_SIGNALS:
    void frameChanged(const QRect& frame);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QSize sizeHint() const override;

private:
    unsigned edgesAt(const QPointF& pos) const;
    QPoint toPhoto(const QPointF& widgetDelta) const;

    QImage m_shown;
    QSize m_photoSize;
    QRect m_frame;
    unsigned m_dragEdges = 0;
    QPointF m_pressPos;
    QRect m_pressFrame;
};

// A window-modal dialog around the editor: "整张照片", "取消" and "使用框选". The photo is read off
// the UI thread while a spinner shows.
class PhotoFrameDialog final : public QDialog {
    Q_OBJECT
public:
    // `frame` is where the box starts (the whole photo when empty).
    PhotoFrameDialog(const QString& photoPath, const QRect& frame, QWidget* parent);

    PhotoFrameEditor* editor() const { return m_editor; }
    bool isLoaded() const { return m_editor != nullptr; }
    // The chosen frame and the photo's size, once "使用框选" was pressed.
    std::optional<QRect> chosenFrame() const { return m_chosen; }
    QSize photoSize() const;

Q_SIGNALS:
    void loaded();

private:
    QCoro::Task<> load(QString path, QRect frame);

    QStackedWidget* m_body;
    QLabel* m_status;
    PhotoFrameEditor* m_editor = nullptr;
    QPushButton* m_reset;
    QPushButton* m_confirm;
    std::optional<QRect> m_chosen;
};

// Shows the dialog over `parent`'s window and waits for it; the frame chosen and the photo's size,
// or nothing when cancelled or closed with its parent.
struct ChosenFrame {
    QRect frame;
    QSize photo;
};
QCoro::Task<std::optional<ChosenFrame>> askPhotoFrame(QWidget* parent, QString photoPath, QRect frame);

} // namespace tamora
