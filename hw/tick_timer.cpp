/*
 * Takes over the timer interrupt, runs the tick function at a programmable rate and still calls
 * the previous handler at about the BIOS rate. Each interrupt adds the current divisor to an
 * accumulator, which decides whether the old handler runs; a countdown then decides whether the
 * tick does. Calls that touch this state from outside the interrupt take the line's lock.
 * Installing leaves the PIT's rate alone, and setTimerDivisor changes it.
 */
#include "hw/tick_timer.h"

#include <utility>

namespace ktr {
namespace {

constexpr std::uint8_t pitChannel0RateGenerator = 0x34;  // lobyte/hibyte, mode 2, binary
constexpr std::uint8_t endOfInterrupt = 0x20;
constexpr std::uint32_t biosPeriod = 65536;  // a PIT count of 0

}  // namespace

TickTimer::TickTimer(pc::PortBus& bus, pc::InterruptVectors& vectors, pc::InterruptLine& line,
                     pc::DosServices& dos, TickFunction tick)
    : bus_(bus), vectors_(vectors), line_(line), dos_(dos), tick_(std::move(tick)) {}

TickTimer::~TickTimer() {
  // A timer left installed would call into a destroyed object.
  if (installed_) removeTickTimer();
}

void TickTimer::installTickTimer() {
  pc::InterruptLock lock(line_);
  clockAccumulator_ = 0;
  countdown_ = 0;
  tickSkip_ = 0;
  timerDivisor_ = biosPeriod;
  // Saved before it is replaced. Installing twice without a removal would save our own entry,
  // which would then call itself.
  previousHandler_ = vectors_.getVector(pc::timerVector);
  vectors_.setVector(pc::timerVector, pc::InterruptHandler{&TickTimer::interruptEntry, this});
  installed_ = true;
}

void TickTimer::removeTickTimer() {
  pc::InterruptLock lock(line_);
  vectors_.setVector(pc::timerVector, previousHandler_);
  installed_ = false;
  // 65535, not 0 (which would be 65536).
  timerDivisor_ = 0xFFFF;
  programPit(0xFFFF);
}

void TickTimer::programPit(std::uint16_t count) {
  bus_.out8(pc::ports::pitCommand, pitChannel0RateGenerator);
  // Low byte first, the order the command byte announces.
  bus_.out8(pc::ports::pitChannel0, static_cast<std::uint8_t>(count & 0xFF));
  bus_.out8(pc::ports::pitChannel0, static_cast<std::uint8_t>((count >> 8) & 0xFF));
}

void TickTimer::setTimerDivisor(std::uint32_t divisor) {
  pc::InterruptLock lock(line_);
  timerDivisor_ = divisor;
  // 65536 goes out as 0, which the PIT counts as 65536, while timerDivisor_ keeps the full value
  // for the accumulator.
  programPit(static_cast<std::uint16_t>(divisor & 0xFFFF));
}

std::uint32_t TickTimer::timeOfDayMs() {
  const pc::TimeOfDay t = dos_.timeOfDay();
  // Counts from midnight in steps of 10 ms. The largest value, 86399990, fits easily, and the
  // result drops back to 0 at midnight.
  return static_cast<std::uint32_t>(t.hours) * 3600000u + static_cast<std::uint32_t>(t.minutes) * 60000u +
         static_cast<std::uint32_t>(t.seconds) * 1000u + static_cast<std::uint32_t>(t.hundredths) * 10u;
}

void TickTimer::interruptEntry(void* self) { static_cast<TickTimer*>(self)->timerInterrupt(); }

void TickTimer::timerInterrupt() {
  pc::InterruptLock lock(line_);
  clockAccumulator_ += timerDivisor_ == 0 ? biosPeriod : timerDivisor_;
  // With a divisor of 16384 every fourth interrupt gets here. Subtracting instead of clearing
  // keeps the remainder, so uneven divisors do not slow the old clock.
  if (clockAccumulator_ >= biosPeriod) {
    clockAccumulator_ -= biosPeriod;
    // The BIOS clock acknowledges the controller itself; with no previous owner the
    // acknowledgement is ours, or the controller would hold the timer line forever.
    if (previousHandler_.function != nullptr) {
      previousHandler_();
    } else {
      bus_.out8(pc::ports::picCommand, endOfInterrupt);
    }
  } else {
    bus_.out8(pc::ports::picCommand, endOfInterrupt);
  }
  const std::uint32_t elapsed = countdown_;
  countdown_ = elapsed + 1;
  // A tick result of 2 lets two interrupts pass and ticks on the third; 0 ticks again on the next
  // one.
  if (elapsed >= tickSkip_) {
    countdown_ = 0;
    tickSkip_ = tick_ ? tick_() : 0;
  }
}

std::uint32_t TickTimer::timerDivisor() {
  pc::InterruptLock lock(line_);
  return timerDivisor_;
}

std::uint32_t TickTimer::clockAccumulator() {
  pc::InterruptLock lock(line_);
  return clockAccumulator_;
}

}  // namespace ktr
