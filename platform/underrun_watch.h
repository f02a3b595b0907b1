#pragma once
// Counts the times a sound device ran dry, from the side that feeds it: at each
// request for a buffer, the sound handed over so far is compared with the time gone
// by. While the device is fed in time, that lead stays within about a buffer of its
// usual height; a request so late that the lead fell by more than a buffer (and a
// little) beyond it means the device played silence, a break the listener hears.
// The device's timeline then starts again from that request.
//
// The usual height is the highest lead lately seen, let down by 2 ms a second, so
// a device clock a little slower than the system's (a real card's, some 100 ppm)
// never looks like a break, and the first buffers a device takes all at once are
// forgotten within seconds. Late requests in the first second (a server that takes
// a while to start playing) start the timeline afresh without counting.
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
  double threshold_;  // seconds
  bool started_ = false;
  std::chrono::nanoseconds origin_{};
  std::uint64_t originFrames_ = 0;
  std::chrono::nanoseconds first_{};
  std::chrono::nanoseconds last_{};
  int requests_ = 0;
  double high_ = 0;  // seconds
  std::atomic<std::uint64_t> underruns_{0};
};

}  // namespace ktr::platform
