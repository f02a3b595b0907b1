#pragma once
// Paints a VGA frame into a window-sized pixel buffer and, from then on, only the
// cells that look different: a cell is painted again when its character, attribute
// or glyph changed, when the cursor arrives, leaves or blinks on it, or when it
// blinks (attribute bit 7 with blink on); mode, height or blink-enable changes
// repaint everything. The 640 by 400 picture is scaled to the largest size that fits
// with its aspect kept, nearest pixel, centred on black.
//
// Single-threaded: the window thread owns it.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/text_renderer.h"
#include "platform/vga_model.h"

namespace ktr::platform {

struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
};

// Where the picture lies in a target of width by height pixels.
PixelRect picturePlacement(int width, int height);

struct PaintTarget {
  std::uint32_t* pixels = nullptr;
  int pitch = 0;  // pixels per line
  int width = 0;
  int height = 0;
  std::array<std::uint32_t, 16> colours{};  // the text colours as target pixel values
};

class ScreenPainter {
 public:
  ScreenPainter();

  // The next paint covers the whole target (a new or resized window).
  void invalidate() { valid_ = false; }
  // Paints what differs from the last paint; returns the changed areas of the target
  // (none when nothing looks different), rows merged where they line up.
  std::vector<PixelRect> paint(const VgaFrame& frame, std::uint64_t frameNumber, const PaintTarget& target);
  // The frame and phases painted last.
  const VgaFrame& shown() const { return *shown_; }
  std::uint64_t shownFrameNumber() const { return shownFrameNumber_; }
  // Whether frame at frameNumber would differ from what is shown, by blink phases
  // alone (so a timer knows when the next paint is due).
  static bool phasesDiffer(const VgaFrame& frame, std::uint64_t a, std::uint64_t b);

 private:
  void markChanges(const VgaFrame& frame, std::uint64_t frameNumber);
  void paintCell(const VgaFrame& frame, std::uint64_t frameNumber, int column, int row, const PaintTarget& target);

  std::unique_ptr<VgaFrame> shown_;
  std::uint64_t shownFrameNumber_ = 0;
  bool valid_ = false;
  PixelRect placement_{};
  int targetWidth_ = 0;
  int targetHeight_ = 0;
  std::array<std::uint32_t, 16> colours_{};
  std::array<bool, textColumns * maxTextRows> dirty_{};
  std::array<int, screenWidth + 1> columnStart_{};
  std::array<int, screenHeight + 1> lineStart_{};
};

}  // namespace ktr::platform
