#pragma once
// The tick source when no audio device can be opened: a thread that runs the
// machine's tick path in real time and discards the samples, so playback position,
// play clock and bars still move. The number of chip samples run follows the clock
// exactly (elapsed ns × 49716 / 1e9), so the tick rate is the PIT rate.
//
// The clock is injectable; pump() does one step and can be called without the
// thread (tests). After a stall of more than a second (a suspended machine) the
// thread does not race to catch up: it resumes from the present.
//
// Concurrency: start()/stop() from one owner thread; the scheduler takes the
// InterruptLine per chunk.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/tick_scheduler.h"

namespace ktr::platform {

class ClockThread {
 public:
  using Clock = std::function<std::chrono::nanoseconds()>;
  // The thread sleeps until the next timer interrupt is due, at most this long (a
  // period the program reprograms is taken up within it).
  static constexpr std::chrono::milliseconds period{20};
  static constexpr std::chrono::seconds maxCatchUp{1};

  // The default clock is std::chrono::steady_clock.
  explicit ClockThread(TickScheduler& scheduler, Clock clock = {});
  ~ClockThread();
  ClockThread(const ClockThread&) = delete;
  ClockThread& operator=(const ClockThread&) = delete;

  void start();
  void stop();
  // Runs the samples that are due by the clock now.
  void pump();

 private:
  void loop();

  TickScheduler& scheduler_;
  Clock clock_;
  std::chrono::nanoseconds origin_{};
  std::uint64_t framesDone_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace ktr::platform
