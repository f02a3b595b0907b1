// The audio callback's work without a device: fill() is called as SDL would call
// it, buffer by buffer.
#include "platform/sdl/audio_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "hw/voice_controller.h"

namespace ktr::platform {
namespace {

void programPit(Machine& machine, std::uint32_t divisor) {
  // Held over all three writes, so that no tick runs between the two halves of the divisor.
  pc::InterruptLock lock(machine.line());
  // 0x34 selects channel 0, mode 2, low byte then high byte, so the order below is fixed: 23863
  // (0x5D37) goes out as 0x37, 0x5D.
  machine.bus().out8(0x43, 0x34);
  machine.bus().out8(0x40, static_cast<std::uint8_t>(divisor & 0xFF));
  machine.bus().out8(0x40, static_cast<std::uint8_t>((divisor >> 8) & 0xFF));
}

TEST(AudioCallback, TicksStayWithinOneOfThePitRateOverAMinute) {
  struct Case {
    int rate;
    std::uint32_t divisor;
    int bufferFrames;
  };
  for (const Case c : {Case{48000, 23863, 256}, Case{44100, 11697, 512}, Case{48000, 59659, 64},
                       Case{48000, 19886, 4096}}) {
    Machine machine({ChipChoice::none});
    TickScheduler scheduler(machine);
    programPit(machine, c.divisor);
    AudioOutput output(scheduler, c.rate);
    std::vector<std::int16_t> buffer(2 * static_cast<std::size_t>(c.bufferFrames));
    for (int done = 0; done < 60 * c.rate; done += c.bufferFrames) {
      output.fill(buffer.data(), std::min(c.bufferFrames, 60 * c.rate - done));
    }
    const double exact = 60.0 * 1193180.0 / c.divisor;
    EXPECT_LE(std::abs(static_cast<double>(scheduler.interruptsRaised()) - exact), 1.0)
        << c.rate << " Hz, divisor " << c.divisor << ", buffer " << c.bufferFrames;
    // The chip ran one minute ahead of the speaker by no more than the filter's delay.
    EXPECT_GE(scheduler.framesRun(), 60u * 49716u);
    EXPECT_LE(scheduler.framesRun(), 60u * 49716u + Resampler::halfTaps + 2);
  }
}

TEST(AudioCallback, ResampledNoteKeepsItsPitch) {
  Machine machine({ChipChoice::opl3});
  TickScheduler scheduler(machine);
  OplDriver driver(machine.bus(), machine.line());
  VoiceController voices(driver);
  voices.initChip();
  voices.setRhythmMode(false);
  // A pure sine rises through zero once per cycle, which the count below relies on.
  VoiceData sine{};
  sine.operators[0].outputLevel = 63;
  sine.operators[0].connection = 1;
  sine.operators[1].frequencyMultiplier = 1;
  sine.operators[1].attackRate = 15;
  sine.operators[1].sustainingSound = 1;
  voices.loadVoiceInstrument(0, sine);
  voices.voiceKeyOn(0, 69);  // F-number 577, block 4

  AudioOutput output(scheduler, 48000);
  std::vector<std::int16_t> samples(2 * 24000);
  for (std::size_t at = 0; at < 24000; at += 480) output.fill(samples.data() + 2 * at, 480);
  double first = -1;
  double last = -1;
  int crossings = 0;
  // Skips the first 2000 frames, about 42 ms, where the note is starting.
  for (std::size_t i = 2001; i < 24000; ++i) {
    const double a = samples[2 * (i - 1)];
    const double b = samples[2 * i];
    if (a < 0 && b >= 0) {
      const double t = static_cast<double>(i - 1) + (-a) / (b - a);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  // 577 * 16 / 2 = 4616, which gives about 437.7 Hz. Chip samples played at 48000 Hz without
  // conversion would sound at about 422.6 Hz, far outside the 0.2% allowed.
  const double expected = (577 << 4 >> 1) * 49716.0 / (1 << 19);
  EXPECT_NEAR((crossings - 1) / (last - first) * 48000.0, expected, expected * 0.002);
}

}  // namespace
}  // namespace ktr::platform
