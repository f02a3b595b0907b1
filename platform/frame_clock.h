#pragma once
// Pacing for the program's loops and the window's close button (pc::Display). The
// keyboard controller calls key() per delivered byte; the program sleeps in
// waitForFrameOrKey() until a key, frame() or one frame period has passed, so its
// loops make about 60 passes a second. With a drawn callback (the window's), each
// wait first reports that the program has finished drawing; once the screen has
// stood still for idleAfterPasses waits, passes slow to one per idlePeriod until it
// changes again (keys still wake at once).
//
// Concurrency: every member is safe from any thread; waitForFrameOrKey is meant for
// the program thread alone (it remembers the last event it saw).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "pc/display.h"

namespace ktr::platform {

class FrameClock final : public pc::Display {
 public:
  void waitForFrameOrKey() override;
  bool takeCloseRequest() override;

  void frame() { signal(); }
  void key() { signal(); }
  // Called on the program thread at the start of every wait; returns whether the
  // screen changed since the previous call. Set it before the program runs.
  void setDrawnCallback(std::function<bool()> drawn);
  void requestClose();
  void requestEnd();
  bool takeEndRequest() override { return endRequested_.exchange(false); }
  // Close requests not yet taken.
  int pendingCloseRequests() const { return closeRequests_.load(); }

  static constexpr std::chrono::microseconds fallbackPeriod{16667};
  static constexpr std::chrono::milliseconds idlePeriod{100};
  static constexpr int idleAfterPasses = 30;

 private:
  void signal();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t events_ = 0;
  std::uint64_t seen_ = 0;
  std::atomic<int> closeRequests_{0};
  std::function<bool()> drawn_;
  int unchangedPasses_ = 0;  // program thread
  std::atomic<bool> endRequested_{false};
};

}  // namespace ktr::platform
