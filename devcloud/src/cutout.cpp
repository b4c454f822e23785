#include "cutout.h"

#include "picture.h"
#include "util.h"

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace devcloud {

namespace fs = std::filesystem;

namespace {

constexpr int kWorkSide = 1024;  // photos are reduced to this before anything else
constexpr int kGrabCutSide = 320; // GrabCut's cost grows with the pixels; its outline is smoothed up
constexpr int kMasterSide = 640;  // the kept cut-out; clips are drawn from it at a few hundred pixels
constexpr int kModelSide = 1024;  // the model's input

double coverage(const cv::Mat& probability)
{
    return probability.empty() ? 0.0 : cv::mean(probability > 0.5)[0] / 255.0;
}

// The pet is the large connected part of the mask: specks and far-away bits are dropped
// (anything under 15 % of the largest part), and holes smaller than `holeShare` of the pet
// are filled (larger ones, such as the gap between legs, stay).
cv::Mat keepPet(const cv::Mat& solid, double holeShare)
{
    cv::Mat labels;
    cv::Mat stats;
    cv::Mat centroids;
    const int n = cv::connectedComponentsWithStats(solid, labels, stats, centroids, 8, CV_32S);
    int largest = 0;
    for (int i = 1; i < n; ++i) {
        largest = std::max(largest, stats.at<int>(i, cv::CC_STAT_AREA));
    }
    cv::Mat kept = cv::Mat::zeros(solid.size(), CV_8U);
    if (largest == 0) {
        return kept;
    }
    for (int i = 1; i < n; ++i) {
        if (stats.at<int>(i, cv::CC_STAT_AREA) * 100 >= largest * 15) {
            kept.setTo(255, labels == i);
        }
    }
    const double petArea = cv::countNonZero(kept);
    cv::Mat holes = kept == 0;
    const int h = cv::connectedComponentsWithStats(holes, labels, stats, centroids, 4, CV_32S);
    for (int i = 1; i < h; ++i) {
        const int x = stats.at<int>(i, cv::CC_STAT_LEFT);
        const int y = stats.at<int>(i, cv::CC_STAT_TOP);
        const int w = stats.at<int>(i, cv::CC_STAT_WIDTH);
        const int hh = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        const bool touchesBorder = x == 0 || y == 0 || x + w == solid.cols || y + hh == solid.rows;
        if (!touchesBorder && stats.at<int>(i, cv::CC_STAT_AREA) < holeShare * petArea) {
            kept.setTo(255, labels == i);
        }
    }
    return kept;
}

} // namespace

std::string_view cutoutMethodName(CutoutMethod method)
{
    switch (method) {
    case CutoutMethod::Model:
        return "model";
    case CutoutMethod::GrabCut:
        return "grabcut";
    case CutoutMethod::WholePhoto:
        break;
    }
    return "whole-photo";
}

fs::path defaultCutoutModel()
{
    const char* name = "isnet-imgly-1.4.5-medium-fp32.onnx";
    if (const char* dir = std::getenv("TAMORA_MODEL_DIR"); dir && *dir) {
        return fs::path(dir) / name;
    }
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache) {
        return fs::path(cache) / "tamora" / "models" / name;
    }
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : ".") / ".cache" / "tamora" / "models" / name;
}

CutoutMaker::CutoutMaker(fs::path model) : m_model(std::move(model))
{
}

cv::Mat CutoutMaker::modelMask(const cv::Mat& photo)
{
    cv::dnn::Net net = cv::dnn::readNetFromONNX(m_model.string());
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    // (v - 128) / 256 in RGB order, the photo stretched to the model's square.
    net.setInput(cv::dnn::blobFromImage(photo, 1.0 / 256.0, cv::Size(kModelSide, kModelSide),
                                        cv::Scalar(128, 128, 128), true, false));
    const cv::Mat out = net.forward();
    if (out.dims != 4 || out.size[2] != kModelSide || out.size[3] != kModelSide) {
        throw std::runtime_error("the model answered an unexpected shape");
    }
    const cv::Mat square(kModelSide, kModelSide, CV_32F, const_cast<float*>(out.ptr<float>()));
    cv::Mat probability;
    cv::resize(square, probability, photo.size(), 0, 0, cv::INTER_LINEAR);
    cv::min(cv::max(probability, 0.0), 1.0, probability);
    const cv::Mat pet = keepPet(probability > 0.5, 0.0);
    cv::Mat near;
    cv::dilate(pet, near, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5)));
    probability.setTo(0, near == 0);
    return probability;
}

cv::Mat CutoutMaker::grabCutMask(const cv::Mat& photo)
{
    const cv::Mat small = reducedToFit(photo, kGrabCutSide);
    const int w = small.cols;
    const int h = small.rows;
    if (w < 8 || h < 8) {
        return {};
    }
    // The saliency guess: the photo's edge is mostly background, so a pixel whose colour is far
    // from every colour found along the edge (in Lab, clustered) and near the middle is likely
    // the pet.
    cv::Mat blurred;
    cv::GaussianBlur(small, blurred, cv::Size(5, 5), 0);
    cv::Mat lab;
    blurred.convertTo(lab, CV_32F, 1.0 / 255.0);
    cv::cvtColor(lab, lab, cv::COLOR_BGR2Lab);
    const int strip = std::max(2, std::min(w, h) / 25);
    cv::Mat edge = cv::Mat::zeros(small.size(), CV_8U);
    edge.setTo(255);
    edge(cv::Rect(strip, strip, w - 2 * strip, h - 2 * strip)).setTo(0);
    std::vector<cv::Vec3f> samples;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (edge.at<std::uint8_t>(y, x)) {
                samples.push_back(lab.at<cv::Vec3f>(y, x));
            }
        }
    }
    cv::Mat sampleMat(static_cast<int>(samples.size()), 3, CV_32F, samples.data());
    const int k = std::min<int>(10, static_cast<int>(samples.size()));
    cv::Mat labels;
    cv::Mat centres;
    cv::setRNGSeed(7); // the same photo always gives the same cut-out
    cv::kmeans(sampleMat, k, labels, cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.5), 2,
               cv::KMEANS_PP_CENTERS, centres);
    cv::Mat saliency(small.size(), CV_32F);
    const double sx = 0.25 * w;
    const double sy = 0.25 * h;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const cv::Vec3f c = lab.at<cv::Vec3f>(y, x);
            float best = 1e9F;
            for (int i = 0; i < centres.rows; ++i) {
                const cv::Vec3f d = c - cv::Vec3f(centres.ptr<float>(i));
                best = std::min(best, d.dot(d));
            }
            const double dx = (x - w / 2.0) / sx;
            const double dy = (y - h / 2.0) / sy;
            const double prior = std::exp(-0.5 * (dx * dx + dy * dy));
            saliency.at<float>(y, x) = static_cast<float>(std::sqrt(best) * (0.1 + .9 * prior));
        }
    }
    cv::Mat s8;
    cv::normalize(saliency, s8, 0, 255, cv::NORM_MINMAX, CV_8U);
    cv::Mat salient;
    const double level = cv::threshold(s8, salient, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    if (cv::countNonZero(salient) < w * h / 100) {
        return {};
    }
    cv::Mat mask(small.size(), CV_8U, cv::Scalar(cv::GC_PR_BGD));
    mask.setTo(cv::GC_PR_FGD, salient);
    mask.setTo(cv::GC_BGD, edge & (s8 < level * 0.5));
    mask.setTo(cv::GC_FGD, keepPet(s8 > std::min(254.0, level * 1.8), 0.0) & (edge == 0));
    cv::Mat bgModel;
    cv::Mat fgModel;
    cv::grabCut(small, mask, cv::Rect(), bgModel, fgModel, 5, cv::GC_INIT_WITH_MASK);
    cv::Mat solid = (mask == cv::GC_FGD) | (mask == cv::GC_PR_FGD);
    cv::morphologyEx(solid, solid, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3)));
    cv::morphologyEx(solid, solid, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5)));
    solid = keepPet(solid, 0.02);
    // What stands out in a busy photo may be several things: the pet is the part nearest the
    // middle of the photo (the user framed it there), by its share of the centre weight.
    {
        cv::Mat labels;
        cv::Mat stats;
        cv::Mat centroids;
        const int n = cv::connectedComponentsWithStats(solid, labels, stats, centroids, 8, CV_32S);
        std::vector<double> weight(static_cast<std::size_t>(std::max(n, 1)), 0.0);
        for (int y = 0; y < h; ++y) {
            const int* row = labels.ptr<int>(y);
            for (int x = 0; x < w; ++x) {
                if (row[x] > 0) {
                    const double dx = (x - w / 2.0) / sx;
                    const double dy = (y - h / 2.0) / sy;
                    weight[static_cast<std::size_t>(row[x])] += std::exp(-0.5 * (dx * dx + dy * dy));
                }
            }
        }
        const auto best = std::max_element(weight.begin(), weight.end()) - weight.begin();
        if (best > 0) {
            solid = labels == static_cast<int>(best);
        }
    }
    // Up to the photo's size with a soft edge about a pixel of the small picture wide.
    cv::Mat probability;
    solid.convertTo(probability, CV_32F, 1.0 / 255.0);
    cv::resize(probability, probability, photo.size(), 0, 0, cv::INTER_LINEAR);
    const double sigma = 0.6 * photo.cols / static_cast<double>(w);
    if (sigma > 0.5) {
        cv::GaussianBlur(probability, probability, cv::Size(), sigma);
    }
    probability = (probability - 0.5) * 2.0 + 0.5;
    cv::min(cv::max(probability, 0.0), 1.0, probability);
    return probability;
}

Cutout CutoutMaker::cut(const cv::Mat& photoIn)
{
    std::lock_guard l(m_mutex);
    const cv::Mat photo = reducedToFit(photoIn, kWorkSide);
    Cutout c;
    cv::Mat probability;
    if (!m_model.empty()) {
        try {
            probability = modelMask(photo);
            c.method = CutoutMethod::Model;
        } catch (const std::exception& e) {
            logLine(std::string("cut-out model failed, GrabCut instead: ") + e.what());
        }
    }
    if (coverage(probability) < 0.02) {
        probability = grabCutMask(photo);
        c.method = CutoutMethod::GrabCut;
    }
    if (coverage(probability) < 0.02) {
        // Nothing stood out: the photo itself, as a card with rounded corners.
        probability = cv::Mat::zeros(photo.size(), CV_32F);
        const int r = std::min(photo.cols, photo.rows) / 8;
        const cv::Rect inner(r, r, photo.cols - 2 * r, photo.rows - 2 * r);
        cv::rectangle(probability, cv::Rect(0, r, photo.cols, photo.rows - 2 * r), 1.0, cv::FILLED);
        cv::rectangle(probability, cv::Rect(r, 0, photo.cols - 2 * r, photo.rows), 1.0, cv::FILLED);
        for (const cv::Point p : {inner.tl(), cv::Point(inner.br().x, inner.y), inner.br(), cv::Point(inner.x, inner.br().y)}) {
            cv::circle(probability, p, r, 1.0, cv::FILLED, cv::LINE_AA);
        }
        c.method = CutoutMethod::WholePhoto;
    }
    cv::Mat alpha;
    probability.convertTo(alpha, CV_8U, 255.0);
    const cv::Rect box = cv::boundingRect(alpha > 8);
    const int margin = std::max(2, std::max(box.width, box.height) / 50);
    const cv::Rect crop = (box + cv::Size(2 * margin, 2 * margin) - cv::Point(margin, margin)) & cv::Rect(0, 0, photo.cols, photo.rows);
    cv::Mat bgra;
    cv::Mat channels[4];
    cv::split(photo(crop), channels);
    channels[3] = alpha(crop);
    cv::merge(channels, 4, bgra);
    // Reduced premultiplied, so the background around the pet does not tint its edge.
    c.bgra = unpremultiplied(reducedToFit(premultiplied(bgra), kMasterSide));
    return c;
}

} // namespace devcloud
