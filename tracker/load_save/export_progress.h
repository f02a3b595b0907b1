#pragma once
// A VGM export as the user watches it: the busy box shows how much of the song's
// audio is written, Esc cancels, and an export of more than a day asks first. An
// end from outside (a signal) stops the export at once; passOnEnd() then hands it on
// to the program, which keeps the unsaved song and shuts down.
//
// Concurrency: program thread.
#include "pc/display.h"
#include "tracker/files/song_exporter.h"
#include "ui/keyboard.h"
#include "ui/text_screen.h"

namespace ktr::tracker {

inline constexpr const char* longExportQuestion = "Over 24 hours of audio. Go ?";

class ExportProgressBox final : public ExportWatch {
 public:
  ExportProgressBox(ui::TextScreen& screen, ui::Keyboard& keyboard, pc::Display& display)
      : screen_(screen), keyboard_(keyboard), display_(display) {}

  bool confirmLong(double seconds) override;
  bool goOn(double seconds, double totalSeconds) override;
  // Throws EndRequested when the end came while the export ran.
  void passOnEnd() const;

 private:
  // The next key, 0 for none; an end from outside is noted and cancels.
  int nextKey();

  ui::TextScreen& screen_;
  ui::Keyboard& keyboard_;
  pc::Display& display_;
  long shownSecond_ = -1;
  bool ended_ = false;
};

}  // namespace ktr::tracker
