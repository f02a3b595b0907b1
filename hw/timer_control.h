#pragma once
// What playback needs of the tick timer: its rate and the time of day.
// The TickTimer implements it on the PIT; tests substitute a recorder.
#include <cstdint>

namespace ktr {

inline constexpr std::uint32_t pitInputClock = 1193180;

class TimerControl {
 public:
  virtual ~TimerControl() = default;
  virtual void setTimerDivisor(std::uint32_t divisor) = 0;
  virtual std::uint32_t timeOfDayMs() = 0;
};

// The lowest tempo whose divisor fits the PIT's 16-bit count. Lower tempos (only a
// damaged or foreign file holds them) play at this one; the song keeps its byte.
inline constexpr int lowestTimerTempo = 48;

// 1193180 / (tempo × 24 / 60) with integer division at each step.
constexpr std::uint32_t tempoToDivisor(int tempo) {
  if (tempo < lowestTimerTempo) tempo = lowestTimerTempo;
  const auto ticksPerSecond = static_cast<std::uint32_t>(tempo * 24 / 60);
  return pitInputClock / ticksPerSecond;
}

static_assert(tempoToDivisor(50) == 59659);
static_assert(tempoToDivisor(60) == 49715);
static_assert(tempoToDivisor(100) == 29829);
static_assert(tempoToDivisor(125) == 23863);
static_assert(tempoToDivisor(150) == 19886);
static_assert(tempoToDivisor(200) == 14914);
static_assert(tempoToDivisor(255) == 11697);
static_assert(tempoToDivisor(0) == tempoToDivisor(lowestTimerTempo));
static_assert(tempoToDivisor(lowestTimerTempo) <= 0xFFFF);

}  // namespace ktr
