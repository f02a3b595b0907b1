// The tick is interrupt work: its cost per call with every track busy, and the cost
// of the play-time walk over a full order list.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/sequencer.h"

namespace ktr {
namespace {

class NoVoices final : public VoiceLayer {
 public:
  void setRhythmMode(bool) override {}
  void loadVoiceInstrument(int, const VoiceData& data) override { benchmark::DoNotOptimize(&data); }
  void setVoiceLevel(int, int level) override { benchmark::DoNotOptimize(level); }
  void setVoiceBend(int, int bend) override { benchmark::DoNotOptimize(bend); }
  void setVoicePanning(int, std::uint8_t) override {}
  void voiceKeyOn(int, int key) override { benchmark::DoNotOptimize(key); }
  void voiceKeyOff(int) override {}
};

class NoTimer final : public TimerControl {
 public:
  void setTimerDivisor(std::uint32_t) override {}
  std::uint32_t timeOfDayMs() override { return 0; }
};

// Every cell of 11 tracks holds a note with an instrument and a volume, and an
// effect that works on every tick.
std::unique_ptr<Song> busySong() {
  auto song = std::make_unique<Song>();
  song->info.mode = modePercussion;
  NoNewSongHooks hooks;
  newSong(*song, hooks);
  song->deriveTrackCount();
  song->order.entries.fill(0);
  updateOrderLength(*song);
  song->instruments.slots[0].inUse = 1;
  const char letters[] = {'D', 'E', 'H', 'R', 'W', 'Q', 'K', 'L', 'G', 'D', 'E'};
  for (int t = 0; t < tracksPerPattern; ++t) {
    for (int r = 0; r < rowsPerTrack; ++r) {
      song->patterns.cell(0, t, r) = PatternCell{static_cast<std::uint8_t>(30 + (r + t) % 40), 1, 40,
                                                 static_cast<std::uint8_t>(letters[t]), 0x12};
    }
  }
  return song;
}

void BM_RowTick(benchmark::State& state) {
  auto song = busySong();
  song->info.initialSpeed = 1;  // every tick a row step
  NoVoices voices;
  NoTimer timer;
  pc::InterruptLine line;
  Sequencer sequencer(TrackerSongSource(*song), voices, timer, line);
  sequencer.playSong(0, 0);
  for (auto _ : state) benchmark::DoNotOptimize(sequencer.sequencerTick());
}
BENCHMARK(BM_RowTick);

void BM_EffectTick(benchmark::State& state) {
  auto song = busySong();
  song->info.initialSpeed = 255;  // every tick but one runs the effects only
  NoVoices voices;
  NoTimer timer;
  pc::InterruptLine line;
  Sequencer sequencer(TrackerSongSource(*song), voices, timer, line);
  sequencer.playSong(0, 0);
  for (auto _ : state) benchmark::DoNotOptimize(sequencer.sequencerTick());
}
BENCHMARK(BM_EffectTick);

void BM_PlayTimeWalkFullOrderList(benchmark::State& state) {
  auto song = busySong();
  for (auto _ : state) benchmark::DoNotOptimize(calculatePlayTime(*song).totalMs);
  state.counters["rows"] = 256 * 64;
}
BENCHMARK(BM_PlayTimeWalkFullOrderList)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ktr
