#include "media.h"

#include "child_process.h"
#include "util.h"

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace devcloud {

namespace fs = std::filesystem;

namespace {

std::string num(double v)
{
    std::ostringstream s;
    s.precision(6);
    s << v;
    return s.str();
}

std::string readSmallFile(const fs::path& p)
{
    std::ifstream in(p);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (s.size() > 600) {
        s = s.substr(s.size() - 600);
    }
    return s;
}

} // namespace

std::string motionFilter(std::string_view actionKey, int variant, int size, double seconds,
                         const std::string& canvasIn, const std::string& photoIn, const std::string& out)
{
    const double a = 1.0 + 0.35 * (variant % 3);           // amplitude of the take
    const int photo = std::max(16, size * 5 / 8 - 8 * (variant % 2)); // photo box edge
    const std::string T = num(seconds);
    // sin(2*PI*t*k/T) is periodic in the clip length for every integer k.
    const auto wave = [&](int k) { return "sin(2*PI*t*" + std::to_string(k) + "/" + T + ")"; };
    const std::string key = toLower(actionKey);

    std::string prep = "[" + photoIn + "]scale=" + std::to_string(photo) + ":" + std::to_string(photo)
                       + ":force_original_aspect_ratio=decrease,format=rgba";
    std::string x = "(W-w)/2";
    std::string y = "(H-h)/2";
    const std::string floorY = "H-h-" + std::to_string(size / 10);
    const auto rotate = [&](const std::string& angle) {
        prep += ",pad=w='hypot(iw,ih)':h=ow:x='(ow-iw)/2':y='(oh-ih)/2':color=black@0,rotate=a='" + angle
                + "':c=black@0";
    };

    if (key == "sleep") {
        prep += ",colorchannelmixer=rr=0.7:gg=0.7:bb=0.85";
        y = "(H-h)/2+" + num(size / 16.0) + "+" + num(3 * a) + "*" + wave(1);
    } else if (key == "walk_left") {
        x = "W-mod(t/" + T + ",1)*(W+w)";
        y = "(H-h)/2-" + num(4 * a) + "*abs(" + wave(2) + ")";
    } else if (key == "feed") {
        y = "(H-h)/2+" + num(10 * a) + "*abs(" + wave(2) + ")";
    } else if (key == "play") {
        y = floorY + "-" + num(size / 8.0 * a) + "*abs(" + wave(1) + ")";
    } else if (key == "headpat" || key == "pet_head") {
        prep += ",scale=w=iw:h='ih*(1-" + num(0.12 * a) + "*abs(" + wave(2) + "))':eval=frame";
        y = floorY;
    } else if (key == "stretch") {
        const std::string s2 = "pow(" + wave(1) + ",2)";
        prep += ",scale=w='iw*(1+" + num(0.18 * a) + "*" + s2 + ")':h='ih*(1-" + num(0.10 * a) + "*" + s2
                + ")':eval=frame";
        y = floorY;
    } else if (key == "follow") {
        x = "(W-w)/2+" + num(size / 6.0 * a) + "*" + wave(1);
        y = "(H-h)/2-" + num(3 * a) + "*abs(" + wave(4) + ")";
    } else if (key == "drink") {
        rotate(num(0.2 * a) + "*" + wave(2));
        y = "(H-h)/2+" + num(size / 20.0);
    } else if (key == "spin") {
        rotate("2*PI*t/" + T + (variant % 2 ? "*-1" : ""));
    } else if (key == "shake" || key == "handshake") {
        x = "(W-w)/2+" + num(8 * a) + "*" + wave(6);
    } else {
        y = "(H-h)/2+" + num(4 * a) + "*" + wave(1);
    }
    const std::string moved = "m" + out;
    return prep + "[" + moved + "];[" + canvasIn + "][" + moved + "]overlay=x='" + x + "':y='" + y
           + "':shortest=1,format=yuv420p[" + out + "]";
}

Media::Media(MediaSettings settings) : m_settings(std::move(settings))
{
}

void Media::render(const fs::path& photo, const std::vector<ClipJob>& clips, const std::optional<fs::path>& cover)
{
    const std::size_t n = clips.size() + (cover ? 1 : 0);
    if (n == 0) {
        return;
    }
    const std::string edge = std::to_string(m_settings.size);
    const std::string canvas = "color=c=0x00FF00:s=" + edge + "x" + edge + ":r=" + std::to_string(m_settings.fps)
                               + ":d=" + num(m_settings.seconds);
    // One canvas and one photo stream, split for every output.
    std::string graph = "[0:v]split=" + std::to_string(n);
    for (std::size_t i = 0; i < n; ++i) {
        graph += "[c" + std::to_string(i) + "]";
    }
    graph += ";[1:v]split=" + std::to_string(n);
    for (std::size_t i = 0; i < n; ++i) {
        graph += "[q" + std::to_string(i) + "]";
    }
    std::vector<std::string> outputs;
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const std::string k = std::to_string(i);
        graph += ";" + motionFilter(clips[i].actionKey, clips[i].variant, m_settings.size, m_settings.seconds,
                                    "c" + k, "q" + k, "o" + k);
        outputs.insert(outputs.end(), {"-map", "[o" + k + "]", "-t", num(m_settings.seconds), "-c:v", "libx264",
                                       "-preset", "veryfast", "-pix_fmt", "yuv420p", "-an", "-movflags", "+faststart",
                                       "-f", "mp4", clips[i].out.string() + ".part"});
        files.push_back(clips[i].out);
    }
    if (cover) {
        const std::string k = std::to_string(clips.size());
        const std::string photoEdge = std::to_string(m_settings.size * 3 / 4);
        graph += ";[q" + k + "]scale=" + photoEdge + ":" + photoEdge
                 + ":force_original_aspect_ratio=decrease,format=rgba[p" + k + "];[c" + k + "][p" + k
                 + "]overlay=x='(W-w)/2':y='(H-h)/2':shortest=1,format=rgb24[cover]";
        outputs.insert(outputs.end(), {"-map", "[cover]", "-frames:v", "1", "-c:v", "png", "-f", "image2",
                                       cover->string() + ".part"});
        files.push_back(*cover);
    }
    // Both inputs are bounded (the looped photo too): an endless input would
    // keep ffmpeg waiting once the single-frame cover output is done.
    std::vector<std::string> args = {"-f", "lavfi", "-i", canvas, "-protocol_whitelist", "file", "-f", "image2",
                                     "-loop", "1", "-framerate", std::to_string(m_settings.fps), "-t",
                                     num(m_settings.seconds), "-i", photo.string(), "-filter_complex", graph};
    args.insert(args.end(), outputs.begin(), outputs.end());
    runFfmpeg(args, files);
}

void Media::runFfmpeg(const std::vector<std::string>& args, const std::vector<fs::path>& outs)
{
    std::vector<std::string> full = {m_settings.ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                     "-threads", "1"};
    full.insert(full.end(), args.begin(), args.end());

    const fs::path log = outs.front().string() + ".log";
    const auto removeParts = [&outs] {
        std::error_code ec;
        for (const auto& o : outs) {
            fs::remove(o.string() + ".part", ec);
        }
    };
    const pid_t pid = spawnChild(full, log);

    const auto deadline = std::chrono::steady_clock::now() + m_settings.timeout;
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            break;
        }
        if (r < 0) {
            throw std::runtime_error("waitpid failed for ffmpeg");
        }
        if (std::chrono::steady_clock::now() > deadline) {
            killChild(pid);
            std::error_code ec;
            removeParts();
            fs::remove(log, ec);
            throw std::runtime_error("ffmpeg timed out");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::error_code ec;
    for (const auto& o : outs) {
        ok = ok && fs::file_size(o.string() + ".part", ec) > 0 && !ec;
    }
    if (!ok) {
        const std::string why = readSmallFile(log);
        removeParts();
        fs::remove(log, ec);
        throw std::runtime_error("ffmpeg failed: " + trim(why));
    }
    fs::remove(log, ec);
    for (const auto& o : outs) {
        fs::rename(o.string() + ".part", o);
    }
}

void Media::drawPortrait(std::string_view species, int palette, const fs::path& out)
{
    constexpr int N = 256;
    struct Rgb {
        std::uint8_t r, g, b;
    };
    static constexpr std::array<Rgb, 6> furs = {{{0xF2, 0xA6, 0x5A},
                                                 {0x8D, 0x6E, 0x63},
                                                 {0xEE, 0xEE, 0xEE},
                                                 {0x42, 0x42, 0x42},
                                                 {0xD7, 0xB8, 0x99},
                                                 {0xB0, 0xBE, 0xC5}}};
    const Rgb fur = furs[static_cast<std::size_t>(palette) % furs.size()];
    const Rgb inner = {static_cast<std::uint8_t>((fur.r + 0xFF) / 2), static_cast<std::uint8_t>((fur.g + 0xB0) / 2),
                       static_cast<std::uint8_t>((fur.b + 0xC0) / 2)};
    std::vector<std::uint8_t> px(static_cast<std::size_t>(N) * N * 4, 0);
    const auto put = [&](int x, int y, Rgb c) {
        if (x < 0 || y < 0 || x >= N || y >= N) {
            return;
        }
        auto* p = &px[(static_cast<std::size_t>(y) * N + x) * 4];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = 255;
    };
    const auto ellipse = [&](double cx, double cy, double rx, double ry, Rgb c) {
        for (int y = static_cast<int>(cy - ry); y <= static_cast<int>(cy + ry); ++y) {
            for (int x = static_cast<int>(cx - rx); x <= static_cast<int>(cx + rx); ++x) {
                const double dx = (x - cx) / rx;
                const double dy = (y - cy) / ry;
                if (dx * dx + dy * dy <= 1.0) {
                    put(x, y, c);
                }
            }
        }
    };
    const auto triangle = [&](double x0, double y0, double x1, double y1, double x2, double y2, Rgb c) {
        const auto edge = [](double ax, double ay, double bx, double by, double px_, double py_) {
            return (bx - ax) * (py_ - ay) - (by - ay) * (px_ - ax);
        };
        for (int y = 0; y < N; ++y) {
            for (int x = 0; x < N; ++x) {
                const double e0 = edge(x0, y0, x1, y1, x, y);
                const double e1 = edge(x1, y1, x2, y2, x, y);
                const double e2 = edge(x2, y2, x0, y0, x, y);
                if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0)) {
                    put(x, y, c);
                }
            }
        }
    };

    const std::string s = toLower(species);
    if (s == "cat") {
        triangle(60, 110, 80, 30, 120, 90, fur);
        triangle(196, 110, 176, 30, 136, 90, fur);
        triangle(75, 95, 83, 50, 108, 88, inner);
        triangle(181, 95, 173, 50, 148, 88, inner);
    } else if (s == "dog") {
        ellipse(62, 130, 26, 56, {static_cast<std::uint8_t>(fur.r * 3 / 4), static_cast<std::uint8_t>(fur.g * 3 / 4),
                                  static_cast<std::uint8_t>(fur.b * 3 / 4)});
        ellipse(194, 130, 26, 56, {static_cast<std::uint8_t>(fur.r * 3 / 4), static_cast<std::uint8_t>(fur.g * 3 / 4),
                                   static_cast<std::uint8_t>(fur.b * 3 / 4)});
    } else if (s == "rabbit") {
        ellipse(98, 50, 18, 50, fur);
        ellipse(158, 50, 18, 50, fur);
        ellipse(98, 55, 8, 38, inner);
        ellipse(158, 55, 8, 38, inner);
    } else if (s == "bird") {
        triangle(128, 150, 200, 140, 128, 170, {0xFF, 0xB3, 0x00});
    } else {
        ellipse(80, 80, 22, 22, fur);
        ellipse(176, 80, 22, 22, fur);
        ellipse(80, 80, 12, 12, inner);
        ellipse(176, 80, 12, 12, inner);
    }
    ellipse(128, 140, 84, 76, fur);
    if (s == "dog" || s == "other" || s == "hamster") {
        ellipse(128, 168, 40, 30, inner);
    }
    const Rgb black{0x21, 0x21, 0x21};
    const Rgb white{0xFF, 0xFF, 0xFF};
    ellipse(98, 128, 11, 13, black);
    ellipse(158, 128, 11, 13, black);
    ellipse(101, 124, 4, 4, white);
    ellipse(161, 124, 4, 4, white);
    if (s == "bird") {
        triangle(112, 150, 144, 150, 128, 176, {0xFF, 0xB3, 0x00});
    } else {
        ellipse(128, 158, 9, 6, {0xE5, 0x73, 0x73});
    }

    const fs::path tmp = out.string() + ".part";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << "P7\nWIDTH " << N << "\nHEIGHT " << N << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        f.write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size()));
        if (!f) {
            throw std::runtime_error("cannot write " + tmp.string());
        }
    }
    fs::rename(tmp, out);
}

} // namespace devcloud
