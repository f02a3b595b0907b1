#pragma once
// The program's standard output. As on DOS, what is written also appears on the
// ordinary 80 by 25 text screen (the DOS shell banner, a fatal message), from the top
// left after each mode change.
//
// Concurrency: program thread only.
#include <functional>
#include <string_view>

#include "ui/text_screen.h"

namespace ktr::tracker {

class Console {
 public:
  using Sink = std::function<void(std::string_view)>;
  Console(ui::TextScreen& screen, Sink sink) : screen_(screen), sink_(std::move(sink)) {}

  // The next text starts at the top left of a freshly set screen.
  void home() {
    column_ = 0;
    row_ = 0;
  }
  void write(std::string_view text);
  // Only on the screen: the window, not the terminal, needs telling.
  void writeOnScreen(std::string_view text);

 private:
  ui::TextScreen& screen_;
  Sink sink_;
  int column_ = 0;
  int row_ = 0;
};

}  // namespace ktr::tracker
