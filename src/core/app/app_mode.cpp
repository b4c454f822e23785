/*
 * Maps each listed mode to a fixed text equal to its enumerator's spelling.
 */
#include "core/app/app_mode.h"

namespace tamora {

QString appModeName(AppMode mode) {
    switch (mode) {
    case AppMode::home: return QStringLiteral("home");
    case AppMode::auth: return QStringLiteral("auth");
    case AppMode::setup: return QStringLiteral("setup");
    case AppMode::plazaDetail: return QStringLiteral("plazaDetail");
    case AppMode::petDetail: return QStringLiteral("petDetail");
    case AppMode::pet: return QStringLiteral("pet");
    }
    // Reached only by a value outside the cases above, which yields a null string.
    return {};
}

} // namespace tamora
