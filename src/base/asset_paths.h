#pragma once

#include <QString>

namespace tamora {

// Absolute path of a shipped file given as "assets/…". Looked for, in order, under the folder
// named by TAMORA_ASSET_DIR, the source tree's assets folder (development builds) and the
// "assets" folder next to the executable; the last one is returned when none has the file.
QString assetPath(const QString& relativePath);

} // namespace tamora
