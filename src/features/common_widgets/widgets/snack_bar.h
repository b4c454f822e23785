#pragma once

#include <QLabel>

namespace tamora {

// A short message floating at the bottom of `host`, gone after a few seconds.
class SnackBar final : public QLabel {
    Q_OBJECT
public:
    static SnackBar* show(QWidget* host, const QString& message, int durationMs = 4000);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SnackBar(QWidget* host, const QString& message);
    void place();
};

} // namespace tamora
