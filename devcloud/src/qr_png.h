#pragma once

#include <string>

namespace devcloud {

// A QR code of text as "data:image/png;base64,...", black on white with a
// four-module quiet zone. Throws std::runtime_error when text cannot be encoded.
std::string qrPngDataUrl(const std::string& text);

} // namespace devcloud
