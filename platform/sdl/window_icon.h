#pragma once
// The window's icon: the desktop icon's picture (rounded corners, transparent
// outside them), drawn from the logo's glyphs at build time by ktr_iconbuild.
#include <cstdint>

namespace ktr::platform::sdl {

inline constexpr int windowIconSize = 64;
// Row by row, 0xAARRGGBB.
extern const std::uint32_t windowIcon[windowIconSize * windowIconSize];

}  // namespace ktr::platform::sdl
