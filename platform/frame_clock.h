#pragma once
// Pacing for the program's loops and the window's close button (pc::Display). The
// window calls frame() once per displayed frame, the keyboard controller key() per
// delivered byte; the program sleeps in waitForFrameOrKey() until either happens.
// Without a window a fallback period keeps the loops at about 60 passes a second.
//
// Concurrency: every member is safe from any thread; waitForFrameOrKey is meant for
// the program thread alone (it remembers the last event it saw).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "pc/display.h"

namespace ktr::platform {

class FrameClock final : public pc::Display {
 public:
  void waitForFrameOrKey() override;
  bool takeCloseRequest() override;

  void frame() { signal(); }
  void key() { signal(); }
  void requestClose();
  void requestEnd();
  bool takeEndRequest() override { return endRequested_.exchange(false); }
  // Close requests not yet taken.
  int pendingCloseRequests() const { return closeRequests_.load(); }

  static constexpr std::chrono::microseconds fallbackPeriod{16667};

 private:
  void signal();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t events_ = 0;
  std::uint64_t seen_ = 0;
  std::atomic<int> closeRequests_{0};
  std::atomic<bool> endRequested_{false};
};

}  // namespace ktr::platform
