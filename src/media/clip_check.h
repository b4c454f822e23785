#pragma once

#include "data/models/pet_enums.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace tamora {

// The clip kind by the path's suffix, ignoring case: ".webp", ".mp4"/".mov", else GIF.
PetAssetFormat clipKindForPath(const QString& path);

// Whether the file at `path` is a clip the pet can play: it exists, is not empty, and its first
// picture decodes (a video through ClipDecoder, GIF and WebP through QImageReader). Where the
// video decoder itself cannot be loaded a video is given the benefit of the doubt. Safe on any
// thread; `why` (when given) says what is wrong.
bool isPlayableClip(const QString& path, QString* why = nullptr);

// The paths of `paths` that are not playable clips, checked one after another on a pool thread
// (a video is opened and its first picture decoded); resumes on the calling thread.
QCoro::Task<QSet<QString>> unplayableClips(QStringList paths);

} // namespace tamora
