#include "tracker/load_save/export_progress.h"

#include <cstdio>
#include <string>

#include "tracker/frame/end_request.h"
#include "ui/dialogs.h"

namespace ktr::tracker {
namespace {

std::string clock(double seconds) {
  const unsigned long whole = seconds > 0 ? static_cast<unsigned long>(seconds) : 0;
  char text[48];
  std::snprintf(text, sizeof text, "%lu:%02lu:%02lu", whole / 3600, whole / 60 % 60, whole % 60);
  return text;
}

}  // namespace

int ExportProgressBox::nextKey() {
  try {
    return keyboard_.getKey();
  } catch (const EndRequested&) {
    ended_ = true;
    return ui::scan::esc;
  }
}

bool ExportProgressBox::confirmLong(double seconds) {
  char title[31];
  ui::Dialogs::centredTitle(longExportQuestion, title);
  screen_.setCursorShape(32, 0);
  screen_.drawWindow(24, 25, 55, 32, title);
  const std::string length = clock(seconds) + " to render";
  screen_.printAt(40 - static_cast<int>(length.size()) / 2, 27, ui::colour::lightGrey, ui::colour::black, "%s",
                  length.c_str());
  screen_.printAt(27, 29, ui::colour::lightGrey, ui::colour::black, "Enter: export  Esc: cancel");
  keyboard_.flushKeys();
  for (;;) {
    const int key = nextKey();
    if (key == ui::scan::enter) return true;
    if (key == ui::scan::esc) return false;
    if (key == 0) {
      try {
        display_.waitForFrameOrKey();
      } catch (const EndRequested&) {
        ended_ = true;
        return false;
      }
    }
  }
}

bool ExportProgressBox::goOn(double seconds, double totalSeconds) {
  if (static_cast<long>(seconds) != shownSecond_) {
    shownSecond_ = static_cast<long>(seconds);
    const std::string text = clock(seconds) + " of " + clock(totalSeconds) + "  Esc cancels";
    screen_.fillRect(20, 29, 60, 29, ' ', ui::colour::lightGrey, ui::colour::black);
    screen_.printAt(40 - static_cast<int>(text.size()) / 2, 29, ui::colour::lightGrey, ui::colour::black, "%s",
                    text.c_str());
  }
  // Esc held cancels; other keys stay queued for after the export. The end from
  // outside is taken here and handed on once the export has stopped.
  if (display_.takeEndRequest()) ended_ = true;
  if (!ended_ && keyboard_.isKeyDown(ui::scan::esc) == 0) return true;
  keyboard_.flushKeys();
  return false;
}

void ExportProgressBox::passOnEnd() const {
  if (ended_) throw EndRequested{};
}

}  // namespace ktr::tracker
