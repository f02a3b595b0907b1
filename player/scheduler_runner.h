#pragma once
// The machine's tick scheduler as a song render's chip: the interval timer's ticks and
// the card's samples, run as the audio path runs them. Header only: for the programs
// and tools that have the machine (the player library itself does not).
#include <cstddef>
#include <cstdint>

#include "platform/tick_scheduler.h"
#include "player/song_render.h"

namespace ktr {

class SchedulerRunner final : public ChipRunner {
 public:
  explicit SchedulerRunner(platform::TickScheduler& scheduler) : scheduler_(scheduler) {}
  void run(std::int16_t* interleaved, std::size_t frames) override { scheduler_.run(interleaved, frames); }

 private:
  platform::TickScheduler& scheduler_;
};

}  // namespace ktr
