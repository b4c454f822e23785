#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace devcloud {

struct MediaSettings {
    int size = 256;       // square clips and covers, in pixels
    double seconds = 2.0; // one loop of every clip
    int fps = 15;
    // The salient-object model that cuts pets out of photos; empty: GrabCut.
    std::filesystem::path cutoutModel;
};

// Makes a pet's pictures. A photo is cut out once into the master image (the pet on a
// transparent background, kept as PNG); covers and clips are drawn from the master: every
// action animates the one cut-out over pure green (#00FF00) so the app's chroma key can take
// the green away, and every motion is periodic in the clip length, so clips loop without a
// jump. Clips are H.264 (yuv444p) MP4s encoded in this process. Each file appears complete
// or not at all. Thread-safe.
class Media final {
public:
    explicit Media(MediaSettings settings);
    ~Media();
    Media(const Media&) = delete;
    Media& operator=(const Media&) = delete;

    const MediaSettings& settings() const { return m_settings; }

    // Cuts the pet out of `photo` (JPEG, PNG or WebP) into the PNG `master`; the name of the
    // way it was cut ("model", "grabcut" or "whole-photo"). Throws std::runtime_error.
    std::string makeMaster(const std::filesystem::path& photo, const std::filesystem::path& master);
    void renderClip(const std::filesystem::path& master, std::string_view actionKey, int variant,
                    const std::filesystem::path& out);
    // Several clips of one master, two at a time; `done` is called (from a render thread) as each
    // file is in place. The first failure stops the rest and is thrown once all have stopped.
    struct ClipJob {
        std::string actionKey;
        int variant = 0;
        std::filesystem::path out;
    };
    void renderClips(const std::filesystem::path& master, const std::vector<ClipJob>& jobs,
                     const std::function<void(const ClipJob&)>& done);
    void renderCover(const std::filesystem::path& master, const std::filesystem::path& out);

    // Writes the full-body picture of a seeded plaza look ("cat-2", "dog-0" ...) as its master
    // image; false when there is no picture of that look.
    static bool writePlazaMaster(std::string_view look, const std::filesystem::path& out);

    // Serialises renders that produce the same file from several threads.
    std::mutex& fileMutex() { return m_fileMutex; }

private:
    struct Impl;
    MediaSettings m_settings;
    std::unique_ptr<Impl> m_impl;
    std::mutex m_fileMutex;
};

} // namespace devcloud
