// The envelope times shown for an operator against the chip itself: one carrier on a
// square wave, so every sample's size is its envelope level, played through a note,
// a hold and a release.
#include "hw/envelope_times.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "opl/chip.h"

namespace ktr::oplmap {
namespace {

constexpr double samplesPerMs = opl::chipSampleRate / 1000.0;
constexpr int carrierSlot = 3;  // channel 0's carrier
constexpr int squareWave = 6;

struct Note {
  OperatorParams op;
  int note;
  int totalLevel = 0;
};

// |output A| of the carrier per sample: key on at sample 0, key off at holdSamples.
std::vector<int> render(const Note& n, int holdSamples, int releaseSamples) {
  opl::Chip chip(opl::ChipModel::opl3);
  chip.setAudibleOperators(std::uint64_t{1} << carrierSlot);
  const OperatorParams& op = n.op;
  chip.writeRegister(0x105, 1);
  chip.writeRegister(0x01, 0x20);
  chip.writeRegister(0x40, 63);
  chip.writeRegister(0x23, static_cast<std::uint8_t>(0x01 | (op.sustainingSound ? 0x20 : 0) |
                                                     (op.envelopeScaling ? 0x10 : 0)));
  chip.writeRegister(0x43, static_cast<std::uint8_t>(n.totalLevel));
  chip.writeRegister(0x63, static_cast<std::uint8_t>(op.attackRate << 4 | op.decayRate));
  chip.writeRegister(0x83, static_cast<std::uint8_t>(op.sustainLevel << 4 | op.releaseRate));
  chip.writeRegister(0xE3, squareWave);
  chip.writeRegister(0xC0, 0x31);  // both outputs, additive
  const NotePitch p = notePitch(n.note);
  chip.writeRegister(0xA0, static_cast<std::uint8_t>(p.fNumber & 0xFF));
  const auto blockByte = static_cast<std::uint8_t>(p.block << 2 | p.fNumber >> 8);
  chip.writeRegister(0xB0, blockByte | 0x20);
  std::vector<std::int16_t> frames(2 * static_cast<std::size_t>(holdSamples + releaseSamples));
  chip.generate(frames.data(), static_cast<std::size_t>(holdSamples));
  chip.writeRegister(0xB0, blockByte);
  chip.generate(frames.data() + 2 * holdSamples, static_cast<std::size_t>(releaseSamples));
  std::vector<int> size;
  // Negative half-waves are ones' complemented: -1 is the size 0.
  for (std::size_t i = 0; i < frames.size(); i += 2) size.push_back(frames[i] < 0 ? -frames[i] - 1 : frames[i]);
  return size;
}

int firstAtOrBelow(const std::vector<int>& v, int from, int value) {
  for (int i = from; i < static_cast<int>(v.size()); ++i) {
    if (v[static_cast<std::size_t>(i)] <= value) return i;
  }
  return -1;
}

int firstEqual(const std::vector<int>& v, int from, int value) {
  for (int i = from; i < static_cast<int>(v.size()); ++i) {
    if (v[static_cast<std::size_t>(i)] == value) return i;
  }
  return -1;
}

OperatorParams envelope(int ar, int dr, int sl, int rr, bool ksr) {
  OperatorParams op;
  op.attackRate = static_cast<std::uint8_t>(ar);
  op.decayRate = static_cast<std::uint8_t>(dr);
  op.sustainLevel = static_cast<std::uint8_t>(sl);
  op.releaseRate = static_cast<std::uint8_t>(rr);
  op.sustainingSound = 1;
  op.envelopeScaling = ksr ? 1 : 0;
  return op;
}

TEST(EnvelopeTimes, StagesEndWhereTheChipsLevelGetsThere) {
  struct Case {
    int ar, dr, sl, rr;
    bool ksr;
    int note;
  };
  // Slow and fast rates, the mixed-step attacks of rates 52-59, key scaling off and
  // on across the octaves.
  const Case cases[] = {
      {4, 3, 4, 3, false, 37},  {8, 6, 6, 5, false, 49}, {10, 8, 2, 7, true, 61},  {13, 9, 7, 9, true, 85},
      {14, 11, 5, 12, false, 25}, {13, 12, 3, 13, true, 73}, {12, 5, 1, 4, true, 13}, {6, 7, 6, 6, true, 96},
      {11, 10, 7, 11, true, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "AR " << c.ar << " DR " << c.dr << " SL " << c.sl << " RR " << c.rr
                                      << " KSR " << c.ksr << " note " << c.note);
    const OperatorParams op = envelope(c.ar, c.dr, c.sl, c.rr, c.ksr);
    const EnvelopeTimes t = envelopeTimes(op, notePitch(c.note));
    const int hold = static_cast<int>((t.attackMs + t.decayMs) * samplesPerMs) + 20000;
    // Release is measured to a level 128 steps below the sustain, where the output
    // still tells the levels apart; it moves linearly, so the time scales.
    const int span = 128;
    const double releaseShare = static_cast<double>(span) / (504 - t.sustainLevel);
    const int release = static_cast<int>(t.releaseMs * releaseShare * samplesPerMs) + 20000;
    const std::vector<int> size = render({op, c.note}, hold, release);

    const int loudest = *std::max_element(size.begin(), size.begin() + hold);
    const int held = size[static_cast<std::size_t>(hold - 1)];
    // The size of the level 128 steps below the sustain: the same operator held at
    // once at level 0 with the difference in its total level.
    OperatorParams flat = envelope(15, 0, 0, 0, false);
    const std::vector<int> reference = render({flat, c.note, (t.sustainLevel + span) / 4}, 64, 1);
    const int target = reference[32];

    const int attackEnd = firstEqual(size, 0, loudest);
    const int decayEnd = firstEqual(size, attackEnd, held);
    const int releasePoint = firstAtOrBelow(size, hold, target);
    ASSERT_GE(attackEnd, 0);
    ASSERT_GE(decayEnd, 0);
    ASSERT_GE(releasePoint, 0);
    const auto ms = [](int samples) { return samples / samplesPerMs; };
    // One period of the rate's envelope clock, and the sample a key-on takes.
    const double slack = ms(1);
    EXPECT_NEAR(ms(attackEnd), t.attackMs, t.attackGrainMs + slack);
    EXPECT_NEAR(ms(decayEnd - attackEnd), t.decayMs, t.decayGrainMs + slack);
    EXPECT_NEAR(ms(releasePoint - hold), t.releaseMs * releaseShare, t.releaseGrainMs + slack);
  }
}

TEST(EnvelopeTimes, RateRulesAtTheEdges) {
  const NotePitch middle = notePitch(49);  // C-4: block 4
  EXPECT_EQ(middle.block, 4);
  EXPECT_EQ(middle.fNumber, 343);
  // Key scale 2*4 + 0 = 8: all of it with KSR, a quarter without.
  EXPECT_EQ(envelopeTimes(envelope(10, 10, 0, 10, true), middle).attackRate, 48);
  EXPECT_EQ(envelopeTimes(envelope(10, 10, 0, 10, false), middle).attackRate, 42);
  EXPECT_EQ(envelopeTimes(envelope(15, 15, 0, 15, true), notePitch(96)).releaseRate, 63);

  const EnvelopeTimes zero = envelopeTimes(envelope(0, 0, 5, 0, true), notePitch(96));
  EXPECT_EQ(zero.attackRate, 0);  // a zero rate stays zero whatever the key scale
  EXPECT_TRUE(std::isinf(zero.attackMs));
  EXPECT_TRUE(std::isinf(zero.decayMs));
  EXPECT_TRUE(std::isinf(zero.releaseMs));

  const EnvelopeTimes instant = envelopeTimes(envelope(15, 4, 0, 4, true), middle);
  EXPECT_EQ(instant.attackMs, 0);
  EXPECT_EQ(instant.decayMs, 0);  // sustain level 0: nothing to decay
  EXPECT_EQ(envelopeTimes(envelope(15, 4, 15, 4, false), middle).sustainLevel, 496);
}

}  // namespace
}  // namespace ktr::oplmap
