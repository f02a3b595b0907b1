#pragma once
// The keyboard controller at port 60h: scan code bytes from the window come out of its
// output buffer one at a time, each raising vector 9; the set-LEDs command EDh and its
// value byte are answered with FAh. Acknowledges are read by polling, without an
// interrupt.
//
// Concurrency: post() is called by the window thread and never waits for the
// program. A delivery thread (start()) or a test (deliverPending()) hands the bytes
// on: each under the InterruptLine, so it never lands between the program's write of a
// command and its read of the acknowledge. The device's own mutex guards its buffers;
// it is always taken after the InterruptLine, never before.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <thread>

#include "platform/interrupt_table.h"
#include "platform/machine_bus.h"

namespace ktr::platform {

class KeyboardController final : public PortDevice {
 public:
  explicit KeyboardController(InterruptTable& interrupts) : interrupts_(interrupts) {}
  ~KeyboardController() override;
  KeyboardController(const KeyboardController&) = delete;
  KeyboardController& operator=(const KeyboardController&) = delete;

  // Window thread: queue bytes from the keyboard (make/break codes with prefixes).
  void post(std::span<const std::uint8_t> bytes);
  // Hands every queued byte to the program, one interrupt each; returns when none is left.
  void deliverPending();
  // Runs deliverPending on its own thread whenever bytes arrive, until stop().
  void start();
  void stop();
  // Called after each delivered byte (the display's pacing wakes the program with it).
  void setDeliveredCallback(std::function<void()> callback);

  std::uint8_t read(std::uint16_t port) override;
  void write(std::uint16_t port, std::uint8_t value) override;

  // The LED byte last set with EDh (bit 0 Scroll, 1 Num, 2 Caps Lock).
  std::uint8_t leds() const;

  // Bytes waiting for delivery beyond this are dropped, as a keyboard's buffer overflows.
  static constexpr std::size_t bufferLimit = 256;

 private:
  bool deliverOne();

  InterruptTable& interrupts_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::uint8_t> input_;      // from the keyboard, not yet delivered
  std::deque<std::uint8_t> responses_;  // acknowledges, read before anything else
  std::uint8_t output_ = 0;             // the output buffer: what port 60h reads
  std::uint8_t leds_ = 0;
  bool awaitingLedValue_ = false;
  bool stopping_ = false;
  std::function<void()> delivered_;
  std::thread thread_;
};

}  // namespace ktr::platform
