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

// An ICO container holding one PNG-compressed entry per image (each at most 256 x 256).
QByteArray icoFromImages(const std::vector<QImage>& images);

} // namespace assetgen
