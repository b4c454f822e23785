#pragma once

#include <QString>

namespace tamora {

// Absolute path of a shipped file given as "assets/…". Looked for, in order, under the folder
// named by TAMORA_ASSET_DIR, the installed assets folder (share/tamora/assets beside the bin
// folder of the executable), the "assets" folder next to the executable and the source tree's
// assets folder (development builds); the installed one is returned when none has the file.
QString assetPath(const QString& relativePath);

// The first of those folders that exists (for a start-up line); empty when none does.
QString assetRoot();

} // namespace tamora
