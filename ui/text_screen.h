#pragma once
// The 80 by 50 colour text screen: mode switch, glyph upload and the drawing
// primitives every screen uses. Cell (column, row) is at byte row * 160 + column * 2 of
// text memory, character then attribute (fg | bg << 4). Drawing is direct: each call
// writes its cells at once, through the adapter, and allocates nothing.
//
// Concurrency: program thread only. loadFont holds the InterruptLine while the adapter
// is switched to plane access, so no handler runs in between.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "pc/dos.h"
#include "pc/interrupts.h"
#include "pc/video.h"

namespace ktr::ui {

inline constexpr int screenColumns = 80;
inline constexpr int screenRows = 50;
inline constexpr std::size_t glyphFileSize = 4096;
inline constexpr std::size_t glyphRecordSize = 16;

// Colours by number.
namespace colour {
inline constexpr int black = 0;
inline constexpr int blue = 1;
inline constexpr int red = 4;
inline constexpr int lightGrey = 7;
inline constexpr int darkGrey = 8;
inline constexpr int lightBlue = 9;
inline constexpr int lightRed = 12;
inline constexpr int yellow = 14;
inline constexpr int white = 15;
}  // namespace colour

// Character codes with frame-piece roles in the program's glyph files.
namespace glyph {
inline constexpr int thinBevel = 192;    // 192-199: TL, top, TR, left, right, BL, bottom, BR
inline constexpr int windowCorner = 200; // 200-203: TL, TR, BL, BR
inline constexpr int panelBevel = 204;   // 204-211, same order as the thin set
inline constexpr int panelStep = 212;
inline constexpr int panelInnerCorner = 214;
inline constexpr int barThird = 1;
inline constexpr int barTwoThirds = 2;
inline constexpr int barFull = 3;
inline constexpr int waveHalfLeft = 216;  // wave-form pieces 216-218
inline constexpr int fullBlock = 219;
inline constexpr int lowerHalfBlock = 220;
inline constexpr int oneHalf = 171;  // a track playing two operators of a four-operator voice
}  // namespace glyph

constexpr std::uint8_t attribute(int fg, int bg) { return static_cast<std::uint8_t>(fg | bg << 4); }

class TextScreen {
 public:
  TextScreen(pc::VideoAdapter& adapter, pc::DosServices& dos, pc::InterruptLine& interrupts)
      : adapter_(adapter), dos_(dos), interrupts_(interrupts) {}

  void enterTextMode();
  void leaveTextMode();
  // Uploads a GlyphFile; false when the file cannot be opened.
  bool loadFont(std::string_view fileName);
  void setCursorShape(int start, int end);
  void setCursorPos(int column, int row);

  void clearScreen(int bg);
  void fillRect(int x1, int y1, int x2, int y2, int ch, int fg, int bg);
  // printf into an 84-byte buffer (at most 83 characters), then cell after cell from
  // (column, row): past column 79 the text goes on at column 0 of the next row, and it
  // stops at the last cell of the screen. The cursor does not move.
  void printAt(int column, int row, int fg, int bg, const char* format, ...)
      __attribute__((format(printf, 6, 7)));
  void drawBevelFrame(int x1, int y1, int x2, int y2, int colourA, int colourB, bool thin, bool raised);
  // Two layers of width * height bytes, layer 1 first; a byte c > 0 draws character
  // c - 8 (layer 1 in colour A, layer 2 in colour B, over it), on light blue.
  void drawPicture(int x, int y, int width, int height, int colourA, int colourB,
                   std::span<const std::uint8_t> cells);
  void drawWindow(int x1, int y1, int x2, int y2, const char* title);
  void drawAlertWindow(int x1, int y1, int x2, int y2, const char* title);

  // One cell; cells outside the 80 by 50 grid are not written.
  void putCell(int column, int row, int ch, std::uint8_t attr);

 private:
  void drawWindowIn(int x1, int y1, int x2, int y2, const char* title, int windowColour);

  pc::VideoAdapter& adapter_;
  pc::DosServices& dos_;
  pc::InterruptLine& interrupts_;
  // Kept between loads: a short file leaves the rest as the last load left it.
  std::array<std::uint8_t, glyphFileSize> fontBuffer_{};
};

}  // namespace ktr::ui
