/*
 * Turns a captured image of the pet into two per-pixel masks: one with the raw alpha bytes, one
 * with a solid-or-not flag. masksFromCapture() brings the image to RGBA8888, copies out the alpha
 * channel and thresholds that copy for the click mask. Non-positive dimensions or a null image
 * give empty masks.
 */
#include "core/window/alpha_mask.h"

namespace tamora {

PetAlphaMask PetAlphaMask::fromRgba(int width, int height, const std::uint8_t* rgba, qsizetype bytesPerLine) {
    PetAlphaMask mask{width, height, {}};
    if (width <= 0 || height <= 0) return {};
    mask.alpha.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::uint8_t* out = mask.alpha.data();
    for (int row = 0; row < height; ++row) {
        // bytesPerLine, not 4 * width, leads to the next row, so padding at the end of a row is
        // skipped.
        const std::uint8_t* line = rgba + row * bytesPerLine;
        for (int column = 0; column < width; ++column) {
            *out++ = line[4 * column + 3];
        }
    }
    return mask;
}

AlphaMask AlphaMask::fromAlphaBytes(int width, int height, const std::uint8_t* alpha) {
    AlphaMask mask;
    if (width <= 0 || height <= 0) return mask;
    mask.m_width = width;
    mask.m_height = height;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    mask.m_opaque.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The threshold itself is not solid: alpha 23 gives 0, 24 gives 1.
        mask.m_opaque[i] = alpha[i] > kOpaqueAlphaThreshold ? 1 : 0;
    }
    return mask;
}

AlphaMask AlphaMask::fromAlphaBytes(int width, int height, const std::vector<std::uint8_t>& alpha) {
    // A buffer too short for the size gives an empty mask instead of a read past its end; the
    // product is taken in size_t, as int could overflow.
    if (width <= 0 || height <= 0 ||
        alpha.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        return {};
    }
    return fromAlphaBytes(width, height, alpha.data());
}

AlphaMask AlphaMask::fromRgba(int width, int height, const std::uint8_t* rgba, qsizetype bytesPerLine) {
    AlphaMask mask;
    if (width <= 0 || height <= 0) return mask;
    mask.m_width = width;
    mask.m_height = height;
    mask.m_opaque.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::uint8_t* out = mask.m_opaque.data();
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* line = rgba + row * bytesPerLine;
        for (int column = 0; column < width; ++column) {
            *out++ = line[4 * column + 3] > kOpaqueAlphaThreshold ? 1 : 0;
        }
    }
    return mask;
}

CapturedPetMasks masksFromCapture(const QImage& capture) {
    if (capture.isNull()) return {};
    // Premultiplied or not, the alpha byte is the same.
    const QImage rgba = capture.format() == QImage::Format_RGBA8888 || capture.format() == QImage::Format_RGBA8888_Premultiplied
                            ? capture
                            : capture.convertToFormat(QImage::Format_RGBA8888);
    PetAlphaMask pet = PetAlphaMask::fromRgba(rgba.width(), rgba.height(), rgba.constBits(), rgba.bytesPerLine());
    // Must run before the return moves pet away, because it reads pet.alpha.
    AlphaMask click = AlphaMask::fromAlphaBytes(pet.width, pet.height, pet.alpha);
    return {std::move(pet), std::move(click)};
}

} // namespace tamora
