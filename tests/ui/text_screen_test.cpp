/*
 * Checks TextScreen against two adapters. RecordingAdapter logs calls, for the order of video
 * services and register writes, while VgaModel, wrapped in Screen, holds cells and glyphs, for
 * what ends up on display. Glyph files come from MemoryFiles. Colours are compared as attribute
 * bytes with the background in the high four bits and the foreground in the low four; backgrounds
 * above 7 work only while blinking is off, because both use bit 7.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rom_font.h"
#include "platform/vga_model.h"
#include "tests/ui/fake_files.h"
#include "ui/text_screen.h"

namespace ktr::ui {
namespace {

using platform::VgaModel;

// screen is built from vga, files and line, so it must be declared after them. The constructor
// enters text mode, so a test starts with 80 by 50 cells and the built-in glyphs.
struct Screen {
  VgaModel vga;
  test::MemoryFiles files;
  pc::InterruptLine line;
  TextScreen screen{vga, files, line};
  Screen() { screen.enterTextMode(); }
  std::uint8_t ch(int x, int y) const { return vga.cell(x, y).character; }
  std::uint8_t attr(int x, int y) const { return vga.cell(x, y).attribute; }
};

// Records every adapter call, to compare with the service and register sequences.
class RecordingAdapter final : public pc::VideoAdapter {
 public:
  std::vector<std::string> calls;
  void videoInterrupt(const pc::VideoCall& c) override {
    char text[64];
    std::snprintf(text, sizeof text, "int10 ax=%04X bx=%04X cx=%04X dx=%04X", c.ax, c.bx, c.cx, c.dx);
    calls.emplace_back(text);
  }
  void outWord(std::uint16_t port, std::uint16_t value) override {
    char text[32];
    std::snprintf(text, sizeof text, "out %03X %04X", port, value);
    calls.emplace_back(text);
  }
  // Glyph bytes are kept apart from calls, so the expected list holds register writes alone. The
  // position of the upload between those writes is therefore not compared.
  void writePlaneWindow(std::uint32_t offset, std::uint8_t value) override {
    planeWrites.push_back({offset, value});
  }
  void writeText(std::uint32_t, std::uint8_t) override {}
  std::uint8_t readText(std::uint32_t) override { return 0; }
  std::vector<std::pair<std::uint32_t, std::uint8_t>> planeWrites;
};

TEST(TextScreen, ModeSwitchesMakeTheVideoServiceCallsInOrder) {
  RecordingAdapter adapter;
  test::MemoryFiles files;
  pc::InterruptLine line;
  TextScreen screen(adapter, files, line);
  screen.enterTextMode();
  screen.leaveTextMode();
  screen.setCursorShape(32, 0);
  // x goes into the low byte of dx and y into the high one: 12 is 0C and 34 is 22 in hex, hence
  // dx=220C.
  screen.setCursorPos(12, 34);
  // The first four calls are enterTextMode: 400 scan lines, mode 3, the 8 by 8 font, which makes
  // 400 / 8 = 50 rows, and blinking off. The next four are leaveTextMode, which sets the mode
  // again without loading that font, turns blinking on and restores a visible cursor. The scan
  // line choice must precede the mode set, since it takes effect there.
  const std::vector<std::string> expected = {
      "int10 ax=1202 bx=0030 cx=0000 dx=0000", "int10 ax=0003 bx=0000 cx=0000 dx=0000",
      "int10 ax=1112 bx=0000 cx=0000 dx=0000", "int10 ax=1003 bx=0000 cx=0000 dx=0000",
      "int10 ax=1202 bx=0030 cx=0000 dx=0000", "int10 ax=0003 bx=0000 cx=0000 dx=0000",
      "int10 ax=1003 bx=0001 cx=0000 dx=0000", "int10 ax=0100 bx=0000 cx=0B0C dx=0000",
      "int10 ax=0100 bx=0000 cx=2000 dx=0000", "int10 ax=0200 bx=0000 cx=0000 dx=220C",
  };
  EXPECT_EQ(adapter.calls, expected);
}

TEST(TextScreen, LoadFontSwitchesToPlaneTwoAndBackAroundTheUpload) {
  RecordingAdapter adapter;
  test::MemoryFiles files;
  std::vector<std::uint8_t> font(4096, 0);
  // Row 3 of glyph 65, byte 1043 of the file.
  font[65 * 16 + 3] = 0x18;
  files.files["KTR.FNT"] = font;
  pc::InterruptLine line;
  TextScreen screen(adapter, files, line);
  ASSERT_TRUE(screen.loadFont("KTR.FNT"));
  // The low byte of each word is the register index, the high byte its value. The first four words
  // direct writes to plane 2, where glyphs live; the last four return to planes 0 and 1 and the
  // text window, without which later printing would miss text memory.
  const std::vector<std::string> expected = {
      "out 3C4 0402", "out 3C4 0704", "out 3CE 0005", "out 3CE 0406",
      "out 3C4 0302", "out 3C4 0304", "out 3CE 1005", "out 3CE 0E06",
  };
  EXPECT_EQ(adapter.calls, expected);
  // One record with a lit byte: all 16 of its bytes at slot 65, nothing of the others.
  ASSERT_EQ(adapter.planeWrites.size(), 16u);
  // A slot in the font plane is 32 bytes apart from the next although a file record has 16, so
  // glyph 65 fills offsets 2080 to 2095.
  EXPECT_EQ(adapter.planeWrites.front().first, 65u * 32);
  EXPECT_EQ(adapter.planeWrites.back().first, 65u * 32 + 15);
  EXPECT_EQ(adapter.planeWrites[3].second, 0x18);
  // openRead returns null for a name not in the map, and loadFont reports that as false.
  EXPECT_FALSE(screen.loadFont("MISSING.FNT"));
}

TEST(TextScreen, EnterTextModeGives80By50WithTheBuiltInGlyphsAndNoBlink) {
  Screen s;
  s.vga.writePlaneWindow(0, 0);  // text mapping: the plane window is not reachable
  EXPECT_EQ(s.vga.rows(), 50);
  EXPECT_EQ(s.vga.charHeight(), 8);
  EXPECT_FALSE(s.vga.blinkEnabled());
  for (int c = 0; c < 256; ++c) {
    // Characters are 8 lines high here, so rows 8 to 15 of a slot are not compared.
    for (int line = 0; line < 8; ++line) {
      ASSERT_EQ(s.vga.glyphByte(c, line), platform::romFont8x8[c][line]) << "glyph " << c;
    }
  }
  s.screen.leaveTextMode();
  EXPECT_EQ(s.vga.rows(), 25);
  EXPECT_TRUE(s.vga.blinkEnabled());
}

TEST(TextScreen, GlyphRecordsReplaceWholeSlotsAndZeroRecordsKeepTheOldGlyph) {
  Screen s;
  std::vector<std::uint8_t> font(4096, 0);
  // Gives every row its own value, 0x80 to 0x8F, so a shifted or missing row shows up.
  for (int k = 0; k < 16; ++k) font[200 * 16 + k] = static_cast<std::uint8_t>(0x80 | k);
  font[1 * 16 + 15] = 0x01;  // only an invisible row set: still uploaded
  s.files.files["A.FNT"] = font;
  // Character 'B' got its own glyph from an earlier load; the new file has none for it.
  std::vector<std::uint8_t> earlier(4096, 0);
  earlier['B' * 16] = 0xFF;
  s.files.files["EARLIER.FNT"] = earlier;
  ASSERT_TRUE(s.screen.loadFont("EARLIER.FNT"));
  ASSERT_TRUE(s.screen.loadFont("A.FNT"));

  for (int k = 0; k < 16; ++k) EXPECT_EQ(s.vga.glyphByte(200, k), 0x80 | k);
  EXPECT_EQ(s.vga.glyphByte(1, 0), 0);  // all 16 rows replaced, not only the lit one
  EXPECT_EQ(s.vga.glyphByte(1, 15), 0x01);
  EXPECT_EQ(s.vga.glyphByte('B', 0), 0xFF);
  EXPECT_EQ(s.vga.glyphByte('C', 0), platform::romFont8x8['C'][0]);
  // Text memory is reachable again afterwards.
  s.screen.printAt(0, 0, 7, 0, "ok");
  EXPECT_EQ(s.ch(0, 0), 'o');
}

TEST(TextScreen, AShortGlyphFileLeavesTheRestOfTheBufferFromTheLastLoad) {
  Screen s;
  std::vector<std::uint8_t> full(4096, 0);
  full[250 * 16] = 0x3C;
  s.files.files["FULL.FNT"] = full;
  s.files.files["SHORT.FNT"] = std::vector<std::uint8_t>(16, 0x81);  // record 0 only
  ASSERT_TRUE(s.screen.loadFont("FULL.FNT"));
  // This resets the adapter's glyphs but not the buffer inside screen, so the 0x3C found below can
  // only have come from that buffer.
  s.screen.enterTextMode();  // built-in glyphs again
  ASSERT_TRUE(s.screen.loadFont("SHORT.FNT"));
  EXPECT_EQ(s.vga.glyphByte(0, 0), 0x81);
  EXPECT_EQ(s.vga.glyphByte(250, 0), 0x3C);  // from the buffer's earlier content
}

TEST(TextScreen, ReversedRectanglesFillTheSameCells) {
  struct Case {
    int x1, y1, x2, y2;
  };
  // The same two corners in all four orders; the first case supplies the reference for the others.
  const Case cases[] = {{3, 2, 10, 5}, {10, 5, 3, 2}, {10, 2, 3, 5}, {3, 5, 10, 2}};
  std::string reference;
  for (const Case& c : cases) {
    Screen s;
    s.screen.clearScreen(0);
    s.screen.fillRect(c.x1, c.y1, c.x2, c.y2, '#', 14, 1);
    const std::string dump = s.vga.dumpCharacters(0, 8) + s.vga.dumpAttributes(0, 8);
    if (reference.empty()) reference = dump;
    EXPECT_EQ(dump, reference) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
  }
  Screen s;
  s.screen.fillRect(3, 2, 10, 5, '#', 14, 1);
  EXPECT_EQ(s.ch(3, 2), '#');
  EXPECT_EQ(s.ch(10, 5), '#');
  EXPECT_EQ(s.attr(10, 5), 0x1E);
  EXPECT_NE(s.ch(11, 5), '#');
  EXPECT_NE(s.ch(3, 6), '#');
}

TEST(TextScreen, ClearScreenBlanksEveryCellLightGreyOnTheBackground) {
  Screen s;
  s.screen.printAt(5, 5, 15, 4, "xyz");
  s.screen.clearScreen(9);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 80; ++x) {
      ASSERT_EQ(s.ch(x, y), ' ');
      // 0x97 is background 9 with foreground 7.
      ASSERT_EQ(s.attr(x, y), 0x97);
    }
}

TEST(TextScreen, PrintAtWrapsFromColumn79AndClipsAtTheLastCell) {
  Screen s;
  s.screen.clearScreen(0);
  s.screen.printAt(78, 3, 15, 1, "%s", "ABCD");
  EXPECT_EQ(s.ch(78, 3), 'A');
  EXPECT_EQ(s.ch(79, 3), 'B');
  EXPECT_EQ(s.ch(0, 4), 'C');
  EXPECT_EQ(s.ch(1, 4), 'D');
  EXPECT_EQ(s.attr(0, 4), 0x1F);
  EXPECT_EQ(s.ch(2, 4), ' ');

  // Past the last cell of row 49 nothing is written, not even outside the screen.
  s.screen.printAt(77, 49, 15, 1, "%s", "WXYZ");
  EXPECT_EQ(s.ch(77, 49), 'W');
  EXPECT_EQ(s.ch(79, 49), 'Y');
  // 80 * 50 cells of two bytes end at byte 7999, so 8000 and 8001 are where 'Z' and its attribute
  // would have landed.
  EXPECT_EQ(s.vga.readText(8000), ' ');  // the next byte of text memory stays as it was
  EXPECT_EQ(s.vga.readText(8001), 0x07);
}

TEST(TextScreen, PrintAtFormatsAtMost83Characters) {
  Screen s;
  s.screen.clearScreen(0);
  const std::string long100(100, 'x');
  // Of the 100 characters, 80 fill row 10, three go to columns 0 to 2 of row 11 and 17 are
  // dropped.
  s.screen.printAt(0, 10, 7, 0, "%s", long100.c_str());
  EXPECT_EQ(s.ch(79, 10), 'x');
  EXPECT_EQ(s.ch(2, 11), 'x');  // characters 81-83
  EXPECT_EQ(s.ch(3, 11), ' ');
  s.screen.printAt(5, 20, 7, 0, "%03d|%-4s|", 7, "ab");
  // The ninth character is the closing bar; the tenth is a blank left by clearScreen, which shows
  // that nothing more was printed.
  EXPECT_EQ(s.vga.dumpCharacters(20, 20).substr(5, 10), "007|ab  | ");
}

TEST(TextScreen, BevelFrameColoursForRaisedAndSunken) {
  struct Piece {
    int x, y, code;
  };
  // drawBevelFrame(0, 0, 79, 4, 15, 0, thin, raised/sunken).
  const Piece pieces[] = {{0, 0, 192}, {40, 0, 193}, {79, 0, 194}, {0, 2, 195},
                          {79, 2, 196}, {0, 4, 197}, {40, 4, 198}, {79, 4, 199}};
  // Sunken is not simply raised with the colours swapped: the top right and bottom left corners,
  // pieces 2 and 5, are dark in both.
  const int raisedColour[] = {15, 15, 0, 15, 0, 0, 0, 0};
  const int sunkenColour[] = {0, 0, 0, 0, 15, 0, 15, 15};
  for (const bool raised : {true, false}) {
    Screen s;
    s.screen.clearScreen(0);
    s.screen.drawBevelFrame(0, 0, 79, 4, 15, 0, true, raised);
    for (int i = 0; i < 8; ++i) {
      const Piece& p = pieces[i];
      const int fg = raised ? raisedColour[i] : sunkenColour[i];
      EXPECT_EQ(s.ch(p.x, p.y), p.code) << "piece " << i << (raised ? " raised" : " sunken");
      EXPECT_EQ(s.attr(p.x, p.y), 0x90 | fg) << "piece " << i << (raised ? " raised" : " sunken");
    }
    EXPECT_EQ(s.ch(1, 0), 193);
    EXPECT_EQ(s.ch(78, 4), 198);
    EXPECT_EQ(s.ch(40, 2), ' ');  // the interior is not touched
    EXPECT_EQ(s.attr(40, 2), 0x07);
  }
  Screen panel;
  // With thin false the codes start at 204 instead of 192, so the opposite corners are 204 and 204
  // + 7 = 211.
  panel.screen.drawBevelFrame(2, 2, 6, 6, 15, 1, false, false);
  EXPECT_EQ(panel.ch(2, 2), 204);
  EXPECT_EQ(panel.attr(2, 2), 0x91);
  EXPECT_EQ(panel.ch(6, 6), 211);
  EXPECT_EQ(panel.attr(6, 6), 0x9F);
}

TEST(TextScreen, PictureLayerTwoWinsAndZeroLeavesTheCell) {
  Screen s;
  s.screen.clearScreen(0);
  // 3 by 2: layer 1 then layer 2, codes + 8.
  const std::vector<std::uint8_t> cells = {
      'A' + 8, 0, 'C' + 8,  //
      0, 0, 'F' + 8,        //
      0, 'b' + 8, 'c' + 8,  //
      0, 0, 0,              //
  };
  s.screen.drawPicture(10, 20, 3, 2, 15, 1, cells);
  EXPECT_EQ(s.ch(10, 20), 'A');
  EXPECT_EQ(s.attr(10, 20), 0x9F);
  EXPECT_EQ(s.ch(11, 20), 'b');
  EXPECT_EQ(s.attr(11, 20), 0x91);
  // Both layers have a character here, 'C' and 'c', and the one from layer 2 remains.
  EXPECT_EQ(s.ch(12, 20), 'c');
  EXPECT_EQ(s.attr(12, 20), 0x91);
  EXPECT_EQ(s.ch(10, 21), ' ');
  EXPECT_EQ(s.attr(10, 21), 0x07);
  EXPECT_EQ(s.ch(12, 21), 'F');
  // A table shorter than its two layers draws nothing.
  s.screen.drawPicture(0, 0, 3, 2, 15, 1, std::span(cells).first(11));
  // Two layers of 3 by 2 need 12 bytes and the call passed 11; had it drawn anything, 'A' would
  // stand here.
  EXPECT_EQ(s.ch(0, 0), ' ');
}

TEST(TextScreen, WindowsDrawOuterAndInnerFramesAndTheTitle) {
  for (const bool alert : {false, true}) {
    Screen s;
    s.screen.clearScreen(9);
    // The title fills columns 11 to 19 of row 11, so its 'T', after two blanks, is at column 13.
    const char* title = "  Title  ";  // x2 - x1 - 1 characters
    if (alert) {
      s.screen.drawAlertWindow(10, 10, 20, 18, title);
    } else {
      s.screen.drawWindow(10, 10, 20, 18, title);
    }
    const int w = alert ? 4 : 1;
    struct Expect {
      int x, y, code, fg, bg;
    };
    // The outer frame takes its edge pieces from the opposite side: its top is 198, the inner
    // frame's bottom, and its left is 196, the inner frame's right. The inner frame, from 11,12 to
    // 19,17, is sunken with 8 as the dark colour, and the area within it has background 0 in both
    // kinds of window.
    const Expect cells[] = {
        {10, 10, 200, 7, w}, {20, 10, 201, 7, w}, {10, 18, 202, 7, w}, {20, 18, 203, 7, w},
        {15, 10, 198, 7, w}, {15, 18, 193, 7, w}, {10, 14, 196, 7, w}, {20, 14, 195, 7, w},
        {11, 12, 192, 8, w}, {11, 17, 197, 8, w}, {19, 12, 194, 8, w}, {19, 17, 199, 15, w},
        {15, 12, 193, 8, w}, {15, 17, 198, 15, w}, {11, 14, 195, 8, w}, {19, 14, 196, 15, w},
        {12, 13, ' ', 7, 0}, {18, 16, ' ', 7, 0}, {11, 11, ' ', 15, w}, {13, 11, 'T', 15, w},
    };
    for (const Expect& e : cells) {
      EXPECT_EQ(s.ch(e.x, e.y), e.code) << e.x << "," << e.y << (alert ? " alert" : "");
      EXPECT_EQ(s.attr(e.x, e.y), attribute(e.fg, e.bg)) << e.x << "," << e.y << (alert ? " alert" : "");
    }
  }
}

TEST(TextScreen, CellsOutsideTheGridAreNotWritten) {
  Screen s;
  s.screen.clearScreen(0);
  // Only columns 78 and 79 of rows 48 and 49 lie on the grid. Unlike printAt, fillRect must not
  // carry on in the next row: column 80 of row 48 would be cell 0,49 if cells were simply counted
  // on.
  s.screen.fillRect(78, 48, 85, 60, '#', 7, 0);
  EXPECT_EQ(s.ch(79, 49), '#');
  EXPECT_EQ(s.ch(0, 49), ' ');  // no wrap into the next row
  EXPECT_EQ(s.vga.readText(8000), ' ');
}

}  // namespace
}  // namespace ktr::ui
