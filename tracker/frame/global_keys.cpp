#include "tracker/frame/global_keys.h"

namespace ktr::tracker {
namespace {

namespace key {
inline constexpr int q = 16;
inline constexpr int y = 21;
inline constexpr int z = 44;
inline constexpr int p = 25;
inline constexpr int s = 31;
inline constexpr int d = 32;
inline constexpr int l = 38;
inline constexpr int n = 49;
inline constexpr int m = 50;
inline constexpr int leftBracket = 26;
inline constexpr int rightBracket = 27;
inline constexpr int slash = 53;
inline constexpr int keypadStar = ui::scan::keypadStar;
inline constexpr int f1 = 59, f2 = 60, f3 = 61, f5 = 63, f6 = 64, f7 = 65, f8 = 66, f9 = 67, f10 = 68;
inline constexpr int f11 = 87, f12 = 88;
}  // namespace key

constexpr int lowestOctave = 0;
constexpr int highestOctave = 6;

}  // namespace

int GlobalKeys::nextKey() {
  if (boundary_ != nullptr) boundary_->keyEnded();
  if (display_.takeCloseRequest()) {
    // Presses made while a dialog held the loop ask one question, and presses made
    // while the question is open belong to it.
    while (display_.takeCloseRequest()) {
    }
    commands_.confirmExit();
    while (display_.takeCloseRequest()) {
    }
    return 0;
  }
  takeMidi();
  const int key = keyboard_.getKey();
  if (key != 0 && boundary_ != nullptr) boundary_->keyTaken();
  return key;
}

void GlobalKeys::takeMidi() {
  if (midi_.input == nullptr) return;
  pc::MidiMessage message;
  while (state_.running() && midi_.input->takeMessage(message)) {
    if (boundary_ != nullptr) boundary_->keyTaken();
    handleMidi(message, midi_.input->now());
    if (boundary_ != nullptr) boundary_->keyEnded();
  }
}

void GlobalKeys::handleMidi(const pc::MidiMessage& message, std::uint64_t now) {
  MidiNoteTaker* taker = midi_.taker ? midi_.taker() : nullptr;
  switch (message.kind()) {
    case pc::midi::noteOn:
      if (taker != nullptr && now - message.arrival <= staleNoteNanoseconds) {
        taker->midiNoteOn(message.data1, message.data2, message.arrival, now);
      }
      return;
    case pc::midi::noteOff:
      if (taker != nullptr) taker->midiNoteOff(message.data1, message.arrival, now);
      return;
    case pc::midi::controlChange:
      if (message.data1 == pc::midi::sustainPedal && taker != nullptr) taker->midiSustain(message.data2 >= 64);
      return;
    case pc::midi::programChange:
      if (message.data1 < maxInstruments) {
        song_.patterns.currentInstrument = static_cast<std::uint8_t>(message.data1 + 1);
        song_.instruments.currentSlot = message.data1;
      } else if (midi_.note) {
        midi_.note("MIDI program " + std::to_string(message.data1 + 1) + " has no instrument slot");
      }
      return;
    default:
      return;
  }
}

void GlobalKeys::handleGlobalKey(int& key) {
  if (key == 0) return;
  const bool consumed = keyboard_.isKeyDown(ui::scan::ctrl) != 0 ? handleCtrlKey(key) : handlePlainKey(key);
  if (consumed) key = 0;
}

bool GlobalKeys::handleCtrlKey(int key) {
  switch (key) {
    case key::q:
      commands_.confirmExit();
      return true;
    case key::p:
      commands_.calculatePlayTime();
      return true;
    case key::s:
      if (!commands_.quickSave()) state_.switchTo(screenSaveMusic);
      return true;
    case key::d:
      commands_.dosShell();
      return true;
    case key::l:
      state_.switchTo(screenLoadMusic);  // also from Load Music: it starts afresh
      return true;
    case key::n:
      commands_.newSongDialog();
      return true;
    case key::m:
      commands_.midiSourceDialog();
      return true;
    case ui::scan::eight:
      // Ctrl+8 is keypad * for keyboards without a keypad.
      return handlePlainKey(key::keypadStar);
    case key::z:
      commands_.undo();
      return true;
    case key::y:
      commands_.redo();
      return true;
    default:
      return false;
  }
}

bool GlobalKeys::handlePlainKey(int key) {
  SongInfo& info = song_.info;
  switch (key) {
    case key::leftBracket:
      sequencer_.adjustGlobalVolume(-1);
      return true;
    case key::rightBracket:
      sequencer_.adjustGlobalVolume(+1);
      return true;
    case key::slash:
      if (octaveKeysHeldBack()) return false;
      if (info.baseOctave > lowestOctave) --info.baseOctave;
      return true;
    case key::keypadStar:
      if (octaveKeysHeldBack()) return false;
      if (info.baseOctave < highestOctave) ++info.baseOctave;
      return true;
    case key::f1:
      commands_.showHelp();
      return true;
    case key::f2:
      return switchScreen(screenPatternEditor);
    case key::f3:
      return switchScreen(screenInstrumentEditor);
    case key::f5:
      return switchScreen(screenPlayer);
    case key::f6:
      sequencer_.playPattern(song_.patterns.currentPattern, 0);
      return true;
    case key::f7:
      playFromCursor();
      return true;
    case key::f8:
      sequencer_.stopPlayback();
      return true;
    case key::f9:
      return switchScreen(screenLoadMusic);
    case key::f10:
      return switchScreen(screenSaveMusic);
    case key::f11:
      return switchScreen(screenOrderEditor);
    case key::f12:
      return switchScreen(screenInformationEditor);
    default:
      return false;
  }
}

bool GlobalKeys::switchScreen(ScreenId id) {
  if (state_.screenId == id) return false;
  state_.switchTo(id);
  return true;
}

bool GlobalKeys::octaveKeysHeldBack() const {
  // Besides the two name fields, the directory fields (5 and 6): on Linux '/' is the
  // path separator, so a directory could not be typed otherwise.
  const int infoField = song_.info.infoField;
  return (state_.screenId == screenInstrumentEditor && song_.instruments.editorField == 0) ||
         (state_.screenId == screenInformationEditor &&
          (infoField == 0 || infoField == 5 || infoField == 6));
}

void GlobalKeys::playFromCursor() {
  const PatternStore& patterns = song_.patterns;
  const OrderList& order = song_.order;
  const int length = order.length < orderCapacity ? order.length : orderCapacity;
  for (int entry = 0; entry < length; ++entry) {
    if (order.entries[static_cast<std::size_t>(entry)] == patterns.currentPattern) {
      sequencer_.playSong(entry, patterns.cursorRow);
      return;
    }
  }
  sequencer_.playPattern(patterns.currentPattern, patterns.cursorRow);
}

}  // namespace ktr::tracker
