/*
 * Checks the chip's lookup tables against known entries and exact ratios. Each loop streams its
 * index, so a failure names the entry that differs.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "opl/tables.h"

namespace ktr::opl {
namespace {

// The two ROMs, rebuilt from their formulas, against the published entries.
TEST(ChipRoms, LogSineAndExponentHoldThePublishedValues) {
  const auto& logSin = logSinRom();
  const std::uint16_t firstLogSin[] = {2137, 1731, 1543, 1419, 1326, 1252, 1190, 1137};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(logSin[i], firstLogSin[i]) << i;
  for (std::size_t i = 248; i < 256; ++i) EXPECT_EQ(logSin[i], 0) << i;
  for (std::size_t i = 1; i < 256; ++i) EXPECT_LE(logSin[i], logSin[i - 1]) << i;

  const auto& exp = expRom();
  const std::uint16_t firstExp[] = {0, 3, 6, 8, 11};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(exp[i], firstExp[i]) << i;
  EXPECT_EQ(exp[254], 1013);
  EXPECT_EQ(exp[255], 1018);
}

TEST(ChipRoms, MultiplierAndKeyScaleTables) {
  // MULT 0..15 plays x0.5, 1..10, 10, 12, 12, 15, 15.
  const double factor[16] = {0.5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 12, 12, 15, 15};
  // The table stores twice the factor so that x0.5 stays an integer: MULT 0 must hold 1 and MULT
  // 15 must hold 30.
  for (std::size_t m = 0; m < 16; ++m) EXPECT_EQ(doubledMultiplier[m], 2 * factor[m]) << m;
  // 3 dB/octave (KSL 1) check values, in 0.1875 dB envelope steps.
  struct Case {
    int block, f4;
    double dB;
  };
  for (const Case c : {Case{7, 15, 21.0}, Case{3, 3, 1.875}, Case{5, 1, 3.0}, Case{7, 0, 0.0}}) {
    // 21.0 dB must come out as 112 steps and 1.875 dB as 10. The clamp stops low blocks going
    // negative: block 7 with f4 0 expects 0 dB, so that base must be at least 56.
    const int k = std::max(0, 8 * c.block - keyScaleLevelBase[static_cast<std::size_t>(c.f4)]);
    EXPECT_DOUBLE_EQ((k << keyScaleLevelShift[1]) * 0.1875, c.dB) << c.block << " " << c.f4;
  }
}

}  // namespace
}  // namespace ktr::opl
