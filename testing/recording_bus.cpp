/*
 * Answers each read from the first source that has a value and passes each write on to the forward
 * bus and then the observer, logging both in order. The log can then be filtered to writes or
 * paired up into register writes.
 */
#include "testing/recording_bus.h"

#include <iomanip>

namespace ktr::testing {

std::uint8_t RecordingBus::in8(std::uint16_t port) {
  std::uint8_t value = 0xFF;
  auto script = scripts_.find(port);
  // A used-up script leaves an empty queue behind, so later reads fall through to the next source.
  if (script != scripts_.end() && !script->second.empty()) {
    value = script->second.front();
    script->second.pop_front();
  } else if (responder_) {
    value = responder_(port);
  } else if (forward_ != nullptr) {
    value = forward_->in8(port);
  }
  if (logging_) log_.push_back(inAccess(port, value));
  return value;
}

void RecordingBus::out8(std::uint16_t port, std::uint8_t value) {
  if (logging_) log_.push_back(outAccess(port, value));
  if (forward_ != nullptr) forward_->out8(port, value);
  // Comes last, so an observer finds the write already logged and forwarded. It is called with
  // logging off too.
  if (writeObserver_) writeObserver_(port, value);
}

void RecordingBus::scriptReads(std::uint16_t port, const std::vector<std::uint8_t>& values) {
  auto& queue = scripts_[port];
  queue.insert(queue.end(), values.begin(), values.end());
}

std::vector<PortAccess> RecordingBus::writes() const {
  std::vector<PortAccess> result;
  for (const PortAccess& access : log_) {
    if (access.kind == PortAccess::Kind::out) result.push_back(access);
  }
  return result;
}

std::ostream& operator<<(std::ostream& out, const PortAccess& access) {
  // Without the int conversion the byte would print as a character. A write of 0x20 to 0x388 shows
  // as "out 388=20".
  return out << (access.kind == PortAccess::Kind::in ? "in " : "out ") << std::hex << std::setfill('0')
             << std::setw(3) << access.port << "=" << std::setw(2) << int{access.value} << std::dec;
}

std::ostream& operator<<(std::ostream& out, const RegisterWrite& write) {
  return out << std::hex << std::setfill('0') << std::setw(3) << write.reg << ":=" << std::setw(2)
             << int{write.value} << std::dec;
}

std::vector<RegisterWrite> decodeRegisterWrites(const std::vector<PortAccess>& log,
                                                std::uint16_t basePort) {
  std::vector<RegisterWrite> result;
  int address = -1;  // none latched
  for (const PortAccess& access : log) {
    // Reads between an address and its data do not disturb the latched address.
    if (access.kind != PortAccess::Kind::out) continue;
    const int offset = access.port - basePort;
    if (offset == 0 || offset == 2) {
      address = access.value | (offset == 2 ? 0x100 : 0);
    } else if ((offset == 1 || offset == 3) && address >= 0) {
      result.push_back({address, access.value});
      // Each data write needs its own address write. With base 0x388, 0x05 to 0x38A then 0x01 to
      // 0x38B gives register 0x105 with value 0x01; a second data write alone is skipped.
      address = -1;
    }
  }
  return result;
}

}  // namespace ktr::testing
