#pragma once

#include "cat_painter.h"

#include <QString>

#include <functional>
#include <vector>

namespace assetgen {

struct ClipSpec {
    QString key; // the action key, also the file's base name
    int frames = 20;
    int delayMs = 90;
    std::function<void(QPainter&, int frame, Touch)> draw;
};

// One clip per action key, drawn on a 300 x 300 canvas.
const std::vector<ClipSpec>& allClips();
const ClipSpec* findClip(const QString& key);

} // namespace assetgen
