#pragma once
// ScreenId 1: the pattern editor. 32 rows of 5 tracks of the current pattern; notes
// typed like a piano (each one sounded on the cursor's track), instrument, volume and
// effect values digit by digit, rows, tracks and patterns, inserting and deleting
// cells, and the block commands. The edit position lives in the Song's PatternStore;
// the block marking and the clipboard in PatternBlocks.
//
// Concurrency: program thread. Cell edits and the audition take the InterruptLock,
// so the tick reads each cell whole; the playing row is read without it.
#include <cstdint>

#include "engine/sequencer.h"
#include "pc/display.h"
#include "pc/interrupts.h"
#include "song/song.h"
#include "tracker/frame/app_state.h"
#include "tracker/frame/frame.h"
#include "tracker/frame/global_keys.h"
#include "tracker/frame/midi_notes.h"
#include "tracker/frame/screen.h"
#include "tracker/frame/screen_context.h"
#include "tracker/frame/track_sound.h"
#include "tracker/frame/screen_views.h"
#include "tracker/pattern_editor/pattern_blocks.h"
#include "ui/keyboard.h"
#include "ui/text_screen.h"

namespace ktr::tracker {

class PatternEditor final : public Screen, public ScreenView, public MidiNoteTaker {
 public:
  explicit PatternEditor(const ScreenContext& context)
      : screen_(context.screen), keyboard_(context.keyboard), display_(context.display), line_(context.line),
        frame_(context.frame), keys_(context.keys), state_(context.state), song_(context.song),
        sequencer_(context.sequencer) {}

  // The screen loop (runPatternEditor).
  void run() override;
  // The pattern area (drawPatternView), called by the status panel.
  void drawView() override;
  CursorMark saveCursor() const override;
  void restoreCursor(const CursorMark& mark) override;
  // The tracks' own sound: level meters in the headers while the song plays.
  void setTrackSound(TrackSound& sound) { sound_ = &sound; }

  // A key the global table left, dispatched by the modifier held.
  void handleKey(int key);
  // Sounds the cell under the cursor on the cursor's track.
  void auditionCursorCell();
  void hintAtAnEmptySlot(std::uint8_t instrument);
  // Keys off each auditioned note whose key is up (or every one, `all`).
  void releaseAuditions(bool all = false);

  // Notes from a MIDI keyboard, entered as typed notes are, at their own pitch and
  // with the velocity as the volume. Keys held together fill the cursor's track and
  // those to its right (wrapping). While following a playing song a note goes into
  // the row that was playing when it arrived, and the cursor stays with playback.
  MidiNoteTaker* midiNotes() override { return this; }
  void midiNoteOn(int midiNote, int velocity, std::uint64_t arrival, std::uint64_t now) override;
  void midiNoteOff(int midiNote, std::uint64_t arrival, std::uint64_t now) override;
  void midiSustain(bool down) override;
  // Whether a released MIDI key enters a key off (off at start).
  void setMidiKeyOffs(bool on) { midiKeyOffs_ = on; }

  const PatternBlocks& blocks() const { return blocks_; }
  // Follow mode (Ctrl+F): while the song plays, the view and the cursor row go with
  // the playing pattern and row. Off at start.
  bool following() const { return following_; }

 private:
  void drawTrackHeader(int track, int x, const char* name, bool muted);
  bool held(int code) const { return keyboard_.isKeyDown(code) != 0; }
  void handleAltKey(int key);
  void handleCtrlKey(int key);
  // False when the key has done all it does.
  bool handleShiftKey(int key);
  void handlePlainKey(int key);
  void stepPattern(int delta);
  void moveLeft();
  void moveRight();
  void previousTrack();
  void nextTrack();
  void cursorDown();
  void insertCell();
  void deleteCell();
  void enterCharacter(char c);
  void enterNote(PatternCell& cell, char c);
  void enterOctave(PatternCell& cell, char c);
  void enterDecimal(PatternCell& cell, char c, bool volume);
  void enterParameter(PatternCell& cell, char c);
  // At digit 0 go to digit 1 on the same row; at digit 1 back to 0 and down a row.
  void stepDigit();
  PatternCell& cursorCell();
  void keepTracksInRange();
  int playingRow() const;
  void followPlayback();
  void auditionCell(int track, const PatternCell& cell);
  // The row of the current pattern playing when a note arrived; -1 when not recording.
  int recordingRow(std::uint64_t arrival, std::uint64_t now) const;
  int chordTrack() const;
  void releaseMidiTrack(int track, std::uint64_t arrival, std::uint64_t now);

  ui::TextScreen& screen_;
  ui::Keyboard& keyboard_;
  pc::Display& display_;
  pc::InterruptLine& line_;
  Frame& frame_;
  GlobalKeys& keys_;
  const AppState& state_;
  Song& song_;
  Sequencer& sequencer_;
  PatternBlocks blocks_;
  // Stepping on from the last used pattern recounts the patterns when next idle.
  bool recountPending_ = false;
  int previousKey_ = 0;
  bool following_ = false;
  HeldNotes held_;
  int chordRow_ = -1;  // the row a chord being played goes into
  bool midiKeyOffs_ = false;
  TrackSound* sound_ = nullptr;
  // Ctrl+O: scopes of every track in place of the pattern.
  bool scopes_ = false;
  bool scopesDrawn_ = false;
  // The empty instrument slot a typed note was last told about (0: none), so the
  // hint comes once, not with every note.
  std::uint8_t emptySlotHinted_ = 0;
  // The key being handled, and per track the key whose note it auditions while the
  // song is stopped (0: none): letting go of that key releases the note.
  int handledKey_ = 0;
  std::array<int, tracksPerPattern> auditionKey_{};
};

}  // namespace ktr::tracker
