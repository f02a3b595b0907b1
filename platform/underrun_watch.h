#pragma once
// Counts the times a sound device ran dry, from the side that feeds it: at each
// request for a buffer, the sound handed over so far is compared with the time gone
// by. That lead is the device's timeline against the clock. A request that comes
// late lowers it for a moment, and the next ones, coming quickly, bring it back;
// when the device ran dry, it played silence and the lead stays lower by as much:
// a break the listener hears. So a break is a lead that stays more than a little
// below its usual height for a tenth of a second; the height is then taken afresh.
//
// The usual height is the highest lead lately seen, let down by 2 ms a second, so
// a device clock a little slower than the system's (a real card's, some 100 ppm)
// never looks like a break, and the first buffers a device takes all at once are
// forgotten within seconds. Late requests in the first second (a server that takes
// a while to start playing) count for nothing.
//
// Concurrency: request() from the audio thread; underruns() from anywhere.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace ktr::platform {

class UnderrunWatch {
 public:
  UnderrunWatch(int rate, int bufferFrames);

  // A request at `now` (any steady clock), with `framesBefore` frames handed to the
  // device before it.
  void request(std::chrono::nanoseconds now, std::uint64_t framesBefore);
  std::uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }

 private:
  double rate_;
  double threshold_;  // seconds below the usual height
  bool started_ = false;
  std::chrono::nanoseconds first_{};
  std::chrono::nanoseconds last_{};
  std::uint64_t firstFrames_ = 0;
  int requests_ = 0;
  double high_ = 0;  // seconds
  bool below_ = false;
  std::chrono::nanoseconds belowSince_{};
  double belowHigh_ = 0;  // the highest lead while below
  std::atomic<std::uint64_t> underruns_{0};
};

}  // namespace ktr::platform
