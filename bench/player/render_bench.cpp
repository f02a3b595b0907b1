// Offline rendering speed of ktrplay -o, as a multiple of real time (the counter
// "realtime"): the demo songs through the player, the emulated PC and the chip, to
// samples at the chip's rate, with and without the resampler to 48000 Hz.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/posix_dos.h"
#include "platform/resampler.h"
#include "platform/tick_scheduler.h"
#include "player/song_player.h"
#include "player/scheduler_runner.h"
#include "player/song_render.h"

namespace {

using namespace ktr;

void renderDemo(benchmark::State& state, const char* file, bool resample) {
  const std::string path = std::string(KTR_SOURCE_DIR) + "/songs/" + file;
  std::uint64_t frames = 0;
  for (auto _ : state) {
    platform::Machine machine;
    platform::TickScheduler scheduler(machine);
    platform::PosixDos dos;
    SongPlayer player(machine.bus(), machine.vectors(), machine.line(), dos);
    player.initPlayer();
    if (!player.loadSlot(0, path)) {
      state.SkipWithError("cannot load the demo song");
      return;
    }
    SchedulerRunner runner(scheduler);
    platform::Resampler resampler(chipRate, 48000);
    std::vector<std::int16_t> out(2 * 4096);
    RenderSettings settings;
    const RenderResult result = renderSong(player, runner, settings, [&](const std::int16_t* d, std::size_t n) {
      if (resample) {
        resampler.push(d, n);
        while (resampler.available() > 0) resampler.pull(out.data(), out.size() / 2);
      }
      benchmark::DoNotOptimize(d);
      return true;
    });
    frames += result.frames;
    player.shutdownPlayer();
  }
  state.counters["realtime"] =
      benchmark::Counter(static_cast<double>(frames) / chipRate, benchmark::Counter::kIsRate);
}

void HarbourToChipRate(benchmark::State& state) { renderDemo(state, "HARBOUR.KTR", false); }
void HarbourTo48k(benchmark::State& state) { renderDemo(state, "HARBOUR.KTR", true); }
void IronwoodTo48k(benchmark::State& state) { renderDemo(state, "IRONWOOD.KTR", true); }

BENCHMARK(HarbourToChipRate)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(HarbourTo48k)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(IronwoodTo48k)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
