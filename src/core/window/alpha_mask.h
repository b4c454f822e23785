#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

namespace tamora {

// Above this alpha (of 255) a pixel of the pet counts as solid: anti-aliased fringes and soft
// shadows stay click-through.
inline constexpr std::uint8_t kOpaqueAlphaThreshold = 23;

// The pet's alpha channel, one byte per pixel, row-major; for hit testing inside the window.
struct PetAlphaMask {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> alpha;

    // From tightly packed or padded RGBA8888 rows (alpha is byte 3 of each pixel).
    static PetAlphaMask fromRgba(int width, int height, const std::uint8_t* rgba, qsizetype bytesPerLine);
    std::uint8_t alphaAt(int column, int row) const {
        return alpha[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(column)];
    }
};

// Solid-or-not per pixel, row-major; what the click-through poll tests against.
class AlphaMask final {
public:
    AlphaMask() = default;
    // `alpha` holds width x height bytes.
    static AlphaMask fromAlphaBytes(int width, int height, const std::uint8_t* alpha);
    static AlphaMask fromAlphaBytes(int width, int height, const std::vector<std::uint8_t>& alpha);
    // Straight from an RGBA8888 capture, without an intermediate alpha copy.
    static AlphaMask fromRgba(int width, int height, const std::uint8_t* rgba, qsizetype bytesPerLine);

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool operator==(const AlphaMask&) const = default;
    // False outside the mask.
    bool isOpaqueAt(int column, int row) const {
        if (column < 0 || row < 0 || column >= m_width || row >= m_height) return false;
        return m_opaque[static_cast<std::size_t>(row) * static_cast<std::size_t>(m_width) +
                        static_cast<std::size_t>(column)] != 0;
    }

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint8_t> m_opaque;
};

// Both masks from one capture of the pet (any image format; converted to RGBA8888 when needed).
struct CapturedPetMasks {
    PetAlphaMask petMask;
    AlphaMask clickMask;
};
CapturedPetMasks masksFromCapture(const QImage& capture);

} // namespace tamora
