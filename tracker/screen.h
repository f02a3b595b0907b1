#pragma once
// A screen: a loop of its own that runs until the leave or the quit flag is set.
namespace ktr::tracker {

class Screen {
 public:
  virtual ~Screen() = default;
  virtual void run() = 0;
};

}  // namespace ktr::tracker
