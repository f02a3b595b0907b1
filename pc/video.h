#pragma once
// The video adapter as the text screen reaches it: the video BIOS (interrupt 10h), the
// 16-bit index/value writes to the VGA sequencer and graphics controller, the plane
// memory window at A0000h (glyph upload) and colour text memory at B8000h.
//
// Concurrency: called from the program thread only. An implementation that is shown
// by another thread (the window) makes its own state safe to read from there.
#include <cstdint>

namespace ktr::pc {

// Register image of one interrupt 10h call; AH/AL, BH/BL... are the halves.
struct VideoCall {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;

  static constexpr std::uint16_t pair(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::uint16_t>(high << 8 | low);
  }
};

class VideoAdapter {
 public:
  virtual ~VideoAdapter() = default;

  // int 10h.
  virtual void videoInterrupt(const VideoCall& call) = 0;
  // One 16-bit port write: index in the low byte, value in the high byte.
  virtual void outWord(std::uint16_t port, std::uint16_t value) = 0;
  // A byte at A0000h + offset (plane memory, as the registers map it).
  virtual void writePlaneWindow(std::uint32_t offset, std::uint8_t value) = 0;
  // A byte at B8000h + offset (text memory, as the registers map it).
  virtual void writeText(std::uint32_t offset, std::uint8_t value) = 0;
  virtual std::uint8_t readText(std::uint32_t offset) = 0;
};

namespace vga {
inline constexpr std::uint16_t sequencerPort = 0x3C4;
inline constexpr std::uint16_t graphicsPort = 0x3CE;
// Bytes of text memory behind B8000h in colour text modes (a 32 KB window).
inline constexpr std::uint32_t textWindowSize = 0x8000;
// Plane memory behind A0000h (a 64 KB window).
inline constexpr std::uint32_t planeWindowSize = 0x10000;
}  // namespace vga

}  // namespace ktr::pc
