/*
 * Turns elapsed clock time into a number of chip samples and runs that many through the scheduler
 * with no output buffer. The worker thread alternates one such step with a sleep that ends near
 * the next interrupt, after the period, or on stop. The mutex guards the stop flag, not the sample
 * count, so pump() must not be called from elsewhere while the thread runs.
 */
#include "platform/clock_thread.h"

#include <pthread.h>

#include <algorithm>

#include "opl/chip.h"

namespace ktr::platform {
namespace {

std::uint64_t framesIn(std::chrono::nanoseconds elapsed) {
  const auto ns = static_cast<std::uint64_t>(elapsed.count());
  // Whole seconds and the remainder are scaled separately, since ns × 49716 would overflow 64 bits
  // after about 4.3 days. 1.5 s gives 49716 + 24858 = 74574 frames.
  constexpr std::uint64_t perSecond = 1'000'000'000ull;
  return ns / perSecond * opl::chipSampleRate + ns % perSecond * opl::chipSampleRate / perSecond;
}

}  // namespace

ClockThread::ClockThread(TickScheduler& scheduler, Clock clock)
    : scheduler_(scheduler), clock_(std::move(clock)) {
  if (!clock_) {
    clock_ = [] { return std::chrono::steady_clock::now().time_since_epoch(); };
  }
  origin_ = clock_();
}

ClockThread::~ClockThread() { stop(); }

void ClockThread::pump() {
  const std::chrono::nanoseconds elapsed = clock_() - origin_;
  if (elapsed.count() < 0) return;
  const std::uint64_t due = framesIn(elapsed);
  if (due <= framesDone_) return;
  std::uint64_t frames = due - framesDone_;
  const std::uint64_t limit = framesIn(maxCatchUp);
  if (frames > limit) frames = limit;  // the rest of a stall is skipped
  scheduler_.run(nullptr, static_cast<std::size_t>(frames));
  // Set to due rather than advanced by frames, so the skipped part of a stall counts as done and
  // is not run by later calls.
  framesDone_ = due;
}

void ClockThread::start() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { loop(); });
}

void ClockThread::stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined without the mutex, which loop() must take again before it can see the flag and leave.
  if (thread_.joinable()) thread_.join();
}

void ClockThread::loop() {
  pthread_setname_np(pthread_self(), "ktr-clock");
  std::unique_lock<std::mutex> guard(mutex_);
  while (!stopping_) {
    guard.unlock();
    pump();
    // One sample more than the interrupt needs, so the next pump raises it.
    const auto untilInterrupt = std::chrono::nanoseconds(
        (static_cast<std::int64_t>(scheduler_.framesUntilInterrupt()) + 1) * 1'000'000'000 / opl::chipSampleRate);
    guard.lock();
    wake_.wait_for(guard, std::min<std::chrono::nanoseconds>(period, untilInterrupt), [this] { return stopping_; });
  }
}

}  // namespace ktr::platform
