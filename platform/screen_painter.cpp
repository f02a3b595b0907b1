/*
 * Keeps a scaled picture of a text screen up to date in a pixel buffer that the caller owns. paint
 * either rebuilds the scaling tables and draws everything, or has markChanges compare the new
 * frame with the stored copy of the last one and redraws just the flagged cells through paintCell.
 * The stored frame and its number are replaced only after painting, since the comparison needs the
 * old ones. Incremental paints rely on the buffer still holding the previous picture.
 */
#include "platform/screen_painter.h"

#include <algorithm>
#include <cstddef>

namespace ktr::platform {
namespace {

bool cursorOn(const VgaFrame& f, std::uint64_t frameNumber) {
  return cursorShapeVisible(f) && cursorPhaseOn(frameNumber);
}

int cellIndex(int column, int row) { return row * textColumns + column; }

}  // namespace

PixelRect picturePlacement(int width, int height) {
  PixelRect p;
  if (width <= 0 || height <= 0) return p;
  // Cross-multiplied to compare aspect ratios in integers. A 1000 by 600 target gives 400000 >
  // 384000, so the height limits: the picture is 960 by 600 at x = 20.
  if (width * screenHeight <= height * screenWidth) {
    p.width = width;
    p.height = std::max(1, width * screenHeight / screenWidth);
  } else {
    p.height = height;
    p.width = std::max(1, height * screenWidth / screenHeight);
  }
  p.x = (width - p.width) / 2;
  p.y = (height - p.height) / 2;
  return p;
}

ScreenPainter::ScreenPainter() : shown_(std::make_unique<VgaFrame>()) {}

// Looks at the phases alone, not at the cells: with blink enabled it can report a difference
// though no cell blinks. paint then returns no areas but stores the new frame number, which
// settles the question until the next phase change.
bool ScreenPainter::phasesDiffer(const VgaFrame& frame, std::uint64_t a, std::uint64_t b) {
  if (cursorShapeVisible(frame) && cursorPhaseOn(a) != cursorPhaseOn(b)) return true;
  return frame.blinkEnabled && blinkPhaseOn(a) != blinkPhaseOn(b);
}

void ScreenPainter::markChanges(const VgaFrame& f, std::uint64_t frameNumber) {
  const VgaFrame& s = *shown_;
  const int rows = std::min(f.rows, maxTextRows);
  // Each of these changes how every cell maps to pixels or how its attribute is read, so comparing
  // cells would miss differences.
  if (f.rows != s.rows || f.charHeight != s.charHeight || f.blinkEnabled != s.blinkEnabled) {
    dirty_.fill(true);
    return;
  }
  // Characters whose visible glyph lines changed.
  std::array<bool, glyphCount> glyphChanged{};
  bool anyGlyph = false;
  const int height = std::min(f.charHeight, 16);
  for (int c = 0; c < glyphCount; ++c) {
    const std::size_t base = static_cast<std::size_t>(c * glyphSlotSize);
    for (int line = 0; line < height; ++line) {
      if (f.glyphs[base + static_cast<std::size_t>(line)] != s.glyphs[base + static_cast<std::size_t>(line)]) {
        glyphChanged[static_cast<std::size_t>(c)] = true;
        anyGlyph = true;
        break;
      }
    }
  }
  // Compared with the phase last painted, not the previous frame number, so skipped frames do no
  // harm.
  const bool blinkFlip = f.blinkEnabled && blinkPhaseOn(frameNumber) != blinkPhaseOn(shownFrameNumber_);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < textColumns; ++column) {
      const std::size_t o = static_cast<std::size_t>(row * textColumns * 2 + column * 2);
      const std::uint8_t ch = f.text[o];
      const std::uint8_t attr = f.text[o + 1];
      const bool changed = ch != s.text[o] || attr != s.text[o + 1] ||
                           (anyGlyph && glyphChanged[ch]) || (blinkFlip && (attr & 0x80) != 0);
      if (changed) dirty_[static_cast<std::size_t>(cellIndex(column, row))] = true;
    }
  }
  // The cursor: its old and new cell whenever its look may differ.
  const bool wasOn = cursorOn(s, shownFrameNumber_);
  const bool isOn = cursorOn(f, frameNumber);
  const bool moved = f.cursorColumn != s.cursorColumn || f.cursorRow != s.cursorRow;
  const bool reshaped = f.cursorStart != s.cursorStart || f.cursorEnd != s.cursorEnd;
  if ((wasOn || isOn) && (wasOn != isOn || moved || reshaped)) {
    if (s.cursorColumn < textColumns && s.cursorRow < rows) {
      dirty_[static_cast<std::size_t>(cellIndex(s.cursorColumn, s.cursorRow))] = true;
    }
    if (f.cursorColumn < textColumns && f.cursorRow < rows) {
      dirty_[static_cast<std::size_t>(cellIndex(f.cursorColumn, f.cursorRow))] = true;
    }
  }
}

void ScreenPainter::paintCell(const VgaFrame& frame, std::uint64_t frameNumber, int column, int row,
                              const PaintTarget& target) {
  CellPixels cell{};
  renderCell(frame, frameNumber, column, row, cell);
  const int height = std::min(frame.charHeight, 16);
  for (int line = 0; line < height; ++line) {
    const int sourceY = row * height + line;
    if (sourceY >= screenHeight) return;
    const int y0 = lineStart_[static_cast<std::size_t>(sourceY)];
    const int y1 = lineStart_[static_cast<std::size_t>(sourceY + 1)];
    // In a picture smaller than the source, some source lines own no target line. Columns need no
    // such test, as filling an empty range does nothing.
    if (y0 >= y1) continue;
    std::uint32_t* first = target.pixels + static_cast<std::ptrdiff_t>(y0) * target.pitch;
    for (int x = 0; x < 8; ++x) {
      const int sourceX = column * 8 + x;
      const std::uint32_t colour = colours_[cell[static_cast<std::size_t>(line * 8 + x)]];
      std::fill(first + columnStart_[static_cast<std::size_t>(sourceX)],
                first + columnStart_[static_cast<std::size_t>(sourceX + 1)], colour);
    }
    // The other target lines of this scan line are copies of the first.
    const int x0 = columnStart_[static_cast<std::size_t>(column * 8)];
    const int x1 = columnStart_[static_cast<std::size_t>(column * 8 + 8)];
    for (int y = y0 + 1; y < y1; ++y) {
      std::copy(first + x0, first + x1, target.pixels + static_cast<std::ptrdiff_t>(y) * target.pitch + x0);
    }
  }
}

std::vector<PixelRect> ScreenPainter::paint(const VgaFrame& frame, std::uint64_t frameNumber,
                                            const PaintTarget& target) {
  std::vector<PixelRect> rects;
  if (target.pixels == nullptr || target.width <= 0 || target.height <= 0) return rects;
  // The pixel pointer is not compared, so a caller that swaps in another buffer of the same size
  // and colours must call invalidate first.
  if (!valid_ || target.width != targetWidth_ || target.height != targetHeight_ || target.colours != colours_) {
    targetWidth_ = target.width;
    targetHeight_ = target.height;
    colours_ = target.colours;
    placement_ = picturePlacement(target.width, target.height);
    // Target pixel X shows source pixel (X - x) * 640 / width: each source pixel starts
    // at the first target pixel that maps to it.
    for (int sx = 0; sx <= screenWidth; ++sx) {
      // Rounded up, with one extra entry that marks the end of the last pixel. At width 960 the
      // offsets run 0, 2, 3, 5, so source pixels are 2, 1 and 2 wide; at 320 they run 0, 1, 1, 2,
      // and source pixel 1 vanishes.
      columnStart_[static_cast<std::size_t>(sx)] = placement_.x + (sx * placement_.width + screenWidth - 1) / screenWidth;
    }
    for (int sy = 0; sy <= screenHeight; ++sy) {
      lineStart_[static_cast<std::size_t>(sy)] = placement_.y + (sy * placement_.height + screenHeight - 1) / screenHeight;
    }
    // Cells never touch the margins around the picture, so this is the one place that clears them.
    for (int y = 0; y < target.height; ++y) {
      std::fill(target.pixels + static_cast<std::ptrdiff_t>(y) * target.pitch,
                target.pixels + static_cast<std::ptrdiff_t>(y) * target.pitch + target.width, colours_[0]);
    }
    dirty_.fill(true);
    valid_ = true;
    const int rows = std::min(frame.rows, maxTextRows);
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < textColumns; ++column) paintCell(frame, frameNumber, column, row, target);
    }
    dirty_.fill(false);
    *shown_ = frame;
    shownFrameNumber_ = frameNumber;
    rects.push_back({0, 0, target.width, target.height});
    return rects;
  }

  // Must run before shown_ is overwritten below, or nothing would differ.
  markChanges(frame, frameNumber);
  const int rows = std::min(frame.rows, maxTextRows);
  const int height = std::min(frame.charHeight, 16);
  // Per text row the span from the first to the last changed cell; equal spans of
  // neighbouring rows become one rectangle.
  int spanFirst = -1, spanLast = -1, spanTop = -1, spanBottom = -1;
  // Emits the pending span, if there is one; spanTop < 0 means none. Unscaled, cells 10 to 12 of
  // rows 3 and 4 at height 16 become x 80, y 48, 24 wide and 32 high.
  auto flush = [&] {
    if (spanTop < 0) return;
    const int x0 = columnStart_[static_cast<std::size_t>(spanFirst * 8)];
    const int x1 = columnStart_[static_cast<std::size_t>(spanLast * 8 + 8)];
    const int y0 = lineStart_[static_cast<std::size_t>(std::min(spanTop * height, screenHeight))];
    const int y1 = lineStart_[static_cast<std::size_t>(std::min((spanBottom + 1) * height, screenHeight))];
    if (x1 > x0 && y1 > y0) rects.push_back({x0, y0, x1 - x0, y1 - y0});
    spanTop = -1;
  };
  for (int row = 0; row < rows; ++row) {
    int first = -1, last = -1;
    for (int column = 0; column < textColumns; ++column) {
      bool& d = dirty_[static_cast<std::size_t>(cellIndex(column, row))];
      if (!d) continue;
      d = false;
      paintCell(frame, frameNumber, column, row, target);
      // Unchanged cells between first and last fall inside the rectangle too; their pixels are
      // already right from earlier paints.
      if (first < 0) first = column;
      last = column;
    }
    if (first < 0) {
      flush();
      continue;
    }
    if (spanTop >= 0 && first == spanFirst && last == spanLast && spanBottom == row - 1) {
      spanBottom = row;
      continue;
    }
    flush();
    spanFirst = first;
    spanLast = last;
    spanTop = spanBottom = row;
  }
  // The loop flushes only when a later row breaks the span, so the last one is still pending here.
  flush();
  // Whatever did not show (text past the last row) still counts as shown.
  *shown_ = frame;
  shownFrameNumber_ = frameNumber;
  return rects;
}

}  // namespace ktr::platform
