#include "picture.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace devcloud {

cv::Mat reducedToFit(const cv::Mat& image, int side)
{
    const double scale = std::min(1.0, static_cast<double>(side) / std::max(image.cols, image.rows));
    if (scale >= 1.0) {
        return image;
    }
    cv::Mat out;
    cv::resize(image, out, cv::Size(), scale, scale, cv::INTER_AREA);
    return out;
}

cv::Mat premultiplied(const cv::Mat& bgra)
{
    CV_Assert(bgra.type() == CV_8UC4);
    cv::Mat out(bgra.size(), CV_8UC4);
    for (int y = 0; y < bgra.rows; ++y) {
        const auto* in = bgra.ptr<cv::Vec4b>(y);
        auto* o = out.ptr<cv::Vec4b>(y);
        for (int x = 0; x < bgra.cols; ++x) {
            const int a = in[x][3];
            for (int c = 0; c < 3; ++c) {
                o[x][c] = static_cast<std::uint8_t>((in[x][c] * a + 127) / 255);
            }
            o[x][3] = static_cast<std::uint8_t>(a);
        }
    }
    return out;
}

cv::Mat unpremultiplied(const cv::Mat& bgra)
{
    CV_Assert(bgra.type() == CV_8UC4);
    cv::Mat out(bgra.size(), CV_8UC4);
    for (int y = 0; y < bgra.rows; ++y) {
        const auto* in = bgra.ptr<cv::Vec4b>(y);
        auto* o = out.ptr<cv::Vec4b>(y);
        for (int x = 0; x < bgra.cols; ++x) {
            const int a = in[x][3];
            for (int c = 0; c < 3; ++c) {
                o[x][c] = static_cast<std::uint8_t>(a == 0 ? 0 : std::min(255, (in[x][c] * 255 + a / 2) / a));
            }
            o[x][3] = static_cast<std::uint8_t>(a);
        }
    }
    return out;
}

} // namespace devcloud
