/*
 * Checks the glyph files KTR.FNT and KTR.LGO in KTR_GLYPH_DIR against the codes that the screens
 * and the startup banner draw. Each test reads a whole file and asserts its 4096 bytes before it
 * calls hasGlyph, which indexes by code without looking at the size.
 */
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ui/startup_banner.h"

namespace ktr::ui {
namespace {

std::vector<std::uint8_t> readGlyphFile(const std::string& name) {
  std::ifstream in(std::string(KTR_GLYPH_DIR) + "/" + name, std::ios::binary);
  // A file that cannot be opened gives an empty vector, which then fails the size assertion.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool hasGlyph(const std::vector<std::uint8_t>& file, int code) {
  // The record of a code is the 16 bytes from code * 16, so 192 covers bytes 3072 to 3087.
  for (int k = 0; k < 16; ++k)
    if (file[static_cast<std::size_t>(code * 16 + k)] != 0) return true;
  return false;
}

TEST(GlyphFiles, FontHasEveryRoleTheScreensUse) {
  const auto font = readGlyphFile("KTR.FNT");
  ASSERT_EQ(font.size(), 4096u);
  std::vector<int> roles = {1, 2, 3, 212, 214, 216, 217, 218};
  for (int c = 192; c <= 211; ++c) roles.push_back(c);
  for (int code : roles) EXPECT_TRUE(hasGlyph(font, code)) << "KTR.FNT lacks glyph " << code;
  // Letters and digits stay the adapter's own.
  for (int c = '0'; c <= 'z'; ++c) EXPECT_FALSE(hasGlyph(font, c)) << c;
}

TEST(GlyphFiles, LogoHasItsFrameAndEveryBannerGlyph) {
  const auto logo = readGlyphFile("KTR.LGO");
  ASSERT_EQ(logo.size(), 4096u);
  for (int c = 192; c <= 203; ++c) EXPECT_TRUE(hasGlyph(logo, c)) << "KTR.LGO lacks frame glyph " << c;
  int drawn = 0;
  for (const auto& row : startupBanner) {
    for (std::uint8_t c : row) {
      if (c == ' ') continue;
      ++drawn;
      EXPECT_TRUE(hasGlyph(logo, c)) << "banner glyph " << int{c};
      // The version and credit lines print in the built-in font beside the banner.
      EXPECT_FALSE(c >= 32 && c < 127) << "banner uses printable code " << int{c};
      EXPECT_FALSE(c >= 192 && c <= 203) << "banner uses frame code " << int{c};
      EXPECT_NE(c, 0);
    }
  }
  // 39 * 9 / 3 is 117, so at least 118 cells must hold something other than a space.
  EXPECT_GT(drawn, 39 * 9 / 3);  // a picture, not a few marks
}

}  // namespace
}  // namespace ktr::ui
