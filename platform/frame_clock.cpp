/*
 * Counts wake-up events under a mutex and lets the waiting program compare that count with the
 * last one it saw.
 */
#include "platform/frame_clock.h"

namespace ktr::platform {

void FrameClock::signal() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++events_;
  }
  changed_.notify_all();
}

void FrameClock::setDrawnCallback(std::function<bool()> drawn) {
  std::lock_guard<std::mutex> lock(mutex_);
  drawn_ = std::move(drawn);
}

void FrameClock::waitForFrameOrKey() {
  std::unique_lock<std::mutex> lock(mutex_);
  std::chrono::microseconds period = fallbackPeriod;
  if (drawn_) {
    const std::function<bool()> drawn = drawn_;
    // The callback runs unlocked, so it may itself signal or take time without blocking other
    // threads.
    lock.unlock();
    unchangedPasses_ = drawn() ? 0 : unchangedPasses_ + 1;
    lock.lock();
    if (unchangedPasses_ >= idleAfterPasses) period = idlePeriod;
  }
  // An event that came in during the callback already makes the counts differ, so the wait returns
  // at once; several events merge into one wake.
  changed_.wait_for(lock, period, [this] { return events_ != seen_; });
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
    // A failed exchange reloads pending, so the count cannot drop below zero.
    if (closeRequests_.compare_exchange_weak(pending, pending - 1)) return true;
  }
  return false;
}

}  // namespace ktr::platform
