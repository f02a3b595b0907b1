#include "ui/dialogs.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace ktr::ui {
namespace {

constexpr const char* errorTitle = "                   Error                   ";
constexpr const char* busyTitle = "                  Message                  ";
constexpr std::size_t longestMessage = 80;

std::string shortened(std::string_view message) {
  // The copy also supplies the NUL that the %s below needs and a string_view may lack.
  return std::string(message.substr(0, longestMessage));
}

}  // namespace

void Dialogs::showError(std::string_view message) {
  const std::string text = shortened(message);
  screen_.setCursorShape(32, 0);
  screen_.drawAlertWindow(18, 23, 62, 32, errorTitle);
  // Centred on column 40: 11 characters start at 35, with the full stop at 46.
  screen_.printAt(40 - static_cast<int>(text.size()) / 2, 27, colour::lightGrey, colour::black, "%s.",
                  text.c_str());
  screen_.printAt(36, 29, colour::lightGrey, colour::black, "Press ESC");
  // Held, then pressed anew, then let go.
  while (keyboard_.isKeyDown(scan::esc) != 0) display_.waitForFrameOrKey();
  while (keyboard_.isKeyDown(scan::esc) == 0) display_.waitForFrameOrKey();
  while (keyboard_.isKeyDown(scan::esc) != 0) display_.waitForFrameOrKey();
  // The wait looked only at the key state, so presses may still be queued; the screen underneath
  // must not get them.
  keyboard_.flushKeys();
  repaint_.repaint();
}

void Dialogs::showBusy(std::string_view message) {
  const std::string text = shortened(message);
  screen_.setCursorShape(32, 0);
  screen_.drawWindow(18, 23, 62, 32, busyTitle);
  // One column further left than in showError, since three dots follow instead of one.
  screen_.printAt(39 - static_cast<int>(text.size()) / 2, 27, colour::lightGrey, colour::black, "%s...",
                  text.c_str());
  screen_.printAt(34, 29, colour::lightGrey, colour::black, "Please wait...");
}

void Dialogs::drawButtons() {
  const auto fg = [this](int button) { return selection_ == button ? colour::white : colour::lightGrey; };
  const auto bg = [this](int button) { return selection_ == button ? colour::darkGrey : colour::black; };
  // Both labels are 8 columns wide, so they meet at column 40.
  screen_.printAt(32, 29, fg(0), bg(0), "   OK   ");
  screen_.printAt(40, 29, fg(1), bg(1), " Cancel ");
}

int Dialogs::confirmOkCancel(bool losesWork) {
  keyboard_.flushKeys();
  if (losesWork) selection_ = 1;
  for (;;) {
    drawButtons();
    const int key = keyboard_.getKey();
    switch (key) {
      case 0:
        display_.waitForFrameOrKey();
        break;
      case scan::enter:
        return selection_ + 1;
      case scan::esc:
        return confirmEscape;
      case scan::left:
        selection_ = 0;
        break;
      case scan::right:
        selection_ = 1;
        break;
      default:
        break;
    }
  }
}

void Dialogs::centredTitle(std::string_view question, char (&title)[31]) {
  std::memset(title, ' ', 30);
  title[30] = '\0';
  const std::size_t n = question.size() < 30 ? question.size() : 30;
  // A 22-character question gets 4 blanks on each side. Anything beyond 30 characters is cut, and
  // an odd blank goes to the right.
  std::memcpy(title + (30 - n) / 2, question.data(), n);
}

bool Dialogs::confirmTwoOperatorHalves(std::string_view slots, std::string_view where) {
  char title[31];
  centredTitle("Four-Operator Instruments", title);
  screen_.setCursorShape(32, 0);
  screen_.drawWindow(24, 22, 55, 32, title);
  constexpr int inside = 28;
  const auto centred = [&](int row, std::string_view text) {
    const int width = std::min(static_cast<int>(text.size()), inside);
    screen_.printAt(26 + (inside - width) / 2, row, colour::lightGrey, colour::black, "%.*s", width, text.data());
  };
  const std::string named = std::string(slots.size() > 6 ? "Slots " : "Slot ") + std::string(slots);
  centred(25, named);
  centred(26, "Keep operators 1 and 2 in");
  centred(27, where);
  return confirmOkCancel() == confirmOk;
}

bool DialogFileUi::confirmOverwrite(std::string_view files) {
  char title[31];
  Dialogs::centredTitle("Overwrite Music File ?", title);
  screen_.setCursorShape(32, 0);
  screen_.drawWindow(24, 25, 55, 32, title);
  if (!files.empty()) {
    // Centred in the 28 blank columns between the window's frames.
    constexpr std::size_t inside = 28;
    const std::string_view shown = files.substr(0, std::min(files.size(), inside));
    screen_.printAt(26 + static_cast<int>((inside - shown.size()) / 2), 28, colour::lightGrey, colour::black,
                    "%.*s", static_cast<int>(shown.size()), shown.data());
  }
  return dialogs_.confirmOkCancel(true) == confirmOk;
}

}  // namespace ktr::ui
