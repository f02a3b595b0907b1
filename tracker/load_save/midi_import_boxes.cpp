#include "tracker/load_save/midi_import_boxes.h"

#include <algorithm>
#include <string_view>

#include "interchange/midi_import.h"
#include "tracker/frame/key_waits.h"
#include "ui/dialogs.h"

namespace ktr::tracker {
namespace {

using ui::colour::black;
using ui::colour::lightGrey;
using ui::colour::white;

constexpr int questionLeft = 24;
constexpr int questionRight = 55;
constexpr int valueRow = 28;

void drawValue(ui::TextScreen& screen, int rows) {
  screen.printAt(37, valueRow, white, black, "< %2d >", rows);
}

}  // namespace

std::optional<int> askRowsPerBeat(const ScreenContext& context, int initial) {
  ui::TextScreen& screen = context.screen;
  char title[31];
  ui::Dialogs::centredTitle("MIDI file: rows a beat ?", title);
  screen.setCursorShape(32, 0);
  screen.drawWindow(questionLeft, 25, questionRight, 32, title);
  screen.printAt(26, 30, lightGrey, black, "Up/Down, 1-24, Enter, Esc");
  int rows = std::clamp(initial, minRowsPerBeat, maxRowsPerBeat);
  // Digits typed in a row make one number; a digit that would pass 24 starts anew.
  bool typing = false;
  context.keyboard.flushKeys();
  std::optional<int> result;
  for (bool asking = true; asking;) {
    drawValue(screen, rows);
    const int key = context.keyboard.getKey();
    switch (key) {
      case 0:
        context.display.waitForFrameOrKey();
        continue;
      case ui::scan::enter:
        result = rows;
        asking = false;
        continue;
      case ui::scan::esc:
        asking = false;
        continue;
      case ui::scan::up:
      case ui::scan::right:
      case ui::scan::keypadPlus:
        rows = std::min(rows + 1, maxRowsPerBeat);
        typing = false;
        continue;
      case ui::scan::down:
      case ui::scan::left:
      case ui::scan::keypadMinus:
        rows = std::max(rows - 1, minRowsPerBeat);
        typing = false;
        continue;
      default:
        break;
    }
    const int c = ui::Keyboard::scanToChar(key, false);
    if (c < '0' || c > '9') continue;
    const int digit = c - '0';
    const int extended = rows * 10 + digit;
    if (typing && extended <= maxRowsPerBeat) {
      rows = extended;
    } else if (digit >= minRowsPerBeat) {
      rows = digit;
    }
    typing = true;
  }
  context.keyboard.flushKeys();
  context.frame.repaint();
  return result;
}

void showImportReport(const ScreenContext& context, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  ui::TextScreen& screen = context.screen;
  constexpr int left = 2;
  constexpr int right = 77;
  constexpr std::size_t inside = right - left - 1;  // the title row's width
  constexpr std::size_t widest = right - left - 5;  // the black area's, less a margin
  constexpr std::size_t shownLines = 12;
  const int count = static_cast<int>(std::min(lines.size(), shownLines));
  // Frame, title, edge, the lines, a blank row, the key hint, edge, frame.
  const int top = 25 - (count + 7) / 2;
  const int bottom = top + count + 6;
  std::string title(inside, ' ');
  const std::string_view heading = "MIDI import";
  title.replace((inside - heading.size()) / 2, heading.size(), heading);
  screen.setCursorShape(32, 0);
  screen.drawWindow(left, top, right, bottom, title.c_str());
  for (int i = 0; i < count; ++i) {
    const std::string& line = lines[static_cast<std::size_t>(i)];
    screen.printAt(left + 3, top + 3 + i, i == 0 ? white : lightGrey, black, "%.*s",
                   static_cast<int>(std::min(line.size(), widest)), line.c_str());
  }
  screen.printAt(33, bottom - 2, lightGrey, black, "Press any key");
  waitForAnyKey(context.keyboard, context.display);
  context.keyboard.flushKeys();
  context.frame.repaint();
}

}  // namespace ktr::tracker
