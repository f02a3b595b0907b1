#pragma once
// The master interrupt controller at ports 0x20 (command) and 0x21 (mask). A
// request is delivered only when its line is unmasked and not in service; the
// handler's non-specific end of interrupt (0x20 to port 0x20) frees the line
// again. A request that finds its line busy is lost and counted.
//
// Concurrency: none inside; used under the InterruptLine.
#include <cstdint>

#include "platform/machine_bus.h"

namespace ktr::platform {

class Pic final : public PortDevice {
 public:
  static constexpr std::uint16_t firstPort = 0x20;
  static constexpr std::uint16_t portCount = 2;

  std::uint8_t read(std::uint16_t port) override;
  void write(std::uint16_t port, std::uint8_t value) override;

  // True when the request of `irq` (0..7) is delivered now.
  bool request(int irq);

  std::uint8_t inService() const { return inService_; }
  std::uint64_t acknowledgements() const { return acknowledgements_; }
  std::uint64_t lostRequests() const { return lost_; }

 private:
  std::uint8_t inService_ = 0;
  std::uint8_t mask_ = 0;
  std::uint64_t acknowledgements_ = 0;
  std::uint64_t lost_ = 0;
};

}  // namespace ktr::platform
