#pragma once
// What each track sounds like right now, for the meters and the scopes: the newest
// samples of every track's own copy of the chip (pc::TrackTaps), a peak meter with a
// short hold per track. The copies listen only while a screen asks for them in each
// frame it draws; a screen that stops asking (or is left) turns them off.
//
// Concurrency: program thread; the taps are read under the InterruptLock.
#include <array>
#include <cstdint>
#include <vector>

#include "pc/interrupts.h"
#include "pc/track_taps.h"

namespace ktr::tracker {

class TrackSound {
 public:
  static constexpr int trackCount = pc::TrackTaps::trackCount;
  // Frames a scope looks at: the window a trigger is sought in and the span shown.
  static constexpr std::size_t windowFrames = 2048;
  // A meter's peak holds this many frames drawn, then falls.
  static constexpr int holdFrames = 30;

  explicit TrackSound(pc::InterruptLine& line) : line_(line) {}
  // None: no meters or scopes (no card, or a test without one).
  void attach(pc::TrackTaps* taps) { taps_ = taps; }
  bool available() const { return taps_ != nullptr; }

  // Once per frame drawn: on takes the newest samples and moves the meters; off
  // stops the copies and clears the meters.
  void update(bool wanted);
  bool listening() const { return on_; }

  // A track's level now and its held peak, 0-1 of the meter's span (-36 dB to a
  // voice's full output).
  double level(int track) const { return level_[at(track)]; }
  double peak(int track) const { return peak_[at(track)]; }
  // The newest `windowFrames` of a track, mono (the sum of both outputs), oldest first.
  const std::vector<int>& samples(int track) const { return samples_[at(track)]; }

 private:
  static std::size_t at(int track) { return static_cast<std::size_t>(track < 0 ? 0 : track % trackCount); }

  pc::InterruptLine& line_;
  pc::TrackTaps* taps_ = nullptr;
  bool on_ = false;
  std::array<double, trackCount> level_{};
  std::array<double, trackCount> peak_{};
  std::array<int, trackCount> held_{};
  std::array<std::vector<int>, trackCount> samples_{};
  std::vector<std::int16_t> copy_;
};

// The meter's scale: a peak sample (the sum of both outputs) to 0-1.
double meterLevel(int peakSample);

}  // namespace ktr::tracker
