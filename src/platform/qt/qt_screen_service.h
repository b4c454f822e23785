#pragma once

#include "platform/screen_service.h"

namespace tamora {

// Displays from QGuiApplication::screens() (primary first is the platform's business, the
// order is kept as Qt reports it) and the pointer from QCursor.
class QtScreenService final : public ScreenService {
public:
    std::vector<ScreenDisplay> displays() const override;
    QPointF cursorScreenPoint() const override;
};

} // namespace tamora
