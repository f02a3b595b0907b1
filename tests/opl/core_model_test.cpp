// The block-wise core against the operator-by-operator model: random register
// traffic, random block lengths (so blocks split anywhere, also across the LFO
// steps), every part of the chip in play, and the same samples required of every
// path the machine can run (scalar, SSE2, AVX2).
// KTR_CORE_MODEL_SEEDS=FIRST:COUNT runs other seeds of the long traffic (a failure
// names its seed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "opl/chip.h"
#include "opl/tables.h"
#include "opl/timers.h"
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
    if (kind < 97) return {0x08, static_cast<std::uint8_t>(pick(4) << 6)};  // NTS, CSM
    if (kind < 98) return {0x01, static_cast<std::uint8_t>(pick(2) ? 0x20 : 0)};
    // Anywhere, holes, timers and the second set's copies of the first's globals too.
    return {static_cast<std::uint16_t>(pick(0x200)), static_cast<std::uint8_t>(pick(256))};
  }
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

 private:
  std::mt19937 rng_;
  bool opl3_;
};

// The model with the chip's timers beside it, so speech mode keys it when timer 1
// overflows, one sample at a time as the chip does.
class TimedModel {
 public:
  explicit TimedModel(bool opl3) : model_(opl3) {}
  void write(std::uint16_t reg, std::uint8_t value) {
    if (reg == 0x02) {
      timers_.writePreset1(value);
    } else if (reg == 0x03) {
      timers_.writePreset2(value);
    } else if (reg == 0x04) {
      timers_.writeControl(value);
    } else {
      model_.write(reg, value);
    }
  }
  void generate(std::int16_t* interleaved, std::size_t frames) {
    if (!model_.csmEnabled()) {
      model_.generate(interleaved, frames);
      timers_.advance(static_cast<std::uint64_t>(frames) * masterClocksPerSample);
      return;
    }
    for (std::size_t f = 0; f < frames; ++f) {
      model_.generate(interleaved + 2 * f, 1);
      timers_.advance(masterClocksPerSample);
      if (model_.csmEnabled() && timers_.timer1Overflows() > 0) model_.csmKey();
    }
  }

 private:
  SerialModel model_;
  Timers timers_;
};

// Every path this build and processor can run: one chip on each takes the same
// traffic.
std::vector<CorePath> availablePaths() {
  std::vector<CorePath> paths;
  for (const CorePath path : {CorePath::scalar, CorePath::sse2, CorePath::avx2}) {
    if (corePathAvailable(path)) paths.push_back(path);
  }
  return paths;
}

struct PathChip {
  explicit PathChip(ChipModel model, CorePath path) : chip(model) { EXPECT_TRUE(chip.setCorePath(path)); }
  Chip chip;
  std::vector<std::int16_t> out;
};

std::vector<std::unique_ptr<PathChip>> chipOnEveryPath(ChipModel model) {
  std::vector<std::unique_ptr<PathChip>> chips;
  for (const CorePath path : availablePaths()) chips.push_back(std::make_unique<PathChip>(model, path));
  return chips;
}

// Bursts of random writes between runs of 1 to 1500 frames; the first difference
// fails with its seed, path, frame and output.
void compareOnTraffic(bool opl3, unsigned seed, int bursts) {
  SCOPED_TRACE(testing::Message() << (opl3 ? "OPL3" : "OPL2") << " seed " << seed);
  auto chips = chipOnEveryPath(opl3 ? ChipModel::opl3 : ChipModel::opl2);
  TimedModel model(opl3);
  Traffic traffic(seed, opl3);
  std::vector<std::int16_t> theirs;
  std::size_t frame = 0;
  for (int burst = 0; burst < bursts; ++burst) {
    const unsigned writes = traffic.pick(4) == 0 ? traffic.pick(40) : traffic.pick(12);
    for (unsigned w = 0; w < writes; ++w) {
      const auto [reg, value] = traffic.next();
      for (auto& c : chips) c->chip.writeRegister(reg, value);
      model.write(reg, value);
    }
    const std::size_t frames = traffic.pick(3) == 0 ? 1 + traffic.pick(4) : 1 + traffic.pick(1500);
    theirs.resize(2 * frames);
    model.generate(theirs.data(), frames);
    for (auto& c : chips) {
      c->out.resize(2 * frames);
      c->chip.generate(c->out.data(), frames);
      for (std::size_t i = 0; i < 2 * frames; ++i) {
        // The OPL2 is mono: output A on both sides, through its DAC's float format.
        const std::int16_t expected = opl3 ? theirs[i] : dacFloat(theirs[i - i % 2]);
        ASSERT_EQ(c->out[i], expected) << corePathName(c->chip.corePath()) << " path, frame " << frame + i / 2
                                       << (i % 2 ? " B" : " A");
      }
    }
    frame += frames;
  }
}

TEST(ChipAgainstSerialModel, RandomTrafficGivesTheSameSamples) {
  unsigned first = 1, count = 12;
  if (const char* range = std::getenv("KTR_CORE_MODEL_SEEDS"); range != nullptr && *range != '\0') {
    const std::string text(range);
    const auto colon = text.find(':');
    first = static_cast<unsigned>(std::stoul(text.substr(0, colon)));
    count = colon == std::string::npos ? 1 : static_cast<unsigned>(std::stoul(text.substr(colon + 1)));
  }
  for (const bool opl3 : {true, false}) {
    for (unsigned seed = first; seed < first + count; ++seed) {
      compareOnTraffic(opl3, seed, 200);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// Long-held notes take the core's fastest paths (levels that hold for many blocks);
// changing their levels, waveforms and feedback between calls must still give the
// model's samples.
TEST(ChipAgainstSerialModel, HeldNotesWithChangingLevelsGiveTheSameSamples) {
  auto chips = chipOnEveryPath(ChipModel::opl3);
  SerialModel model(true);
  const auto write = [&](unsigned reg, unsigned value) {
    for (auto& c : chips) c->chip.writeRegister(static_cast<std::uint16_t>(reg), static_cast<std::uint8_t>(value));
    model.write(static_cast<std::uint16_t>(reg), static_cast<std::uint8_t>(value));
  };
  write(0x105, 1);
  for (int ch = 0; ch < 18; ++ch) {
    const unsigned base = (ch >= 9 ? 0x100u : 0u), mod = base + modulatorSlotOffset[static_cast<std::size_t>(ch % 9)];
    const auto c = static_cast<unsigned>(ch);
    write(0x20 + mod, 0x21 | (ch % 3 == 0 ? 0x80 : 0));  // tremolo on some
    write(0x40 + mod, 0x10 + c);
    write(0x60 + mod, 0xF8);
    write(0x80 + mod, 0x21);
    write(0xE0 + mod, c % 8);
    write(0x23 + mod, 0x21);
    write(0x43 + mod, c);
    write(0x63 + mod, 0xF8);
    write(0x83 + mod, 0x11);
    write(0xE3 + mod, (c + 3) % 8);
    write(0xC0 + base + c % 9, 0x30 | ((c % 8) << 1) | (c & 1));
    write(0xA0 + base + c % 9, (0x41 + 13 * c) & 0xFF);
    write(0xB0 + base + c % 9, 0x20 | ((2 + c % 5) << 2) | 1);
  }
  std::mt19937 rng(7);
  std::vector<std::int16_t> theirs(2 * 3000);
  std::size_t frame = 0;
  for (int round = 0; round < 30; ++round) {
    const auto frames = static_cast<std::size_t>(500 + rng() % 2500);
    model.generate(theirs.data(), frames);
    for (auto& c : chips) {
      c->out.resize(2 * frames);
      c->chip.generate(c->out.data(), frames);
      for (std::size_t i = 0; i < 2 * frames; ++i) {
        ASSERT_EQ(c->out[i], theirs[i]) << corePathName(c->chip.corePath()) << " path, frame " << frame + i / 2
                                        << (i % 2 ? " B" : " A");
      }
    }
    frame += frames;
    const unsigned ch = rng() % 18, base = (ch >= 9 ? 0x100u : 0u);
    const unsigned op = base + modulatorSlotOffset[ch % 9] + 3 * (rng() % 2);
    switch (rng() % 3) {
      case 0: write(0x40 + op, rng() % 64); break;
      case 1: write(0xE0 + op, rng() % 8); break;
      default: write(0xC0 + base + ch % 9, 0x30 | (rng() % 16)); break;
    }
  }
}

}  // namespace
}  // namespace ktr::opl
