#include "platform/frame_clock.h"

namespace ktr::platform {

void FrameClock::signal() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++events_;
  }
  changed_.notify_all();
}

void FrameClock::waitForFrameOrKey() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, fallbackPeriod, [this] { return events_ != seen_; });
  seen_ = events_;
}

void FrameClock::requestClose() {
  closeRequests_.fetch_add(1);
  signal();
}

void FrameClock::requestEnd() {
  endRequested_.store(true);
  signal();
}

bool FrameClock::takeCloseRequest() {
  int pending = closeRequests_.load();
  while (pending > 0) {
    if (closeRequests_.compare_exchange_weak(pending, pending - 1)) return true;
  }
  return false;
}

}  // namespace ktr::platform
