// Sample generation speed: frames per second and the factor over real time (49716
// frames per second), generated in audio-callback-sized blocks, for the loads of
// loads.h (the fixed-work runs of opl_load take the same ones), each on every path
// of the chip the machine can run (LOAD/scalar, LOAD/sse2, LOAD/avx2):
//   Opl3AllChannels: all 18 OPL3 channels sounding.
//   NineChannelSong: 9 melodic channels, notes changing.
//   RhythmSong: rhythm mode, six melodic channels and the drums.
//   Opl3FourOpPairs: 18 channels with the six 4-op pairs on.
//   NineChannelSongFrameByFrame: held notes on 9 channels, one frame per call.
//   TrafficLog/KIND: the first shared random register log of each kind (two
//                    channels, 18 channels, rhythm, 4-op, NEW = 0, dense writes,
//                    toggled modes, loud, any register, retriggers), rendered
//                    through the log renderer; skipped without the shared data.
//   SerialModel*: the tests' operator-at-a-time model on the same loads, for the
//                 factor the block-wise core gains over stepping serially.
// Goals on one core: Opl3AllChannels at least 60x real time, NineChannelSong 200x;
// the vector paths at least 1.7 times the earlier scalar-only core on melodic and
// 4-op traffic and 1.4 times on rhythm traffic (opl_load, side by side with a build
// of that core).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/opl/loads.h"
#include "opl/chip.h"
#include "opl/register_log.h"
#include "opl/tables.h"
#include "testing/testdata.h"
#include "tests/opl/serial_model.h"

namespace {

using ktr::opl::Chip;
using ktr::opl::ChipModel;
using ktr::opl::bench::blockFrames;
using ktr::opl::bench::Load;

// The chip as a target of the loads' writes, on one path.
struct ChipTarget {
  explicit ChipTarget(ktr::opl::CorePath path = ktr::opl::fastestCorePath()) { chip.setCorePath(path); }
  Chip chip{ChipModel::opl3};
  void write(std::uint16_t reg, std::uint8_t value) { chip.writeRegister(reg, value); }
  void generate(std::int16_t* out, std::size_t frames) { chip.generate(out, frames); }
};

void report(benchmark::State& state, std::size_t frames) {
  state.SetItemsProcessed(static_cast<std::int64_t>(frames));
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["realtime_x"] =
      benchmark::Counter(static_cast<double>(frames) / ktr::opl::chipSampleRate, benchmark::Counter::kIsRate);
}

template <class Target>
void run(benchmark::State& state, Target& target, Load load) {
  ktr::opl::bench::Traffic traffic(target, load);
  std::vector<std::int16_t> buffer(2 * blockFrames);
  std::size_t frames = 0;
  for (auto _ : state) {
    traffic.step();
    target.generate(buffer.data(), blockFrames);
    benchmark::DoNotOptimize(buffer.data());
    frames += blockFrames;
  }
  report(state, frames);
}

struct ModelTarget : ktr::opl::SerialModel {
  ModelTarget() : SerialModel(true) {}
};

// Each load on every path this machine can run (NAME/scalar, NAME/sse2, NAME/avx2),
// and on the serial model.
const bool loadsRegistered = [] {
  static constexpr std::pair<const char*, Load> loads[] = {{"Opl3AllChannels", Load::allChannels},
                                                           {"NineChannelSong", Load::melodic},
                                                           {"RhythmSong", Load::rhythm},
                                                           {"Opl3FourOpPairs", Load::fourOp}};
  for (const auto& [name, load] : loads) {
    for (const auto path : {ktr::opl::CorePath::scalar, ktr::opl::CorePath::sse2, ktr::opl::CorePath::avx2}) {
      if (!ktr::opl::corePathAvailable(path)) continue;
      benchmark::RegisterBenchmark((std::string(name) + "/" + ktr::opl::corePathName(path)).c_str(),
                                   [load = load, path](benchmark::State& state) {
                                     ChipTarget target(path);
                                     run(state, target, load);
                                   });
    }
    benchmark::RegisterBenchmark((std::string("SerialModel") + name).c_str(), [load = load](benchmark::State& state) {
      ModelTarget target;
      run(state, target, load);
    });
  }
  return true;
}();

// The same texture made one frame per call, as a host interleaving bus accesses
// with sample generation might.
void NineChannelSongFrameByFrame(benchmark::State& state) {
  ChipTarget target;
  ktr::opl::bench::Traffic traffic(target, Load::melodic);
  for (unsigned ch = 0; ch < 9; ++ch) {
    const unsigned fnum = 0x157 + 21 * ch, block = 3 + ch % 3;
    target.write(static_cast<std::uint16_t>(0xA0 + ch), static_cast<std::uint8_t>(fnum & 0xFF));
    target.write(static_cast<std::uint16_t>(0xB0 + ch), static_cast<std::uint8_t>(0x20 | (block << 2) | (fnum >> 8)));
  }
  Chip& chip = target.chip;
  std::int16_t frame[2];
  std::size_t frames = 0;
  for (auto _ : state) {
    for (int i = 0; i < 64; ++i) chip.generate(frame, 1);
    benchmark::DoNotOptimize(frame);
    frames += 64;
  }
  report(state, frames);
}
BENCHMARK(NineChannelSongFrameByFrame);

// The first random register log of each kind in the shared data's MANIFEST.
std::map<std::string, std::filesystem::path> trafficLogs() {
  std::map<std::string, std::filesystem::path> logs;
  const auto root = ktr::testing::testDataDir();
  if (!root) return logs;
  const std::filesystem::path dir = *root / "opl" / "random";
  std::ifstream manifest(dir / "MANIFEST");
  std::string line;
  std::getline(manifest, line);  // header
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    std::string log;
    if (!(fields >> log)) continue;
    // r07_eighteen.log -> eighteen
    const auto from = log.find('_'), to = log.rfind('.');
    if (from == std::string::npos || to == std::string::npos || to <= from) continue;
    logs.emplace(log.substr(from + 1, to - from - 1), dir / log);
  }
  return logs;
}

void TrafficLog(benchmark::State& state, const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  ktr::opl::RegisterLog log;
  std::string error;
  if (!ktr::opl::parseRegisterLog(text.str(), log, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::size_t frames = 0;
  for (auto _ : state) {
    ktr::opl::renderRegisterLog(log, ChipModel::opl3, [](const std::int16_t* data, std::size_t) {
      benchmark::DoNotOptimize(data);
    });
    frames += log.frames;
  }
  report(state, frames);
}

const bool trafficRegistered = [] {
  for (const auto& [kind, path] : trafficLogs()) {
    benchmark::RegisterBenchmark(("TrafficLog/" + kind).c_str(), TrafficLog, path)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
