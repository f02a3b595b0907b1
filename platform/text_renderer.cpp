/*
 * Draws text cells from a frame's character, attribute and glyph bytes. renderText clears the
 * pixels, calls renderCell for each visible cell and turns the palette indices into colours;
 * renderCell also serves alone for repainting one cell. Nothing is kept between calls: the frame
 * number alone sets the blink phases.
 */
#include "platform/text_renderer.h"

#include <algorithm>
#include <cstddef>

namespace ktr::platform {

bool cursorShapeVisible(const VgaFrame& frame) {
  const int start = frame.cursorStart & 0x1F;
  // For an 8-line cell, a cursor of 13 to 14 has its end cut to 7, and the start test then hides
  // it.
  const int end = std::min(frame.cursorEnd & 0x1F, frame.charHeight - 1);
  return (frame.cursorStart & 0x20) == 0 && start < frame.charHeight && start <= end;
}

void renderCell(const VgaFrame& frame, std::uint64_t frameNumber, int column, int row, CellPixels& out) {
  const int height = std::min(frame.charHeight, 16);
  const std::size_t offset = static_cast<std::size_t>(row * textColumns * 2 + column * 2);
  const std::uint8_t ch = frame.text[offset];
  const std::uint8_t attr = frame.text[offset + 1];
  int fg = attr & 0x0F;
  int bg = attr >> 4;
  if (frame.blinkEnabled) {
    // Bit 7 now means blinking, not a bright background: 0x9F has background 1, and in the off
    // phase its foreground becomes 1 too, so the character vanishes.
    bg &= 0x07;
    if ((attr & 0x80) != 0 && !blinkPhaseOn(frameNumber)) fg = bg;
  }
  // An end below the cell stops at its last line.
  const int cursorStart = frame.cursorStart & 0x1F;
  const int cursorEnd = std::min(frame.cursorEnd & 0x1F, height - 1);
  const bool cursorHere = cursorShapeVisible(frame) && cursorPhaseOn(frameNumber) && column == frame.cursorColumn &&
                          row == frame.cursorRow;
  for (int line = 0; line < height; ++line) {
    std::uint8_t* dst = out.data() + line * 8;
    if (cursorHere && line >= cursorStart && line <= cursorEnd) {
      // The cursor takes the cell's own foreground, blinking or not.
      std::fill(dst, dst + 8, static_cast<std::uint8_t>(attr & 0x0F));
      continue;
    }
    const std::uint8_t bits = frame.glyphs[static_cast<std::size_t>(ch * glyphSlotSize + line)];
    // Bit 7 is the leftmost pixel: 0x81 lights x 0 and 7.
    for (int x = 0; x < 8; ++x) dst[x] = static_cast<std::uint8_t>((bits & (0x80 >> x)) != 0 ? fg : bg);
  }
}

void renderText(const VgaFrame& frame, std::uint64_t frameNumber, std::span<std::uint32_t> pixels) {
  // A buffer that is too small is left untouched.
  if (pixels.size() < static_cast<std::size_t>(screenWidth * screenHeight)) return;
  std::fill(pixels.begin(), pixels.end(), vgaPalette[0]);
  const int height = std::min(frame.charHeight, 16);
  if (height <= 0) return;
  // The cap keeps writes inside the buffer: 16-line cells allow 25 rows. With fewer rows, the rest
  // stays in colour 0.
  const int rows = std::min(frame.rows, screenHeight / height);
  CellPixels cell{};
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < textColumns; ++column) {
      renderCell(frame, frameNumber, column, row, cell);
      for (int line = 0; line < height; ++line) {
        std::uint32_t* out = pixels.data() + static_cast<std::size_t>((row * height + line) * screenWidth + column * 8);
        for (int x = 0; x < 8; ++x) out[x] = vgaPalette[cell[static_cast<std::size_t>(line * 8 + x)]];
      }
    }
  }
}

}  // namespace ktr::platform
