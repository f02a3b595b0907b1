#pragma once
// Channel 0 of the 8253/8254 interval timer at ports 0x40 (data) and 0x43
// (command), clocked at 1193180 Hz. Only the rate matters here: the tick source
// asks for the period and whether a new control word restarted it.
//
// A count written after a control word restarts the period at once (the counter is
// reset by the control word); a count written alone is taken at the end of the
// current period. Count 0 means 65536.
//
// Concurrency: none inside; used under the InterruptLine.
#include <cstdint>

#include "platform/machine_bus.h"

namespace ktr::platform {

class Pit final : public PortDevice {
 public:
  static constexpr std::uint16_t firstPort = 0x40;
  static constexpr std::uint16_t portCount = 4;

  std::uint8_t read(std::uint16_t port) override;
  void write(std::uint16_t port, std::uint8_t value) override;

  // PIT clocks per period of channel 0 (1..65536).
  std::uint32_t period() const { return period_; }
  int mode() const { return mode_; }
  // True once after a control word and its full count restarted the period.
  bool takeRestart();

 private:
  void countComplete(std::uint16_t count);

  std::uint32_t period_ = 65536;  // as the BIOS leaves it
  int mode_ = 3;
  int accessMode_ = 3;  // 1 low byte, 2 high byte, 3 low then high
  bool expectHigh_ = false;
  std::uint8_t lowByte_ = 0;
  bool controlWordPending_ = false;
  bool restarted_ = false;
};

}  // namespace ktr::platform
