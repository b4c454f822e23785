#pragma once

#include <opencv2/core.hpp>

#include <filesystem>
#include <mutex>
#include <string_view>

namespace devcloud {

// How the pet was cut out of its photo.
enum class CutoutMethod {
    Model,      // the salient-object model
    GrabCut,    // GrabCut seeded by a saliency guess (no model)
    WholePhoto, // neither found a pet: the photo itself, corners rounded
};
std::string_view cutoutMethodName(CutoutMethod method);

struct Cutout {
    cv::Mat bgra; // CV_8UC4, straight alpha, cut to the pet with a small margin
    CutoutMethod method = CutoutMethod::WholePhoto;
};

// Cuts the pet out of a photo. With a model file (an ONNX salient-object network taking
// 1x3x1024x1024 RGB scaled as (v - 128) / 256 and answering a 1x1x1024x1024 probability) it
// runs that through OpenCV's DNN module; without one, or when it fails, GrabCut. The model is
// loaded for each photo and let go after it (it holds some 700 MB while it runs; a pet is made
// now and then). Thread-safe: one cut-out at a time.
class CutoutMaker final {
public:
    explicit CutoutMaker(std::filesystem::path model);

    // The model file in use, empty when there is none.
    const std::filesystem::path& model() const { return m_model; }

    // `photo` is CV_8UC3 BGR of any size.
    Cutout cut(const cv::Mat& photo);

    // The pieces, for tests and the benchmark: a probability (CV_32F, 0..1) of the photo's size.
    cv::Mat modelMask(const cv::Mat& photo);
    static cv::Mat grabCutMask(const cv::Mat& photo);

private:
    std::filesystem::path m_model;
    std::mutex m_mutex;
};

// Where the set-up script puts the model: $TAMORA_MODEL_DIR, else $XDG_CACHE_HOME/tamora/models,
// else ~/.cache/tamora/models; the file name carries the package version.
std::filesystem::path defaultCutoutModel();

} // namespace devcloud
