#pragma once

#include <QString>
#include <QStringList>

namespace tamora {

// "<AppDataLocation>": where copied photos ("uploads") and downloaded clips ("pets") live.
QString applicationSupportDirectory();
// "<AppDataLocation>/uploads": the copies of the photos picked for a pet being made.
QString uploadCopiesFolder();
// Deletes the files among `paths` that are copies in uploadCopiesFolder() (a photo dropped from
// the form, a draft given up); any other path is left alone.
void deleteUploadCopies(const QStringList& paths);

} // namespace tamora
