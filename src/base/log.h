#pragma once

#include <QString>

namespace tamora {

// One line per event on the debug console, e.g. "[AppStateRepository] loadPet error: ...".
// There are no levels and no log file.
void debugLog(const QString& line);

// "[component] what error: detail" — the common shape of a caught failure.
void logError(QStringView component, QStringView what, const QString& detail);

// Routes Qt's messages to stderr as bare lines (no prefixes). Called once in main.
void installLogHandler();

} // namespace tamora
