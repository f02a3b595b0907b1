#pragma once
// A PortBus for tests: logs every access in order (port, value, in or out). Reads
// are answered from per-port scripts, then by a responder function, then by the bus
// it forwards to (a real machine), else 0xFF like an empty port.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <vector>

#include "pc/port_bus.h"

namespace ktr::testing {

struct PortAccess {
  enum class Kind : std::uint8_t { in, out };
  Kind kind;
  std::uint16_t port;
  std::uint8_t value;
  bool operator==(const PortAccess&) const = default;
};

inline PortAccess outAccess(std::uint16_t port, std::uint8_t value) {
  return {PortAccess::Kind::out, port, value};
}
inline PortAccess inAccess(std::uint16_t port, std::uint8_t value) {
  return {PortAccess::Kind::in, port, value};
}

class RecordingBus final : public pc::PortBus {
 public:
  using Responder = std::function<std::uint8_t(std::uint16_t port)>;

  RecordingBus() = default;
  explicit RecordingBus(pc::PortBus& forwardTo) : forward_(&forwardTo) {}

  std::uint8_t in8(std::uint16_t port) override;
  void out8(std::uint16_t port, std::uint8_t value) override;

  // The next reads of `port` return these values, in order.
  void scriptReads(std::uint16_t port, const std::vector<std::uint8_t>& values);
  void setResponder(Responder responder) { responder_ = std::move(responder); }
  // Called after each logged write (e.g. to drive a scripted device).
  void setWriteObserver(std::function<void(std::uint16_t, std::uint8_t)> observer) {
    writeObserver_ = std::move(observer);
  }

  const std::vector<PortAccess>& log() const { return log_; }
  void clearLog() { log_.clear(); }
  // Off for tests that run a free tick for a while: the log would grow without bound.
  void setLogging(bool on) { logging_ = on; }
  std::vector<PortAccess> writes() const;

 private:
  pc::PortBus* forward_ = nullptr;
  Responder responder_;
  std::function<void(std::uint16_t, std::uint8_t)> writeObserver_;
  std::map<std::uint16_t, std::deque<std::uint8_t>> scripts_;
  std::vector<PortAccess> log_;
  bool logging_ = true;
};

// FM register writes decoded from a log: an address write to base (or base + 2 for
// the second set, which adds 0x100) followed by a data write to base + 1 (base + 3).
struct RegisterWrite {
  int reg;
  std::uint8_t value;
  bool operator==(const RegisterWrite&) const = default;
};
std::ostream& operator<<(std::ostream& out, const PortAccess& access);
std::ostream& operator<<(std::ostream& out, const RegisterWrite& write);

std::vector<RegisterWrite> decodeRegisterWrites(const std::vector<PortAccess>& log,
                                                std::uint16_t basePort);

}  // namespace ktr::testing
