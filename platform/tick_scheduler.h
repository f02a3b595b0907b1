#pragma once
// The one path by which time reaches the programs: chip samples are made (or, with
// no listener, only counted) and the timer interrupt is raised at the sample where
// each period of the interval timer ends. Period and sample are compared exactly
// (a PIT clock is 1/1193180 s, a chip sample 1/49716 s), so the fraction carries
// and the long-run rate is exactly 1193180 / divisor.
//
// The audio callback, the clock thread and the offline renderer all call run().
//
// Concurrency: run() holds the InterruptLine for each chunk of at most
// `maxChunkFrames` samples together with any interrupt due at its start, so the main
// loop never waits longer than that (without samples, chunks end only at interrupts). One thread calls run() at a time; the counters
// may be read from anywhere.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/machine.h"

namespace ktr::platform {

class TickScheduler {
 public:
  static constexpr std::size_t maxChunkFrames = 64;

  explicit TickScheduler(Machine& machine);

  // `frames` chip samples into `interleaved` (stereo), or without samples when it
  // is null.
  void run(std::int16_t* interleaved, std::size_t frames);

  // Chip samples until the next timer interrupt is due, as far as run() knows (a
  // period reprogrammed since is taken at the next run). For the thread that calls run().
  std::size_t framesUntilInterrupt() const;

  std::uint64_t interruptsRaised() const { return interrupts_.load(std::memory_order_relaxed); }
  std::uint64_t framesRun() const { return frames_.load(std::memory_order_relaxed); }
  Machine& machine() { return machine_; }

 private:
  void raiseDueInterrupts();

  Machine& machine_;
  // Time to the end of the current PIT period, in units of 1 / (1193180 × 49716) s:
  // a chip sample is 1193180 units, a PIT clock 49716.
  std::int64_t untilPeriodEnd_;
  std::atomic<std::uint64_t> interrupts_{0};
  std::atomic<std::uint64_t> frames_{0};
};

}  // namespace ktr::platform
