#include "tracker/dialogs/console.h"

namespace ktr::tracker {
namespace {
constexpr int consoleRows = 25;
}

void Console::write(std::string_view text) {
  sink_(text);
  writeOnScreen(text);
}

void Console::writeOnScreen(std::string_view text) {
  const std::uint8_t attr = ui::attribute(ui::colour::lightGrey, ui::colour::black);
  for (char c : text) {
    if (c == '\n') {
      column_ = 0;
      ++row_;
      continue;
    }
    if (column_ >= ui::screenColumns) {
      column_ = 0;
      ++row_;
    }
    if (row_ >= consoleRows) return;  // nothing scrolls; the terminal has the rest
    screen_.putCell(column_++, row_, static_cast<unsigned char>(c), attr);
  }
}

}  // namespace ktr::tracker
