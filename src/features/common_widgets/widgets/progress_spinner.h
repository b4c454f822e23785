#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

namespace tamora {

// An indeterminate circular progress indicator in the theme's primary colour.
class ProgressSpinner final : public QWidget {
    Q_OBJECT
public:
    explicit ProgressSpinner(int size = 32, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* m_timer;
    int m_angle = 0;
};

} // namespace tamora
