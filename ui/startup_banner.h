#pragma once
// The start-up banner: a 39 by 9 character picture of the program's name, drawn with
// the glyphs of KTR.LGO. Blanks (32) are skipped when it is drawn. Built from the
// logo's glyph source (assets/glyphs/ktr_lgo.txt).
#include <array>
#include <cstdint>

namespace ktr::ui {

inline constexpr int bannerColumns = 39;
inline constexpr int bannerRows = 9;
using StartupBanner = std::array<std::array<std::uint8_t, bannerColumns>, bannerRows>;

extern const StartupBanner startupBanner;

}  // namespace ktr::ui
