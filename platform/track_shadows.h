#pragma once
// The card's chip followed by one copy per track: each copy takes every register
// write and every sample step the card's chip takes and lets only its track's
// operators reach its output, as the stems of ktrplay do, so its samples are exactly
// that track's sound. The copies exist only while listening.
//
// Concurrency: none inside; the card's callers and the readers hold the InterruptLock.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "opl/chip.h"
#include "pc/track_taps.h"

namespace ktr::platform {

class TrackShadows final : public pc::TrackTaps {
 public:
  // `chip` is the card's, copied when listening starts; `rhythm` its register 0xBD.
  TrackShadows(const opl::Chip& chip, const std::uint8_t& rhythm) : chip_(chip), rhythm_(rhythm) {}

  void setListening(bool on) override;
  bool listening() const override { return on_; }
  std::size_t copyRecent(int track, std::int16_t* interleaved, std::size_t frames) const override;
  std::uint64_t framesHeard() const override { return made_; }

  // The card's side: what its chip gets.
  void written(std::uint16_t reg, std::uint8_t value);
  void generated(std::size_t frames);

  // The operators (slot order) each track plays on, by the layout of rhythm mode on
  // or off.
  static std::uint64_t trackOperators(int track, bool rhythm);

 private:
  void applyMasks();

  const opl::Chip& chip_;
  const std::uint8_t& rhythm_;
  bool on_ = false;
  bool rhythmLayout_ = false;
  std::array<std::unique_ptr<opl::Chip>, trackCount> copies_{};
  // Each track's ring of the newest frames, interleaved.
  std::vector<std::int16_t> rings_;
  std::size_t head_ = 0;  // the next frame written
  std::uint64_t made_ = 0;
};

}  // namespace ktr::platform
