#pragma once
// A VGA adapter in colour text mode, as far as the programs use it: the video BIOS
// calls for mode, scan lines, font, blink and cursor; the sequencer and graphics
// controller registers that map plane 2 at A0000h for the glyph upload; text memory
// at B8000h; 256 glyph slots of 32 bytes; the built-in 8x8 and 8x16 fonts.
//
// Concurrency: the program thread calls the VideoAdapter operations; the window
// thread takes snapshots. Every byte the window reads is an atomic, so a snapshot is
// race-free (a frame may show a drawing half done, as on the real screen).
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "pc/video.h"

namespace ktr::platform {

inline constexpr int textColumns = 80;
inline constexpr int glyphSlotSize = 32;
inline constexpr int glyphCount = 256;
inline constexpr int maxTextRows = 50;

// What the display needs to draw one frame.
struct VgaFrame {
  int rows = 25;          // 25 or 50
  int charHeight = 16;    // scan lines per character row: 16 or 8
  bool blinkEnabled = true;
  std::uint8_t cursorStart = 0;  // as set: bit 5 hides the cursor
  std::uint8_t cursorEnd = 0;
  std::uint8_t cursorColumn = 0;
  std::uint8_t cursorRow = 0;
  std::array<std::uint8_t, textColumns * maxTextRows * 2> text{};
  std::array<std::uint8_t, glyphCount * glyphSlotSize> glyphs{};

  bool operator==(const VgaFrame&) const = default;
};

class VgaModel final : public pc::VideoAdapter {
 public:
  VgaModel();

  void videoInterrupt(const pc::VideoCall& call) override;
  void outWord(std::uint16_t port, std::uint16_t value) override;
  void writePlaneWindow(std::uint32_t offset, std::uint8_t value) override;
  void writeText(std::uint32_t offset, std::uint8_t value) override;
  std::uint8_t readText(std::uint32_t offset) override;

  // Window thread.
  void snapshot(VgaFrame& frame) const;
  // Grows with every write that changes what the adapter shows; read before a
  // snapshot, it tells whether the next one can differ from the last.
  std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

  // For tests and tools.
  struct Cell {
    std::uint8_t character;
    std::uint8_t attribute;
  };
  Cell cell(int column, int row) const;
  int rows() const { return rows_.load(std::memory_order_relaxed); }
  int charHeight() const { return charHeight_.load(std::memory_order_relaxed); }
  bool blinkEnabled() const { return blink_.load(std::memory_order_relaxed); }
  std::uint8_t glyphByte(int character, int line) const;
  // Characters of rows first..last, one line per row; codes outside 32-126 show as '.'.
  std::string dumpCharacters(int firstRow, int lastRow) const;
  // Attributes of rows first..last as two hex digits per cell.
  std::string dumpAttributes(int firstRow, int lastRow) const;

 private:
  void setMode(std::uint8_t mode);
  void loadRomFont8x8();
  bool textMapped() const;
  bool planeTwoMapped() const;

  std::array<std::atomic<std::uint8_t>, pc::vga::textWindowSize> text_;
  std::array<std::atomic<std::uint8_t>, glyphCount * glyphSlotSize> glyphs_;
  std::atomic<int> rows_{25};
  std::atomic<int> charHeight_{16};
  std::atomic<bool> blink_{true};
  std::atomic<std::uint8_t> cursorStart_{13};
  std::atomic<std::uint8_t> cursorEnd_{14};
  std::atomic<std::uint8_t> cursorColumn_{0};
  std::atomic<std::uint8_t> cursorRow_{0};
  std::atomic<std::uint64_t> generation_{0};
  // Program thread only.
  template <typename T, typename V>
  void store(std::atomic<T>& field, V value);
  int scanLines_ = 400;
  std::array<std::uint8_t, 5> sequencer_{};
  std::array<std::uint8_t, 9> graphics_{};
};

}  // namespace ktr::platform
