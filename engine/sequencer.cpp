#include "engine/sequencer.h"

#include <algorithm>
#include <array>

namespace ktr {

namespace {

constexpr bool validTrack(int track) { return track >= 0 && track < tracksPerPattern; }

// 0 gives both sides and 1 the left; every other value gives the right.
constexpr std::uint8_t panBitsFor(int panning) {
  return panning == 0 ? panBoth : (panning == 1 ? panLeft : panRight);
}

// 36060 s is 10 hours and 1 minute; the elapsed count returns to 0 on reaching it.
constexpr std::uint32_t secondsWrap = 36060;
constexpr std::uint32_t msPerDay = 86400000;

}  // namespace

// ---------------------------------------------------------------------------
// The tick.

template <class Source>
std::uint16_t BasicSequencer<Source>::sequencerTick() {
  // The acquire pairs with the storeRelease that ends each start call, so a tick that sees the new
  // mode also sees the jump fields written before it. Holding tick at the speed while stopped
  // makes the first playing tick a row step.
  if (state_.playMode.loadAcquire() == playStopped) {
    state_.tick = source_.speed();
    return 0;
  }
  // With speed 6, ticks 1 to 5 run effects only, and the sixth makes a row step and sets the count
  // back to 0.
  state_.tick = static_cast<std::uint16_t>(state_.tick + 1);
  // Speed 0 (only a damaged file holds it) makes a row step on every tick.
  if (state_.tick < source_.speed()) {
    processTickEffects();
    return 0;
  }
  state_.tick = 0;

  // The new position is worked out in locals and stored once: the panels read row
  // and orderIndex without the lock and must never see row 64 or entry 256.
  unsigned row = state_.row + 1u;
  unsigned orderIndex = state_.orderIndex;
  if (state_.playMode == playSongMode) {
    if (row >= rowsPerTrack) {
      row = 0;
      ++orderIndex;
      // The order list loops to its first entry at the first one that names no pattern. After
      // entry 255 the index asked for is 256, so orderEntry has to answer for that too.
      if (!namesPattern(source_.orderEntry(orderIndex))) orderIndex = 0;
    }
    // A jump overrides the normal step made above, and jumpKeep leaves that part of it standing.
    // From row 10, a jump to entry 5 with jumpRow kept lands on row 11 of entry 5.
    if (state_.jumpPending != 0) {
      if (state_.jumpRow != jumpKeep) row = state_.jumpRow;
      if (state_.jumpOrder != jumpKeep) orderIndex = state_.jumpOrder;
      state_.jumpPending = 0;
    }
  } else {
    // Pattern mode repeats one pattern, so only the row part of a jump counts and jumpOrder is
    // ignored.
    if (row >= rowsPerTrack) row = 0;
    if (state_.jumpPending != 0) {
      if (state_.jumpRow != jumpKeep) row = state_.jumpRow;
      state_.jumpPending = 0;
    }
  }
  state_.orderIndex = static_cast<std::uint16_t>(orderIndex);
  state_.row = static_cast<std::uint16_t>(row);
  unsigned pattern = 0;
  if (!currentPattern(pattern)) {
    // An empty first entry, or a jump to an entry that names no pattern.
    stop();
    return 0;
  }
  // Row effects run before the notes, so the slot flags that triggerRow, setInstrument and noteOn
  // test are those this row has left.
  processRowEffects();
  triggerRow(pattern);
  processTickEffects();
  return 0;
}

// In pattern mode this cannot fail. In song mode pattern receives the raw order entry even when
// the result is false, so callers must check the result before using it.
template <class Source>
bool BasicSequencer<Source>::currentPattern(unsigned& pattern) const {
  if (state_.playMode == playPatternMode) {
    pattern = state_.playedPattern;
    return true;
  }
  pattern = source_.orderEntry(state_.orderIndex);
  return namesPattern(pattern);
}

// A cell without a note changes the volume at most, a key-off cell releases and clears the track,
// and a note cell goes through release, instrument, volume and key-on.
template <class Source>
void BasicSequencer<Source>::triggerRow(unsigned pattern) {
  const int tracks = source_.trackCount();
  for (int t = 0; t < tracks; ++t) {
    const PatternCell& cell = source_.cell(pattern, t, state_.row);
    const auto i = static_cast<std::size_t>(t);
    // While slot G is active a new note does not restart the voice: the old one sounds on with its
    // instrument, and only the volume column is obeyed.
    if (cell.note == noteNone || state_.tracks[i].slot('G').active != 0) {
      setVolume(t, cell.volume);
      continue;
    }
    // The track's record is cleared here and refilled below only by what the cell supplies.
    voices_.voiceKeyOff(t);
    if constexpr (!isPlayer) state_.trackBar[i] = 0;
    state_.trackVolume[i] = 0;
    state_.trackInstrument[i] = 0;
    state_.trackNote[i] = 0;
    if (cell.note == noteKeyOff) continue;
    // An instrument number that names no slot (damaged file) counts as none.
    const int instrument = namesInstrument(cell.instrument) ? cell.instrument : 0;
    // The instrument comes before the volume because levelFor reads trackInstrument in the tracker
    // variant and mutes a slot that is not in use. The key-on comes last, so the note starts with
    // its sound and level in place.
    setInstrument(t, instrument);
    if (cell.volume != volumeNone) {
      setVolume(t, cell.volume);
    } else if (instrument != 0) {
      setVolume(t, source_.defaultVolume(instrument));
    }
    noteOn(t, cell.note);
  }
}

// ---------------------------------------------------------------------------
// Track-level voice operations.

template <class Source>
void BasicSequencer<Source>::noteOn(int track, int note) {
  const auto i = static_cast<std::size_t>(track);
  TrackState& ts = state_.tracks[i];
  // A key-off value is no pitch, and an active slot G keeps the sounding note.
  if (note == noteKeyOff || ts.slot('G').active != 0) return;
  // A new note starts in tune, with the fine value at its centre of 32, unless slot F is active
  // and keeps its own bend.
  if (ts.slot('F').active == 0) {
    state_.trackFine[i] = 32;
    voices_.setVoiceBend(track, bendCentre);
  }
  state_.trackNote[i] = static_cast<std::uint8_t>(note);
  // The voice layer counts keys 11 higher than the pattern does: note 1 becomes key 12. trackNote
  // keeps the pattern's number.
  voices_.voiceKeyOn(track, note + 11);
}

template <class Source>
void BasicSequencer<Source>::setInstrument(int track, int instrument) {
  if (!namesInstrument(static_cast<unsigned>(instrument))) return;
  if constexpr (isPlayer) {
    if (!source_.bound()) return;
  }
  const auto i = static_cast<std::size_t>(track);
  state_.trackInstrument[i] = static_cast<std::uint8_t>(instrument);
  if (state_.tracks[i].slot('P').active == 0) {
    const std::uint8_t panning = source_.defaultPanning(instrument);
    state_.trackPanning[i] = panning;
    voices_.setVoicePanning(track, panBitsFor(panning));
  }
  if (!source_.isFourOperator(instrument)) {
    state_.trackHalved[i] = 0;
    voices_.loadVoiceInstrument(track, source_.voiceData(instrument));
    return;
  }
  const FourOperatorVoice voice = source_.fourOperatorVoice(instrument);
  bool four = false;
  if (voiceTakesFourOperators(track)) {
    four = voices_.loadFourOperatorVoice(track, voice);
  } else {
    voices_.loadVoiceInstrument(track, voice.firstHalf());
  }
  state_.trackHalved[i] = four ? 0 : 1;
}

// Volume 0 is silent; any other volume is raised by 63 and then scaled in whole numbers. Volume 40
// at global volume 50 gives 103 * 50 / 100 = 51, and in the player a master volume of 80 brings
// that down to 40.
template <class Source>
int BasicSequencer<Source>::levelFor(int track, int volume) const {
  if (volume == 0) return 0;
  const int global = state_.globalVolume;
  if constexpr (isPlayer) {
    return (volume + 63) * global / 100 * source_.masterVolume() / 100;
  } else {
    const auto i = static_cast<std::size_t>(track);
    if (state_.trackMuted[i] != 0) return 0;
    const int instrument = state_.trackInstrument[i];
    // Instrument 0 means none is recorded, and the track still sounds; only a numbered slot that
    // is not in use is silenced.
    if (instrument != 0 && !source_.inUse(instrument)) return 0;
    return (volume + 63) * global / 100;
  }
}

// Stores the volume as given, before mute and global volume, so that the level can be worked out
// again later. volumeNone leaves track and voice as they are.
template <class Source>
void BasicSequencer<Source>::setVolume(int track, int volume) {
  if (volume == volumeNone) return;
  const auto i = static_cast<std::size_t>(track);
  state_.trackVolume[i] = static_cast<std::uint8_t>(volume);
  if constexpr (!isPlayer) {
    if (state_.tracks[i].slot('G').active == 0) state_.trackBar[i] = static_cast<std::uint8_t>(volume);
  }
  voices_.setVoiceLevel(track, levelFor(track, volume));
}

// The public track calls check the track, take the lock and hand over to the unlocked bodies. The
// tick uses those bodies directly.
template <class Source>
void BasicSequencer<Source>::trackNoteOn(int track, int note) {
  if (!validTrack(track)) return;
  pc::InterruptLock lock(line_);
  noteOn(track, note);
}

template <class Source>
void BasicSequencer<Source>::trackSetInstrument(int track, int instrument) {
  if (!validTrack(track)) return;
  pc::InterruptLock lock(line_);
  setInstrument(track, instrument);
}

template <class Source>
void BasicSequencer<Source>::trackSetVolume(int track, int volume) {
  if (!validTrack(track)) return;
  pc::InterruptLock lock(line_);
  setVolume(track, volume);
}

// Releases the voice only; the recorded note, volume and instrument stay.
template <class Source>
void BasicSequencer<Source>::trackKeyOff(int track) {
  if (!validTrack(track)) return;
  pc::InterruptLock lock(line_);
  voices_.voiceKeyOff(track);
}

template <class Source>
void BasicSequencer<Source>::setRhythmMode(bool on) {
  pc::InterruptLock lock(line_);
  voices_.setRhythmMode(on);
}

// ---------------------------------------------------------------------------
// Tracker playback control.

template <class Source>
void BasicSequencer<Source>::silenceTracks() {
  const int tracks = source_.trackCount();
  for (int t = 0; t < tracks; ++t) {
    const auto i = static_cast<std::size_t>(t);
    // The level goes to 0 ahead of the key-off, so the release is not heard.
    voices_.setVoiceLevel(t, 0);
    voices_.voiceKeyOff(t);
    state_.trackBar[i] = 0;
    state_.trackVolume[i] = 0;
    state_.trackInstrument[i] = 0;
  }
}

template <class Source>
void BasicSequencer<Source>::stop() {
  if constexpr (isPlayer) {
    state_.playMode = playStopped;
    for (int t = 0; t < tracksPerPattern; ++t) {
      const auto i = static_cast<std::size_t>(t);
      voices_.setVoiceLevel(t, 0);
      voices_.voiceKeyOff(t);
      state_.trackVolume[i] = 0;
      state_.trackInstrument[i] = 0;
    }
  } else {
    state_.playMode = playStopped;
    state_.playedPattern = 0;
    state_.orderIndex = 0;
    state_.row = 0;
    silenceTracks();
    state_.globalVolume = 100;
    for (std::size_t i = 0; i < tracksPerPattern; ++i) {
      state_.trackNote[i] = 0;
      state_.trackFine[i] = 0;
      state_.trackInstrument[i] = 0;
      state_.trackVolume[i] = 0;
      state_.trackPanning[i] = 0;
      state_.trackBar[i] = 0;
      state_.trackHalved[i] = 0;
    }
    state_.tracks.fill(TrackState{});
    voices_.setRhythmMode(source_.mode() == modePercussion);
    source_.setSpeed(source_.initialSpeed());
    source_.setTempo(source_.initialTempo());
    state_.tick = source_.speed();
    changeTimerRate();
    state_.elapsedSeconds = 0;
    state_.clockReference = timer_.timeOfDayMs();
  }
}

// Sends the source's current tempo to the timer, so it has to follow each change of tempo that is
// to be heard.
template <class Source>
void BasicSequencer<Source>::changeTimerRate() {
  timer_.setTimerDivisor(tempoToDivisor(source_.tempo()));
}

template <class Source>
void BasicSequencer<Source>::stopPlayback() requires(!Source::isPlayer) {
  pc::InterruptLock lock(line_);
  stop();
}

// stop() rewinds to row 0, and a plain row step from there would begin at row 1. The target is
// therefore left as a pending jump, which the first tick applies exactly. The mode is stored last,
// once everything it announces is in place.
template <class Source>
void BasicSequencer<Source>::playSong(int orderEntry, int row) requires(!Source::isPlayer) {
  pc::InterruptLock lock(line_);
  stop();
  state_.jumpPending = 1;
  state_.jumpOrder = static_cast<std::uint16_t>(orderEntry);
  state_.jumpRow = static_cast<std::uint16_t>(row);
  state_.playMode.storeRelease(playSongMode);
}

template <class Source>
void BasicSequencer<Source>::playPattern(int pattern, int row) requires(!Source::isPlayer) {
  pc::InterruptLock lock(line_);
  stop();
  state_.jumpPending = 1;
  state_.jumpRow = static_cast<std::uint16_t>(row);
  state_.jumpOrder = jumpKeep;
  // Has to come after stop(), which sets playedPattern to 0.
  state_.playedPattern = static_cast<std::uint16_t>(pattern);
  state_.playMode.storeRelease(playPatternMode);
}

// Unlike playSong this does not go through stop(), so current speed, tempo, effect slots, mutes
// and the play clock carry on. Only the voices are silenced and the global volume returns to 100.
template <class Source>
void BasicSequencer<Source>::jumpToOrder(int orderEntry) requires(!Source::isPlayer) {
  pc::InterruptLock lock(line_);
  state_.playMode = playStopped;
  silenceTracks();
  state_.globalVolume = 100;
  state_.jumpPending = 1;
  state_.row = 0;
  state_.jumpRow = 0;
  state_.orderIndex = static_cast<std::uint16_t>(orderEntry);
  state_.jumpOrder = static_cast<std::uint16_t>(orderEntry);
  state_.playMode.storeRelease(playSongMode);
}

// setVolume keeps trackVolume up to date while a track is muted, so unmuting can restore the
// present level: volume 40 at global volume 100 gives 103. A stored volume of 0 stays silent.
template <class Source>
void BasicSequencer<Source>::toggleMute(int track) requires(!Source::isPlayer) {
  if (!validTrack(track)) return;
  pc::InterruptLock lock(line_);
  const auto i = static_cast<std::size_t>(track);
  state_.trackMuted[i] = state_.trackMuted[i] != 0 ? 0 : 1;
  int level = 0;
  if (state_.trackMuted[i] == 0 && state_.trackVolume[i] != 0) {
    level = (state_.trackVolume[i] + 63) * state_.globalVolume / 100;
  }
  voices_.setVoiceLevel(track, level);
}

// Stays within 0 to 100. No voice is touched here, so a sounding note changes only when its level
// is next worked out.
template <class Source>
void BasicSequencer<Source>::adjustGlobalVolume(int delta) requires(!Source::isPlayer) {
  pc::InterruptLock lock(line_);
  state_.globalVolume = static_cast<std::uint8_t>(std::clamp(state_.globalVolume + delta, 0, 100));
}

// The tick compares against the new speed at once: if its count has already reached it, the next
// tick is a row step.
template <class Source>
void BasicSequencer<Source>::setCurrentSpeed(std::uint8_t speed) requires(!Source::isPlayer) {
  pc::InterruptLock lock(line_);
  source_.setSpeed(speed);
}

template <class Source>
void BasicSequencer<Source>::setCurrentTempo(std::uint8_t tempo) requires(!Source::isPlayer) {
  pc::InterruptLock lock(line_);
  source_.setTempo(tempo);
  changeTimerRate();
}

template <class Source>
void BasicSequencer<Source>::advancePlayClock() requires(!Source::isPlayer) {
  pc::InterruptLock lock(line_);
  if (state_.playMode == playStopped) return;
  const std::uint32_t now = timer_.timeOfDayMs();
  // The time of day restarts at midnight; count across it instead of freezing.
  const std::uint32_t passed = now >= state_.clockReference
                                   ? now - state_.clockReference
                                   : now + msPerDay - state_.clockReference;
  // Only whole seconds are counted and the rest stays in the reference: after 2500 ms, 2 s are
  // added and the reference moves on by 2000. Across midnight, reference 86399000 and time 1500
  // also make 2500 ms, and the reference becomes 1000.
  if (passed <= 1000) return;
  const std::uint32_t seconds = passed / 1000;
  std::uint32_t elapsed = state_.elapsedSeconds + seconds;
  if (elapsed >= secondsWrap) elapsed = 0;
  state_.elapsedSeconds = elapsed;
  state_.clockReference = (state_.clockReference + seconds * 1000) % msPerDay;
}

template <class Source>
void BasicSequencer<Source>::decayBars() requires(!Source::isPlayer) {
  if constexpr (!isPlayer) {
    pc::InterruptLock lock(line_);
    const int tracks = source_.trackCount();
    for (int t = 0; t < tracks; ++t) {
      const auto i = static_cast<std::size_t>(t);
      const int bar = state_.trackBar[i];
      if (bar == 0) continue;
      const int instrument = state_.trackInstrument[i];
      if (instrument == 0) {
        state_.trackBar[i] = static_cast<std::uint8_t>(bar - 1);
        continue;
      }
      const Instrument& slot = source_.instrument(instrument);
      const bool held = slot.isFourOperator() && state_.trackHalved[i] == 0 ? slot.upperOperators[1].sustainingSound != 0
                                                                             : slot.operators[1].sustainingSound != 0;
      if (slot.voiceKind == voiceKindMelodic && held) {
        // A held note's bar settles at half its volume.
        if (bar > state_.trackVolume[i] / 2) state_.trackBar[i] = static_cast<std::uint8_t>(bar - 1);
        continue;
      }
      state_.trackBar[i] = static_cast<std::uint8_t>(bar - 1);
      if (bar == 1) state_.trackInstrument[i] = 0;
    }
  }
}

template <class Source>
void BasicSequencer<Source>::resetState() requires(!Source::isPlayer) {
  pc::InterruptLock lock(line_);
  state_.playMode = playStopped;
  state_.globalVolume = 100;
  for (std::size_t i = 0; i < tracksPerPattern; ++i) {
    state_.trackNote[i] = 0;
    state_.trackFine[i] = 0;
    state_.trackInstrument[i] = 0;
    state_.trackVolume[i] = 0;
    state_.trackPanning[i] = 0;
    state_.trackBar[i] = 0;
    state_.trackMuted[i] = 0;
    state_.trackHalved[i] = 0;
  }
  state_.tracks.fill(TrackState{});
}

// The copy is made under the lock, so all its fields belong to the same moment between two ticks.
template <class Source>
SequencerState BasicSequencer<Source>::snapshot() const {
  pc::InterruptLock lock(line_);
  return state_;
}

// ---------------------------------------------------------------------------
// Player playback control.

template <class Source>
void BasicSequencer<Source>::startPlayer(SongSlot& slot, int trackCount) requires(Source::isPlayer) {
  pc::InterruptLock lock(line_);
  state_.playMode = playStopped;
  // Binding comes first because the tempo, mode and speed read below are those of the new slot.
  if constexpr (isPlayer) source_.bind(slot, trackCount);
  changeTimerRate();
  voices_.setRhythmMode(source_.mode() == modePercussion);
  state_.orderIndex = 0;
  state_.row = 0;
  state_.jumpPending = 1;
  state_.jumpOrder = 0;
  state_.jumpRow = 0;
  state_.globalVolume = 100;
  // What the stopped ticks would have left: the first tick makes a row step.
  state_.tick = source_.speed();
  state_.playMode.storeRelease(playSongMode);
}

template <class Source>
void BasicSequencer<Source>::stopPlayer() requires(Source::isPlayer) {
  pc::InterruptLock lock(line_);
  stop();
}

// Values above 100 amplify, up to 255. The change is heard when a track's level is next worked
// out.
template <class Source>
void BasicSequencer<Source>::setMasterVolume(int percent) requires(Source::isPlayer) {
  pc::InterruptLock lock(line_);
  if constexpr (isPlayer) source_.setMasterVolume(static_cast<std::uint8_t>(std::clamp(percent, 0, 255)));
}

}  // namespace ktr

#include "engine/effects.inl"
#include "engine/play_time.inl"

namespace ktr {

// Some compilers instantiate every member here, the other variant's included; the
// variant-only bodies therefore also compile (as nothing) for the other source.
template class BasicSequencer<TrackerSongSource>;
// The member bodies are compiled for these two sources only, so a further source needs its own
// line here. The .inl files must be included above, since they belong to the same class.
template class BasicSequencer<PlayerSongSource>;

// The walk works on local copies that start from the song's initial speed and tempo, so the result
// does not depend on what is playing now.
PlayTime calculatePlayTime(const Song& song, const CancelPoll& cancelRequested) {
  std::uint8_t speed = song.info.initialSpeed;
  std::uint8_t tempo = song.info.initialTempo;
  return Sequencer::walkPlayTime(TrackerSongSource(song, speed, tempo), cancelRequested);
}

// The same walk for a loaded slot, starting from the speed and tempo the slot holds.
PlayTime calculatePlayTime(const SongSlot& slot, int trackCount, const CancelPoll& cancelRequested) {
  std::uint8_t speed = slot.speed;
  std::uint8_t tempo = slot.tempo;
  return PlayerSequencer::walkPlayTime(PlayerSongSource(slot, trackCount, speed, tempo),
                                       cancelRequested);
}

}  // namespace ktr
