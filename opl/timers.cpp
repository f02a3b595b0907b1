/*
 * Counts two timers up to 256, reloads them from their presets and raises their flags on overflow.
 * One clock feeds both and moves on even while they are stopped. A raised flag stays until a
 * control write with bit 7 set, or a reset.
 */
#include "opl/timers.h"

namespace ktr::opl {

void Timers::reset() { *this = Timers{}; }

void Timers::writeControl(std::uint8_t value) {
  if (value & 0x80) {
    // The reset bit clears both flags and ignores the rest of the write.
    flag_[0] = flag_[1] = false;
    return;
  }
  masked_[0] = (value & 0x40) != 0;
  masked_[1] = (value & 0x20) != 0;
  for (int t = 0; t < 2; ++t) {
    const bool start = (value & (1u << t)) != 0;
    // Only a start from standstill loads the preset; rewriting a set start bit leaves the count
    // running.
    if (start && !running_[t]) count_[t] = preset_[t];
    running_[t] = start;
  }
}

std::uint32_t Timers::stepTimer(int t, std::uint64_t steps) {
  if (!running_[t] || steps == 0) return 0;
  const std::uint64_t toOverflow = 256u - count_[t];
  if (steps < toOverflow) {
    count_[t] += static_cast<std::uint32_t>(steps);
    return 0;
  }
  steps -= toOverflow;
  const std::uint64_t period = 256u - preset_[t];
  // With preset and count at 254, 5 steps give 2 overflows and leave the count at 255.
  const std::uint64_t overflows = 1 + steps / period;
  count_[t] = preset_[t] + static_cast<std::uint32_t>(steps % period);
  if (!masked_[t]) flag_[t] = true;
  return overflows > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(overflows);
}

void Timers::advance(std::uint64_t masterClocks) {
  const std::uint64_t before = clock_;
  clock_ += masterClocks;
  // Subtracting the quotients carries part steps over between calls.
  lastOverflows1_ = stepTimer(0, clock_ / clocksPerStep[0] - before / clocksPerStep[0]);
  stepTimer(1, clock_ / clocksPerStep[1] - before / clocksPerStep[1]);
}

std::uint8_t Timers::statusBits() const {
  std::uint8_t bits = 0;
  if (flag_[0]) bits |= 0x40;
  if (flag_[1]) bits |= 0x20;
  if (irq()) bits |= 0x80;
  return bits;
}

}  // namespace ktr::opl
