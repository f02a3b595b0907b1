// The pattern editor's notes from a MIDI keyboard.
#include <string>

#include "song/midi_units.h"
#include "tracker/pattern_editor/pattern_editor.h"

namespace ktr::tracker {
namespace {
constexpr int lastRow = rowsPerTrack - 1;
}  // namespace

int PatternEditor::recordingRow(std::uint64_t arrival, std::uint64_t now) const {
  if (!following_) return -1;
  const SequencerState play = sequencer_.snapshot();
  const int mode = play.playMode.load();
  int pattern = -1;
  if (mode == playSongMode) {
    const unsigned index = play.orderIndex;
    if (index < orderCapacity) pattern = song_.order.entries[index];
  } else if (mode == playPatternMode) {
    pattern = play.playedPattern;
  }
  if (pattern != song_.patterns.currentPattern) return -1;
  const int speed = sequencer_.speed();
  return rowAtArrival(play.row, play.tick, speed, tickRateForTempo(sequencer_.tempo()),
                      now > arrival ? now - arrival : 0, lastRow);
}

int PatternEditor::chordTrack() const {
  const int count = song_.trackCount;
  const int first = song_.patterns.currentTrack;
  for (int i = 0; i < count; ++i) {
    const int track = (first + i) % count;
    if (!held_.trackSounding(track)) return track;
  }
  return first;  // more keys than tracks: the cursor's track takes the newest
}

void PatternEditor::midiNoteOn(int midiNote, int velocity, std::uint64_t arrival, std::uint64_t now) {
  const std::uint8_t note = cellNoteForMidiNote(midiNote);
  if (note == 0) {
    frame_.setNote("MIDI note " + std::to_string(midiNote) + " is outside C-0..B-7");
    return;
  }
  PatternStore& patterns = song_.patterns;
  const int recorded = recordingRow(arrival, now);
  const bool chord = held_.anyHeld() && chordRow_ >= 0;
  const int row = recorded >= 0 ? recorded : chord ? chordRow_ : patterns.cursorRow;
  const int track = chord || recorded >= 0 ? chordTrack() : patterns.currentTrack;
  if (!chord) chordRow_ = row;

  pc::InterruptLock lock(line_);
  PatternCell& cell = patterns.cell(patterns.currentPattern, track, row);
  cell.note = note;
  if (patterns.currentInstrument != 0) cell.instrument = patterns.currentInstrument;
  cell.volume = volumeForVelocity(velocity);
  auditionCell(track, cell);
  held_.press(midiNote, track);
  // A chord steps the cursor once, with its first note; recording leaves it to playback.
  if (recorded < 0 && !chord) cursorDown();
}

void PatternEditor::releaseMidiTrack(int track, std::uint64_t arrival, std::uint64_t now) {
  pc::InterruptLock lock(line_);
  sequencer_.trackKeyOff(track);
  if (!midiKeyOffs_) return;
  PatternStore& patterns = song_.patterns;
  const int recorded = recordingRow(arrival, now);
  const int row = recorded >= 0 ? recorded : patterns.cursorRow;
  PatternCell& cell = patterns.cell(patterns.currentPattern, track, row);
  // A note struck on that row since keeps its place.
  if (cell.note == noteNone) cell = PatternCell{noteKeyOff, 0, volumeNone, 0, 0};
}

void PatternEditor::midiNoteOff(int midiNote, std::uint64_t arrival, std::uint64_t now) {
  const int track = held_.release(midiNote);
  if (track == HeldNotes::none) return;
  releaseMidiTrack(track, arrival, now);
  if (!held_.anyHeld()) chordRow_ = -1;
}

void PatternEditor::midiSustain(bool down) {
  for (const int track : held_.pedal(down)) releaseMidiTrack(track, 0, 0);
  if (!held_.anyHeld()) chordRow_ = -1;
}

}  // namespace ktr::tracker
