#pragma once

#include <QLocale>

namespace tamora {

// The language of the app's own texts.
QLocale uiLocale();

// Loads Qt's own translations (qtbase_*.qm from Qt's translations folder) for the app's language,
// so the dialogs and buttons Qt draws itself (the file picker, "OK"/"Cancel") speak it too. Writes
// one debug line and leaves Qt's English when the file is missing. Returns whether it loaded.
bool installQtTranslations();

} // namespace tamora
