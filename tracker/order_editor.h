#pragma once
// ScreenId 6: the order list, 32 entries at a time, with two-digit pattern numbers
// typed in place, insert and delete, N for the next pattern number and Ctrl+F7 to
// play the song from the cursor entry.
//
// Concurrency: the tick reads the entries and the length, so every change to them is
// made under the InterruptLock; the cursor fields are the program thread's alone.
#include <cstdint>

#include "engine/sequencer.h"
#include "pc/display.h"
#include "pc/interrupts.h"
#include "song/song.h"
#include "tracker/app_state.h"
#include "tracker/frame.h"
#include "tracker/global_keys.h"
#include "tracker/screen.h"
#include "tracker/screen_views.h"
#include "ui/keyboard.h"
#include "ui/text_screen.h"

namespace ktr::tracker {

inline constexpr int orderRowsShown = 32;
inline constexpr int orderLastTop = orderCapacity - orderRowsShown;  // 224

class OrderEditor final : public Screen, public ScreenView {
 public:
  OrderEditor(ui::TextScreen& screen, ui::Keyboard& keyboard, pc::Display& display, pc::InterruptLine& line,
              Frame& frame, GlobalKeys& keys, const AppState& state, Song& song, Sequencer& sequencer)
      : screen_(screen), keyboard_(keyboard), display_(display), line_(line), frame_(frame), keys_(keys),
        state_(state), order_(song.order), sequencer_(sequencer) {}

  void run() override;
  void drawView() override;
  CursorMark saveCursor() const override { return {order_.cursor, order_.topEntry, entryDigit_}; }
  void restoreCursor(const CursorMark& mark) override;

  // Which digit of the cursor entry the next typed digit replaces: 0 tens, 1 units.
  std::uint16_t entryDigit() const { return entryDigit_; }

 private:
  void handleKey(int key);
  void moveUp();
  void moveDown();
  void pageUp();
  void pageDown();
  void insertEntry();
  void deleteEntry();
  void typeDigit(int digit);
  void fillFromPrevious();
  void updateLength();

  ui::TextScreen& screen_;
  ui::Keyboard& keyboard_;
  pc::Display& display_;
  pc::InterruptLine& line_;
  Frame& frame_;
  GlobalKeys& keys_;
  const AppState& state_;
  OrderList& order_;
  Sequencer& sequencer_;
  std::uint16_t entryDigit_ = 0;
};

}  // namespace ktr::tracker
