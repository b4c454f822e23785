/*
 * Encodes a run of equally sized pictures into an H.264 MP4 through FFmpeg's libraries. Each
 * picture is converted from BGR to YUV, sent to the encoder, and the packets that come out are
 * written to a .part file, which is renamed to its final name once complete. The encoder must be
 * opened before the stream parameters are copied, and the header must be written before the first
 * packet. One struct owns the FFmpeg objects, so an exception at any step frees them.
 */
#include "clip_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <stdexcept>
#include <string>

namespace devcloud {

namespace fs = std::filesystem;

namespace {

std::string avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// FFmpeg reports failure as a negative number; zero and positive results pass.
void check(int code, const char* what)
{
    if (code < 0) {
        throw std::runtime_error(std::string(what) + ": " + avError(code));
    }
}

// Members start as null and are filled one by one, so the destructor has to cope with a setup that
// stopped halfway. The output is closed only if avio_open() succeeded.
struct Encoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    bool opened = false;

    ~Encoder()
    {
        sws_freeContext(sws);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format) {
            if (opened) {
                avio_closep(&format->pb);
            }
            avformat_free_context(format);
        }
    }

    // Sends one picture (or the end, with null) and writes every packet that is ready.
    void send(AVFrame* picture, AVStream* stream)
    {
        check(avcodec_send_frame(codec, picture), "encoding failed");
        for (;;) {
            // EAGAIN means the encoder wants another picture first; EOF means it is drained after
            // the closing null. Neither is a failure.
            const int r = avcodec_receive_packet(codec, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
                return;
            }
            check(r, "encoding failed");
            // Every picture lasts one frame; without a duration the last one would be cut off the
            // end of the stream (a loop one picture short, with a jump back to the start).
            packet->duration = 1;
            // The encoder counts in frames, but the muxer may have chosen a finer unit when
            // writing the header. At 25 fps, picture 10 becomes 5120 in a stream that counts
            // 1/12800 seconds.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            check(av_interleaved_write_frame(format, packet), "cannot write the clip");
        }
    }
};

} // namespace

void writeClip(int count, int fps, const std::function<cv::Mat(int)>& picture, const fs::path& out)
{
    // Picture 0 is fetched ahead of the loop because its size sets up the encoder, and is kept so
    // that it is not asked for twice.
    cv::Mat first = count > 0 ? picture(0) : cv::Mat();
    if (first.empty() || first.type() != CV_8UC3) {
        throw std::runtime_error("a clip needs pictures");
    }
    const int width = first.cols;
    const int height = first.rows;
    // The temporary name lies in the same directory, so the final rename stays within one file
    // system. It also hides the extension, which is why "mp4" is named explicitly below.
    const fs::path part = out.string() + ".part";
    const std::string partName = part.string();
    // The log level is global to the process, so it is set once, on the first call.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_ERROR); // the encoder's statistics are no news
        return true;
    }();
    (void)quiet;
    try {
        // Declared inside the try block so that the file is closed before the handler removes it,
        // and before its size is read on success.
        Encoder e;
        check(avformat_alloc_output_context2(&e.format, nullptr, "mp4", partName.c_str()), "no MP4 writer");
        const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
        if (!h264) {
            throw std::runtime_error("the H.264 encoder (libx264) is not available");
        }
        AVStream* stream = avformat_new_stream(e.format, nullptr);
        e.codec = avcodec_alloc_context3(h264);
        e.frame = av_frame_alloc();
        e.packet = av_packet_alloc();
        if (!stream || !e.codec || !e.frame || !e.packet) {
            throw std::runtime_error("out of memory");
        }
        AVCodecContext* c = e.codec;
        c->width = width;
        c->height = height;
        c->pix_fmt = AV_PIX_FMT_YUV444P;
        c->time_base = AVRational{1, fps};
        c->framerate = AVRational{fps, 1};
        c->gop_size = count; // one key picture: the clip is a loop
        c->thread_count = 1;                              // one clip of a few hundred pixels
        c->color_range = AVCOL_RANGE_MPEG;
        c->colorspace = AVCOL_SPC_SMPTE170M;
        c->color_primaries = AVCOL_PRI_SMPTE170M;
        c->color_trc = AVCOL_TRC_SMPTE170M;
        // MP4 keeps the codec headers in the file header instead of in the packets. The flag only
        // takes effect if set before the encoder is opened.
        if (e.format->oformat->flags & AVFMT_GLOBALHEADER) {
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        av_opt_set(c->priv_data, "preset", "ultrafast", 0);
        // Flat green and flat fur: a low rate factor keeps the outline crisp at a few kilobytes.
        av_opt_set(c->priv_data, "crf", "16", 0);
        check(avcodec_open2(c, h264, nullptr), "cannot open the H.264 encoder");
        check(avcodec_parameters_from_context(stream->codecpar, c), "bad encoder parameters");
        stream->time_base = c->time_base;

        e.frame->format = c->pix_fmt;
        e.frame->width = width;
        e.frame->height = height;
        e.frame->color_range = c->color_range;
        e.frame->colorspace = c->colorspace;
        check(av_frame_get_buffer(e.frame, 0), "out of memory");
        // Source and target have the same size, so only the colour format changes.
        e.sws = sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, AV_PIX_FMT_YUV444P,
                               SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (!e.sws) {
            throw std::runtime_error("cannot convert pictures to YUV");
        }

        check(avio_open(&e.format->pb, partName.c_str(), AVIO_FLAG_WRITE), "cannot create the clip");
        e.opened = true;
        AVDictionary* options = nullptr;
        // Moves the index to the front of the file, so a player can start before it has the whole
        // clip.
        av_dict_set(&options, "movflags", "+faststart", 0);
        const int header = avformat_write_header(e.format, &options);
        // Freed before the result is checked, because check() may throw.
        av_dict_free(&options);
        check(header, "cannot write the clip");

        for (int i = 0; i < count; ++i) {
            const cv::Mat image = i == 0 ? first : picture(i);
            if (image.cols != width || image.rows != height || image.type() != CV_8UC3) {
                throw std::runtime_error("the pictures of a clip differ in size");
            }
            // The encoder may still hold the previous picture's buffer; in that case the frame
            // gets a new one instead of overwriting it.
            check(av_frame_make_writable(e.frame), "out of memory");
            const std::uint8_t* src[1] = {image.data};
            // The row length in bytes comes from the matrix, since rows may be padded beyond width
            // * 3.
            const int srcStride[1] = {static_cast<int>(image.step[0])};
            sws_scale(e.sws, src, srcStride, 0, height, e.frame->data, e.frame->linesize);
            e.frame->pts = i;
            e.send(e.frame, stream);
        }
        // Drains the pictures the encoder still holds back; without it the end of the clip would
        // be missing.
        e.send(nullptr, stream);
        check(av_write_trailer(e.format), "cannot finish the clip");
    } catch (...) {
        std::error_code ec;
        fs::remove(part, ec);
        throw;
    }
    std::error_code ec;
    if (fs::file_size(part, ec) == 0 || ec) {
        fs::remove(part, ec);
        throw std::runtime_error("the clip came out empty");
    }
    // An existing clip of that name is replaced in one step, so a reader sees either the old file
    // or the complete new one.
    fs::rename(part, out);
}

} // namespace devcloud
