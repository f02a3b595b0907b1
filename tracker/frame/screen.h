#pragma once
// A screen: a loop of its own that runs until the leave or the quit flag is set.
// A screen with a cursor can hand out where it is and go back there, which undo and
// redo use to show where a change was made.
#include <array>
#include <cstdint>

#include "tracker/frame/midi_notes.h"

namespace ktr::tracker {

using CursorMark = std::array<std::uint16_t, 10>;

class Screen {
 public:
  virtual ~Screen() = default;
  virtual void run() = 0;
  virtual CursorMark saveCursor() const { return {}; }
  virtual void restoreCursor(const CursorMark&) {}
  // Where MIDI notes go while this screen runs; none by default.
  virtual MidiNoteTaker* midiNotes() { return nullptr; }
};

}  // namespace ktr::tracker
