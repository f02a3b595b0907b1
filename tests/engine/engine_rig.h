/*
 * Supplies the song, the cell builders and the playback objects that the engine tests share. A
 * test fills cells, sets speed or tempo, starts the sequencer, moves time with ticks and then
 * reads the state or the recorded calls.
 */
#pragma once
// A tracker Sequencer on a fresh Song, driven by hand, with recording voices and timer.
#include <memory>

#include "engine/sequencer.h"
#include "testing/recording_voice_layer.h"

namespace ktr::testing {

inline std::unique_ptr<Song> makeSong(std::uint8_t mode = modeMelodic) {
  auto song = std::make_unique<Song>();
  song->info.mode = mode;
  NoNewSongHooks hooks;
  newSong(*song, hooks);
  // The mode is set before newSong, and the track count is derived after it. Tests read the
  // resulting trackCount.
  song->deriveTrackCount();
  // Instrument 1: in use, default volume 50, left. Instrument 2: not in use.
  Instrument& one = song->instruments.slots[0];
  one.inUse = 1;
  one.defaultVolume = 50;
  one.defaultPanning = 1;
  one.operators[0].frequencyMultiplier = 3;
  song->instruments.slots[1].defaultVolume = 30;
  return song;
}

constexpr PatternCell note(std::uint8_t n, std::uint8_t instrument = 0, std::uint8_t volume = volumeNone,
                           char effect = 0, std::uint8_t param = 0) {
  return PatternCell{n, instrument, volume, static_cast<std::uint8_t>(effect), param};
}
// Without note, instrument or volume, such a row leaves a sounding note to its effect.
constexpr PatternCell fx(char effect, std::uint8_t param) { return note(noteNone, 0, volumeNone, effect, param); }

struct Rig {
  explicit Rig(std::uint8_t mode = modeMelodic) : song(makeSong(mode)) {}

  PatternCell& cell(int pattern, int track, int row) { return song->patterns.cell(pattern, track, row); }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) sequencer.sequencerTick();
  }
  void setSpeed(std::uint8_t speed) { song->info.speed = song->info.initialSpeed = speed; }
  void setTempo(std::uint8_t tempo) { song->info.tempo = song->info.initialTempo = tempo; }
  const SequencerState& state() const { return sequencer.state(); }
  // One pitch has two spellings: note 49 with fine 32 and note 50 with fine 0 are both 1600.
  int pitch(int track = 0) const {
    return state().trackNote[static_cast<std::size_t>(track)] * 32 +
           state().trackFine[static_cast<std::size_t>(track)];
  }

  std::unique_ptr<Song> song;
  RecordingVoiceLayer voices;
  RecordingTimer timer;
  pc::InterruptLine line;
  // Declared last because its initializer uses the members above, which must already exist.
  Sequencer sequencer{TrackerSongSource(*song), voices, timer, line};
};

}  // namespace ktr::testing
