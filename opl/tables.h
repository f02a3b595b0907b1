#pragma once
// The chip's fixed data: its two ROMs and the small lookup tables of its register
// fields, each written once and named after what it holds.
#include <array>
#include <cstdint>

namespace ktr::opl {

// Log-sine ROM: the rising quarter of a sine as an attenuation in 1/256-octave steps,
// round(-log2(sin((x + 0.5) * pi / 512)) * 256).
const std::array<std::uint16_t, 256>& logSinRom();

// Exponent ROM: round((2^(x / 256) - 1) * 1024); used with a hidden 1024.
const std::array<std::uint16_t, 256>& expRom();

// Twice the frequency multiplier of MULT 0..15 (0 is x0.5; 11, 13, 14 pair up).
inline constexpr std::array<std::uint8_t, 16> doubledMultiplier = {
    1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// Key scale level: per top four F-number bits, how many 1/8 octaves below block 8
// the level stays unattenuated.
inline constexpr std::array<std::uint8_t, 16> keyScaleLevelBase = {
    64, 32, 24, 19, 16, 13, 11, 9, 8, 6, 5, 4, 3, 2, 1, 0};

// KSL 1..3 as a left shift of the base attenuation k (in envelope steps): 2k, k, 4k.
// Value 1 is the 3 dB/octave setting, 2 the 1.5 dB/octave one; 0 is off.
inline constexpr std::array<std::uint8_t, 4> keyScaleLevelShift = {0, 1, 0, 2};

// Register offsets of the modulator ("operator 1") of channels 0..8 in one set; the
// carrier is three above.
inline constexpr std::array<std::uint8_t, 9> modulatorSlotOffset = {0, 1, 2, 8, 9, 10, 16, 17, 18};

// Operator slot numbers 0..17 of one set in the chip's computing order, from a
// register slot offset (0x00-0x15), or -1 for the holes.
constexpr int slotFromOffset(unsigned offset) {
  if (offset >= 0x16 || (offset & 7) >= 6) return -1;
  return static_cast<int>((offset >> 3) * 6 + (offset & 7));
}

// Within a set: channel 0..8 of slot 0..17, and whether the slot is the carrier.
constexpr int channelOfSlot(int slot) { return (slot / 6) * 3 + (slot % 6) % 3; }
constexpr bool slotIsCarrier(int slot) { return slot % 6 >= 3; }
constexpr int modulatorSlot(int channel) { return (channel / 3) * 6 + channel % 3; }

static_assert(slotFromOffset(0x12) == 14);
static_assert(slotFromOffset(0x15) == 17);
static_assert(slotFromOffset(0x06) == -1);
static_assert(channelOfSlot(slotFromOffset(0x14)) == 7 && slotIsCarrier(slotFromOffset(0x14)));
static_assert(modulatorSlot(8) == slotFromOffset(modulatorSlotOffset[8]));

}  // namespace ktr::opl
