// How fast the machine runs: the chip through the card and the tick path (must stay
// far above real time, 49716 frames a second), a register write with its 41 port
// accesses, and the resampler of the audio callback.
#include <benchmark/benchmark.h>

#include <vector>

#include "hw/voice_controller.h"
#include "platform/offline_renderer.h"
#include "platform/resampler.h"

namespace ktr::platform {
namespace {

// Nine voices are keyed once before the timed loop and then held, because operator 1 has
// sustainingSound set. The loop therefore times rendering alone, without note starts or instrument
// loads.
void renderNineVoices(benchmark::State& state) {
  Machine machine({ChipChoice::opl3});
  TickScheduler scheduler(machine);
  OfflineRenderer renderer(scheduler);
  OplDriver driver(machine.bus(), machine.line());
  VoiceController voices(driver);
  voices.initChip();
  voices.setRhythmMode(false);
  VoiceData instrument{};
  instrument.operators[0].attackRate = 15;
  instrument.operators[0].outputLevel = 20;
  instrument.operators[1].attackRate = 15;
  instrument.operators[1].sustainingSound = 1;
  for (int voice = 0; voice < 9; ++voice) {
    voices.loadVoiceInstrument(voice, instrument);
    // Keys run from 40 to 80 in steps of 5, so the nine voices sound at nine different pitches.
    voices.voiceKeyOn(voice, 40 + 5 * voice);
  }
  std::vector<std::int16_t> buffer(2 * 4096);
  for (auto _ : state) {
    renderer.render(buffer.data(), 4096);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * 4096);
  // Seconds of sound made per second of run time: 100 iterations are 409600 frames, about 8.24 s
  // of sound, so a run of 0.1 s reads about 82.
  state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * 4096 / 49716,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(renderNineVoices);

void registerWrite(benchmark::State& state) {
  Machine machine({ChipChoice::opl3});
  OplDriver driver(machine.bus(), machine.line());
  int reg = 0xA0;
  for (auto _ : state) {
    driver.writeRegister(reg, 0x41);
    // Steps through the nine registers 0xA0 to 0xA8 and wraps, so consecutive writes go to
    // different registers.
    reg = reg == 0xA8 ? 0xA0 : reg + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(registerWrite);

void resampleOneSecond(benchmark::State& state) {
  Resampler resampler(49716, 48000);
  // Input and output are one second each at their own rate, so what is pushed and what is asked
  // for stay in balance however many iterations run.
  std::vector<std::int16_t> in(2 * 49716, 1000);
  std::vector<std::int16_t> out(2 * 48000);
  for (auto _ : state) {
    resampler.push(in.data(), 49716);
    benchmark::DoNotOptimize(resampler.pull(out.data(), 48000));
  }
  state.SetItemsProcessed(state.iterations() * 48000);
}
BENCHMARK(resampleOneSecond);

}  // namespace
}  // namespace ktr::platform
