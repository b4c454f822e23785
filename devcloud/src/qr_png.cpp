/*
 * Turns a text into a QR code and returns it as a PNG data URL, built wholly in memory.
 * libqrencode makes the module grid, a loop scales it row by row, and libpng passes its output to
 * appendBytes, which collects it for base64.
 */
#include "qr_png.h"

#include "security.h"

#include <png.h>
#include <qrencode.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace devcloud {

namespace {

// The io pointer is the string that png_set_write_fn registered.
void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

// Needed although empty: given a null flush function, libpng falls back to one that expects a
// FILE.
void flushNothing(png_structp)
{
}

} // namespace

std::string qrPngDataUrl(const std::string& text)
{
    // Version 0 picks the smallest code that fits.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> qr(
        QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!qr) {
        throw std::runtime_error("QR encoding failed");
    }
    constexpr int kScale = 6;
    constexpr int kBorder = 4;
    // The border counts on both sides: 21 modules give (21 + 8) * 6 = 174 pixels.
    const int modules = qr->width + 2 * kBorder;
    const int side = modules * kScale;

    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("PNG writer unavailable");
    }
    std::vector<png_byte> row(static_cast<std::size_t>(side));
    // libpng errors jump back here. row and out are created above, so the jump skips no
    // destructor.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("PNG encoding failed");
    }
    png_set_write_fn(png, &out, appendBytes, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(side), static_cast<png_uint_32>(side), 8, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < side; ++y) {
        // Pixels 0 to 23 give -4 to -1, the border; pixel 24 starts module 0.
        const int my = y / kScale - kBorder;
        for (int x = 0; x < side; ++x) {
            const int mx = x / kScale - kBorder;
            bool dark = false;
            if (mx >= 0 && my >= 0 && mx < qr->width && my < qr->width) {
                // Only the lowest bit holds the colour.
                dark = (qr->data[my * qr->width + mx] & 1U) != 0;
            }
            row[static_cast<std::size_t>(x)] = dark ? 0 : 255;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return "data:image/png;base64," + base64(out);
}

} // namespace devcloud
