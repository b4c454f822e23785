#pragma once

#include "cat_painter.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <vector>

namespace assetgen {

// 128 x 128 status icons, keyed by their file's base name (intimacy_v2, satiety_v2, ...).
QImage statusIcon(const QString& name);
const std::vector<QString>& statusIconNames();

// 512 x 512 portrait of the cat for a version card.
QImage versionPicture(Touch touch);

// The cat's face drawn for one icon size (small sizes get bolder, simpler lines).
QImage trayFace(int size);

// The full-body picture of a plaza pet, the built-in cat's style in another animal or coat, cut
// to the pet with a few pixels of margin; `coat` 0..5. devcloud animates it like a cut-out photo.
QImage plazaPicture(Species species, int coat);
// The look's name as devcloud knows it: "cat-0" .. "hamster-5".
QString plazaLookName(Species species, int coat);

// An ICO container holding one PNG-compressed entry per image (each at most 256 x 256).
QByteArray icoFromImages(const std::vector<QImage>& images);

} // namespace assetgen
