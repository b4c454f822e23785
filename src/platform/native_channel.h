#pragma once

#include "base/errors.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace tamora {

namespace ChannelNames {
inline const QString windowFrame = QStringLiteral("tamora/window_frame");
inline const QString windowMouseEvents = QStringLiteral("tamora/window_mouse_events");
} // namespace ChannelNames

// The native side does not implement the method (or the whole channel).
class MissingPluginException : public TamoraError {
public:
    using TamoraError::TamoraError;
};

// The native side implements the method but reported a failure.
class PlatformException : public TamoraError {
public:
    using TamoraError::TamoraError;
};

// A named channel of methods served by the native host. A call returns the method's result or
// throws MissingPluginException / PlatformException (anything else is a bug on either side).
class NativeChannel {
public:
    virtual ~NativeChannel() = default;
    virtual QString name() const = 0;
    virtual QVariant invokeMethod(const QString& method, const QVariantMap& arguments = {}) = 0;
};

} // namespace tamora
