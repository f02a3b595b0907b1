#include "tracker/order_editor/order_editor.h"

#include <algorithm>

namespace ktr::tracker {
namespace {

using namespace ui::colour;

constexpr int keyF7 = 65;
constexpr int firstRow = 17;
constexpr int numberColumn = 34;
constexpr int valueColumn = 38;
constexpr int lastEntry = orderCapacity - 1;

}  // namespace

void OrderEditor::run() {
  // The cursor may have moved meanwhile (follow mode takes it along the song): the
  // window comes to it.
  if (order_.cursor < order_.topEntry) order_.topEntry = order_.cursor;
  if (order_.cursor >= order_.topEntry + orderRowsShown) {
    order_.topEntry = static_cast<std::uint16_t>(std::min(order_.cursor - orderRowsShown + 1, orderLastTop));
  }
  while (state_.running()) {
    int key = keys_.nextKey();
    if (!state_.running()) break;  // the close button may have ended it
    if (key == 0) {
      updateLength();
      frame_.drawStatusPanel();
      display_.waitForFrameOrKey();
      continue;
    }
    keys_.handleGlobalKey(key);
    if (key != 0) handleKey(key);
  }
}

void OrderEditor::restoreCursor(const CursorMark& mark) {
  order_.cursor = std::min<std::uint16_t>(mark[0], lastEntry);
  order_.topEntry = std::min<std::uint16_t>(std::min<std::uint16_t>(mark[1], orderLastTop), order_.cursor);
  entryDigit_ = mark[2] != 0 ? 1 : 0;
}

void OrderEditor::handleKey(int key) {
  if (keyboard_.isKeyDown(ui::scan::ctrl) != 0) {
    if (key == keyF7) sequencer_.playSong(order_.cursor, 0);
    return;
  }
  switch (key) {
    case ui::scan::up:
      moveUp();
      return;
    case ui::scan::down:
      moveDown();
      return;
    case ui::scan::pageUp:
      pageUp();
      return;
    case ui::scan::pageDown:
      pageDown();
      return;
    case ui::scan::left:
      if (entryDigit_ > 0) --entryDigit_;
      return;
    case ui::scan::right:
      if (entryDigit_ < 1) ++entryDigit_;
      return;
    case ui::scan::insert:
      insertEntry();
      return;
    case ui::scan::del:
      deleteEntry();
      return;
    default:
      break;
  }
  const int c = ui::Keyboard::scanToChar(key, false);
  if (c >= '0' && c <= '9') {
    typeDigit(c - '0');
  } else if (c == 'n') {
    fillFromPrevious();
  }
}

void OrderEditor::moveUp() {
  if (order_.cursor == 0) return;
  --order_.cursor;
  if (order_.cursor < order_.topEntry) --order_.topEntry;
}

void OrderEditor::moveDown() {
  if (order_.cursor >= lastEntry) return;
  ++order_.cursor;
  if (order_.cursor >= order_.topEntry + orderRowsShown) ++order_.topEntry;
}

void OrderEditor::pageUp() {
  if (order_.cursor == order_.topEntry) {
    order_.topEntry = order_.topEntry < orderRowsShown ? 0 : order_.topEntry - orderRowsShown;
  }
  order_.cursor = order_.topEntry;
}

void OrderEditor::pageDown() {
  if (order_.cursor == order_.topEntry + orderRowsShown - 1) {
    order_.topEntry = static_cast<std::uint16_t>(std::min(order_.topEntry + orderRowsShown, orderLastTop));
  }
  order_.cursor = static_cast<std::uint16_t>(order_.topEntry + orderRowsShown - 1);
}

void OrderEditor::insertEntry() {
  auto& entries = order_.entries;
  const auto at = entries.begin() + order_.cursor;
  pc::InterruptLock lock(line_);
  std::copy_backward(at, entries.end() - 1, entries.end());
  *at = orderEmpty;
}

void OrderEditor::deleteEntry() {
  auto& entries = order_.entries;
  const auto at = entries.begin() + order_.cursor;
  pc::InterruptLock lock(line_);
  std::copy(at + 1, entries.end(), at);
  entries.back() = orderEmpty;
}

void OrderEditor::typeDigit(int digit) {
  auto& entry = order_.entries[order_.cursor];
  // An empty entry, or one a damaged file left naming no pattern, starts from 0, so
  // that the units digit can't carry the value past 99.
  const int old = namesPattern(entry) ? entry : 0;
  const int value = entryDigit_ == 0 ? digit * 10 + old % 10 : old - old % 10 + digit;
  {
    pc::InterruptLock lock(line_);
    entry = static_cast<std::uint8_t>(value);
  }
  if (entryDigit_ == 0) {
    entryDigit_ = 1;
  } else {
    entryDigit_ = 0;
    moveDown();
  }
}

void OrderEditor::fillFromPrevious() {
  if (order_.cursor == 0) return;
  const std::uint8_t previous = order_.entries[order_.cursor - 1u];
  if (previous < maxPatterns - 1) {
    pc::InterruptLock lock(line_);
    order_.entries[order_.cursor] = static_cast<std::uint8_t>(previous + 1);
  }
  moveDown();
}

void OrderEditor::updateLength() {
  const auto first = std::find(order_.entries.begin(), order_.entries.end(), orderEmpty);
  const auto length = static_cast<std::uint16_t>(first - order_.entries.begin());
  if (length == order_.length) return;
  pc::InterruptLock lock(line_);
  order_.length = length;
}

void OrderEditor::drawView() {
  screen_.setCursorShape(0, 12);
  screen_.drawBevelFrame(37, 16, 40, 49, white, blue, true, false);
  const SequencerState& play = sequencer_.state();
  const bool songPlays = play.playMode.load() == playSongMode;
  const int playing = play.orderIndex;
  for (int row = 0; row < orderRowsShown; ++row) {
    const int index = order_.topEntry + row;
    if (index > lastEntry) break;
    const int numberColour = songPlays && index == playing ? white : black;
    screen_.printAt(numberColumn, firstRow + row, numberColour, lightBlue, "%03d", index);
    const std::uint8_t value = order_.entries[static_cast<std::size_t>(index)];
    if (value == orderEmpty) {
      screen_.printAt(valueColumn, firstRow + row, lightGrey, black, "--");
    } else {
      screen_.printAt(valueColumn, firstRow + row, lightGrey, black, "%02d", value);
    }
  }
  screen_.setCursorPos(valueColumn + entryDigit_, firstRow + order_.cursor - order_.topEntry);
}

}  // namespace ktr::tracker
