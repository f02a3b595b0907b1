// A note played through the whole layer (VoiceController, OplDriver, bus, card,
// chip, offline renderer) comes out at the pitch its F-number and block give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "hw/voice_controller.h"
#include "platform/offline_renderer.h"

namespace ktr::platform {
namespace {

// A plain sine: a carrier alone, held at full level; the modulator never attacks.
VoiceData sineInstrument() {
  VoiceData data{};
  OperatorParams& modulator = data.operators[0];
  modulator.attackRate = 0;
  modulator.outputLevel = 63;
  modulator.connection = 1;
  OperatorParams& carrier = data.operators[1];
  carrier.frequencyMultiplier = 1;
  carrier.attackRate = 15;
  carrier.sustainingSound = 1;
  carrier.releaseRate = 15;
  return data;
}

// Frequency in Hz of one channel from its rising zero crossings.
double measureFrequency(const std::vector<std::int16_t>& interleaved, std::size_t channel,
                        std::size_t skipFrames) {
  double first = -1;
  double last = -1;
  int crossings = 0;
  const std::size_t frames = interleaved.size() / 2;
  for (std::size_t i = skipFrames + 1; i < frames; ++i) {
    const double a = interleaved[2 * (i - 1) + channel];
    const double b = interleaved[2 * i + channel];
    if (a < 0 && b >= 0) {
      const double t = static_cast<double>(i - 1) + (-a) / (b - a);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 3) return 0;
  return (crossings - 1) / (last - first) * opl::chipSampleRate;
}

TEST(Sound, NoteSoundsAtThePitchOfItsFNumber) {
  struct Case {
    ChipChoice chip;
    int key;  // the Sequencer's numbering: key number + 12
    int bend;
    int fNumber;
    int block;
  };
  const Case cases[] = {
      {ChipChoice::opl3, 69, bendCentre, 577, 4},   // A, block 4: ~437.7 Hz
      {ChipChoice::opl3, 107, bendCentre, 647, 7},  // B-7
      {ChipChoice::opl3, 23, 16128, 684, 0},        // B-0 bent almost to C-1
      {ChipChoice::opl3, 24, bendCentre, 343, 1},
      {ChipChoice::opl3, 12, 0, 323, 0},            // below the lowest C
      {ChipChoice::opl2, 69, bendCentre, 577, 4},
  };
  for (const Case& c : cases) {
    Machine machine({c.chip});
    TickScheduler scheduler(machine);
    OfflineRenderer renderer(scheduler);
    OplDriver driver(machine.bus(), machine.line());
    VoiceController voices(driver);
    voices.initChip();
    voices.setRhythmMode(false);
    voices.loadVoiceInstrument(0, sineInstrument());
    voices.setVoiceLevel(0, 127);
    voices.voiceKeyOn(0, c.key);
    voices.setVoiceBend(0, c.bend);
    const std::size_t frames = c.block == 0 ? 2 * opl::chipSampleRate : opl::chipSampleRate / 2;
    const std::vector<std::int16_t> samples = renderer.render(frames);

    // The phase advances by (F-number << block) >> 1 per sample in 2^19ths of a cycle
    // (block 0 drops the F-number's lowest bit).
    const double expected = static_cast<double>((c.fNumber << c.block) >> 1) * opl::chipSampleRate / (1 << 19);
    for (std::size_t channel : {0u, 1u}) {
      const double measured = measureFrequency(samples, channel, 2000);
      EXPECT_NEAR(measured, expected, expected * 0.002)
          << "key " << c.key << " bend " << c.bend << " channel " << channel;
    }
  }
}

// A plucked tone: fast attack, steady decay to nothing, no sustain.
VoiceData pluckInstrument() {
  VoiceData data = sineInstrument();
  OperatorParams& carrier = data.operators[1];
  carrier.sustainingSound = 0;
  carrier.sustainLevel = 15;
  carrier.decayRate = 6;
  return data;
}

double peakOf(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to) {
  double peak = 0;
  for (std::size_t i = 2 * from; i < 2 * to && i < samples.size(); ++i) {
    peak = std::max(peak, std::abs(static_cast<double>(samples[i])));
  }
  return peak;
}

// The Sequencer keys a voice off and on again within one tick, with no sample rendered
// between. The bus time of the writes in between must reach the chip as samples, as
// on a real card, so that the chip sees the key go off and the note attacks afresh.
TEST(Sound, NoteRepeatedWithinOneTickAttacksAgain) {
  Machine machine({ChipChoice::opl3});
  TickScheduler scheduler(machine);
  OfflineRenderer renderer(scheduler);
  OplDriver driver(machine.bus(), machine.line());
  VoiceController voices(driver);
  voices.initChip();
  voices.setRhythmMode(false);
  const VoiceData pluck = pluckInstrument();
  voices.loadVoiceInstrument(0, pluck);
  voices.setVoiceLevel(0, 127);
  voices.voiceKeyOn(0, 69);
  const std::vector<std::int16_t> first = renderer.render(opl::chipSampleRate);
  const double attack = peakOf(first, 0, 2000);
  const double decayed = peakOf(first, first.size() / 2 - 2000, first.size() / 2);
  ASSERT_GT(attack, 4 * decayed) << "the pluck must have decayed before it is repeated";

  // What the row step does: key off, reload the instrument, level, key on.
  voices.voiceKeyOff(0);
  voices.loadVoiceInstrument(0, pluck);
  voices.setVoiceLevel(0, 127);
  voices.voiceKeyOn(0, 69);
  const std::vector<std::int16_t> second = renderer.render(4000);
  EXPECT_GT(peakOf(second, 0, 4000), 0.8 * attack);
}

}  // namespace
}  // namespace ktr::platform
