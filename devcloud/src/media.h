#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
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

struct ClipJob {
    std::string actionKey;
    int variant = 0; // > 0 makes a visibly different take (regenerations)
    std::filesystem::path out;
};

// Makes the green-screen clips and covers. Every picture is the pet's photo
// over pure green (#00FF00) so the app's chroma key can cut it out; each
// action moves the photo differently and every motion is periodic in the clip
// length, so the clip loops without a jump.
class Media final {
public:
    explicit Media(MediaSettings settings);

    // Renders several clips and optionally the cover in one ffmpeg run
    // (starting ffmpeg costs more than encoding a small clip). Each file
    // appears complete or not at all.
    void render(const std::filesystem::path& photo, const std::vector<ClipJob>& clips,
                const std::optional<std::filesystem::path>& cover);
    void renderClip(const std::filesystem::path& photo, std::string_view actionKey, int variant,
                    const std::filesystem::path& out)
    {
        render(photo, {ClipJob{std::string(actionKey), variant, out}}, std::nullopt);
    }
    void renderCover(const std::filesystem::path& photo, const std::filesystem::path& out)
    {
        render(photo, {}, out);
    }

    // A cartoon portrait (RGBA, transparent background) standing in for the
    // photo of a seeded plaza pet. Written as PAM, which ffmpeg reads.
    static void drawPortrait(std::string_view species, int palette, const std::filesystem::path& out);

    // Serialises renders that produce the same file from several threads.
    std::mutex& fileMutex() { return m_fileMutex; }

private:
    void runFfmpeg(const std::vector<std::string>& args, const std::vector<std::filesystem::path>& outs);

    MediaSettings m_settings;
    std::mutex m_fileMutex;
};

// The filter chain that moves the photo (input label photoIn) over the
// canvas (canvasIn) for one action, ending in the label out.
std::string motionFilter(std::string_view actionKey, int variant, int size, double seconds,
                         const std::string& canvasIn, const std::string& photoIn, const std::string& out);

} // namespace devcloud
