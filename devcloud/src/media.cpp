/*
 * Turns a photo into a master PNG, and draws covers and looping clips from a master. Rendering
 * starts in Impl::rigFor, which reads the master and builds a Rig from it, or reuses one from a
 * short list kept under a mutex; clip threads then share that const Rig. PNGs go out through
 * writeWhole, while each clip is handed to writeClip with a callback that draws one frame at a
 * time. The master has to be in place before a cover or clip is asked for, and failures leave as
 * exceptions.
 */
#include "media.h"

#include "clip_writer.h"
#include "cutout.h"
#include "picture.h"
#include "plaza_art.h"
#include "rig.h"
#include "util.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <cmath>
#include <fstream>
#include <list>
#include <stdexcept>
#include <thread>

namespace devcloud {

namespace fs = std::filesystem;

namespace {

// Writes `bytes` to `out` through a ".part" file, so that `out` appears whole or not at all.
void writeWhole(const fs::path& out, std::string_view bytes)
{
    // The temporary name depends only on `out`, so two threads writing the same file would fill
    // the same .part; callers have to take turns.
    const fs::path part = out.string() + ".part";
    {
        std::ofstream f(part, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Buffered bytes may only reach the disk here. A failed open or write also leaves the
        // stream failed, so this one test covers all three.
        if (!f.flush()) {
            f.close();
            std::error_code ec;
            fs::remove(part, ec);
            throw std::runtime_error("cannot write " + out.filename().string());
        }
    }
    // The block above has closed the stream by now, and both names share a directory, so the
    // rename never crosses file systems.
    fs::rename(part, out);
}

void writePng(const fs::path& out, const cv::Mat& image)
{
    std::vector<std::uint8_t> png;
    if (!cv::imencode(".png", image, png)) {
        throw std::runtime_error("cannot encode " + out.filename().string());
    }
    writeWhole(out, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

// Brings any master to 8-bit BGRA, the one layout Rig is given.
cv::Mat readMaster(const fs::path& master)
{
    cv::Mat image = cv::imread(master.string(), cv::IMREAD_UNCHANGED);
    if (image.empty()) {
        throw std::runtime_error("the master image " + master.filename().string() + " cannot be read");
    }
    if (image.depth() != CV_8U) {
        // Scales 16-bit samples to 8 bits: 65535 / 257 = 255.
        image.convertTo(image, CV_8U, 1.0 / 257.0);
    }
    if (image.channels() == 1) {
        cv::cvtColor(image, image, cv::COLOR_GRAY2BGRA);
    } else if (image.channels() == 3) {
        cv::cvtColor(image, image, cv::COLOR_BGR2BGRA);
    }
    return image;
}

} // namespace

struct Media::Impl {
    explicit Impl(const MediaSettings& s) : cutout(s.cutoutModel) {}

    CutoutMaker cutout;
    // The rigs of the last few masters: an order's clips are drawn one after another from one.
    struct Cached {
        std::string key;
        std::shared_ptr<const Rig> rig;
    };
    // Guards `rigs` alone; the front entry is the one used last.
    std::mutex mutex;
    std::list<Cached> rigs;

    std::shared_ptr<const Rig> rigFor(const fs::path& master, int size)
    {
        std::error_code ec;
        // The time stamp makes a rewritten master miss the cache. A missing file does not throw
        // here but in readMaster below.
        const auto stamp = fs::last_write_time(master, ec).time_since_epoch().count();
        const std::string key = master.string() + "\n" + std::to_string(stamp) + "\n" + std::to_string(size);
        {
            std::lock_guard l(mutex);
            for (auto it = rigs.begin(); it != rigs.end(); ++it) {
                if (it->key == key) {
                    rigs.splice(rigs.begin(), rigs, it);
                    return rigs.front().rig;
                }
            }
        }
        // Built outside the lock, so a slow build does not hold up hits on other masters. Two
        // threads missing together each build a rig and add an entry; lookups then find the newer
        // one.
        auto rig = std::make_shared<const Rig>(readMaster(master), size);
        std::lock_guard l(mutex);
        rigs.push_front({key, rig});
        // Dropping an entry does not end a render in progress: it holds its own shared_ptr.
        if (rigs.size() > 4) {
            rigs.pop_back();
        }
        return rig;
    }
};

// Impl reads m_settings after the move, which works because m_settings is declared before m_impl.
Media::Media(MediaSettings settings) : m_settings(std::move(settings)), m_impl(std::make_unique<Impl>(m_settings))
{
}

Media::~Media() = default;

std::string Media::makeMaster(const fs::path& photo, const fs::path& master)
{
    const cv::Mat image = cv::imread(photo.string(), cv::IMREAD_COLOR);
    if (image.empty()) {
        throw std::runtime_error("the photo cannot be read as an image");
    }
    Cutout c = m_impl->cutout.cut(image);
    writePng(master, c.bgra);
    return std::string(cutoutMethodName(c.method));
}

void Media::renderClip(const fs::path& master, std::string_view actionKey, int variant, const fs::path& out)
{
    renderClips(master, {ClipJob{std::string(actionKey), variant, out}}, [](const ClipJob&) {});
}

void Media::renderClips(const fs::path& master, const std::vector<ClipJob>& jobs,
                        const std::function<void(const ClipJob&)>& done)
{
    // Drawing and encoding a clip keep one core busy; two clips at a time use the usual two.
    const auto rig = m_impl->rigFor(master, m_settings.size);
    // With the defaults 2.0 s * 15 fps = 30 frames; very short settings still give one.
    const int frames = std::max(1, static_cast<int>(std::lround(m_settings.seconds * m_settings.fps)));
    std::atomic<std::size_t> next{0};
    std::mutex failMutex;
    std::exception_ptr failure;
    const auto work = [&] {
        // The atomic counter hands each index to one thread, so whichever is free takes the next
        // clip.
        for (std::size_t i = next++; i < jobs.size(); i = next++) {
            {
                std::lock_guard l(failMutex);
                if (failure) {
                    return;
                }
            }
            try {
                const ClipJob& job = jobs[i];
                const std::string key = toLower(job.actionKey);
                // The inner `i` is the frame number and hides the job index.
                writeClip(frames, m_settings.fps,
                          [&](int i) { return rig->picture(key, job.variant, i, frames); }, job.out);
                // An exception from `done` counts as a failure too, and both threads may call it
                // at the same time.
                done(job);
            } catch (...) {
                std::lock_guard l(failMutex);
                if (!failure) {
                    failure = std::current_exception();
                }
            }
        }
    };
    // The calling thread is one of the workers, so a single job starts no thread, and an empty
    // list makes work() return at once.
    const std::size_t workers = std::min<std::size_t>(jobs.size(), std::thread::hardware_concurrency() > 1 ? 2 : 1);
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < workers; ++i) {
        threads.emplace_back(work);
    }
    work();
    for (auto& t : threads) {
        t.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void Media::renderCover(const fs::path& master, const fs::path& out)
{
    const auto rig = m_impl->rigFor(master, m_settings.size);
    writePng(out, rig->still());
}

bool Media::writePlazaMaster(std::string_view look, const fs::path& out)
{
    // The stored PNG bytes are written unchanged, without decoding.
    const std::optional<std::string_view> png = plazaArt(look);
    if (!png) {
        return false;
    }
    writeWhole(out, *png);
    return true;
}

} // namespace devcloud
