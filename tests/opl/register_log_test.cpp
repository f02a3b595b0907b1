/*
 * Checks register logs in two stages: text is parsed into a RegisterLog of stamped writes and a
 * frame count, then that log is rendered to interleaved samples. The parsing tests fix the
 * accepted syntax and the exact error texts. The rendering tests fix when a write takes effect
 * relative to the frame of its stamp, and what happens to writes at or past the end.
 */
#include <gtest/gtest.h>

#include "opl/register_log.h"

namespace ktr::opl {
namespace {

// Sample indices are decimal, registers and values hex in either case. A write may carry the same
// index as the end line, here 12.
TEST(RegisterLogParse, ReadsWritesCommentsAndEnd) {
  const char* text =
      "# a comment line\n"
      "\n"
      "0 105 01   # trailing comment\n"
      "0\t0a0 Ff\r\n"
      "  12 1BD 3f\n"
      "12 end\n";
  RegisterLog log;
  std::string error;
  ASSERT_TRUE(parseRegisterLog(text, log, error)) << error;
  EXPECT_EQ(log.frames, 12u);
  ASSERT_EQ(log.writes.size(), 3u);
  EXPECT_EQ(log.writes[0].reg, 0x105);
  EXPECT_EQ(log.writes[1].reg, 0x0A0);
  EXPECT_EQ(log.writes[1].value, 0xFF);
  EXPECT_EQ(log.writes[2].sample, 12u);
  EXPECT_EQ(log.writes[2].reg, 0x1BD);
  EXPECT_EQ(log.writes[2].value, 0x3F);
}

TEST(RegisterLogParse, RejectsBadLinesNamingTheLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Equal indices may follow each other but lower ones may not, and the end line obeys this too.
  // 4294967295 still fits 32 bits, so it passes as an index and fails on length instead.
  const Case cases[] = {
      {"0 020 01\n", "missing the final 'SAMPLE end' line"},
      {"", "missing the final 'SAMPLE end' line"},
      {"x 020 01\n1 end\n", "line 1: bad sample index 'x'"},
      {"-1 020 01\n1 end\n", "line 1: bad sample index '-1'"},
      {"0 200 01\n1 end\n", "line 1: bad register '200'"},
      {"0 02g 01\n1 end\n", "line 1: bad register '02g'"},
      {"0 020 100\n1 end\n", "line 1: bad value '100'"},
      {"0 020\n1 end\n", "line 1: expected 'SAMPLE REG VAL' or 'SAMPLE end'"},
      {"0 020 01 02\n1 end\n", "line 1: expected 'SAMPLE REG VAL' or 'SAMPLE end'"},
      {"5 020 01\n4 020 02\n9 end\n", "line 2: sample index goes backwards"},
      {"5 020 01\n4 end\n", "line 2: sample index goes backwards"},
      {"1 end\n2 020 01\n", "line 2: text after the end line"},
      {"1 end\n2 end\n", "line 2: text after the end line"},
      {"99999999999 end\n", "line 1: bad sample index '99999999999'"},
      {"4294967295 end\n", "line 1: log too long"},
  };
  for (const Case& c : cases) {
    RegisterLog log;
    log.frames = 7;
    std::string error;
    EXPECT_FALSE(parseRegisterLog(c.text, log, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// A write stamped n is applied before frame n: a TL change on channel 0's carrier
// shows on output A in that very frame.
TEST(RegisterLogRender, WritesStampedNLandBeforeFrameN) {
  const char* text =
      "0 020 01\n0 040 3F\n0 0E0 02\n"  // silent modulator
      "0 023 21\n0 043 3F\n0 063 F0\n0 083 0F\n0 0E3 06\n"  // carrier at TL 63
      "0 0A0 41\n0 0B0 32\n"
      "40 043 00\n"
      "60 end\n";
  RegisterLog log;
  std::string error;
  ASSERT_TRUE(parseRegisterLog(text, log, error)) << error;
  // NEW is 0, so the written WS 6 plays as 2 (absolute sine).
  const auto out = renderRegisterLog(log, ChipModel::opl3);
  ASSERT_EQ(out.size(), 120u);
  // Output A is the even entries. TL 63 adds 252 envelope steps, or 2016 log steps at 256 per
  // halving, which leaves a peak of about 17.
  for (int f = 2; f < 40; ++f) EXPECT_LT(out[2 * f], 40) << f;
  // The absolute sine has no negative half, so the louder frame 40 cannot dip below zero.
  EXPECT_GT(out[2 * 40], 1000);
}

TEST(RegisterLogRender, EmptyLogGivesNoFramesAndLateWritesAreNeverApplied) {
  RegisterLog log;
  std::string error;
  ASSERT_TRUE(parseRegisterLog("0 end\n", log, error)) << error;
  EXPECT_TRUE(renderRegisterLog(log, ChipModel::opl3).empty());

  log.frames = 100;
  // The frames are 0 to 99, so stamp 100 is already too late. Stamp 500 has to be set by hand,
  // since the parser rejects an end line below an earlier write.
  log.writes = {{100, 0x0B0, 0x32}, {500, 0x0B0, 0x32}};
  const auto out = renderRegisterLog(log, ChipModel::opl3);
  ASSERT_EQ(out.size(), 200u);
  for (const auto s : out) EXPECT_EQ(s, 0);
}

}  // namespace
}  // namespace ktr::opl
