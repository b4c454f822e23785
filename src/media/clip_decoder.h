#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tamora {

// Why a clip cannot be played; the message is the detail of the caller's log line.
class ClipDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The decoding libraries cannot be loaded on this machine: no clip can be judged.
class ClipDecoderUnavailable final : public ClipDecodeError {
public:
    using ClipDecodeError::ClipDecodeError;
};

// One picture of a clip at the clip's own size, as opaque premultiplied ARGB32.
struct DecodedClipFrame {
    QImage image;
    // Start of the picture, counted from the start of the clip.
    qint64 startUs = 0;
    qint64 durationUs = 0;
};

// Reads the pictures of a short, muted video clip one after another. Audio and every other
// stream are skipped without being decoded. Not thread-safe: one thread at a time.
class ClipDecoder {
public:
    // Clips larger than this on either side are refused: decoding them costs more memory than a
    // whole cached pet clip and more time per picture than a frame lasts.
    static constexpr int kMaxSourceSide = 2048;

    // How long the decoding libraries stay loaded after the last decoder closed. They map some
    // sixty libraries (about 17 MB resident); a pet left alone plays its cached loop and decodes
    // nothing for hours. Long enough that a pet in use does not load them again and again (each
    // load leaves some 14 KB the libraries never free).
    static constexpr std::chrono::milliseconds kLibraryKeepAlive{180'000};

    virtual ~ClipDecoder() = default;

    // Opens `file`. Pictures come at the clip's own size: a green-screen clip is keyed before it
    // is scaled, since scaling first mixes the screen's green into the pet's edge. Throws
    // ClipDecodeError when the file is not a playable video, and ClipDecoderUnavailable when the
    // decoding libraries cannot be loaded.
    static std::unique_ptr<ClipDecoder> open(const QString& file);
    // Loads the decoding libraries on a pool thread (and keeps them for the keep-alive time), so
    // that a clip the user is about to ask for starts without waiting for them.
    static void preload();
    // The decoding libraries are loaded now (a decoder or the keep-alive holds them).
    static bool librariesLoaded();
    // Changes the keep-alive time (for measuring and tests); applies from the next release.
    static void setLibraryKeepAlive(std::chrono::milliseconds keepAlive);

    virtual QSize sourceSize() const = 0;
    // The length the container states, 0 when it states none.
    virtual qint64 durationUs() const = 0;
    // What the container states or its length and frame rate imply; 0 when unknown.
    virtual int estimatedFrameCount() const = 0;
    // The next picture, absent after the last. With `convert` false a picture is decoded but not
    // converted (its image stays null), for skipping ahead. Throws ClipDecodeError.
    virtual std::optional<DecodedClipFrame> next(bool convert = true) = 0;
    // Back to the first picture.
    virtual void rewind() = 0;
};

} // namespace tamora
