#include "platform/track_shadows.h"

#include <algorithm>

namespace ktr::platform {
namespace {

constexpr std::uint8_t rhythmBit = 0x20;
constexpr int noOperator = -1;
using Pair = std::array<int, 2>;
// Operators in slot order by track, melodic and rhythm layout.
constexpr std::array<Pair, pc::TrackTaps::trackCount> melodicSlots = {{
    {0, 3}, {1, 4}, {2, 5}, {6, 9}, {7, 10}, {8, 11}, {12, 15}, {13, 16}, {14, 17},
    {noOperator, noOperator}, {noOperator, noOperator}}};
constexpr std::array<Pair, pc::TrackTaps::trackCount> rhythmSlots = {{
    {0, 3}, {1, 4}, {2, 5}, {6, 9}, {7, 10}, {8, 11}, {12, 15}, {16, noOperator},
    {14, noOperator}, {17, noOperator}, {13, noOperator}}};
// Tracks 1-3 may play four operators: their channel's pair in the second set, as
// operators 18-35 by slot order there.
constexpr std::array<std::array<int, 4>, 3> secondSetPairs = {{{0, 3, 6, 9}, {1, 4, 7, 10}, {2, 5, 8, 11}}};
constexpr int secondSet = 18;
constexpr std::size_t ringSamples = 2 * pc::TrackTaps::historyFrames;

}  // namespace

std::uint64_t TrackShadows::trackOperators(int track, bool rhythm) {
  if (track < 0 || track >= trackCount) return 0;
  std::uint64_t mask = 0;
  for (const int slot : (rhythm ? rhythmSlots : melodicSlots)[static_cast<std::size_t>(track)]) {
    if (slot != noOperator) mask |= std::uint64_t{1} << slot;
  }
  if (track < static_cast<int>(secondSetPairs.size())) {
    for (const int slot : secondSetPairs[static_cast<std::size_t>(track)]) mask |= std::uint64_t{1} << (secondSet + slot);
  }
  return mask;
}

void TrackShadows::applyMasks() {
  rhythmLayout_ = (rhythm_ & rhythmBit) != 0;
  for (int t = 0; t < trackCount; ++t) {
    copies_[static_cast<std::size_t>(t)]->setAudibleOperators(trackOperators(t, rhythmLayout_));
  }
}

void TrackShadows::setListening(bool on) {
  if (on == on_) return;
  on_ = on;
  if (!on) {
    for (auto& copy : copies_) copy.reset();
    rings_.clear();
    rings_.shrink_to_fit();
    return;
  }
  for (auto& copy : copies_) {
    copy = std::make_unique<opl::Chip>(chip_.model());
    copy->copyStateFrom(chip_);
  }
  applyMasks();
  rings_.assign(trackCount * ringSamples, 0);
  head_ = 0;
  made_ = 0;
}

void TrackShadows::written(std::uint16_t reg, std::uint8_t value) {
  if (!on_) return;
  for (auto& copy : copies_) copy->writeRegister(reg, value);
  if (reg == 0xBD && ((value & rhythmBit) != 0) != rhythmLayout_) applyMasks();
}

void TrackShadows::generated(std::size_t frames) {
  if (!on_) return;
  made_ += frames;
  while (frames > 0) {
    const std::size_t span = std::min(frames, historyFrames - head_);
    for (int t = 0; t < trackCount; ++t) {
      std::int16_t* ring = rings_.data() + static_cast<std::size_t>(t) * ringSamples;
      copies_[static_cast<std::size_t>(t)]->generate(ring + 2 * head_, span);
    }
    head_ = (head_ + span) % historyFrames;
    frames -= span;
  }
}

std::size_t TrackShadows::copyRecent(int track, std::int16_t* interleaved, std::size_t frames) const {
  if (!on_ || track < 0 || track >= trackCount) return 0;
  const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(made_, historyFrames));
  const std::size_t n = std::min(frames, have);
  const std::int16_t* ring = rings_.data() + static_cast<std::size_t>(track) * ringSamples;
  std::size_t at = (head_ + historyFrames - n) % historyFrames;
  for (std::size_t i = 0; i < n; ++i, at = (at + 1) % historyFrames) {
    interleaved[2 * i] = ring[2 * at];
    interleaved[2 * i + 1] = ring[2 * at + 1];
  }
  return n;
}

}  // namespace ktr::platform
