#include "interchange/rol_format.h"

#include <cmath>

#include "hw/timer_control.h"
#include "song/song.h"

namespace ktr {

namespace {
constexpr float lowestTempo = 50.0f;
constexpr int highestTempo = 255;
constexpr int highestSpeed = 255;
// Doubling stops here; a slower rate stretches the speed instead.
constexpr int highestDoubledSpeed = 128;
}  // namespace

SpeedTempo speedTempoFromRol(std::uint16_t ticksPerBeat, float beatsPerMinute) {
  float x = static_cast<float>(ticksPerBeat) * beatsPerMinute;
  x = x / 24.0f;
  if (!(x > 0.0f)) return {highestSpeed, static_cast<std::uint8_t>(lowestTempo)};
  int speed = 1;
  while (x < lowestTempo && speed < highestDoubledSpeed) {
    x = x * 2.0f;
    speed *= 2;
  }
  if (x < lowestTempo) {
    // Keep the row length: speed / 50 = 128 / x.
    const double stretched = std::round(static_cast<double>(lowestTempo) * speed / x);
    const int longest = stretched > highestSpeed ? highestSpeed : static_cast<int>(stretched);
    return {static_cast<std::uint8_t>(longest), static_cast<std::uint8_t>(lowestTempo)};
  }
  const int tempo = x >= static_cast<float>(highestTempo + 1) ? highestTempo : static_cast<int>(x);
  return {static_cast<std::uint8_t>(speed), static_cast<std::uint8_t>(tempo)};
}

RolTimeBase rolTimeBaseFromSong(int speed, int tempo) {
  // Playback treats speed 0 as 1 and plays tempos below the timer's lowest at that one.
  speed = ticksPerRow(speed);
  if (tempo < lowestTimerTempo) tempo = lowestTimerTempo;
  float x = static_cast<float>(tempo * 24) / static_cast<float>(speed);
  std::uint16_t k = 1;
  while (x > 200.0f) {
    x = x * 0.5f;
    k = static_cast<std::uint16_t>(k * 2);
  }
  return {k, x};
}

}  // namespace ktr
