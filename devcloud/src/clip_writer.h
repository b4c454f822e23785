#pragma once

#include <opencv2/core.hpp>

#include <filesystem>
#include <functional>

namespace devcloud {

// Encodes `count` pictures, asked for one at a time as `picture(i)` (CV_8UC3, BGR, all of one even
// size; a long clip is never held whole in memory), as an H.264 MP4 in full-resolution
// chroma (yuv444p): 4:2:0 would halve the colour resolution, smearing the green screen into
// dark and thin parts of the pet, which the app's key then cuts away. BT.601, limited range,
// tagged as such. Encoded in this process; the file appears complete or not at all.
// Throws std::runtime_error.
void writeClip(int count, int fps, const std::function<cv::Mat(int)>& picture, const std::filesystem::path& out);

} // namespace devcloud
