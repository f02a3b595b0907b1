/*
 * Dispatches each port access to the first attached range that contains the port.
 */
#include "platform/machine_bus.h"

#include <algorithm>

namespace ktr::platform {

void MachineBus::attach(std::uint16_t firstPort, std::uint16_t count, PortDevice& device) {
  // Only the address is kept, so a device must outlive its attachment.
  ranges_.push_back(Range{firstPort, count, &device});
}

void MachineBus::detach(PortDevice& device) {
  std::erase_if(ranges_, [&](const Range& range) { return range.device == &device; });
}

PortDevice* MachineBus::find(std::uint16_t port) const {
  for (const Range& range : ranges_) {
    // The difference is computed as int, so a range reaching FFFFh does not wrap. First port 388h
    // with count 4 covers 388h to 38Bh.
    if (port >= range.first && port - range.first < range.count) return range.device;
  }
  return nullptr;
}

std::uint8_t MachineBus::in8(std::uint16_t port) {
  PortDevice* device = find(port);
  return device != nullptr ? device->read(port) : 0xFF;
}

void MachineBus::out8(std::uint16_t port, std::uint8_t value) {
  if (PortDevice* device = find(port)) device->write(port, value);
}

}  // namespace ktr::platform
