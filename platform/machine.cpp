/*
 * Wires the devices to the bus, installs the default timer handler and routes device requests and
 * chip rendering through the shared interrupt line.
 */
#include "platform/machine.h"

#include <algorithm>

namespace ktr::platform {

void BiosClock::entry(void* self) {
  auto* clock = static_cast<BiosClock*>(self);
  // Relaxed order is enough, as the counter publishes no other data.
  clock->ticks_.fetch_add(1, std::memory_order_relaxed);
  clock->bus_.out8(pc::ports::picCommand, 0x20);
}

Machine::Machine(MachineConfig config) {
  bus_.attach(Pit::firstPort, Pit::portCount, pit_);
  bus_.attach(Pic::firstPort, Pic::portCount, pic_);
  if (config.chip != ChipChoice::none) {
    // Any choice other than none and opl2 gets the OPL3 model.
    const auto model = config.chip == ChipChoice::opl2 ? opl::ChipModel::opl2 : opl::ChipModel::opl3;
    card_ = std::make_unique<OplCard>(model, config.oplBase);
    bus_.attach(config.oplBase, card_->portCount(), *card_);
  }
  interrupts_.setVector(pc::timerVector, biosClock_.handler());
}

Machine::~Machine() = default;

void Machine::raiseIrq(int irq) {
  pc::InterruptLock lock(line_);
  // A request the controller does not accept runs no handler here.
  if (pic_.request(irq)) interrupts_.raise(pc::timerVector + irq);
}

void Machine::renderChip(std::int16_t* interleaved, std::size_t frames) {
  pc::InterruptLock lock(line_);
  if (card_) {
    card_->render(interleaved, frames);
  } else {
    // The buffer is cleared so that a machine without a card does not leave old samples in it; 2 *
    // frames covers both channels.
    std::fill(interleaved, interleaved + 2 * frames, std::int16_t{0});
  }
}

void Machine::skipChip(std::size_t frames) {
  pc::InterruptLock lock(line_);
  if (card_) card_->skip(frames);
}

}  // namespace ktr::platform
