#pragma once
// The interrupt vectors of the emulated PC and the way hardware raises them.
//
// Concurrency: raise() runs the handler with the InterruptLine held ("interrupts
// disabled"), so a tick and a keyboard interrupt never overlap and main-loop code
// under an InterruptLock is never interrupted. Vectors are set by the main loop;
// each entry is swapped under the same line.
#include <array>

#include "pc/interrupts.h"

namespace ktr::platform {

class InterruptTable final : public pc::InterruptVectors {
 public:
  explicit InterruptTable(pc::InterruptLine& line) : line_(line) {}

  pc::InterruptHandler getVector(int vector) override;
  void setVector(int vector, pc::InterruptHandler handler) override;

  // A device asserting its interrupt line: runs the vector's handler.
  void raise(int vector);

  pc::InterruptLine& line() { return line_; }

 private:
  pc::InterruptLine& line_;
  std::array<pc::InterruptHandler, 256> vectors_{};
};

}  // namespace ktr::platform
