#pragma once
// The instrument editor (ScreenId 2): the list of the 99 slots and, beside it, every
// setting of the current slot, edited field by field; insert and delete of slots with
// the pattern cells renumbered; the audition keys on the list; Enter fills the slot
// from a bank. Its position (field, side, cursor, slot, list top) lives in the Song's
// InstrumentBank and survives leaving the screen.
//
// Beyond the slot list's audition, Alt with a note key plays the current slot from
// any field; the note holds, and every edit of that slot is written to its voice at
// once, so a sustained note can be shaped by ear. A slot that is edited while not in
// use becomes an instrument. Ctrl+C / Ctrl+V copy and paste whole slots; Ctrl+K
// marks slots and Ctrl+B saves the marked ones (or all in use) to a bank. Tab turns
// to the four-operator page, where Mode makes a slot a four-operator voice and the
// operator fields have a column per operator, with the algorithm and its picture.
//
// Concurrency: program thread. Every change to a slot or to the cells happens with the
// InterruptLine held, since the tick reads them; the audition goes through the
// Sequencer's track operations, which hold it themselves. Playback is not stopped.
#include <optional>

#include "engine/sequencer.h"
#include "pc/display.h"
#include "pc/interrupts.h"
#include "song/song.h"
#include "tracker/frame/app_state.h"
#include "tracker/frame/frame.h"
#include "tracker/frame/global_keys.h"
#include "tracker/frame/screen.h"
#include "tracker/frame/screen_context.h"
#include "tracker/frame/screen_views.h"
#include "tracker/instrument_editor/bank_dialogs.h"
#include "tracker/instrument_editor/envelope_picture.h"
#include "ui/dialogs.h"
#include "ui/keyboard.h"
#include "ui/text_screen.h"

namespace ktr::tracker {

// The screen area's picture of the instrument bank and the editor position.
class InstrumentView final : public ScreenView {
 public:
  InstrumentView(ui::TextScreen& screen, const Song& song, BankDialogs& bank)
      : screen_(screen), song_(song), bank_(bank) {}
  void drawView() override { drawInstrumentView(); }
  void drawInstrumentView();
  EnvelopePicture& envelope() { return envelope_; }

 private:
  void drawList();
  void drawOperatorColumn(int side, int column);
  // Tab's page: the four operators of the slot, its algorithm and their picture.
  void drawFourOperatorPage();

  ui::TextScreen& screen_;
  const Song& song_;
  BankDialogs& bank_;
  EnvelopePicture envelope_;
};

class InstrumentEditor final : public Screen, public MidiNoteTaker {
 public:
  // A MIDI key plays the current slot as Alt with a note key does; its release (or
  // the pedal going up) ends it.
  MidiNoteTaker* midiNotes() override { return this; }
  void midiNoteOn(int midiNote, int velocity, std::uint64_t arrival, std::uint64_t now) override;
  void midiNoteOff(int midiNote, std::uint64_t arrival, std::uint64_t now) override;
  void midiSustain(bool down) override;

  InstrumentEditor(const ScreenContext& context, BankDialogs& bank, ui::Dialogs& dialogs)
      : keyboard_(context.keyboard), display_(context.display), line_(context.line), state_(context.state),
        song_(context.song), sequencer_(context.sequencer), frame_(context.frame), keys_(context.keys),
        bank_(bank), dialogs_(dialogs) {}
  void run() override { runInstrumentEditor(); }
  void runInstrumentEditor();
  CursorMark saveCursor() const override {
    const InstrumentBank& b = song_.instruments;
    return {b.currentSlot, b.listTop, b.editorField, b.operatorSide, b.editorCursor, b.fourOperatorPage,
            b.fourOperatorColumn};
  }
  void restoreCursor(const CursorMark& mark) override;
  // The picture Ctrl+E turns on and off, and that follows the notes played here.
  void setEnvelopePicture(EnvelopePicture& picture) { envelope_ = &picture; }

 private:
  void enter();
  void dispatch(int key);
  void up();
  void down();
  void left();
  void right();
  void pageUp();
  void pageDown();
  void insertSlot();
  // Slot 99 holds an instrument (in use, edited) or a cell names it.
  bool lastSlotTaken() const;
  void deleteKey();
  void backspace();
  void space();
  void character(int c);
  void audition(int c);
  void enterDigit(int digit);
  bool ctrlKey(int key);
  // The slot was changed by an editing key: it is an instrument now, and a note
  // held on it hears the change.
  void edited();
  void play(int note);
  void refreshHeldNote();
  // The held note's voice, or -1 when it no longer sounds the current slot.
  int heldVoice() const;
  void pasteSlot();
  Instrument& slot();
  // The operator and wave select the operator fields act on: the side's on the
  // two-operator screen, the column's on the four-operator page.
  OperatorParams& fieldOperator();
  std::uint8_t& fieldWave();
  // Tab: the four-operator page and back; its moves.
  void togglePage();
  int pageColumns();
  void fourUp();
  void fourDown();
  void fourLeft();
  void fourRight();

  ui::Keyboard& keyboard_;
  pc::Display& display_;
  pc::InterruptLine& line_;
  AppState& state_;
  Song& song_;
  Sequencer& sequencer_;
  Frame& frame_;
  GlobalKeys& keys_;
  BankDialogs& bank_;
  ui::Dialogs& dialogs_;
  std::optional<Instrument> clipboard_;
  // The last note played from the editor: its voice and slot, -1 for none.
  int heldVoice_ = -1;
  int heldSlot_ = -1;
  HeldNotes midiHeld_;
  EnvelopePicture* envelope_ = nullptr;
};

}  // namespace ktr::tracker
