#pragma once

#include "platform/window_visible_shape.h"

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

namespace tamora {

// X11: the bounding shape (SHAPE extension) of one top-level widget's window while no compositor
// owns the screen's _NET_WM_CM_S<n> selection. XFixes reports every change of that selection's
// owner, so a compositor starting or stopping drops or restores the shape at once; nothing polls.
// Set again whenever the widget gets a new native window.
class XcbWindowBoundingShape final : public WindowVisibleShape, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Null unless the app runs on X11 and the server has the SHAPE and XFixes extensions.
    static std::unique_ptr<XcbWindowBoundingShape> create(QWidget& window);
    ~XcbWindowBoundingShape() override;

    bool needed() const override { return m_needed; }
    void setVisibleRegion(const QRegion& region) override;
    void clearVisibleRegion() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    XcbWindowBoundingShape(QWidget& window, void* connection, std::uint32_t root, std::uint32_t selection,
                           std::uint8_t xfixesEvent);
    void readOwner();
    void apply();

    QPointer<QWidget> m_window;
    void* m_connection;
    std::uint32_t m_root;
    std::uint32_t m_selection;
    std::uint8_t m_xfixesEvent;
    bool m_needed = false;
    // Absent: the whole window.
    std::optional<QRegion> m_region;
    // What the X server holds now (absent: no bounding shape).
    std::optional<QRegion> m_applied;
    bool m_appliedOnce = false;
};

} // namespace tamora
