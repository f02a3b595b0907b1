/*
 * Keeps 256 handlers and takes the interrupt line around each lookup, swap and call.
 */
#include "platform/interrupt_table.h"

#include <cstddef>

namespace ktr::platform {

pc::InterruptHandler InterruptTable::getVector(int vector) {
  pc::InterruptLock lock(line_);
  return vectors_.at(static_cast<std::size_t>(vector));
}

void InterruptTable::setVector(int vector, pc::InterruptHandler handler) {
  pc::InterruptLock lock(line_);
  vectors_.at(static_cast<std::size_t>(vector)) = handler;
}

void InterruptTable::raise(int vector) {
  // Callers may already hold the line, so it must allow the same thread to take it again.
  pc::InterruptLock lock(line_);
  vectors_.at(static_cast<std::size_t>(vector))();
}

}  // namespace ktr::platform
