#include "platform/tick_scheduler.h"

#include <algorithm>

#include "opl/chip.h"

namespace ktr::platform {
namespace {

constexpr std::int64_t pitClockRate = 1193180;
constexpr std::int64_t unitsPerSample = pitClockRate;
constexpr std::int64_t unitsPerPitClock = opl::chipSampleRate;

}  // namespace

TickScheduler::TickScheduler(Machine& machine) : machine_(machine) {
  pc::InterruptLock lock(machine_.line());
  machine_.pit().takeRestart();
  untilPeriodEnd_ = static_cast<std::int64_t>(machine_.pit().period()) * unitsPerPitClock;
}

void TickScheduler::raiseDueInterrupts() {
  Pit& pit = machine_.pit();
  // A control word written since the last chunk restarted the count there.
  if (pit.takeRestart()) untilPeriodEnd_ = static_cast<std::int64_t>(pit.period()) * unitsPerPitClock;
  while (untilPeriodEnd_ <= 0) {
    machine_.raiseIrq(0);
    interrupts_.fetch_add(1, std::memory_order_relaxed);
    const std::int64_t next = static_cast<std::int64_t>(pit.period()) * unitsPerPitClock;
    // Reprogrammed by the handler: the new period starts at this sample.
    untilPeriodEnd_ = pit.takeRestart() ? next : untilPeriodEnd_ + next;
  }
}

std::size_t TickScheduler::framesUntilInterrupt() const {
  if (untilPeriodEnd_ <= 0) return 0;
  return static_cast<std::size_t>((untilPeriodEnd_ + unitsPerSample - 1) / unitsPerSample);
}

void TickScheduler::run(std::int16_t* interleaved, std::size_t frames) {
  while (frames > 0) {
    pc::InterruptLock lock(machine_.line());
    raiseDueInterrupts();
    const auto toPeriodEnd =
        static_cast<std::size_t>((untilPeriodEnd_ + unitsPerSample - 1) / unitsPerSample);
    // Without samples to make a chunk costs next to nothing: it may run to the tick.
    const std::size_t chunk = std::min({frames, interleaved != nullptr ? maxChunkFrames : frames, toPeriodEnd});
    // What the chip made while the tick (or the main loop) was writing comes first.
    const std::size_t fromBus = machine_.takeBusFrames(interleaved, chunk);
    if (interleaved != nullptr) {
      machine_.renderChip(interleaved + 2 * fromBus, chunk - fromBus);
      interleaved += 2 * chunk;
    } else {
      machine_.skipChip(chunk - fromBus);
    }
    untilPeriodEnd_ -= static_cast<std::int64_t>(chunk) * unitsPerSample;
    frames -= chunk;
    frames_.fetch_add(chunk, std::memory_order_relaxed);
  }
}

}  // namespace ktr::platform
