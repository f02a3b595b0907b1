#pragma once
// A minimal OPL card for driver tests, driven through a RecordingBus: it decodes
// register writes at its base port and answers status reads with timer 1 expiring
// a few reads after it was started. Enough for the port search and the OPL2/OPL3
// test; everything else reads 0xFF.
#include <cstdint>

#include "testing/recording_bus.h"

namespace ktr::testing {

class ScriptedCard {
 public:
  enum class Model { opl2, opl3 };

  ScriptedCard(RecordingBus& bus, std::uint16_t base, Model model) : base_(base), model_(model) {
    bus.setResponder([this](std::uint16_t port) { return read(port); });
    bus.setWriteObserver([this](std::uint16_t port, std::uint8_t value) { write(port, value); });
  }

 private:
  std::uint8_t read(std::uint16_t port) {
    if (port != base_) return 0xFF;
    if (readsUntilExpiry_ > 0 && --readsUntilExpiry_ == 0) flags_ = 0xC0;
    return static_cast<std::uint8_t>(flags_ | (model_ == Model::opl2 ? 0x06 : 0x00));
  }

  void write(std::uint16_t port, std::uint8_t value) {
    if (port == base_) {
      address_ = value;
    } else if (port == base_ + 1 && address_ == 0x04) {
      if ((value & 0x80) != 0) {
        flags_ = 0;
      } else if ((value & 0x01) != 0 && (value & 0x40) == 0) {
        readsUntilExpiry_ = 20;
      }
    }
  }

  std::uint16_t base_;
  Model model_;
  std::uint8_t address_ = 0;
  std::uint8_t flags_ = 0;
  int readsUntilExpiry_ = 0;
};

}  // namespace ktr::testing
