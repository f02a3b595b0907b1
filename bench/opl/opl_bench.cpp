// Sample generation speed: frames per second and the factor over real time (49716
// frames per second) for two loads, generated in audio-callback-sized blocks.
//   Opl3AllChannels: all 18 OPL3 channels sounding (FM with feedback, mixed
//                    waveforms, tremolo and vibrato on some, both outputs).
//   NineChannelSong: a typical song texture: 9 melodic channels with notes changing
//                    every few hundredths of a second, the second register set idle.
//   NineChannelSongFrameByFrame: held notes on 9 channels, one frame per call.
// Goals on one core: Opl3AllChannels at least 60x real time, NineChannelSong 200x.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "opl/chip.h"
#include "opl/tables.h"

namespace {

using ktr::opl::Chip;
using ktr::opl::ChipModel;

constexpr std::size_t blockFrames = 512;

void setVoice(Chip& chip, int ch, int variant) {
  const unsigned base = ch >= 9 ? 0x100u : 0u;
  const unsigned mod = base + ktr::opl::modulatorSlotOffset[static_cast<std::size_t>(ch % 9)];
  const auto w = [&](unsigned reg, unsigned value) {
    chip.writeRegister(static_cast<std::uint16_t>(reg), static_cast<std::uint8_t>(value));
  };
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

void keyOn(Chip& chip, int ch, unsigned fnum, unsigned block, bool on) {
  const unsigned base = (ch >= 9 ? 0x100u : 0u) + static_cast<unsigned>(ch % 9);
  chip.writeRegister(static_cast<std::uint16_t>(0xA0 + base), static_cast<std::uint8_t>(fnum & 0xFF));
  chip.writeRegister(static_cast<std::uint16_t>(0xB0 + base),
                     static_cast<std::uint8_t>((on ? 0x20 : 0) | (block << 2) | (fnum >> 8)));
}

void report(benchmark::State& state, std::size_t frames) {
  state.SetItemsProcessed(static_cast<std::int64_t>(frames));
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["realtime_x"] =
      benchmark::Counter(static_cast<double>(frames) / ktr::opl::chipSampleRate, benchmark::Counter::kIsRate);
}

void Opl3AllChannels(benchmark::State& state) {
  Chip chip(ChipModel::opl3);
  chip.writeRegister(0x105, 0x01);
  chip.writeRegister(0x0BD, 0xC0);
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
BENCHMARK(Opl3AllChannels);

void NineChannelSong(benchmark::State& state) {
  Chip chip(ChipModel::opl3);
  chip.writeRegister(0x001, 0x20);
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
BENCHMARK(NineChannelSong);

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

}  // namespace
