#pragma once
// What each track alone sounds like, for pictures of the sound: the card's chip
// followed by one copy per track that hears only that track's operators. Off, the
// copies do not exist and cost nothing.
//
// Concurrency: every call with the InterruptLock held (the copies are fed where the
// chip is, from the tick and the audio side).
#include <cstddef>
#include <cstdint>

namespace ktr::pc {

class TrackTaps {
 public:
  static constexpr int trackCount = 11;
  // Frames each track keeps (about 82 ms at the chip's rate).
  static constexpr std::size_t historyFrames = 4096;

  virtual ~TrackTaps() = default;
  // On: copies of the chip as it is now start to follow it.
  virtual void setListening(bool on) = 0;
  virtual bool listening() const = 0;
  // The newest `frames` interleaved stereo frames of `track`, oldest first, into
  // `interleaved`; returns how many (fewer while the copies are young, 0 off).
  virtual std::size_t copyRecent(int track, std::int16_t* interleaved, std::size_t frames) const = 0;
  // Frames the copies have made since they were turned on.
  virtual std::uint64_t framesHeard() const = 0;
};

}  // namespace ktr::pc
