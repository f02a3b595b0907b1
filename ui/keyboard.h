#pragma once
// The program's own keyboard interrupt handler: a table of held keys and a queue of
// key presses, fed one set-1 scan code byte at a time from port 60h.
//
// Concurrency: the handler runs on vector 9 with the InterruptLine held (the keyboard
// controller's delivery thread); the program thread reads the table and takes keys off
// the queue. Each flag is an atomic byte; the queue and its count are guarded by the
// keyboard's own lock, which the handler takes for the append and getKey/flushKeys for
// their few instructions, so an append during the shift is neither lost nor doubled.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "pc/interrupts.h"
#include "pc/port_bus.h"

namespace ktr::ui {

// Scan codes the program tests by name.
namespace scan {
inline constexpr int esc = 1;
inline constexpr int eight = 9;  // the main block's '*' (shifted)
inline constexpr int minus = 12;
inline constexpr int equals = 13;  // the main block's '+' (shifted)
inline constexpr int backspace = 14;
inline constexpr int tab = 15;
inline constexpr int enter = 28;
inline constexpr int ctrl = 29;
inline constexpr int leftShift = 42;
inline constexpr int rightShift = 54;
inline constexpr int alt = 56;
inline constexpr int space = 57;
inline constexpr int f1 = 59;  // F1-F10 are 59-68
inline constexpr int f10 = 68;
inline constexpr int f11 = 87;
inline constexpr int f12 = 88;
inline constexpr int home = 71;
inline constexpr int up = 72;
inline constexpr int pageUp = 73;
inline constexpr int keypadMinus = 74;
inline constexpr int left = 75;
inline constexpr int right = 77;
inline constexpr int keypadPlus = 78;
inline constexpr int end = 79;
inline constexpr int down = 80;
inline constexpr int pageDown = 81;
inline constexpr int insert = 82;
inline constexpr int del = 83;
inline constexpr int keypadStar = 55;

// The keypad key a main-block key stands in for on keyboards without a keypad, with
// Ctrl held (or Alt where the keypad key takes Alt): '8' for '*', '-' for '-', '='
// for '+'. 0 for any other key.
constexpr int keypadTwin(int key) {
  switch (key) {
    case eight: return keypadStar;
    case minus: return keypadMinus;
    case equals: return keypadPlus;
    default: return 0;
  }
}
}  // namespace scan

inline constexpr int keyQueueSize = 50;
inline constexpr int keyTableSize = 89;  // codes 1-89

class Keyboard {
 public:
  Keyboard(pc::PortBus& ports, pc::InterruptVectors& vectors, pc::InterruptLine& interrupts)
      : ports_(ports), vectors_(vectors), interrupts_(interrupts) {}
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // Clears the held-key table, saves vector 9 and installs the handler, then switches
  // the LEDs off (each acknowledge wait gives up after ackReadLimit reads).
  void installKeyboard();
  void removeKeyboard();

  int isKeyDown(int code) const;
  int firstKeyDown() const;
  // The oldest queued make code, 0 when none; never waits. The key check, when
  // set, runs first (it may throw to end the program before the key is taken).
  int getKey();
  void setKeyCheck(std::function<void()> check) { keyCheck_ = std::move(check); }
  // Zeroes every pending entry and keeps the count: each is later taken as 0.
  void flushKeys();
  static int scanToChar(int code, bool shifted);

  // One interrupt: reads one byte from port 60h.
  void handleInterrupt();

  static constexpr int ackReadLimit = 100000;

 private:
  static void interruptEntry(void* self) { static_cast<Keyboard*>(self)->handleInterrupt(); }
  void awaitAcknowledge();

  std::function<void()> keyCheck_;
  pc::PortBus& ports_;
  pc::InterruptVectors& vectors_;
  pc::InterruptLine& interrupts_;
  pc::InterruptHandler savedVector_;

  std::array<std::atomic<std::uint8_t>, keyTableSize + 1> keyDown_{};  // [0] unused
  std::mutex queueLock_;
  std::array<std::uint8_t, keyQueueSize> queue_{};
  int count_ = 0;
};

}  // namespace ktr::ui
