#pragma once

#include "platform/screen_service.h"

class QScreen;

namespace tamora {

// Displays from QGuiApplication::screens() (primary first is the platform's business, the
// order is kept as Qt reports it) and the pointer from QCursor.
// Every change of the screens or their work areas is reported as displaysChanged().
class QtScreenService final : public ScreenService {
    Q_OBJECT
public:
    QtScreenService();
    std::vector<ScreenDisplay> displays() const override;
    QPointF cursorScreenPoint() const override;

private:
    void watchScreens() const;
    void watchAll();
    void watch(QScreen* screen);

    mutable bool m_watching = false;
};

} // namespace tamora
