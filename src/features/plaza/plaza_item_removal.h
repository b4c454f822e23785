#pragma once

#include <QString>

#include <functional>

namespace tamora {

class AppScope;

// Drops a plaza item that turned out to be taken down from the plaza list. The list installs the
// handler; until then nothing happens.
void removePlazaItem(AppScope& scope, const QString& plazaId);
void setPlazaItemRemovalHandler(std::function<void(AppScope&, const QString&)> handler);

} // namespace tamora
