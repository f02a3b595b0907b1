// The block-wise core against the operator-by-operator model: random register
// traffic, random block lengths (so blocks split anywhere, also across the LFO
// steps), every part of the chip in play, and the same samples required.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "opl/chip.h"
#include "opl/tables.h"
#include "tests/opl/serial_model.h"

namespace ktr::opl {
namespace {

class Traffic {
 public:
  Traffic(unsigned seed, bool opl3) : rng_(seed), opl3_(opl3) {}

  // A write somewhere in the chip's register map, weighted towards the registers
  // that make sound, with values that often do.
  std::pair<std::uint16_t, std::uint8_t> next() {
    const unsigned set = (opl3_ && pick(2) == 1) ? 0x100 : 0;
    const unsigned kind = pick(100);
    if (kind < 45) {
      static constexpr unsigned bases[] = {0x20, 0x40, 0x60, 0x80, 0xE0};
      const unsigned base = bases[pick(5)];
      const unsigned offset = modulatorSlotOffset[pick(9)] + 3 * pick(2);
      unsigned value = pick(256);
      if (base == 0x40 && pick(2)) value &= 0xC7;          // audible levels
      if (base == 0x60 && pick(2)) value |= 0xA0;          // attacks that arrive
      return {static_cast<std::uint16_t>(set + base + offset), static_cast<std::uint8_t>(value)};
    }
    if (kind < 80) {
      static constexpr unsigned bases[] = {0xA0, 0xB0, 0xC0};
      const unsigned base = bases[pick(3)];
      unsigned value = pick(256);
      if (base == 0xC0 && pick(3)) value |= 0x30;
      return {static_cast<std::uint16_t>(set + base + pick(9)), static_cast<std::uint8_t>(value)};
    }
    if (kind < 88) return {0xBD, static_cast<std::uint8_t>(pick(256))};
    if (kind < 93) return {0x104, static_cast<std::uint8_t>(pick(64))};
    if (kind < 96) return {0x105, static_cast<std::uint8_t>(pick(4) ? 1 : 0)};
    if (kind < 98) return {0x08, static_cast<std::uint8_t>(pick(2) ? 0x40 : 0)};
    return {0x01, static_cast<std::uint8_t>(pick(2) ? 0x20 : 0)};
  }
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

 private:
  std::mt19937 rng_;
  bool opl3_;
};

TEST(ChipAgainstSerialModel, RandomTrafficGivesTheSameSamples) {
  for (const bool opl3 : {true, false}) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(testing::Message() << (opl3 ? "OPL3" : "OPL2") << " seed " << seed);
      Chip chip(opl3 ? ChipModel::opl3 : ChipModel::opl2);
      SerialModel model(opl3);
      Traffic traffic(seed, opl3);
      std::vector<std::int16_t> ours, theirs;
      std::size_t frame = 0;
      for (int burst = 0; burst < 60; ++burst) {
        const unsigned writes = traffic.pick(12);
        for (unsigned w = 0; w < writes; ++w) {
          const auto [reg, value] = traffic.next();
          chip.writeRegister(reg, value);
          // The timers are not part of the synthesis model.
          if (reg != 0x02 && reg != 0x03 && reg != 0x04) model.write(reg, value);
        }
        const std::size_t frames = traffic.pick(3) == 0 ? 1 + traffic.pick(4) : 1 + traffic.pick(1500);
        ours.resize(2 * frames);
        theirs.resize(2 * frames);
        chip.generate(ours.data(), frames);
        model.generate(theirs.data(), frames);
        for (std::size_t i = 0; i < 2 * frames; ++i) {
          // The OPL2 is mono: output A on both sides, through its DAC's float format.
          const std::int16_t expected = opl3 ? theirs[i] : dacFloat(theirs[i - i % 2]);
          ASSERT_EQ(ours[i], expected) << "frame " << frame + i / 2 << (i % 2 ? " B" : " A");
        }
        frame += frames;
      }
    }
  }
}

}  // namespace
}  // namespace ktr::opl
