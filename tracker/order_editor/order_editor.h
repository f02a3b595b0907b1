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
#include "tracker/frame/app_state.h"
#include "tracker/frame/frame.h"
#include "tracker/frame/global_keys.h"
#include "tracker/frame/screen.h"
#include "tracker/frame/screen_context.h"
#include "tracker/frame/screen_views.h"
#include "ui/keyboard.h"
#include "ui/text_screen.h"

namespace ktr::tracker {

inline constexpr int orderRowsShown = 32;
inline constexpr int orderLastTop = orderCapacity - orderRowsShown;  // 224

class OrderEditor final : public Screen, public ScreenView {
 public:
  explicit OrderEditor(const ScreenContext& context)
      : screen_(context.screen), keyboard_(context.keyboard), display_(context.display), line_(context.line),
        frame_(context.frame), keys_(context.keys), state_(context.state), order_(context.song.order),
        sequencer_(context.sequencer) {}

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
