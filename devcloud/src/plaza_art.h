#pragma once

#include <optional>
#include <string_view>

namespace devcloud {

// The full-body picture (PNG, transparent background) of a seeded plaza look such as "cat-2",
// drawn by tools/assetgen and built into devcloud; none for a look without a picture.
std::optional<std::string_view> plazaArt(std::string_view look);

} // namespace devcloud
