#pragma once

#include <opencv2/core.hpp>

namespace devcloud {

// `image` reduced (area filter) so that neither side exceeds `side`; itself when it fits.
cv::Mat reducedToFit(const cv::Mat& image, int side);

// BGRA (CV_8UC4) between straight and premultiplied alpha. Scaling or warping a picture with
// alpha is done premultiplied, so that the colour of transparent pixels (the photo's
// background) does not bleed into the pet's edge.
cv::Mat premultiplied(const cv::Mat& bgra);
cv::Mat unpremultiplied(const cv::Mat& bgra);

} // namespace devcloud
