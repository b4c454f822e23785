/*
 * Brings photos down to a size limit and converts BGRA pictures between straight and premultiplied
 * alpha, with both conversions sharing one per-pixel loop.
 */
#include "picture.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace devcloud {

cv::Mat reducedToFit(const cv::Mat& image, int side)
{
    const double scale = std::min(1.0, static_cast<double>(side) / std::max(image.cols, image.rows));
    if (scale >= 1.0) {
        // Returns the same cv::Mat header, so the result shares its pixels with `image`; clone it
        // before drawing on it.
        return image;
    }
    cv::Mat out;
    cv::resize(image, out, cv::Size(), scale, scale, cv::INTER_AREA);
    return out;
}

namespace {

// Every colour channel of a BGRA picture through `channel(value, alpha)`; alpha stays.
template <typename Channel>
cv::Mat withChannels(const cv::Mat& bgra, Channel channel)
{
    CV_Assert(bgra.type() == CV_8UC4);
    cv::Mat out(bgra.size(), CV_8UC4);
    for (int y = 0; y < bgra.rows; ++y) {
        const auto* in = bgra.ptr<cv::Vec4b>(y);
        auto* o = out.ptr<cv::Vec4b>(y);
        for (int x = 0; x < bgra.cols; ++x) {
            const int a = in[x][3];
            for (int c = 0; c < 3; ++c) {
                o[x][c] = static_cast<std::uint8_t>(channel(in[x][c], a));
            }
            o[x][3] = static_cast<std::uint8_t>(a);
        }
    }
    return out;
}

} // namespace

cv::Mat premultiplied(const cv::Mat& bgra)
{
    return withChannels(bgra, [](int v, int a) { return (v * a + 127) / 255; });
}

cv::Mat unpremultiplied(const cv::Mat& bgra)
{
    // Zero alpha would divide by zero, so such pixels turn black. The cap at 255 catches colours
    // above their alpha. Rounding loses a little: 200 at alpha 128 premultiplies to 100 and comes
    // back as 199.
    return withChannels(bgra, [](int v, int a) { return a == 0 ? 0 : std::min(255, (v * 255 + a / 2) / a); });
}

} // namespace devcloud
