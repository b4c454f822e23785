#pragma once

#include <QString>

namespace tamora {

// User-perceived characters (grapheme clusters) of `text`.
int graphemeCount(const QString& text);
// The pet name rule: trimmed, 1 to 8 user-perceived characters.
bool isValidPetName(const QString& text);

// "pet_<µs>_<i><ext>": the name of the i-th photo copied at `micros`; the extension is the
// path's text from its last "." in lower case, ".jpg" when the name has none.
QString uploadCopyName(const QString& sourcePath, qint64 micros, int index);

} // namespace tamora
