/*
 * Switches the VGA between its text modes, loads glyphs into the character generator and draws the
 * frames, text and pictures of the screens. The drawing methods work out characters and attributes
 * and pass them cell by cell to putCell, which does the clipping and the writes to text memory.
 * enterTextMode has to come before loadFont, because setting a mode and loading the 8x8 font put
 * the BIOS glyphs back. Colours above 7 as backgrounds also depend on enterTextMode, which turns
 * blinking off.
 */
#include "ui/text_screen.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

namespace ktr::ui {
namespace {

using pc::VideoCall;

// Two bytes per cell: column 10 of row 2 is at 2 * 160 + 20 = 340. The result is meaningful only
// for cells on the screen, which putCell checks first.
constexpr std::uint32_t cellOffset(int column, int row) {
  return static_cast<std::uint32_t>(row * screenColumns * 2 + column * 2);
}
constexpr int screenCells = screenColumns * screenRows;

// 16-bit register writes: index in the low byte, value in the high byte.
constexpr std::uint16_t reg(std::uint8_t index, std::uint8_t value) {
  // One word write sets both the index port and the data port after it: reg(2, 0x04) is 0x0402.
  return static_cast<std::uint16_t>(value << 8 | index);
}

}  // namespace

// The order matters. The scan line choice takes effect only at the next mode set, and that mode
// set brings back the default font and blinking, so the font and background calls must follow it.
// 400 lines divided by 8-line characters give the 50 rows.
void TextScreen::enterTextMode() {
  adapter_.videoInterrupt(VideoCall{.ax = 0x1202, .bx = 0x30});  // 400 scan lines
  adapter_.videoInterrupt(VideoCall{.ax = 0x0003});              // mode 3
  adapter_.videoInterrupt(VideoCall{.ax = 0x1112, .bx = 0x00});  // 8x8 font: 50 rows
  adapter_.videoInterrupt(VideoCall{.ax = 0x1003, .bx = 0x00});  // bright backgrounds
}

// Setting mode 3 again brings back the BIOS font with its 25 rows and clears the screen.
void TextScreen::leaveTextMode() {
  adapter_.videoInterrupt(VideoCall{.ax = 0x1202, .bx = 0x30});
  adapter_.videoInterrupt(VideoCall{.ax = 0x0003});
  adapter_.videoInterrupt(VideoCall{.ax = 0x1003, .bx = 0x01});  // blinking on
  adapter_.videoInterrupt(VideoCall{.ax = 0x0100, .cx = 0x0B0C});  // underline cursor
}

bool TextScreen::loadFont(std::string_view fileName) {
  {
    auto file = dos_.openRead(fileName);
    if (!file) return false;
    // The file is read before the lock is taken, so interrupts are held off only during the
    // register changes and the upload, not during disk access.
    file->read(fontBuffer_.data(), fontBuffer_.size());
  }
  pc::InterruptLock lock(interrupts_);
  // Glyphs live in plane 2, which text mode does not expose. These four writes open it as one
  // linear window, and until they are undone below, text writes would not reach the screen cells.
  adapter_.outWord(pc::vga::sequencerPort, reg(2, 0x04));  // map mask: plane 2
  adapter_.outWord(pc::vga::sequencerPort, reg(4, 0x07));  // sequential addressing
  adapter_.outWord(pc::vga::graphicsPort, reg(5, 0x00));   // no odd/even
  adapter_.outWord(pc::vga::graphicsPort, reg(6, 0x04));   // A0000h, 64 KB
  for (std::size_t n = 0; n < 256; ++n) {
    const std::uint8_t* record = fontBuffer_.data() + n * glyphRecordSize;
    bool empty = true;
    for (std::size_t k = 0; k < glyphRecordSize; ++k) empty = empty && record[k] == 0;
    if (empty) continue;  // the character keeps the glyph it has
    for (std::size_t k = 0; k < glyphRecordSize; ++k) {
      // The character generator reserves 32 bytes per character, while the file has 16: character
      // 65 is read from offset 1040 and written from offset 2080.
      adapter_.writePlaneWindow(static_cast<std::uint32_t>(n * 32 + k), record[k]);
    }
  }
  // Puts back what text mode needs: writes to planes 0 and 1, with even addresses going to
  // characters and odd ones to attributes.
  adapter_.outWord(pc::vga::sequencerPort, reg(2, 0x03));
  adapter_.outWord(pc::vga::sequencerPort, reg(4, 0x03));
  adapter_.outWord(pc::vga::graphicsPort, reg(5, 0x10));
  adapter_.outWord(pc::vga::graphicsPort, reg(6, 0x0E));  // text at B8000h again
  return true;
}

void TextScreen::setCursorShape(int start, int end) {
  // The BIOS takes the start line in CH and the end line in CL.
  adapter_.videoInterrupt(VideoCall{.ax = 0x0100, .cx = VideoCall::pair(static_cast<std::uint8_t>(start),
                                                                         static_cast<std::uint8_t>(end))});
}

void TextScreen::setCursorPos(int column, int row) {
  // The row comes first because the BIOS expects it in DH and the column in DL; BH = 0 selects
  // page 0.
  adapter_.videoInterrupt(VideoCall{.ax = 0x0200, .bx = 0x0000,
                                    .dx = VideoCall::pair(static_cast<std::uint8_t>(row),
                                                          static_cast<std::uint8_t>(column))});
}

void TextScreen::putCell(int column, int row, int ch, std::uint8_t attr) {
  // The other drawing methods leave clipping to this test, so their shapes may hang over the
  // screen edge.
  if (column < 0 || column >= screenColumns || row < 0 || row >= screenRows) return;
  const std::uint32_t offset = cellOffset(column, row);
  adapter_.writeText(offset, static_cast<std::uint8_t>(ch));
  adapter_.writeText(offset + 1, attr);
}

void TextScreen::clearScreen(int bg) { fillRect(0, 0, 79, 49, ' ', colour::lightGrey, bg); }

void TextScreen::fillRect(int x1, int y1, int x2, int y2, int ch, int fg, int bg) {
  // Corners may be given in any order, and both ends are included.
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const std::uint8_t attr = attribute(fg, bg);
  for (int row = y1; row <= y2; ++row) {
    for (int column = x1; column <= x2; ++column) putCell(column, row, ch, attr);
  }
}

void TextScreen::printAt(int column, int row, int fg, int bg, const char* format, ...) {
  char buffer[84];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length <= 0) return;
  // vsnprintf returns the length the whole text would have had, so a cut text is limited here to
  // the 83 characters really in the buffer.
  const int count = length < static_cast<int>(sizeof buffer) ? length : static_cast<int>(sizeof buffer) - 1;
  const std::uint8_t attr = attribute(fg, bg);
  // A running cell number makes the wrap automatic: from column 78 of row 3, "abc" fills cells
  // 318, 319 and 320, the last being column 0 of row 4. Characters before cell 0 are skipped one
  // by one, so the rest keep their places.
  int cell = row * screenColumns + column;
  for (int i = 0; i < count && cell < screenCells; ++i, ++cell) {
    if (cell < 0) continue;
    putCell(cell % screenColumns, cell / screenColumns, static_cast<unsigned char>(buffer[i]), attr);
  }
}

void TextScreen::drawBevelFrame(int x1, int y1, int x2, int y2, int colourA, int colourB, bool thin,
                                bool raised) {
  const int base = thin ? glyph::thinBevel : glyph::panelBevel;
  const std::uint8_t lit = attribute(raised ? colourA : colourB, colour::lightBlue);
  const std::uint8_t shade = attribute(raised ? colourB : colourA, colour::lightBlue);
  // The top right and bottom left corners, where light meets shade, come out in colourB whether
  // the frame is raised or sunken.
  const std::uint8_t offCorner = raised ? shade : lit;
  putCell(x1, y1, base + 0, lit);
  putCell(x2, y1, base + 2, offCorner);
  putCell(x1, y2, base + 5, offCorner);
  putCell(x2, y2, base + 7, shade);
  for (int x = x1 + 1; x <= x2 - 1; ++x) {
    putCell(x, y1, base + 1, lit);
    putCell(x, y2, base + 6, shade);
  }
  for (int y = y1 + 1; y <= y2 - 1; ++y) {
    putCell(x1, y, base + 3, lit);
    putCell(x2, y, base + 4, shade);
  }
}

void TextScreen::drawPicture(int x, int y, int width, int height, int colourA, int colourB,
                             std::span<const std::uint8_t> cells) {
  if (width <= 0 || height <= 0) return;
  const std::size_t layerSize = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (cells.size() < 2 * layerSize) return;  // a short table draws nothing rather than reading past it
  const std::uint8_t attrA = attribute(colourA, colour::lightBlue);
  const std::uint8_t attrB = attribute(colourB, colour::lightBlue);
  for (int i = 0; i < height; ++i) {
    for (int j = 0; j < width; ++j) {
      // Cells run row by row. In a 4 by 2 picture, column 1 of row 1 is byte 5 of the first layer
      // and byte 13 of the table for the second.
      const std::size_t index = static_cast<std::size_t>(i * width + j);
      if (const std::uint8_t c = cells[index]; c != 0) putCell(x + j, y + i, c - 8, attrA);
      // Drawn after the first layer, so a nonzero byte replaces both character and attribute
      // there, while 0 leaves the first layer showing.
      if (const std::uint8_t c = cells[layerSize + index]; c != 0) putCell(x + j, y + i, c - 8, attrB);
    }
  }
}

void TextScreen::drawWindow(int x1, int y1, int x2, int y2, const char* title) {
  drawWindowIn(x1, y1, x2, y2, title, colour::blue);
}

void TextScreen::drawAlertWindow(int x1, int y1, int x2, int y2, const char* title) {
  drawWindowIn(x1, y1, x2, y2, title, colour::red);
}

// Builds an outer frame, a title row, and a sunken inner frame around a black area. A window from
// (10, 5) to (50, 20) has its content in columns 12-48 and rows 8-18. It needs at least 5 columns
// and 6 rows; below that the content corners cross, and fillRect would swap them rather than draw
// nothing.
void TextScreen::drawWindowIn(int x1, int y1, int x2, int y2, const char* title, int w) {
  const std::uint8_t outer = attribute(colour::lightGrey, w);
  const std::uint8_t dark = attribute(colour::darkGrey, w);
  const std::uint8_t bright = attribute(colour::white, w);
  putCell(x1, y1, glyph::windowCorner + 0, outer);
  putCell(x2, y1, glyph::windowCorner + 1, outer);
  putCell(x1, y2, glyph::windowCorner + 2, outer);
  putCell(x2, y2, glyph::windowCorner + 3, outer);
  for (int x = x1 + 1; x <= x2 - 1; ++x) {
    // The outer edges use the thin bevel pieces of the opposite side: 198 is that set's bottom
    // piece, 193 its top.
    putCell(x, y1, 198, outer);
    putCell(x, y2, 193, outer);
  }
  for (int y = y1 + 1; y <= y2 - 1; ++y) {
    putCell(x1, y, 196, outer);
    putCell(x2, y, 195, outer);
  }
  fillRect(x1 + 2, y1 + 3, x2 - 2, y2 - 2, ' ', colour::lightGrey, colour::black);
  // Dark grey on the top and left with white on the bottom and right makes the content area look
  // sunken.
  putCell(x1 + 1, y1 + 2, 192, dark);
  putCell(x1 + 1, y2 - 1, 197, dark);
  putCell(x2 - 1, y1 + 2, 194, dark);
  putCell(x2 - 1, y2 - 1, 199, bright);
  for (int x = x1 + 2; x <= x2 - 2; ++x) {
    putCell(x, y1 + 2, 193, dark);
    putCell(x, y2 - 1, 198, bright);
  }
  for (int y = y1 + 3; y <= y2 - 2; ++y) {
    putCell(x1 + 1, y, 195, dark);
    putCell(x2 - 1, y, 196, bright);
  }
  // Passing the title through "%s" prints a percent sign in it as it stands. printAt does not know
  // the window's width, so a title stays inside only up to x2 - x1 - 1 characters.
  printAt(x1 + 1, y1 + 1, colour::white, w, "%s", title);
}

}  // namespace ktr::ui
