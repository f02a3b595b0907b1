/*
 * Turns port writes for channel 0 into a period in clocks: the control word selects which count
 * bytes follow, and countComplete() takes the count once they are in.
 */
#include "platform/pit.h"

namespace ktr::platform {

std::uint8_t Pit::read(std::uint16_t) {
  // Counter read-back is not modelled.
  return 0xFF;
}

void Pit::write(std::uint16_t port, std::uint8_t value) {
  if (port == 0x43) {
    const int channel = value >> 6;
    const int access = (value >> 4) & 3;
    if (channel != 0 || access == 0) return;  // other channels; latch command
    accessMode_ = access;
    mode_ = (value >> 1) & 7;
    // In low-then-high mode this also discards a half-written pair, so the next byte is taken as
    // the low one.
    expectHigh_ = access == 2;
    controlWordPending_ = true;
    return;
  }
  if (port != 0x40) return;
  switch (accessMode_) {
    case 1: countComplete(value); break;
    case 2: countComplete(static_cast<std::uint16_t>(value << 8)); break;
    default:
      if (!expectHigh_) {
        lowByte_ = value;
        expectHigh_ = true;
      } else {
        expectHigh_ = false;
        // 0xA9 then 0x04 gives 0x04A9, 1193 clocks or about 1000 Hz.
        countComplete(static_cast<std::uint16_t>(lowByte_ | (value << 8)));
      }
      break;
  }
}

void Pit::countComplete(std::uint16_t count) {
  period_ = count == 0 ? 65536u : count;
  // The flag stays set until takeRestart() collects it.
  if (controlWordPending_) restarted_ = true;
  controlWordPending_ = false;
}

bool Pit::takeRestart() {
  const bool was = restarted_;
  restarted_ = false;
  return was;
}

}  // namespace ktr::platform
