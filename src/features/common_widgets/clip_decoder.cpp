/*
 * Turns the video stream of a file into scaled pictures, handed out one at a time, through FFmpeg
 * libraries opened while the program runs. open() first makes sure that the function table is
 * complete, then load() sets up demuxer, decoder, sizes and timing. next() feeds packets to the
 * decoder until a picture comes out, and rewind() starts another pass with the same objects.
 * Picture times are counted in fixed steps, not read from the stream. Failures are thrown as
 * ClipDecodeError.
 */
#include "features/common_widgets/clip_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
#include <libswscale/version.h>
}

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace tamora {

namespace {

// FFmpeg is loaded on first use, not at start-up: its libraries bring some sixty codec, network
// and font libraries with them, which a pet without video clips should not carry in memory.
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
// Expands to one pointer per listed function, typed from the header's declaration. decltype does
// not evaluate its operand, so naming the function here creates no link dependency on the library.
#define TAMORA_AV_MEMBER(lib, name) decltype(&::name) name = nullptr;
    TAMORA_AV_FUNCTIONS(TAMORA_AV_MEMBER)
#undef TAMORA_AV_MEMBER
    std::string error;
};

// The library of the major version the build was compiled against, e.g. "libavcodec.so.59".
void* openLibrary(const char* name, int major, std::string& error) {
    // The major version must match because fields of FFmpeg structs are read directly here, and
    // their layout may change between major versions.
    const std::string file = std::string("lib") + name + ".so." + std::to_string(major);
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && error.empty()) error = "cannot load " + file;
    return handle;
}

// Runs once per process. A failed load is remembered too, so a later open() reports the same error
// without trying again. The handles are never closed, which keeps the pointers valid.
const AvApi& loadApi() {
    static const AvApi loaded = [] {
        AvApi a;
        // The other three depend on avutil. Loading it first, with openLibrary() keeping the first
        // error, makes the message name avutil when that is the one missing.
        void* avutil = openLibrary("avutil", LIBAVUTIL_VERSION_MAJOR, a.error);
        void* avcodec = openLibrary("avcodec", LIBAVCODEC_VERSION_MAJOR, a.error);
        void* avformat = openLibrary("avformat", LIBAVFORMAT_VERSION_MAJOR, a.error);
        void* swscale = openLibrary("swscale", LIBSWSCALE_VERSION_MAJOR, a.error);
        if (!a.error.empty()) return a;
// `lib` picks the local handle of that name, so the handle variables above must be spelled like
// the first column of the function list.
#define TAMORA_AV_RESOLVE(lib, name)                                                            \
    a.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name));                           \
    if (!a.name && a.error.empty()) a.error = "missing " #name;
        TAMORA_AV_FUNCTIONS(TAMORA_AV_RESOLVE)
#undef TAMORA_AV_RESOLVE
        if (a.error.empty()) a.av_log_set_level(AV_LOG_QUIET); // the caller logs one line instead
        return a;
    }();
    return loaded;
}

// The loaded functions; only called once open() found them all.
const AvApi& api() {
    return loadApi();
}

// 40 ms, or 25 pictures a second, for a stream that states no usable rate.
constexpr qint64 kDefaultFrameUs = 40'000;

std::string avErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    api().av_strerror(code, text, sizeof text);
    return text;
}

[[noreturn]] void fail(const std::string& what) {
    throw ClipDecodeError(what);
}

[[noreturn]] void fail(const std::string& what, int code) {
    throw ClipDecodeError(what + ": " + avErrorText(code));
}

// The largest size of `source`'s shape that fits a `side` square, never larger than the source.
QSize fitted(const QSize& source, int side) {
    // For side 256, 1920x1080 becomes 256x144. A 2000x3 strip would round down to 256x0, so each
    // side is raised to at least 1.
    if (source.width() <= side && source.height() <= side) return source;
    QSize size = source.scaled(side, side, Qt::KeepAspectRatio);
    return size.expandedTo(QSize(1, 1));
}

class FfmpegClipDecoder final : public ClipDecoder {
public:
    // Separate from the constructor so that a failure frees what was opened (the destructor runs).
    void load(const QString& file, int side) {
        const QByteArray path = file.toUtf8();
        int r = api().avformat_open_input(&m_format, path.constData(), nullptr, nullptr);
        if (r < 0) fail("not a readable video", r);
        r = api().avformat_find_stream_info(m_format, nullptr);
        if (r < 0) fail("no stream information", r);
        const AVCodec* codec = nullptr;
        // Asking for the codec as well means a video stream without a matching decoder is not
        // chosen.
        m_stream = api().av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (m_stream < 0 || !codec) fail("the file has no video stream");
        // Lets the demuxer drop packets of other streams early; next() still checks the stream
        // index of what arrives.
        for (unsigned i = 0; i < m_format->nb_streams; ++i) {
            if (static_cast<int>(i) != m_stream) m_format->streams[i]->discard = AVDISCARD_ALL;
        }
        const AVStream* stream = m_format->streams[m_stream];
        const AVCodecParameters* par = stream->codecpar;
        m_sourceSize = QSize(par->width, par->height);
        if (par->width <= 0 || par->height <= 0) fail("the video has no picture size");
        // Checked before the decoder is opened, so an oversized video is refused before any
        // picture of it is decoded.
        if (par->width > kMaxSourceSide || par->height > kMaxSourceSide) {
            fail("the video is " + std::to_string(par->width) + "x" + std::to_string(par->height) +
                 ", larger than " + std::to_string(kMaxSourceSide) + "x" + std::to_string(kMaxSourceSide));
        }
        m_frameSize = fitted(m_sourceSize, std::max(1, side));

        m_codec = api().avcodec_alloc_context3(codec);
        if (!m_codec) fail("out of memory");
        r = api().avcodec_parameters_to_context(m_codec, par);
        if (r < 0) fail("unusable codec parameters", r);
        // One decoding thread: frame threads each hold their own reference pictures, and a clip of
        // a few hundred pixels decodes far faster than it plays.
        m_codec->thread_count = 1;
        r = api().avcodec_open2(m_codec, codec, nullptr);
        if (r < 0) fail("cannot open the video decoder", r);

        m_timeBase = av_q2d(stream->time_base);
        AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        // A rate of 30000/1001 gives 33,367 µs. The clamp keeps the step between 1 ms and 1 s for
        // extreme rates.
        if (rate.num > 0 && rate.den > 0) {
            m_frameUs = std::clamp<qint64>(std::llround(1e6 * rate.den / rate.num), 1'000, 1'000'000);
        }
        // A stream's duration counts in its own time base: 90,000 units of 1/30,000 s are
        // 3,000,000 µs.
        if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE) {
            m_durationUs = static_cast<qint64>(std::llround(stream->duration * m_timeBase * 1e6));
        } else if (m_format->duration > 0) {
            m_durationUs = m_format->duration; // AV_TIME_BASE is microseconds
        }
        // Prefers the container's count, else divides the duration by the step and rounds up:
        // 1,000,000 µs at 33,367 µs gives 30. 0 means unknown.
        m_frameCount = stream->nb_frames > 0 ? static_cast<int>(std::min<int64_t>(stream->nb_frames, 1 << 24))
                       : m_durationUs > 0   ? static_cast<int>((m_durationUs + m_frameUs - 1) / m_frameUs)
                                            : 0;
        m_packet = api().av_packet_alloc();
        m_frame = api().av_frame_alloc();
        if (!m_packet || !m_frame) fail("out of memory");
    }

    // Each of these calls accepts null, so this works whichever step load() stopped at.
    ~FfmpegClipDecoder() override {
        api().sws_freeContext(m_sws);
        api().av_frame_free(&m_frame);
        api().av_packet_free(&m_packet);
        api().avcodec_free_context(&m_codec);
        api().avformat_close_input(&m_format);
    }

    QSize sourceSize() const override { return m_sourceSize; }
    QSize frameSize() const override { return m_frameSize; }
    qint64 durationUs() const override { return m_durationUs; }
    int estimatedFrameCount() const override { return m_frameCount; }

    // Asks the decoder for a picture first and reads another packet only when it wants input,
    // since one packet may yield no picture or several. Without `convert` the clock still advances
    // but the image stays null, which makes skipping cheap. Returns nullopt at the end of the
    // clip.
    std::optional<DecodedClipFrame> next(bool convert) override {
        for (;;) {
            int r = api().avcodec_receive_frame(m_codec, m_frame);
            if (r == 0) {
                DecodedClipFrame out;
                out.startUs = m_nextStartUs;
                out.durationUs = m_frameUs;
                m_nextStartUs += m_frameUs;
                ++m_decoded;
                if (convert) out.image = toImage(*m_frame);
                // The pixels were copied by toImage(), so the decoder can have its buffer back.
                api().av_frame_unref(m_frame);
                return out;
            }
            if (r == AVERROR_EOF) {
                // m_decoded counts across passes because rewind() keeps it; this fails only if no
                // pass has produced a picture.
                if (m_decoded == 0) fail("no picture could be decoded" + (m_lastError ? ": " + avErrorText(m_lastError) : ""));
                return std::nullopt;
            }
            if (r != AVERROR(EAGAIN)) fail("decoding failed", r);
            // A draining decoder gets no more input, so waiting for it here would loop forever.
            if (m_draining) fail("the decoder stopped without finishing");
            r = api().av_read_frame(m_format, m_packet);
            if (r < 0) {
                // The end of the file, or a cut-off file: decode what arrived.
                if (r != AVERROR_EOF) m_lastError = r;
                m_draining = true;
                // A null packet makes the decoder release the pictures it held back for
                // reordering, then report the end.
                api().avcodec_send_packet(m_codec, nullptr);
                continue;
            }
            if (m_packet->stream_index == m_stream) {
                r = api().avcodec_send_packet(m_codec, m_packet);
                // A damaged packet is skipped; the pictures around it may still decode.
                if (r < 0 && r != AVERROR(EAGAIN)) m_lastError = r;
            }
            // The same packet is reused for the next read, so its data must be released each
            // round, also for other streams.
            api().av_packet_unref(m_packet);
        }
    }

    void rewind() override {
        const int r = api().av_seek_frame(m_format, m_stream, 0, AVSEEK_FLAG_BACKWARD);
        if (r < 0) fail("cannot return to the start", r);
        // Besides dropping old reference pictures, this ends the drained state; without it the
        // decoder would keep reporting the end.
        api().avcodec_flush_buffers(m_codec);
        m_draining = false;
        m_nextStartUs = 0;
    }

private:
    // Scales and converts in one step. A picture of unexpected size is fitted to the longer side
    // of m_frameSize: with 256x144, a 640x640 picture becomes 256x256.
    QImage toImage(const AVFrame& frame) {
        const auto format = static_cast<AVPixelFormat>(frame.format);
        if (frame.width <= 0 || frame.height <= 0 || format == AV_PIX_FMT_NONE) fail("a picture without size");
        // Pictures are expected to keep the stream's size; one that does not is fitted on its own.
        const QSize target = QSize(frame.width, frame.height) == m_sourceSize
                                 ? m_frameSize
                                 : fitted(QSize(frame.width, frame.height), std::max(m_frameSize.width(), m_frameSize.height()));
        // Reuses the context while sizes and format stay the same and otherwise replaces it, so
        // the old pointer must not be used afterwards.
        m_sws = api().sws_getCachedContext(m_sws, frame.width, frame.height, format, target.width(), target.height(),
                                     AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr, nullptr);
        if (!m_sws) fail("cannot convert the picture format");
        QImage image(target, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) fail("out of memory");
        // BGRA is a packed format, so only the first plane is used. Its byte order is that of a
        // 32-bit ARGB pixel on a little-endian machine.
        uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
        int dstStride[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
        const int rows = api().sws_scale(m_sws, frame.data, frame.linesize, 0, frame.height, dst, dstStride);
        if (rows <= 0) fail("cannot convert the picture");
        return image;
    }

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    SwsContext* m_sws = nullptr;
    int m_stream = -1;
    QSize m_sourceSize;
    QSize m_frameSize;
    double m_timeBase = 0;
    qint64 m_frameUs = kDefaultFrameUs;
    qint64 m_durationUs = 0;
    int m_frameCount = 0;
    qint64 m_nextStartUs = 0;
    qint64 m_decoded = 0;
    // The latest read or packet error. It does not stop decoding and only explains the failure
    // when no picture came out.
    int m_lastError = 0;
    // Set once the null packet is sent; rewind() clears it.
    bool m_draining = false;
};

} // namespace

std::unique_ptr<ClipDecoder> ClipDecoder::open(const QString& file, int side) {
    // Must come before the decoder is created: its destructor calls through the table, whose
    // pointers may be null after a failed load.
    if (const std::string& error = loadApi().error; !error.empty()) fail("the video decoder is not available: " + error);
    auto decoder = std::make_unique<FfmpegClipDecoder>();
    decoder->load(file, side);
    return decoder;
}

} // namespace tamora
