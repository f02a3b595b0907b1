/*
 * Drives ClockThread from clocks the tests set by hand and checks how many chip frames and timer
 * interrupts the scheduler has run. Two tests call pump() themselves, so no real time is involved;
 * the last one starts the thread and waits until it has caught up with each new clock value.
 */
#include "platform/clock_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace ktr::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// The divisor goes out low byte first, as control word 0x34 announces: 23863 is 0x5D37, so 0x37
// and then 0x5D. The lock is held across all three writes, so no interrupt handling can fall
// between the two halves.
void programPit(Machine& machine, std::uint32_t divisor) {
  pc::InterruptLock lock(machine.line());
  machine.bus().out8(0x43, 0x34);
  machine.bus().out8(0x40, static_cast<std::uint8_t>(divisor & 0xFF));
  machine.bus().out8(0x40, static_cast<std::uint8_t>((divisor >> 8) & 0xFF));
}

// function() captures this, so the ManualClock must stay in place for as long as the ClockThread
// uses it.
struct ManualClock {
  nanoseconds now{0};
  ClockThread::Clock function() {
    return [this] { return now; };
  }
};

TEST(ClockThread, RunsChipTimeAtTheClocksPaceSoTicksKeepThePitRate) {
  for (std::uint32_t divisor : {23863u, 11697u}) {
    Machine machine({ChipChoice::none});
    TickScheduler scheduler(machine);
    programPit(machine, divisor);
    ManualClock clock;
    clock.now = seconds(1000);  // the origin is wherever the clock stands
    ClockThread thread(scheduler, clock.function());
    // A minute in uneven steps of a few milliseconds.
    const nanoseconds end = clock.now + seconds(60);
    for (int step = 0; clock.now < end; ++step) {
      // Steps run from 1 ms to about 5.4 ms, and few are a whole number of frames. The exact total
      // below holds only if fractions carry over between pumps.
      clock.now = std::min(end, clock.now + nanoseconds(1'000'000 + step % 7 * 731'017));
      thread.pump();
    }
    EXPECT_EQ(scheduler.framesRun(), 60u * 49716u);
    const double exact = 60.0 * 1193180.0 / divisor;
    EXPECT_LE(std::abs(static_cast<double>(scheduler.interruptsRaised()) - exact), 1.0) << divisor;
  }
}

TEST(ClockThread, AStallIsNotCaughtUpBeyondOneSecond) {
  Machine machine({ChipChoice::none});
  TickScheduler scheduler(machine);
  ManualClock clock;
  ClockThread thread(scheduler, clock.function());
  clock.now = seconds(30);
  thread.pump();
  EXPECT_EQ(scheduler.framesRun(), 49716u);
  clock.now += milliseconds(500);
  thread.pump();
  EXPECT_EQ(scheduler.framesRun(), 49716u + 24858u);
  clock.now -= seconds(5);  // a clock that goes back runs nothing
  thread.pump();
  EXPECT_EQ(scheduler.framesRun(), 49716u + 24858u);
}

TEST(ClockThread, ThreadFollowsTheClock) {
  Machine machine({ChipChoice::none});
  TickScheduler scheduler(machine);
  programPit(machine, 11697);
  std::atomic<std::int64_t> now{0};
  ClockThread thread(scheduler, [&] { return nanoseconds(now.load()); });
  thread.start();
  // Ten simulated seconds, handed to the thread in steps it must each work off.
  for (int step = 1; step <= 100; ++step) {
    now.store(step * 100'000'000LL);
    // 100 ms is 4971.6 frames, split here to stay in integers: step 5 gives 24855 + 3 = 24858.
    const std::uint64_t due = static_cast<std::uint64_t>(step) * 4971 + static_cast<std::uint64_t>(step) * 6 / 10;
    const auto deadline = std::chrono::steady_clock::now() + seconds(20);
    while (scheduler.framesRun() < due && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(1));
    }
    ASSERT_EQ(scheduler.framesRun(), due) << "step " << step;
  }
  thread.stop();
  EXPECT_NEAR(static_cast<double>(scheduler.interruptsRaised()), 10.0 * 1193180.0 / 11697, 1.0);
}

}  // namespace
}  // namespace ktr::platform
