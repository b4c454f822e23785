#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace tamora {

// The "tamora/windows_tray_menu" channel: the native tray popup.
//   app -> native "show" {scale, min, max, step, items}; completes when the popup closed with
//   null or {"scale": int, "key": string or null}.
//   native -> app "scaleChanged" int, for every slider move.
class TrayMenuChannel : public QObject {
    Q_OBJECT
public:
    enum class Outcome { ok, missingHandler, platformError };
    struct Reply {
        Outcome outcome = Outcome::ok;
        QVariant result;
        QString error;
    };

    using QObject::QObject;
    static QString name() { return QStringLiteral("tamora/windows_tray_menu"); }

    virtual QCoro::Task<Reply> invokeShow(const QVariantMap& arguments) = 0;

Q_SIGNALS:
    // A call from the native side ("scaleChanged" with an int).
    void methodCalled(const QString& method, const QVariant& argument);
};

} // namespace tamora
