#include "hw/envelope_times.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "hw/opl_tables.h"

namespace ktr::oplmap {
namespace {

constexpr double sampleRate = 49716.0;
constexpr double never = std::numeric_limits<double>::infinity();
// Below this level (top six bits set) the envelope counts as silent.
constexpr int silentLevel = 504;
constexpr int maxLevel = 511;

double toMs(double samples) { return samples * 1000.0 / sampleRate; }

int effectiveRate(int r, int ks) { return r == 0 ? 0 : std::min(63, 4 * r + ks); }

// One attack step of size k: the level falls by a share of itself, more for larger k.
int attackStep(int level, int k) {
  const int shift = k == 1 ? 3 : k == 2 ? 2 : 1;
  return level + ((~level) >> shift);
}

// Samples from silence to level 0.
double attackSamples(int rate) {
  const int rh = rate >> 2, rl = rate & 3;
  if (rate == 0) return never;
  if (rh == 15) return 0;
  if (rh <= 12) {
    // Steps of one size, evenly spread on average.
    int steps = 0;
    for (int level = maxLevel; level > 0; level = attackStep(level, 1)) ++steps;
    return steps / envelopeStepsPerSample(rate);
  }
  // A step every sample; in rl of every four sample pairs the larger one.
  int samples = 0;
  for (int level = maxLevel; level > 0; ++samples) {
    const unsigned phase = static_cast<unsigned>(samples >> 1) & 3;
    const bool extra = (rl == 1 && phase == 1) || (rl == 2 && (phase & 1)) || (rl == 3 && phase != 0);
    const int k = rh == 13 ? (extra ? 2 : 1) : (extra ? 4 : 2);
    level = attackStep(level, k);
  }
  return samples;
}

// The samples between two steps of the rate's slowest kind.
double grainSamples(int rate) {
  const int rh = rate >> 2;
  if (rate == 0) return 0;
  return rh < 12 ? std::ldexp(1.0, 13 - rh) : 2.0;
}

}  // namespace

NotePitch notePitch(int note) {
  const int k = std::clamp(note, 1, 96) - 1;
  return {k / 12, fNumberTable[static_cast<std::size_t>(k % 12)]};
}

double envelopeStepsPerSample(int rate) {
  const int rh = rate >> 2, rl = rate & 3;
  if (rate == 0) return 0;
  if (rh == 15) return 4;
  return std::ldexp(4 + rl, rh - 15);
}

EnvelopeTimes envelopeTimes(const OperatorParams& op, NotePitch pitch) {
  const int keyScale = 2 * (pitch.block & 7) + ((pitch.fNumber >> 9) & 1);
  const int ks = op.envelopeScaling != 0 ? keyScale : keyScale >> 2;
  EnvelopeTimes t;
  t.attackRate = effectiveRate(op.attackRate & 15, ks);
  t.decayRate = effectiveRate(op.decayRate & 15, ks);
  t.releaseRate = effectiveRate(op.releaseRate & 15, ks);
  const int sl = op.sustainLevel & 15;
  t.sustainLevel = 16 * (sl == 15 ? 31 : sl);
  t.attackMs = toMs(attackSamples(t.attackRate));
  const auto linear = [](int steps, int rate) {
    if (steps <= 0) return 0.0;
    const double perSample = envelopeStepsPerSample(rate);
    return perSample == 0 ? never : toMs(steps / perSample);
  };
  t.decayMs = linear(t.sustainLevel, t.decayRate);
  t.releaseMs = linear(silentLevel - t.sustainLevel, t.releaseRate);
  t.attackGrainMs = toMs(grainSamples(t.attackRate));
  t.decayGrainMs = toMs(grainSamples(t.decayRate));
  t.releaseGrainMs = toMs(grainSamples(t.releaseRate));
  return t;
}

}  // namespace ktr::oplmap
