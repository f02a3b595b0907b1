#pragma once
// The adapter's built-in character generator ROM: an 8x8 and an 8x16 font in code
// page 437 order, generated at build time from the system's VGA console fonts.
#include <array>
#include <cstdint>

namespace ktr::platform {

extern const std::array<std::array<std::uint8_t, 8>, 256> romFont8x8;
extern const std::array<std::array<std::uint8_t, 16>, 256> romFont8x16;

}  // namespace ktr::platform
