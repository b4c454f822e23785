#pragma once

#include <QString>

namespace tamora {

class AppScope;

// Drops a plaza item that turned out to be taken down from the plaza list, so the gallery no
// longer offers it.
void removePlazaItem(AppScope& scope, const QString& plazaId);

} // namespace tamora
