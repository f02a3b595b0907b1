// Sample generation speed: frames per second and the factor over real time (49716
// frames per second) for two loads, generated in audio-callback-sized blocks.
//   Opl3AllChannels: all 18 OPL3 channels sounding (FM with feedback, mixed
//                    waveforms, tremolo and vibrato on some, both outputs).
//   NineChannelSong: a typical song texture: 9 melodic channels with notes changing
//                    every few hundredths of a second, the second register set idle.
//   NineChannelSongFrameByFrame: held notes on 9 channels, one frame per call.
//   Opl3FourOpPairs: all 18 channels with the six 4-op pairs on (six 4-op voices of
//                    every connection and six 2-op channels), notes retriggered.
//   TrafficLog/KIND: the first shared random register log of each kind (two
//                    channels, 18 channels, rhythm, 4-op, NEW = 0, dense writes,
//                    toggled modes, loud, any register, retriggers), rendered
//                    through the log renderer; skipped without the shared data.
//   SerialModel*: the tests' operator-at-a-time model on the same loads, for the
//                 factor the block-wise core gains over stepping serially.
// Goals on one core: Opl3AllChannels at least 60x real time, NineChannelSong 200x.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "opl/chip.h"
#include "opl/register_log.h"
#include "opl/tables.h"
#include "testing/testdata.h"
#include "tests/opl/serial_model.h"

namespace {

using ktr::opl::Chip;
using ktr::opl::ChipModel;

constexpr std::size_t blockFrames = 512;

// The chip and the serial model take the same writes.
void writeTo(Chip& chip, unsigned reg, unsigned value) {
  chip.writeRegister(static_cast<std::uint16_t>(reg), static_cast<std::uint8_t>(value));
}
void writeTo(ktr::opl::SerialModel& model, unsigned reg, unsigned value) {
  model.write(static_cast<std::uint16_t>(reg), static_cast<std::uint8_t>(value));
}

template <class Target>
void setVoice(Target& chip, int ch, int variant) {
  const unsigned base = ch >= 9 ? 0x100u : 0u;
  const unsigned mod = base + ktr::opl::modulatorSlotOffset[static_cast<std::size_t>(ch % 9)];
  const auto w = [&](unsigned reg, unsigned value) { writeTo(chip, reg, value); };
  w(0x20 + mod, (variant & 1 ? 0x80 : 0x00) | (variant & 2 ? 0x40 : 0x00) | 0x21);
  w(0x40 + mod, 0x10 + static_cast<unsigned>(variant % 8));
  w(0x60 + mod, 0xF3);
  w(0x80 + mod, 0x45);
  w(0xE0 + mod, static_cast<unsigned>(variant % 4));
  w(0x23 + mod, 0x21 | (variant & 4 ? 0x40 : 0x00));
  w(0x43 + mod, 0x04);
  w(0x63 + mod, 0xD2);
  w(0x83 + mod, 0x36);
  w(0xE3 + mod, static_cast<unsigned>((variant + 1) % 8));
  w(0xC0 + base + static_cast<unsigned>(ch % 9), 0x30 | ((static_cast<unsigned>(variant) % 7 + 1) << 1));
}

template <class Target>
void keyOn(Target& chip, int ch, unsigned fnum, unsigned block, bool on) {
  const unsigned base = (ch >= 9 ? 0x100u : 0u) + static_cast<unsigned>(ch % 9);
  writeTo(chip, 0xA0 + base, fnum & 0xFF);
  writeTo(chip, 0xB0 + base, (on ? 0x20 : 0) | (block << 2) | (fnum >> 8));
}

void report(benchmark::State& state, std::size_t frames) {
  state.SetItemsProcessed(static_cast<std::int64_t>(frames));
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["realtime_x"] =
      benchmark::Counter(static_cast<double>(frames) / ktr::opl::chipSampleRate, benchmark::Counter::kIsRate);
}

template <class Target>
void allChannels(benchmark::State& state, Target& chip) {
  writeTo(chip, 0x105, 0x01);
  writeTo(chip, 0x0BD, 0xC0);
  for (int ch = 0; ch < 18; ++ch) {
    setVoice(chip, ch, ch);
    keyOn(chip, ch, 0x158 + 17u * static_cast<unsigned>(ch), 2 + static_cast<unsigned>(ch % 5), true);
  }
  std::vector<std::int16_t> buffer(2 * blockFrames);
  std::size_t frames = 0;
  for (auto _ : state) {
    chip.generate(buffer.data(), blockFrames);
    benchmark::DoNotOptimize(buffer.data());
    frames += blockFrames;
  }
  report(state, frames);
}

void Opl3AllChannels(benchmark::State& state) {
  Chip chip(ChipModel::opl3);
  allChannels(state, chip);
}
BENCHMARK(Opl3AllChannels);

void SerialModelAllChannels(benchmark::State& state) {
  ktr::opl::SerialModel model(true);
  allChannels(state, model);
}
BENCHMARK(SerialModelAllChannels);

// Six 4-op voices (the four connections, feedback on operator 1) and six 2-op
// channels, a note retriggered every block on one of them.
template <class Target>
void fourOpPairs(benchmark::State& state, Target& chip) {
  writeTo(chip, 0x105, 0x01);
  writeTo(chip, 0x0BD, 0xC0);
  for (int ch = 0; ch < 18; ++ch) setVoice(chip, ch, ch);
  writeTo(chip, 0x104, 0x3F);
  for (int pair = 0; pair < 6; ++pair) {
    const unsigned base = (pair >= 3 ? 0x100u : 0u) + static_cast<unsigned>(pair % 3);
    writeTo(chip, 0xC0 + base, 0x30 | 0x0A | (pair & 1));
    writeTo(chip, 0xC3 + base, 0x30 | ((pair >> 1) & 1));
  }
  constexpr int sounding[12] = {0, 1, 2, 6, 7, 8, 9, 10, 11, 15, 16, 17};
  for (const int ch : sounding) keyOn(chip, ch, 0x158 + 17u * static_cast<unsigned>(ch), 2 + static_cast<unsigned>(ch % 5), true);
  std::vector<std::int16_t> buffer(2 * blockFrames);
  std::size_t frames = 0;
  unsigned step = 0;
  for (auto _ : state) {
    const int ch = sounding[step % 12];
    keyOn(chip, ch, 0x158 + 17u * static_cast<unsigned>(ch), 2 + static_cast<unsigned>(ch % 5), false);
    keyOn(chip, ch, 0x158 + 23u * static_cast<unsigned>(ch), 2 + static_cast<unsigned>(ch % 5), true);
    ++step;
    chip.generate(buffer.data(), blockFrames);
    benchmark::DoNotOptimize(buffer.data());
    frames += blockFrames;
  }
  report(state, frames);
}

void Opl3FourOpPairs(benchmark::State& state) {
  Chip chip(ChipModel::opl3);
  fourOpPairs(state, chip);
}
BENCHMARK(Opl3FourOpPairs);

void SerialModelFourOpPairs(benchmark::State& state) {
  ktr::opl::SerialModel model(true);
  fourOpPairs(state, model);
}
BENCHMARK(SerialModelFourOpPairs);

template <class Target>
void nineChannelSong(benchmark::State& state, Target& chip) {
  writeTo(chip, 0x001, 0x20);
  for (int ch = 0; ch < 9; ++ch) setVoice(chip, ch, ch % 4);
  constexpr std::array<unsigned, 12> notes = {0x157, 0x16B, 0x181, 0x198, 0x1B0, 0x1CA,
                                              0x1E5, 0x202, 0x220, 0x241, 0x263, 0x287};
  std::vector<std::int16_t> buffer(2 * blockFrames);
  std::size_t frames = 0;
  unsigned step = 0;
  for (auto _ : state) {
    // A new note on one channel per block (about every 10 ms), the previous one released.
    const int ch = static_cast<int>(step % 9);
    keyOn(chip, ch, notes[(step * 5) % 12], 3 + (step / 9) % 3, false);
    keyOn(chip, ch, notes[(step * 7) % 12], 3 + (step / 7) % 3, true);
    ++step;
    chip.generate(buffer.data(), blockFrames);
    benchmark::DoNotOptimize(buffer.data());
    frames += blockFrames;
  }
  report(state, frames);
}

void NineChannelSong(benchmark::State& state) {
  Chip chip(ChipModel::opl3);
  nineChannelSong(state, chip);
}
BENCHMARK(NineChannelSong);

void SerialModelNineChannelSong(benchmark::State& state) {
  ktr::opl::SerialModel model(true);
  nineChannelSong(state, model);
}
BENCHMARK(SerialModelNineChannelSong);

// The same texture made one frame per call, as a host interleaving bus accesses
// with sample generation might.
void NineChannelSongFrameByFrame(benchmark::State& state) {
  Chip chip(ChipModel::opl3);
  chip.writeRegister(0x001, 0x20);
  for (int ch = 0; ch < 9; ++ch) {
    setVoice(chip, ch, ch % 4);
    keyOn(chip, ch, 0x157 + 21u * static_cast<unsigned>(ch), 3 + static_cast<unsigned>(ch % 3), true);
  }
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
