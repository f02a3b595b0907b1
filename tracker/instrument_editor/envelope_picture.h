#pragma once
// The selected operator's envelope beside the operator columns, turned on and off with
// Ctrl+E: its shape (attack, decay to the sustain level, the held or fading sustain,
// release) and the stage times in milliseconds at the note last played from the
// editor, or the C of the base octave. Off, it draws nothing.
#include "song/song.h"
#include "ui/text_screen.h"

namespace ktr::tracker {

class EnvelopePicture {
 public:
  bool shown() const { return shown_; }
  void toggle() { shown_ = !shown_; }
  // The note the times are for; 0 for the base octave's C.
  void setNote(int note) { note_ = note; }
  void draw(ui::TextScreen& screen, const Song& song);

  // Where it sits: the room right of the operator columns.
  static constexpr int left = 54, right = 78, top = 22, bottom = 40;

 private:
  bool shown_ = false;
  int note_ = 0;
  bool drawn_ = false;
};

}  // namespace ktr::tracker
