#pragma once

#include <opencv2/core.hpp>

#include <string_view>
#include <vector>

namespace devcloud {

// A cut-out rigged like a sticker, ready to animate at one clip size. Every action is a
// warp of the one picture (squash and stretch about the feet, lean, turns, a swing of the
// lower body, a tilt or dip of the upper part) plus drawn props (bowl, hand, hearts, "z"s,
// a butterfly ...). Every motion is periodic in the loop and starts and ends at rest without
// props, so each clip loops without a jump and the app can switch between clips at their
// ends. Pictures are BGR over pure green (#00FF00), with the pet's own green kept a little
// under its red or blue so that the app's key never eats into it.
class Rig final {
public:
    // `master` is the cut-out, CV_8UC4 BGRA with straight alpha; `size` the clip's edge.
    Rig(const cv::Mat& master, int size);

    // Picture `index` of a loop of `actionKey` in `frames` pictures (at index / frames of the
    // loop). `variant` > 0 makes a visibly different take. Unknown keys breathe like idle.
    cv::Mat picture(std::string_view actionKey, int variant, int index, int frames) const;
    // The pet at rest over green.
    cv::Mat still() const;

    int size() const { return m_size; }
    // The pet's head is on its right (seen from the front); a left walk then mirrors it.
    bool facesRight() const { return m_facesRight; }

    // Every action key that has a motion of its own.
    static const std::vector<std::string_view>& actions();

    struct Pose;

private:
    cv::Mat draw(const Pose& pose) const;
    cv::Point2d place(const Pose& pose, cv::Point2d rest) const;
    void drawProps(cv::Mat& frame, std::string_view key, const Pose& pose, double t, double amplitude) const;

    int m_size = 0;
    cv::Mat m_sprite; // premultiplied BGRA at the resting size, with a clear border
    cv::Point2d m_origin; // where the sprite's top-left lands in the frame at rest
    double m_cx = 0;      // the pet's middle, in frame pixels
    double m_feet = 0;    // the pet's lowest row
    double m_width = 0;   // the pet's box at rest
    double m_height = 0;
    bool m_facesRight = false;
};

} // namespace devcloud
