#pragma once
// The emulated PC's port space: devices attach to port ranges; a port nobody
// answers reads 0xFF, as an empty ISA bus does.
//
// Concurrency: the bus has no lock of its own. Accesses from the tick happen with the
// InterruptLine held; main-loop accesses to a device shared with the tick (the OPL card,
// the PIT) are made under the InterruptLock by their callers.
#include <cstdint>
#include <vector>

#include "pc/port_bus.h"

namespace ktr::platform {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual std::uint8_t read(std::uint16_t port) = 0;
  virtual void write(std::uint16_t port, std::uint8_t value) = 0;
};

class MachineBus final : public pc::PortBus {
 public:
  void attach(std::uint16_t firstPort, std::uint16_t count, PortDevice& device);
  void detach(PortDevice& device);

  std::uint8_t in8(std::uint16_t port) override;
  void out8(std::uint16_t port, std::uint8_t value) override;

 private:
  struct Range {
    std::uint16_t first;
    std::uint16_t count;
    PortDevice* device;
  };
  PortDevice* find(std::uint16_t port) const;
  std::vector<Range> ranges_;
};

}  // namespace ktr::platform
