#pragma once
// The only code that touches the FM chip's ports: register writes with the chip's
// access delays (as status reads), the shadow of the upper registers, the port
// search and the OPL2/OPL3 tests.
//
// Concurrency: every operation takes the InterruptLock for its whole port sequence,
// so a main-loop write is never split by the tick. The line is recursive, so the
// tick (which already holds it) calls in freely.
#include <array>
#include <cstdint>

#include "pc/interrupts.h"
#include "pc/port_bus.h"

namespace ktr {

inline constexpr std::array<std::uint16_t, 9> candidatePorts = {
    0x388, 0x220, 0x240, 0x260, 0x280, 0x228, 0x248, 0x268, 0x288};

class OplDriver {
 public:
  OplDriver(pc::PortBus& bus, pc::InterruptLine& line);

  // Only the low byte of `reg` reaches the port.
  void writeRegister(int reg, std::uint8_t value);
  // Register `reg` (low byte) of the OPL3's second set, through base + 2 and + 3;
  // shadowed like the first set's upper registers.
  void writeSecondSet(int reg, std::uint8_t value);
  std::uint8_t readStatus();

  bool detectChip();
  bool findChip();
  void clearRegisters();
  void detectOpl3();
  void setOpl3Mode(bool on);
  void enableWaveSelect(bool on);

  std::uint16_t basePort() const { return basePort_; }
  bool isOpl3() const { return isOpl3_; }
  std::uint8_t shadow(int reg) const { return registerShadow_[static_cast<std::uint8_t>(reg)]; }
  std::uint8_t secondSetShadow(int reg) const { return secondSetShadow_[static_cast<std::uint8_t>(reg)]; }
  pc::InterruptLine& line() { return line_; }

 private:
  void writeAt(std::uint16_t addressPort, int reg, std::uint8_t value);

  pc::PortBus& bus_;
  pc::InterruptLine& line_;
  std::uint16_t basePort_ = candidatePorts[0];
  bool isOpl3_ = false;
  std::array<std::uint8_t, 256> registerShadow_{};
  std::array<std::uint8_t, 256> secondSetShadow_{};
};

}  // namespace ktr
