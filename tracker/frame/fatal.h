#pragma once
// The way out on errors the program can't recover from.
#include <string_view>

namespace ktr::tracker {

class FatalError {
 public:
  virtual ~FatalError() = default;
  // Shuts down what start-up set up, writes the message and a newline to standard
  // output and ends the program with status 1. Does not return: it unwinds to the
  // program's entry, which returns that status.
  [[noreturn]] virtual void fatalError(std::string_view message) = 0;
};

// What fatalError unwinds with; only the program's entry catches it.
struct FatalExit {
  int status = 1;
};

}  // namespace ktr::tracker
