#pragma once
// The clock of playback: programs channel 0 of the interval timer to the tick rate,
// owns interrupt vector 8, calls the tick function from it and keeps the previous
// owner of the vector (the BIOS clock) running at its usual 18.2 Hz on average.
//
// Concurrency: timerInterrupt runs with the InterruptLine held (the machine raises
// vector 8 that way). setTimerDivisor holds the InterruptLock around its three port
// writes, so a main-loop call is never split by a tick; install and remove hold it
// while they swap the vector and reset the state. The tick function is fixed at
// construction.
#include <cstdint>
#include <functional>

#include "hw/timer_control.h"
#include "pc/dos.h"
#include "pc/interrupts.h"
#include "pc/port_bus.h"

namespace ktr {

class TickTimer final : public TimerControl {
 public:
  // Returns the number of further interrupts to let pass before the next call
  // (the Sequencer's sequencerTick).
  using TickFunction = std::function<std::uint16_t()>;

  TickTimer(pc::PortBus& bus, pc::InterruptVectors& vectors, pc::InterruptLine& line,
            pc::DosServices& dos, TickFunction tick);
  // Destroying an installed timer removes it first; its bus and vectors must still
  // exist then.
  ~TickTimer() override;
  TickTimer(const TickTimer&) = delete;
  TickTimer& operator=(const TickTimer&) = delete;

  void installTickTimer();
  void removeTickTimer();
  void setTimerDivisor(std::uint32_t divisor) override;
  std::uint32_t timeOfDayMs() override;

  void timerInterrupt();

  bool installed() const { return installed_; }
  std::uint32_t timerDivisor();
  std::uint32_t clockAccumulator();

 private:
  static void interruptEntry(void* self);
  void programPit(std::uint16_t count);

  pc::PortBus& bus_;
  pc::InterruptVectors& vectors_;
  pc::InterruptLine& line_;
  pc::DosServices& dos_;
  TickFunction tick_;

  bool installed_ = false;
  pc::InterruptHandler previousHandler_{};
  std::uint32_t timerDivisor_ = 65536;
  std::uint32_t clockAccumulator_ = 0;
  std::uint16_t tickSkip_ = 0;
  std::uint32_t countdown_ = 0;
};

}  // namespace ktr
