#pragma once
// The I/O port space as the programs see it: every access to the FM card, the
// interval timer, the interrupt controller and the keyboard controller goes
// through one PortBus, so a test can replace the machine and log the traffic.
#include <cstdint>

namespace ktr::pc {

class PortBus {
 public:
  virtual ~PortBus() = default;
  virtual std::uint8_t in8(std::uint16_t port) = 0;
  virtual void out8(std::uint16_t port, std::uint8_t value) = 0;
};

namespace ports {
inline constexpr std::uint16_t picCommand = 0x20;
inline constexpr std::uint16_t pitChannel0 = 0x40;
inline constexpr std::uint16_t pitCommand = 0x43;
inline constexpr std::uint16_t keyboardData = 0x60;
inline constexpr std::uint16_t defaultOplBase = 0x388;
}  // namespace ports

}  // namespace ktr::pc
