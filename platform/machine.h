#pragma once
// The emulated PC in one owner: the interrupt line, the port bus with the FM card
// (as KTR_CHIP chooses), the interval timer and the interrupt controller, the
// interrupt vectors, and the BIOS clock that owns vector 8 until a program takes
// it over.
//
// Concurrency: the InterruptLine is "interrupts disabled". raiseIrq holds it while
// the controller accepts the request and the handler runs; the tick source holds it
// while it renders the chip. Main-loop code reaches the card and the PIT only
// through callers that hold an InterruptLock (the hw layer does).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "pc/interrupts.h"
#include "pc/port_bus.h"
#include "platform/interrupt_table.h"
#include "platform/machine_bus.h"
#include "platform/opl_card.h"
#include "platform/pic.h"
#include "platform/pit.h"

namespace ktr::platform {

struct MachineConfig {
  ChipChoice chip = ChipChoice::opl3;
  std::uint16_t oplBase = pc::ports::defaultOplBase;
};

// The BIOS's timer handler: counts the clock ticks of the day and acknowledges the
// interrupt controller.
class BiosClock {
 public:
  explicit BiosClock(pc::PortBus& bus) : bus_(bus) {}
  pc::InterruptHandler handler() { return {&BiosClock::entry, this}; }
  std::uint64_t ticks() const { return ticks_.load(std::memory_order_relaxed); }

 private:
  static void entry(void* self);
  pc::PortBus& bus_;
  std::atomic<std::uint64_t> ticks_{0};
};

class Machine {
 public:
  explicit Machine(MachineConfig config = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  pc::InterruptLine& line() { return line_; }
  pc::PortBus& bus() { return bus_; }
  MachineBus& machineBus() { return bus_; }
  InterruptTable& interrupts() { return interrupts_; }
  pc::InterruptVectors& vectors() { return interrupts_; }
  Pit& pit() { return pit_; }
  Pic& pic() { return pic_; }
  BiosClock& biosClock() { return biosClock_; }
  // Null when the machine has no FM card.
  OplCard* card() { return card_.get(); }

  // A device's interrupt request (0 timer, 1 keyboard) through the controller to
  // vector 8 + irq.
  void raiseIrq(int irq);

  // Chip samples: rendered, or silence without a card. skipChip advances the chip's
  // time without making samples.
  void renderChip(std::int16_t* interleaved, std::size_t frames);
  void skipChip(std::size_t frames);
  // Samples the card made during bus accesses (see OplCard); 0 without a card.
  std::size_t takeBusFrames(std::int16_t* interleaved, std::size_t maxFrames) {
    return card_ ? card_->takeBusFrames(interleaved, maxFrames) : 0;
  }

 private:
  pc::InterruptLine line_;
  MachineBus bus_;
  InterruptTable interrupts_{line_};
  Pit pit_;
  Pic pic_;
  BiosClock biosClock_{bus_};
  std::unique_ptr<OplCard> card_;
};

}  // namespace ktr::platform
