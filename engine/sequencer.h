#pragma once
// The Sequencer: plays a song row by row on the voices, with the pattern effects,
// driven by the tick timer. One engine, two songs: `Sequencer` plays the tracker's
// Song (Song and Pattern mode, mute, bars, play clock); `PlayerSequencer` plays the
// player's SongSlot (Song mode only, master volume, no mute, bars, clock or in-use
// test).
//
// Driving it: the tick source calls sequencerTick() once per timer interrupt with
// the InterruptLine held; the main loop calls everything else. Wiring, as the
// programs do it (the TickTimer is also the engine's TimerControl):
//   Sequencer* engine = nullptr;
//   TickTimer timer(bus, vectors, line, dos, [&] { return engine->sequencerTick(); });
//   Sequencer sequencer(TrackerSongSource(song), voices, timer, line);
//   engine = &sequencer;
// The player builds a PlayerSequencer from PlayerSongSource{} the same way and
// calls startPlayer(slot, trackCount) / stopPlayer().
//
// Concurrency: every main-loop operation (start, stop, jump, mute, the track-level
// voice operations, the clock and the bars) takes the InterruptLock for its whole
// run, so a tick never sees half of it; on Linux the tick runs on its own thread and
// the DOS ordering of `playMode` alone would not keep a tick already under way out.
// `playMode` is still written first on a stop and last (release) on a start. The
// panels may read state() without the lock; see sequencer_state.h.
#include <bitset>
#include <cstdint>
#include <functional>

#include "engine/sequencer_state.h"
#include "engine/song_source.h"
#include "hw/timer_control.h"
#include "hw/voice_layer.h"
#include "pc/interrupts.h"

namespace ktr {

enum class PlayTimeResult : std::uint8_t { ending, repeat, cancelled };

struct PlayTime {
  PlayTimeResult result = PlayTimeResult::cancelled;
  double totalMs = 0.0;
  // Whole seconds as the result window shows them.
  std::uint32_t seconds() const { return static_cast<std::uint32_t>((totalMs + 0.5) * 0.001); }
};

// Polled once per row of the walk; true ends it without a result.
using CancelPoll = std::function<bool()>;

// The tick rate the timer really runs at for a tempo, in whole ticks per second.
constexpr int tickRateForTempo(int tempo) {
  return (tempo < lowestTimerTempo ? lowestTimerTempo : tempo) * 24 / 60;
}

// Where one pass through a song ends, by the play-time walk's rules (the WAV render
// ends its passes by the same): after a row that jumps back (`jumpsBack`), and
// before a position the pass has played already, which only a loop no B or C
// announces reaches (BFF, a C to entry 0): without a stop there the walk would go
// round it for ever.
class PassGuard {
 public:
  void restart() { played_.reset(); }
  // Marks the position played in this pass; true when it had been played before.
  bool playedBefore(unsigned orderIndex, unsigned row) {
    const std::size_t at = static_cast<std::size_t>(orderIndex) * rowsPerTrack + row;
    if (at >= played_.size()) return false;
    const bool before = played_.test(at);
    played_.set(at);
    return before;
  }

 private:
  std::bitset<static_cast<std::size_t>(orderCapacity) * rowsPerTrack> played_;
};

// True when the row's B jumps to its own entry or an earlier one, or it holds a C
// on the last used entry (any parameter): the walk's Repeat.
template <class Source>
bool jumpsBack(const Source& source, unsigned orderIndex, unsigned row) {
  const unsigned pattern = source.orderEntry(orderIndex);
  const int lastEntry = source.orderLength() - 1;
  const int tracks = source.trackCount();
  for (int t = 0; t < tracks; ++t) {
    const PatternCell& cell = source.cell(pattern, t, row);
    if ((cell.effect == 'B' && cell.effectParam <= orderIndex) ||
        (cell.effect == 'C' && lastEntry <= static_cast<int>(orderIndex))) {
      return true;
    }
  }
  return false;
}

template <class Source>
class BasicSequencer {
 public:
  static constexpr bool isPlayer = Source::isPlayer;

  BasicSequencer(Source source, VoiceLayer& voices, TimerControl& timer, pc::InterruptLine& line)
      : source_(source), voices_(voices), timer_(timer), line_(line) {}
  BasicSequencer(const BasicSequencer&) = delete;
  BasicSequencer& operator=(const BasicSequencer&) = delete;

  // --- Driven by the timer (InterruptLine held by the caller). ---
  // Number of further interrupts to let pass before the next call: always 0.
  std::uint16_t sequencerTick();

  // --- Tracker playback control (main loop). ---
  void stopPlayback() requires(!Source::isPlayer);
  void playSong(int orderEntry, int row) requires(!Source::isPlayer);
  void playPattern(int pattern, int row) requires(!Source::isPlayer);
  void jumpToOrder(int orderEntry) requires(!Source::isPlayer);
  void toggleMute(int track) requires(!Source::isPlayer);
  // The [ and ] keys: by `delta` within 0..100, levels are not re-applied.
  void adjustGlobalVolume(int delta) requires(!Source::isPlayer);
  // The information editor's current speed and tempo (the tick writes them too);
  // a new tempo reprograms the timer at once.
  void setCurrentSpeed(std::uint8_t speed) requires(!Source::isPlayer);
  void setCurrentTempo(std::uint8_t tempo) requires(!Source::isPlayer);
  // The status panel's play clock, on each refresh while playing.
  void advancePlayClock() requires(!Source::isPlayer);
  // One step of the status panel's bar decay.
  void decayBars() requires(!Source::isPlayer);
  // What newSong resets: playMode 0, globalVolume 100, the seven tables, TrackState.
  void resetState() requires(!Source::isPlayer);

  // --- Player playback control (main loop). ---
  // Plays `slot` from entry 0, row 0 with the given track count.
  void startPlayer(SongSlot& slot, int trackCount) requires(Source::isPlayer);
  // Silences tracks 0..10 and clears their volume and instrument.
  void stopPlayer() requires(Source::isPlayer);
  void setMasterVolume(int percent) requires(Source::isPlayer);

  // --- Track-level voice operations (editors; main loop). ---
  void trackNoteOn(int track, int note);
  void trackSetInstrument(int track, int instrument);
  void trackSetVolume(int track, int volume);
  // Keys the voice off, for callers that want a fresh attack before trackNoteOn.
  void trackKeyOff(int track);
  void setRhythmMode(bool on);

  // The player view's own two fields; the engine never touches them.
  void setBarMode(std::uint8_t mode) { state_.barMode = mode; }
  void setSelectedTrack(std::uint8_t track) { state_.selectedTrack = track; }

  // --- Readers. ---
  const SequencerState& state() const { return state_; }
  // A copy taken under the lock, consistent as a whole.
  SequencerState snapshot() const;
  std::uint8_t speed() const { return source_.speed(); }
  std::uint8_t tempo() const { return source_.tempo(); }
  const Source& source() const { return source_; }

  // The play-time walk over `source`: a private engine on fresh state, no voices,
  // no timer. Walks the order list as Song mode would until the song ends or jumps
  // back, adding each row's time.
  static PlayTime walkPlayTime(const Source& source, const CancelPoll& cancelRequested);

 private:
  // Unlocked bodies of the operations, for use inside the tick.
  void stop();
  // The tracker's stop and order jump: level 0 and key off on the song's tracks, their
  // bar, volume and instrument cleared.
  void silenceTracks();
  void noteOn(int track, int note);
  void setInstrument(int track, int instrument);
  void setVolume(int track, int volume);
  int levelFor(int track, int volume) const;

  // Rows and effects.
  bool currentPattern(unsigned& pattern) const;
  void triggerRow(unsigned pattern);
  void processRowEffects();
  void processTickEffects();
  void rowEffect(int track, const PatternCell& cell);
  void tickEffect(int track, const PatternCell& cell);
  std::uint8_t withMemory(int track, char letter, std::uint8_t param);
  int pitch(int track) const;
  void writePitch(int track, int pitch);
  void volumeSlideRow(int track, std::uint8_t param);
  void volumeSlideTick(int track, std::uint8_t param);
  void portamentoRow(int track, const PatternCell& cell);
  void portamentoTick(int track, std::uint8_t param);
  void vibratoRow(int track, const PatternCell& cell, std::uint8_t param);
  void vibratoTick(int track, std::uint8_t param);
  void tremoloRow(int track, const PatternCell& cell, std::uint8_t param);
  void tremoloTick(int track, std::uint8_t param);
  void retrigger(int track, std::uint8_t param);
  void setTempoEffect(int track, std::uint8_t param);
  void globalVolumeSlide(int track, std::uint8_t param, bool firstTick);
  void reapplyVolumes();
  void changeTimerRate();

  PlayTime walk(const CancelPoll& cancelRequested);

  Source source_;
  VoiceLayer& voices_;
  TimerControl& timer_;
  pc::InterruptLine& line_;
  SequencerState state_;
};

using Sequencer = BasicSequencer<TrackerSongSource>;
using PlayerSequencer = BasicSequencer<PlayerSongSource>;

extern template class BasicSequencer<TrackerSongSource>;
extern template class BasicSequencer<PlayerSongSource>;

// Ctrl-P's walk over the tracker's Song, from its stored speed and tempo. Reads the
// Song only; the live Sequencer and the chip are not touched.
PlayTime calculatePlayTime(const Song& song, const CancelPoll& cancelRequested = {});
// The same walk over a player's slot, from the slot's speed and tempo.
PlayTime calculatePlayTime(const SongSlot& slot, int trackCount,
                           const CancelPoll& cancelRequested = {});

// newSong's hooks for the tracker: the Sequencer's state and the chip's rhythm mode.
class SequencerNewSongHooks final : public NewSongHooks {
 public:
  explicit SequencerNewSongHooks(Sequencer& sequencer) : sequencer_(sequencer) {}
  void resetSequencerState() override { sequencer_.resetState(); }
  void setRhythmMode(bool on) override { sequencer_.setRhythmMode(on); }

 private:
  Sequencer& sequencer_;
};

}  // namespace ktr
