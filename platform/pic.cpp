/*
 * Keeps one bit per line in two bytes: request() sets an in-service bit, and 0x20 written to the
 * command port clears one again.
 */
#include "platform/pic.h"

namespace ktr::platform {

std::uint8_t Pic::read(std::uint16_t port) { return port == 0x21 ? mask_ : inService_; }

void Pic::write(std::uint16_t port, std::uint8_t value) {
  if (port == 0x21) {
    mask_ = value;
    return;
  }
  if (value == 0x20) {
    // Non-specific: the highest-priority (lowest) line in service.
    inService_ = static_cast<std::uint8_t>(inService_ & (inService_ - 1));
    ++acknowledgements_;
  }
}

bool Pic::request(int irq) {
  const auto bit = static_cast<std::uint8_t>(1u << irq);
  if ((mask_ & bit) != 0 || (inService_ & bit) != 0) {
    ++lost_;
    return false;
  }
  inService_ = static_cast<std::uint8_t>(inService_ | bit);
  return true;
}

}  // namespace ktr::platform
