#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace devcloud {

struct MediaSettings {
    std::string ffmpeg = "ffmpeg";
    int size = 256;       // square clips and covers, in pixels
    double seconds = 2.0; // one loop of every clip
    int fps = 15;
    std::chrono::seconds timeout{60};
};

// Makes the green-screen clips and covers. Every picture is the pet's photo
// over pure green (#00FF00) so the app's chroma key can cut it out; each
// action moves the photo differently and every motion is periodic in the clip
// length, so the clip loops without a jump.
class Media final {
public:
    explicit Media(MediaSettings settings);

    // variant > 0 makes a visibly different take (used for regenerations).
    void renderClip(const std::filesystem::path& photo, std::string_view actionKey, int variant,
                    const std::filesystem::path& out);
    void renderCover(const std::filesystem::path& photo, const std::filesystem::path& out);

    // A cartoon portrait (RGBA, transparent background) standing in for the
    // photo of a seeded plaza pet. Written as PAM, which ffmpeg reads.
    static void drawPortrait(std::string_view species, int palette, const std::filesystem::path& out);

    // Serialises renders that produce the same file from several threads.
    std::mutex& fileMutex() { return m_fileMutex; }

private:
    void runFfmpeg(const std::vector<std::string>& args, const std::filesystem::path& out,
                   const std::filesystem::path& tmp);

    MediaSettings m_settings;
    std::mutex m_fileMutex;
};

// The filter graph that moves the photo for one action (exposed for tests).
std::string motionFilter(std::string_view actionKey, int variant, int size, double seconds);

} // namespace devcloud
