#include <gtest/gtest.h>

#include "opl/chip.h"

namespace ktr::opl {
namespace {

constexpr std::uint32_t busAccessNs = 1000;

// The driver's detection: stop and reset the timers, start timer 1 at 0xFF, then
// read the status port about 200 times (each read costs chip time).
std::uint8_t detectionStatus(Chip& chip) {
  chip.writeRegister(0x04, 0x60);
  chip.writeRegister(0x04, 0x80);
  const std::uint8_t before = chip.readStatus();
  EXPECT_EQ(before & 0xE0, 0);
  chip.writeRegister(0x02, 0xFF);
  chip.writeRegister(0x04, 0x21);
  std::uint8_t status = 0;
  for (int i = 0; i < 200; ++i) {
    chip.advanceTime(busAccessNs);
    status = chip.readStatus();
  }
  return status;
}

TEST(ChipTimers, DetectionSeesTimerOneAndTheModelBits) {
  struct Case {
    ChipModel model;
    std::uint8_t modelBits;
  };
  for (const Case c : {Case{ChipModel::opl2, 0x06}, Case{ChipModel::opl3, 0x00}}) {
    Chip chip(c.model);
    EXPECT_EQ(chip.readStatus(), c.modelBits);
    const std::uint8_t status = detectionStatus(chip);
    EXPECT_EQ(status & 0xE0, 0xC0);
    EXPECT_EQ(status & 0x06, c.modelBits);
    EXPECT_TRUE(chip.irqAsserted());
    chip.writeRegister(0x04, 0x80);
    EXPECT_EQ(chip.readStatus(), c.modelBits);
    EXPECT_FALSE(chip.irqAsserted());
  }
}

// Timer 1 steps every 4 samples, timer 2 every 16; a timer overflows after
// (256 - preset) steps. Time through generate() and advanceTime() counts alike.
TEST(ChipTimers, OverflowTimeMatchesPresetAndStepLength) {
  struct Case {
    std::uint8_t presetReg, preset, startBits, flag;
    std::uint32_t samplesPerStep;
  };
  const Case cases[] = {
      {0x02, 0xFF, 0x01, 0x40, 4},  {0x02, 0xF0, 0x01, 0x40, 4}, {0x02, 0x00, 0x01, 0x40, 4},
      {0x03, 0xFF, 0x02, 0x20, 16}, {0x03, 0xC0, 0x02, 0x20, 16},
  };
  for (const Case& c : cases) {
    for (bool viaGenerate : {false, true}) {
      SCOPED_TRACE(testing::Message() << "preset " << int(c.preset) << " reg " << int(c.presetReg)
                                      << (viaGenerate ? " generate" : " advanceTime"));
      Chip chip(ChipModel::opl3);
      chip.writeRegister(c.presetReg, c.preset);
      chip.writeRegister(0x04, c.startBits);
      const std::uint32_t samples = (256u - c.preset) * c.samplesPerStep;
      std::int16_t frame[2];
      std::uint32_t waited = 0;
      // The prescaler runs freely, so the first step comes within one step length.
      while ((chip.readStatus() & c.flag) == 0 && waited < samples + c.samplesPerStep + 1) {
        if (viaGenerate) {
          chip.generate(frame, 1);
        } else {
          chip.advanceTime(20114);  // just under one sample
        }
        ++waited;
      }
      EXPECT_GE(waited, samples - c.samplesPerStep);
      EXPECT_LE(waited, samples + c.samplesPerStep);
      EXPECT_EQ(chip.readStatus() & 0x80, 0x80);
    }
  }
}

TEST(ChipTimers, MaskedTimerSetsNoFlagAndResetIgnoresOtherBits) {
  Chip chip(ChipModel::opl3);
  chip.writeRegister(0x02, 0xFF);
  chip.writeRegister(0x03, 0xFF);
  chip.writeRegister(0x04, 0x43);  // both running, timer 1 masked
  chip.advanceTime(1'000'000);
  EXPECT_EQ(chip.readStatus(), 0xA0);
  // Reset with the start bits clear: the timers keep running, flags clear.
  chip.writeRegister(0x04, 0x80);
  EXPECT_EQ(chip.readStatus(), 0x00);
  chip.advanceTime(1'000'000);
  EXPECT_EQ(chip.readStatus(), 0xA0);
  // Unmasking does not bring back an overflow that happened while masked; the flag
  // comes with the next overflow.
  chip.writeRegister(0x04, 0x80);
  chip.writeRegister(0x04, 0x03);
  EXPECT_EQ(chip.readStatus(), 0x00);
  chip.advanceTime(400'000);
  EXPECT_EQ(chip.readStatus(), 0xE0);
  // Stopped timers set nothing.
  chip.writeRegister(0x04, 0x00);
  chip.writeRegister(0x04, 0x80);
  chip.advanceTime(10'000'000);
  EXPECT_EQ(chip.readStatus(), 0x00);
}

TEST(ChipTimers, ResetStopsTimersAndClearsFlags) {
  Chip chip(ChipModel::opl2);
  chip.writeRegister(0x02, 0xFF);
  chip.writeRegister(0x04, 0x01);
  chip.advanceTime(1'000'000);
  EXPECT_EQ(chip.readStatus(), 0xC6);
  chip.reset();
  EXPECT_EQ(chip.readStatus(), 0x06);
  chip.advanceTime(1'000'000);
  EXPECT_EQ(chip.readStatus(), 0x06);
}

}  // namespace
}  // namespace ktr::opl
