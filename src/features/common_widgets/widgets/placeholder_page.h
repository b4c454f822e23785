#pragma once

#include <QWidget>

namespace tamora {

// A clearly marked stand-in for a screen that is not built yet.
class PlaceholderPage final : public QWidget {
    Q_OBJECT
public:
    PlaceholderPage(const QString& objectName, const QString& title, const QString& detail,
                    QWidget* parent = nullptr);
};

} // namespace tamora
