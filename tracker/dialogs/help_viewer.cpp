#include "tracker/dialogs/help_viewer.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>

namespace ktr::tracker {
namespace {
const std::string& helpTitle() {
  static const std::string title = std::string(28, ' ') + "Help" + std::string(30, ' ');
  return title;
}
}  // namespace

int HelpViewer::buildLines() {
  const auto& text = helpText();
  int count = 0;
  const auto add = [&](const char* line) {
    std::snprintf(lines_[static_cast<std::size_t>(count)].data(), helpLineWidth + 1, "%-60s", line);
    ++count;
  };
  const int id = state_.screenId;
  if (id > screenNone && id < screenCount) {
    const int first = std::accumulate(helpScreenLines.begin(), helpScreenLines.begin() + id, 0);
    const int own = helpScreenLines[static_cast<std::size_t>(id)];
    for (int i = 0; i < own; ++i) add(text[static_cast<std::size_t>(first + i)].c_str());
    if (own > 0) add(" ");
  }
  const int global = helpTextLines - helpGlobalLines;
  for (int i = 0; i < helpGlobalLines; ++i) add(text[static_cast<std::size_t>(global + i)].c_str());
  return count;
}

void HelpViewer::drawWindow() {
  screen_.setCursorShape(32, 0);
  screen_.drawWindow(8, 16, 71, 47, helpTitle().c_str());
}

void HelpViewer::drawLines(int first, int count) {
  const int last = std::min(count, first + helpVisibleLines);
  for (int i = first; i < last; ++i) {
    screen_.printAt(10, 19 + (i - first), ui::colour::lightGrey, ui::colour::black, "%s", line(i));
  }
}

void HelpViewer::showHelp(GlobalKeyHandler& keys) {
  if (running_) return;
  running_ = true;
  screen_.setCursorShape(32, 0);
  const int count = buildLines();
  drawWindow();
  keyboard_.flushKeys();
  int top = 0;
  const int lastTop = std::max(0, count - helpVisibleLines);
  while (state_.running()) {
    drawLines(top, count);
    int key = keyboard_.getKey();
    if (key == 0) {
      display_.waitForFrameOrKey();
      continue;
    }
    if (key != ui::scan::f1) {
      keys.handleGlobalKey(key);
      if (key == 0) {
        frame_.repaint();
        drawWindow();
      }
    }
    switch (key) {
      case ui::scan::up:
        if (top > 0) --top;
        break;
      case ui::scan::down:
        if (top < count - helpVisibleLines) ++top;
        break;
      case ui::scan::pageUp:
        if (count > helpVisibleLines) top = std::max(0, top - helpVisibleLines);
        break;
      case ui::scan::pageDown:
        if (count > helpVisibleLines) top = std::min(lastTop, top + helpVisibleLines);
        break;
      case ui::scan::esc:
        state_.leaveScreen = leaveDialogCancelled;
        break;
      default:
        break;
    }
  }
  frame_.repaint();
  keyboard_.flushKeys();
  running_ = false;
  if (state_.leaveScreen == leaveDialogCancelled) state_.leaveScreen = 0;
}

}  // namespace ktr::tracker
