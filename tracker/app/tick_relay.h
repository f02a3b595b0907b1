#pragma once
// Between the tick timer, which exists from the start, and the Sequencer, which
// start-up allocates: the timer's tick function calls through here, and does nothing
// while no Sequencer is attached.
//
// Concurrency: tick() runs with the InterruptLine held; attach and detach happen
// while the timer is not installed, and the pointer is atomic besides.
#include <atomic>
#include <cstdint>

#include "engine/sequencer.h"

namespace ktr::tracker {

class TickRelay {
 public:
  void attach(Sequencer* sequencer) { sequencer_.store(sequencer, std::memory_order_release); }
  std::uint16_t tick() {
    Sequencer* sequencer = sequencer_.load(std::memory_order_acquire);
    return sequencer != nullptr ? sequencer->sequencerTick() : 0;
  }

 private:
  std::atomic<Sequencer*> sequencer_{nullptr};
};

}  // namespace ktr::tracker
