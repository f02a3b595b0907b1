#pragma once
// The keys every screen passes through first: screen switches, playback, global
// volume, octave, help, new song, load, save, DOS shell and exit.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/sequencer.h"
#include "pc/display.h"
#include "pc/midi.h"
#include "song/song.h"
#include "tracker/frame/app_state.h"
#include "tracker/frame/midi_notes.h"
#include "tracker/frame/utility_commands.h"
#include "ui/keyboard.h"

namespace ktr::tracker {

// What the dialogs that read keys themselves hand their keys to.
class GlobalKeyHandler {
 public:
  virtual ~GlobalKeyHandler() = default;
  // Sets `key` to 0 when the global table consumed it.
  virtual void handleGlobalKey(int& key) = 0;
};

// Told when a screen loop takes a key and when it comes back for the next one: the
// edits in between are that key's.
class KeyBoundary {
 public:
  virtual ~KeyBoundary() = default;
  virtual void keyTaken() = 0;
  virtual void keyEnded() = 0;
};

class GlobalKeys final : public GlobalKeyHandler {
 public:
  GlobalKeys(ui::Keyboard& keyboard, pc::Display& display, AppState& state, Song& song, Sequencer& sequencer,
             UtilityCommands& commands)
      : keyboard_(keyboard), display_(display), state_(state), song_(song), sequencer_(sequencer),
        commands_(commands) {}

  void handleGlobalKey(int& key) override;
  // The screen loops' key source: the next key of the queue, 0 when none. A press of
  // the window's close button is answered first, like Ctrl+Q.
  int nextKey();
  bool ctrlHeld() const { return keyboard_.isKeyDown(ui::scan::ctrl) != 0; }
  void setKeyBoundary(KeyBoundary* boundary) { boundary_ = boundary; }

  // MIDI in: nextKey() takes the waiting messages first, each one like a key of its
  // own (one undo step). Notes go to the taker the current screen names (none: they
  // are dropped); a program change picks the instrument slot; `note` shows a line.
  struct MidiRoute {
    pc::MidiInput* input = nullptr;
    std::function<MidiNoteTaker*()> taker;
    std::function<void(std::string)> note;
  };
  void setMidi(MidiRoute route) { midi_ = std::move(route); }
  // A note that waited longer than this (behind a dialog) is not played any more.
  static constexpr std::uint64_t staleNoteNanoseconds = 500'000'000;

 private:
  bool handleCtrlKey(int key);
  bool handlePlainKey(int key);
  // False (key passed on) when `id` is the current screen.
  bool switchScreen(ScreenId id);
  // In the two name fields '/' and '*' are typed, not taken as octave keys.
  bool octaveKeysHeldBack() const;
  void playFromCursor();
  void takeMidi();
  void handleMidi(const pc::MidiMessage& message, std::uint64_t now);

  ui::Keyboard& keyboard_;
  pc::Display& display_;
  AppState& state_;
  Song& song_;
  Sequencer& sequencer_;
  UtilityCommands& commands_;
  KeyBoundary* boundary_ = nullptr;
  MidiRoute midi_;
};

}  // namespace ktr::tracker
