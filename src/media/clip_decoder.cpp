#include "media/clip_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
#include <libswscale/version.h>
}

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#ifdef _WIN32
#include "base/windows_api.h"
#else
#include <dlfcn.h>
#endif
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>
#include <cmath>
#include <string>

namespace tamora {

namespace {

// FFmpeg is loaded on first use, not at start-up: its libraries bring some sixty codec, network
// and font libraries with them, which a pet without video clips should not carry in memory. The
// Windows build ships its own small FFmpeg (only the clips' formats) next to the program and
// loads it the same way, so the program also starts where those DLLs are missing.
#ifdef _WIN32
// "avcodec-59.dll": FFmpeg's Windows names carry the major version.
std::string libraryFile(const char* name, int major) {
    return std::string(name) + "-" + std::to_string(major) + ".dll";
}
void* loadLibrary(const std::string& file) {
    return reinterpret_cast<void*>(LoadLibraryA(file.c_str()));
}
void* findSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void unloadLibrary(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}
#else
// "libavcodec.so.59".
std::string libraryFile(const char* name, int major) {
    return std::string("lib") + name + ".so." + std::to_string(major);
}
void* loadLibrary(const std::string& file) {
    return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}
void* findSymbol(void* library, const char* name) {
    return dlsym(library, name);
}
void unloadLibrary(void* library) {
    dlclose(library);
}
#endif

#define TAMORA_AV_FUNCTIONS(X) \
    X(avformat, avformat_open_input) \
    X(avformat, avformat_find_stream_info) \
    X(avformat, av_find_best_stream) \
    X(avformat, av_read_frame) \
    X(avformat, av_seek_frame) \
    X(avformat, avformat_close_input) \
    X(avcodec, avcodec_alloc_context3) \
    X(avcodec, avcodec_parameters_to_context) \
    X(avcodec, avcodec_open2) \
    X(avcodec, avcodec_receive_frame) \
    X(avcodec, avcodec_send_packet) \
    X(avcodec, avcodec_flush_buffers) \
    X(avcodec, avcodec_free_context) \
    X(avcodec, av_packet_alloc) \
    X(avcodec, av_packet_free) \
    X(avcodec, av_packet_unref) \
    X(avutil, av_frame_alloc) \
    X(avutil, av_frame_free) \
    X(avutil, av_frame_unref) \
    X(avutil, av_log_set_level) \
    X(avutil, av_strerror) \
    X(swscale, sws_getCachedContext) \
    X(swscale, sws_scale) \
    X(swscale, sws_freeContext)

struct AvApi {
#define TAMORA_AV_MEMBER(lib, name) decltype(&::name) name = nullptr;
    TAMORA_AV_FUNCTIONS(TAMORA_AV_MEMBER)
#undef TAMORA_AV_MEMBER
    std::string error;
    std::vector<void*> handles;

    AvApi() = default;
    AvApi(const AvApi&) = delete;
    AvApi& operator=(const AvApi&) = delete;
    // The libraries go when the last decoder using them is gone (and the keep-alive ended).
    ~AvApi() {
        for (auto it = handles.rbegin(); it != handles.rend(); ++it) unloadLibrary(*it);
    }
};

// The library of the major version the build was compiled against.
void* openLibrary(AvApi& a, const char* name, int major) {
    const std::string file = libraryFile(name, major);
    void* handle = loadLibrary(file);
    if (handle) {
        a.handles.push_back(handle);
    } else if (a.error.empty()) {
        a.error = "cannot load " + file;
    }
    return handle;
}

std::shared_ptr<const AvApi> openApi() {
    auto a = std::make_shared<AvApi>();
#ifdef __SANITIZE_ADDRESS__
    // Some of the sixty libraries keep what they allocate while loading when they are unloaded
    // (about 14 KB a load, all told); the leak checker cannot name an unloaded library, so it
    // is told about these allocations here. The keep-alive keeps the loads rare.
    __lsan::ScopedDisabler loadingLibraries;
#endif
    void* avutil = openLibrary(*a, "avutil", LIBAVUTIL_VERSION_MAJOR);
    void* avcodec = openLibrary(*a, "avcodec", LIBAVCODEC_VERSION_MAJOR);
    void* avformat = openLibrary(*a, "avformat", LIBAVFORMAT_VERSION_MAJOR);
    void* swscale = openLibrary(*a, "swscale", LIBSWSCALE_VERSION_MAJOR);
    if (!a->error.empty()) return a;
#define TAMORA_AV_RESOLVE(lib, name)                                                            \
    a->name = reinterpret_cast<decltype(&::name)>(findSymbol(lib, #name));                     \
    if (!a->name && a->error.empty()) a->error = "missing " #name;
    TAMORA_AV_FUNCTIONS(TAMORA_AV_RESOLVE)
#undef TAMORA_AV_RESOLVE
    if (a->error.empty()) a->av_log_set_level(AV_LOG_QUIET); // the caller logs one line instead
    return a;
}

// Who holds the libraries: every open decoder, and for a while after the last one closed a
// keep-alive, so that a pet switching between clips does not load them again each time, while a
// pet whose loop is cached (it decodes nothing for hours) does not carry them.
struct AvLibraries {
    std::mutex mutex;
    std::weak_ptr<const AvApi> live;
    std::shared_ptr<const AvApi> keepAlive;
    // Bumped by every lease, so that an older keep-alive timer leaves a newer one alone.
    quint64 leaseSerial = 0;
    std::chrono::milliseconds keepAliveFor = ClipDecoder::kLibraryKeepAlive;
};

AvLibraries& libraries() {
    static AvLibraries* const instance = new AvLibraries; // outlives every decoder thread
    return *instance;
}

std::shared_ptr<const AvApi> acquireApi() {
    AvLibraries& l = libraries();
    std::lock_guard lock(l.mutex);
    ++l.leaseSerial;
    std::shared_ptr<const AvApi> api = l.live.lock();
    if (!api) {
        api = openApi();
        if (!api->error.empty()) return api; // not kept: a later try may find the libraries
        l.live = api;
    }
    return api;
}

// Called when a decoder lets its libraries go: keeps them for the keep-alive time, then lets
// them go unless a decoder took them meanwhile. Without an event loop they stay loaded.
void releaseApi(std::shared_ptr<const AvApi> api) {
    AvLibraries& l = libraries();
    QCoreApplication* app = QCoreApplication::instance();
    std::unique_lock lock(l.mutex);
    if (!api || !api->error.empty()) return;
    l.keepAlive = std::move(api);
    if (!app) return;
    const quint64 serial = l.leaseSerial;
    const int ms = static_cast<int>(l.keepAliveFor.count());
    lock.unlock();
    QMetaObject::invokeMethod(
        app,
        [serial, ms] {
            QTimer::singleShot(ms, QCoreApplication::instance(), [serial] {
                std::shared_ptr<const AvApi> dropped;
                AvLibraries& l = libraries();
                std::lock_guard lock(l.mutex);
                if (l.leaseSerial == serial) dropped = std::move(l.keepAlive);
                // `dropped` unloads the libraries here unless a decoder still holds them.
            });
        },
        Qt::QueuedConnection);
}

constexpr qint64 kDefaultFrameUs = 40'000;

std::string avErrorText(const AvApi& av, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av.av_strerror(code, text, sizeof text);
    return text;
}

[[noreturn]] void fail(const std::string& what) {
    throw ClipDecodeError(what);
}

[[noreturn]] void fail(const AvApi& av, const std::string& what, int code) {
    throw ClipDecodeError(what + ": " + avErrorText(av, code));
}

class FfmpegClipDecoder final : public ClipDecoder {
public:
    explicit FfmpegClipDecoder(std::shared_ptr<const AvApi> av) : m_av(std::move(av)) {}

    // Separate from the constructor so that a failure frees what was opened (the destructor runs).
    void load(const QString& file) {
        const QByteArray path = file.toUtf8();
        int r = m_av->avformat_open_input(&m_format, path.constData(), nullptr, nullptr);
        if (r < 0) fail(*m_av, "not a readable video", r);
        r = m_av->avformat_find_stream_info(m_format, nullptr);
        if (r < 0) fail(*m_av, "no stream information", r);
        const AVCodec* codec = nullptr;
        m_stream = m_av->av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (m_stream < 0 || !codec) fail("the file has no video stream");
        for (unsigned i = 0; i < m_format->nb_streams; ++i) {
            if (static_cast<int>(i) != m_stream) m_format->streams[i]->discard = AVDISCARD_ALL;
        }
        const AVStream* stream = m_format->streams[m_stream];
        const AVCodecParameters* par = stream->codecpar;
        m_sourceSize = QSize(par->width, par->height);
        if (par->width <= 0 || par->height <= 0) fail("the video has no picture size");
        if (par->width > kMaxSourceSide || par->height > kMaxSourceSide) {
            fail("the video is " + std::to_string(par->width) + "x" + std::to_string(par->height) +
                 ", larger than " + std::to_string(kMaxSourceSide) + "x" + std::to_string(kMaxSourceSide));
        }

        m_codec = m_av->avcodec_alloc_context3(codec);
        if (!m_codec) fail("out of memory");
        r = m_av->avcodec_parameters_to_context(m_codec, par);
        if (r < 0) fail(*m_av, "unusable codec parameters", r);
        // One decoding thread: frame threads each hold their own reference pictures, and a clip of
        // a few hundred pixels decodes far faster than it plays.
        m_codec->thread_count = 1;
        r = m_av->avcodec_open2(m_codec, codec, nullptr);
        if (r < 0) fail(*m_av, "cannot open the video decoder", r);

        m_timeBase = av_q2d(stream->time_base);
        AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        if (rate.num > 0 && rate.den > 0) {
            m_frameUs = std::clamp<qint64>(std::llround(1e6 * rate.den / rate.num), 1'000, 1'000'000);
        }
        if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE) {
            m_durationUs = static_cast<qint64>(std::llround(stream->duration * m_timeBase * 1e6));
        } else if (m_format->duration > 0) {
            m_durationUs = m_format->duration; // AV_TIME_BASE is microseconds
        }
        m_frameCount = stream->nb_frames > 0 ? static_cast<int>(std::min<int64_t>(stream->nb_frames, 1 << 24))
                       : m_durationUs > 0   ? static_cast<int>((m_durationUs + m_frameUs - 1) / m_frameUs)
                                            : 0;
        m_packet = m_av->av_packet_alloc();
        m_frame = m_av->av_frame_alloc();
        if (!m_packet || !m_frame) fail("out of memory");
    }

    ~FfmpegClipDecoder() override {
        m_av->sws_freeContext(m_sws);
        m_av->av_frame_free(&m_frame);
        m_av->av_packet_free(&m_packet);
        m_av->avcodec_free_context(&m_codec);
        m_av->avformat_close_input(&m_format);
        releaseApi(std::move(m_av));
    }

    QSize sourceSize() const override { return m_sourceSize; }
    qint64 durationUs() const override { return m_durationUs; }
    int estimatedFrameCount() const override { return m_frameCount; }

    std::optional<DecodedClipFrame> next(bool convert) override {
        for (;;) {
            int r = m_av->avcodec_receive_frame(m_codec, m_frame);
            if (r == 0) {
                DecodedClipFrame out;
                out.startUs = m_nextStartUs;
                out.durationUs = m_frameUs;
                m_nextStartUs += m_frameUs;
                ++m_decoded;
                if (convert) out.image = toImage(*m_frame);
                m_av->av_frame_unref(m_frame);
                return out;
            }
            if (r == AVERROR_EOF) {
                if (m_decoded == 0) fail("no picture could be decoded" + (m_lastError ? ": " + avErrorText(*m_av, m_lastError) : ""));
                return std::nullopt;
            }
            if (r != AVERROR(EAGAIN)) fail(*m_av, "decoding failed", r);
            if (m_draining) fail("the decoder stopped without finishing");
            r = m_av->av_read_frame(m_format, m_packet);
            if (r < 0) {
                // The end of the file, or a cut-off file: decode what arrived.
                if (r != AVERROR_EOF) m_lastError = r;
                m_draining = true;
                m_av->avcodec_send_packet(m_codec, nullptr);
                continue;
            }
            if (m_packet->stream_index == m_stream) {
                r = m_av->avcodec_send_packet(m_codec, m_packet);
                // A damaged packet is skipped; the pictures around it may still decode.
                if (r < 0 && r != AVERROR(EAGAIN)) m_lastError = r;
            }
            m_av->av_packet_unref(m_packet);
        }
    }

    void rewind() override {
        const int r = m_av->av_seek_frame(m_format, m_stream, 0, AVSEEK_FLAG_BACKWARD);
        if (r < 0) fail(*m_av, "cannot return to the start", r);
        m_av->avcodec_flush_buffers(m_codec);
        m_draining = false;
        m_nextStartUs = 0;
    }

private:
    QImage toImage(const AVFrame& frame) {
        const auto format = static_cast<AVPixelFormat>(frame.format);
        if (frame.width <= 0 || frame.height <= 0 || format == AV_PIX_FMT_NONE) fail("a picture without size");
        const QSize target(frame.width, frame.height);
        // Colour conversion only; chroma of a 4:2:0 clip is interpolated across the picture.
        m_sws = m_av->sws_getCachedContext(m_sws, frame.width, frame.height, format, target.width(), target.height(),
                                     AV_PIX_FMT_BGRA, SWS_BILINEAR | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND, nullptr,
                                     nullptr, nullptr);
        if (!m_sws) fail("cannot convert the picture format");
        QImage image(target, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) fail("out of memory");
        uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
        int dstStride[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
        const int rows = m_av->sws_scale(m_sws, frame.data, frame.linesize, 0, frame.height, dst, dstStride);
        if (rows <= 0) fail("cannot convert the picture");
        return image;
    }

    std::shared_ptr<const AvApi> m_av;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    SwsContext* m_sws = nullptr;
    int m_stream = -1;
    QSize m_sourceSize;
    double m_timeBase = 0;
    qint64 m_frameUs = kDefaultFrameUs;
    qint64 m_durationUs = 0;
    int m_frameCount = 0;
    qint64 m_nextStartUs = 0;
    qint64 m_decoded = 0;
    int m_lastError = 0;
    bool m_draining = false;
};

} // namespace

std::unique_ptr<ClipDecoder> ClipDecoder::open(const QString& file) {
    std::shared_ptr<const AvApi> av = acquireApi();
    if (!av->error.empty()) throw ClipDecoderUnavailable("the video decoder is not available: " + av->error);
    auto decoder = std::make_unique<FfmpegClipDecoder>(std::move(av));
    decoder->load(file);
    return decoder;
}

void ClipDecoder::preload() {
    QThreadPool::globalInstance()->start([] { releaseApi(acquireApi()); });
}

bool ClipDecoder::librariesLoaded() {
    AvLibraries& l = libraries();
    std::lock_guard lock(l.mutex);
    return !l.live.expired();
}

void ClipDecoder::setLibraryKeepAlive(std::chrono::milliseconds keepAlive) {
    AvLibraries& l = libraries();
    std::lock_guard lock(l.mutex);
    l.keepAliveFor = keepAlive;
}

} // namespace tamora
