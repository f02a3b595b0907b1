#include "tracker/dialogs/play_time_command.h"

#include <atomic>

#include "tracker/frame/key_waits.h"

namespace ktr::tracker {
namespace {

// Speed and tempo are shared with the tick (which reads them atomically).
void storeShared(std::uint8_t& byte, std::uint8_t value) {
  std::atomic_ref<std::uint8_t>(byte).store(value, std::memory_order_relaxed);
}

}  // namespace

void PlayTimeCommand::calculatePlayTime() {
  screen_.setCursorShape(32, 0);
  dialogs_.showBusy("Calculating Total song time");
  sequencer_.stopPlayback();
  const PlayTime time =
      ktr::calculatePlayTime(song_, [this] { return keyboard_.isKeyDown(ui::scan::esc) != 0; });
  const std::uint32_t seconds = time.seconds();
  storeShared(song_.info.speed, song_.info.initialSpeed);
  storeShared(song_.info.tempo, song_.info.initialTempo);
  frame_.repaint();

  if (time.result != PlayTimeResult::cancelled) {
    using namespace ui::colour;
    screen_.setCursorShape(32, 0);
    screen_.drawWindow(30, 23, 48, 34, " Total song time ");
    screen_.printAt(34, 27, lightGrey, black, "%s Type", time.result == PlayTimeResult::repeat ? "Repeat" : "Ending");
    screen_.printAt(36, 29, lightGrey, black, "%01u:%02u:%02u", seconds / 3600, seconds % 3600 / 60, seconds % 60);
    screen_.printAt(33, 31, lightGrey, black, "Press any key");
    waitForAnyKey(keyboard_, display_);
    keyboard_.flushKeys();
    frame_.repaint();
  }
  keyboard_.flushKeys();
}

}  // namespace ktr::tracker
