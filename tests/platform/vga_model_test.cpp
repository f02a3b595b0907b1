#include <gtest/gtest.h>

#include "platform/rom_font.h"
#include "platform/vga_model.h"

namespace ktr::platform {
namespace {

void planeTwoAccess(VgaModel& vga) {
  vga.outWord(0x3C4, 0x0402);
  vga.outWord(0x3C4, 0x0704);
  vga.outWord(0x3CE, 0x0005);
  vga.outWord(0x3CE, 0x0406);
}

TEST(VgaModel, PlaneTwoIsReachableOnlyWhileTheRegistersMapIt) {
  VgaModel vga;
  vga.writePlaneWindow(5, 0xAA);  // text mode: A0000h is not mapped
  EXPECT_EQ(vga.glyphByte(0, 5), romFont8x16[0][5]);
  planeTwoAccess(vga);
  vga.writePlaneWindow(65 * 32 + 2, 0x5A);
  vga.writeText(0, 'Q');  // B8000h is not mapped meanwhile
  EXPECT_EQ(vga.readText(0), 0xFF);
  vga.outWord(0x3C4, 0x0302);
  vga.outWord(0x3C4, 0x0304);
  vga.outWord(0x3CE, 0x1005);
  vga.outWord(0x3CE, 0x0E06);
  EXPECT_EQ(vga.glyphByte(65, 2), 0x5A);
  EXPECT_EQ(vga.cell(0, 0).character, ' ');
  vga.writeText(0, 'Q');
  EXPECT_EQ(vga.cell(0, 0).character, 'Q');
  // Writes beyond the 32 KB window go nowhere.
  vga.writeText(0x8000, 1);
  EXPECT_EQ(vga.readText(0x8000), 0xFF);
}

TEST(VgaModel, BiosCallsSetModeFontBlinkAndCursor) {
  VgaModel vga;
  vga.writeText(10, 'z');
  vga.videoInterrupt({.ax = 0x1202, .bx = 0x30});
  vga.videoInterrupt({.ax = 0x0003});
  EXPECT_EQ(vga.cell(5, 0).character, ' ');  // the mode set clears text memory
  EXPECT_EQ(vga.rows(), 25);
  vga.videoInterrupt({.ax = 0x1112, .bx = 0});
  EXPECT_EQ(vga.rows(), 50);
  EXPECT_EQ(vga.charHeight(), 8);
  EXPECT_EQ(vga.glyphByte('A', 3), romFont8x8['A'][3]);
  EXPECT_TRUE(vga.blinkEnabled());
  vga.videoInterrupt({.ax = 0x1003, .bx = 0});
  EXPECT_FALSE(vga.blinkEnabled());
  vga.videoInterrupt({.ax = 0x0100, .cx = 0x000C});
  vga.videoInterrupt({.ax = 0x0200, .bx = 0, .dx = 0x3104});
  vga.videoInterrupt({.ax = 0x0200, .bx = 0x0100, .dx = 0x0000});  // page 1: not shown
  auto frame = std::make_unique<VgaFrame>();
  vga.snapshot(*frame);
  EXPECT_EQ(frame->cursorStart, 0);
  EXPECT_EQ(frame->cursorEnd, 12);
  EXPECT_EQ(frame->cursorRow, 0x31);
  EXPECT_EQ(frame->cursorColumn, 4);
}

TEST(VgaModel, BuiltInFontHasCodePage437Shapes) {
  // Full block, lower half block, and the blank of code 0.
  for (int line = 0; line < 8; ++line) {
    EXPECT_EQ(romFont8x8[219][line], 0xFF);
    EXPECT_EQ(romFont8x8[220][line], line >= 4 ? 0xFF : 0x00);
    EXPECT_EQ(romFont8x8[0][line], 0);
  }
  // Double-line pieces have two strokes: the console fonts differ there.
  auto runs = [](std::uint8_t bits) {
    int n = 0;
    for (int x = 0; x < 8; ++x) n += (bits & (0x80 >> x)) != 0 && (x == 0 || (bits & (0x100 >> x)) == 0);
    return n;
  };
  EXPECT_EQ(runs(romFont8x8[186][0]), 2);   // double vertical
  EXPECT_EQ(runs(romFont8x16[186][0]), 2);
  int lines = 0;
  for (int line = 0; line < 8; ++line) lines += romFont8x8[205][line] == 0xFF;
  EXPECT_EQ(lines, 2);  // double horizontal
  // Alpha and sharp s are different letters.
  EXPECT_NE(romFont8x8[224], romFont8x8[225]);
  EXPECT_NE(romFont8x16[224], romFont8x16[225]);
  // Every other code has a visible glyph except the blanks.
  for (int c = 1; c < 255; ++c) {
    if (c == 32) continue;
    int bits = 0;
    for (int line = 0; line < 8; ++line) bits |= romFont8x8[c][line];
    EXPECT_NE(bits, 0) << "code " << c;
  }
}

}  // namespace
}  // namespace ktr::platform
