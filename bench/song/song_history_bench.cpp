// The song history runs after every key: the cost of finding what a key changed in
// the whole song, and the memory each step keeps (counter bytes_per_step, against
// song_bytes for a copy of the whole song).
#include <benchmark/benchmark.h>

#include <memory>

#include "song/song_history.h"

namespace ktr {
namespace {

std::unique_ptr<Song> freshSong() {
  auto song = std::make_unique<Song>();
  NoNewSongHooks hooks;
  newSong(*song, hooks);
  return song;
}

void report(benchmark::State& state, const SongHistory& history, const Song& song) {
  state.counters["steps"] = static_cast<double>(history.stepCount());
  state.counters["bytes_per_step"] =
      static_cast<double>(history.storedBytes()) / static_cast<double>(std::max<std::size_t>(1, history.stepCount()));
  state.counters["song_bytes"] = static_cast<double>(songContent(song).size());
}

// A typed note: one cell, one step.
void BM_RecordTypedNote(benchmark::State& state) {
  auto song = freshSong();
  SongHistory history(*song);
  const EditOrigin at{};
  int n = 0;
  for (auto _ : state) {
    PatternCell& cell = song->patterns.cell(n / 64 % 100, n % 9, n % 64);
    cell.note = static_cast<std::uint8_t>(1 + n % 96);
    cell.instrument = 1;
    benchmark::DoNotOptimize(history.record(*song, at, at));
    ++n;
  }
  report(state, history, *song);
}
BENCHMARK(BM_RecordTypedNote);

// A key that changes nothing (a cursor move): only the comparison.
void BM_RecordUnchanged(benchmark::State& state) {
  auto song = freshSong();
  SongHistory history(*song);
  const EditOrigin at{};
  for (auto _ : state) benchmark::DoNotOptimize(history.record(*song, at, at));
}
BENCHMARK(BM_RecordUnchanged);

// A block erase over five whole tracks of a full pattern: every cell moves.
void BM_RecordBlockErase(benchmark::State& state) {
  auto song = freshSong();
  for (int t = 0; t < tracksPerPattern; ++t) {
    for (int r = 0; r < rowsPerTrack; ++r) {
      song->patterns.cell(0, t, r) = PatternCell{static_cast<std::uint8_t>(1 + (r * 7 + t) % 96), 1, 40, 'D', 0x12};
    }
  }
  SongHistory history(*song);
  const EditOrigin at{};
  for (auto _ : state) {
    for (int t = 0; t < 5; ++t) {
      auto& rows = song->patterns.patterns[0].tracks[static_cast<std::size_t>(t)].rows;
      std::rotate(rows.begin(), rows.begin() + 1, rows.end());
    }
    benchmark::DoNotOptimize(history.record(*song, at, at));
  }
  report(state, history, *song);
}
BENCHMARK(BM_RecordBlockErase);

// Undo and redo of a typed note, back and forth.
void BM_UndoRedo(benchmark::State& state) {
  auto song = freshSong();
  SongHistory history(*song);
  const EditOrigin at{};
  for (int n = 0; n < 1000; ++n) {
    song->patterns.cell(n % 100, n % 9, n % 64).note = static_cast<std::uint8_t>(1 + n % 96);
    history.record(*song, at, at);
  }
  SongHistory::Applied applied;
  for (auto _ : state) {
    benchmark::DoNotOptimize(history.undo(*song, applied));
    benchmark::DoNotOptimize(history.redo(*song, applied));
  }
  report(state, history, *song);
}
BENCHMARK(BM_UndoRedo);

}  // namespace
}  // namespace ktr

BENCHMARK_MAIN();
