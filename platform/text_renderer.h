#pragma once
// Turns one VGA frame into pixels as the adapter scans it out: 8 pixels per character,
// charHeight scan lines per row, 640 by 400 in all; attribute bit 7 blinks the
// character or brightens the background; the cursor covers its scan lines of the cell
// in the cell's foreground colour.
#include <array>
#include <cstdint>
#include <span>

#include "platform/vga_model.h"

namespace ktr::platform {

inline constexpr int screenWidth = 640;
inline constexpr int screenHeight = 400;

// The 16 text colours, 0xRRGGBB.
inline constexpr std::array<std::uint32_t, 16> vgaPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The cursor shows for 8 frames and hides for 8; blinking characters 16 and 16.
constexpr bool cursorPhaseOn(std::uint64_t frameNumber) { return (frameNumber / 8) % 2 == 0; }
constexpr bool blinkPhaseOn(std::uint64_t frameNumber) { return (frameNumber / 16) % 2 == 0; }

// Whether the cursor shape shows any scan line at all: bit 5 of the start hides it; a
// start below the cell or an end before the start shows nothing.
bool cursorShapeVisible(const VgaFrame& frame);

// One character cell as the adapter scans it out at the frame's blink phases: 8
// palette indices per scan line, charHeight lines (at most 16), row by row.
using CellPixels = std::array<std::uint8_t, 8 * 16>;
void renderCell(const VgaFrame& frame, std::uint64_t frameNumber, int column, int row, CellPixels& out);

// pixels: screenWidth * screenHeight values of 0xRRGGBB, row by row.
void renderText(const VgaFrame& frame, std::uint64_t frameNumber, std::span<std::uint32_t> pixels);

}  // namespace ktr::platform
