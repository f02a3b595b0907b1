/*
 * Renders text frames with renderText and compares the resulting 32-bit pixels with expected
 * pictures. FrameRig prepares a frame with one glyph and a pixel buffer; a test adjusts the frame
 * if needed, renders it, then reads the buffer through cell() or at(). The number passed to
 * renderText sets the blink phase: at 8 the cursor is off, at 16 a blinking character is off. The
 * last test takes its frame from a VgaModel snapshot instead.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/text_renderer.h"
#include "platform/vga_model.h"

namespace ktr::platform {
namespace {

// One 80x50 frame with a single glyph cell of interest at (column 5, row 2).
struct FrameRig {
  std::unique_ptr<VgaFrame> frame = std::make_unique<VgaFrame>();
  std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(screenWidth * screenHeight);
  FrameRig(std::uint8_t attr, bool blink) {
    frame->rows = 50;
    frame->charHeight = 8;
    frame->blinkEnabled = blink;
    frame->cursorStart = 0x20;  // hidden
    // A diagonal over a full bottom line has no symmetry, so mirrored bits or swapped lines change
    // the picture. Bit 7 is the leftmost pixel.
    const std::uint8_t glyph[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0xFF};
    // Each character has a 32-byte slot whatever the font height, so 0x41 starts at byte 65 * 32 =
    // 2080.
    for (int k = 0; k < 8; ++k) frame->glyphs[static_cast<std::size_t>(0x41 * 32 + k)] = glyph[k];
    // A row takes 80 pairs of character and attribute, 160 bytes: the character is at 2 * 160 + 10
    // = 330, its attribute at 331.
    frame->text[2 * 160 + 5 * 2] = 0x41;
    frame->text[2 * 160 + 5 * 2 + 1] = attr;
  }
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * screenWidth + x)]; }
  // The cell's pixels as 'F' (foreground), 'B' (background) or '?'.
  std::string cell(std::uint32_t fg, std::uint32_t bg) const {
    std::string out;
    // Row 2 of 8-line cells covers y 16 to 23, and column 5 covers x 40 to 47.
    for (int y = 16; y < 24; ++y) {
      for (int x = 40; x < 48; ++x) out += at(x, y) == fg ? 'F' : at(x, y) == bg ? 'B' : '?';
      out += '\n';
    }
    return out;
  }
};

constexpr const char* diagonal =
    "FBBBBBBB\nBFBBBBBB\nBBFBBBBB\nBBBFBBBB\nBBBBFBBB\nBBBBBFBB\nBBBBBBFB\nFFFFFFFF\n";

TEST(TextRenderer, GlyphCellInItsAttributeColours) {
  FrameRig rig(0x9E, false);  // yellow on light blue, bit 7 as bright background
  renderText(*rig.frame, 0, rig.pixels);
  EXPECT_EQ(rig.cell(0xFFFF55, 0x5555FF), diagonal);
  EXPECT_EQ(rig.at(39, 16), 0x000000);  // the neighbour: character 0 on black
  EXPECT_EQ(rig.at(48, 23), 0x000000);
}

TEST(TextRenderer, BlinkBitBlinksTheCharacterOverALowBackground) {
  // With blinking on, bit 7 no longer belongs to the background: the high digit 9 leaves colour 1,
  // blue.
  FrameRig rig(0x9E, true);  // blinking yellow on blue
  renderText(*rig.frame, 0, rig.pixels);
  EXPECT_EQ(rig.cell(0xFFFF55, 0x0000AA), diagonal);
  renderText(*rig.frame, 16, rig.pixels);
  EXPECT_EQ(rig.cell(0xFFFF55, 0x0000AA), std::string(8, 'B') + "\n" + std::string(8, 'B') + "\n" +
                                              std::string(8, 'B') + "\n" + std::string(8, 'B') + "\n" +
                                              std::string(8, 'B') + "\n" + std::string(8, 'B') + "\n" +
                                              std::string(8, 'B') + "\n" + std::string(8, 'B') + "\n");
}

TEST(TextRenderer, CursorCoversItsScanLinesAndBlinks) {
  struct Case {
    std::uint8_t start, end;
    int firstLine, lastLine;  // -1: no cursor
  };
  const Case cases[] = {{0, 12, 0, 7}, {6, 7, 6, 7}, {32, 0, -1, -1}, {12, 0, -1, -1}, {5, 3, -1, -1}};
  for (const Case& c : cases) {
    FrameRig rig(0x1F, false);
    rig.frame->cursorStart = c.start;
    rig.frame->cursorEnd = c.end;
    rig.frame->cursorColumn = 5;
    rig.frame->cursorRow = 2;
    renderText(*rig.frame, 0, rig.pixels);
    for (int line = 0; line < 8; ++line) {
      const bool covered = line >= c.firstLine && line <= c.lastLine;
      bool full = true;
      for (int x = 40; x < 48; ++x) full = full && rig.at(x, 16 + line) == 0xFFFFFF;
      EXPECT_EQ(full, covered || line == 7) << int{c.start} << "," << int{c.end} << " line " << line;
    }
    renderText(*rig.frame, 8, rig.pixels);  // the off phase shows the glyph alone
    EXPECT_EQ(rig.cell(0xFFFFFF, 0x0000AA), diagonal);
  }
}

TEST(TextRenderer, EightyBy25UsesSixteenLineCells) {
  VgaModel vga;  // mode 3 after power-on: 80x25, 8x16 font
  vga.writeText(0, 'X');
  vga.writeText(1, 0x4F);
  auto frame = std::make_unique<VgaFrame>();
  vga.snapshot(*frame);
  EXPECT_EQ(frame->rows, 25);
  EXPECT_EQ(frame->charHeight, 16);
  std::vector<std::uint32_t> pixels(screenWidth * screenHeight);
  // Phase 8 keeps a cursor from adding lit pixels or covering the last line.
  renderText(*frame, 8, pixels);
  int lit = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) lit += pixels[static_cast<std::size_t>(y * screenWidth + x)] == 0xFFFFFF;
  EXPECT_GT(lit, 8);
  EXPECT_EQ(pixels[static_cast<std::size_t>(15 * screenWidth + 0)], 0xAA0000u);  // last line of the cell, red
}

}  // namespace
}  // namespace ktr::platform
