#pragma once
// One song held by the standalone player. Unlike the tracker's Song it keeps no
// initial speed and tempo, no in-use flags, no pattern count and no edit position.
#include <array>
#include <cstdint>

#include "song/song.h"

namespace ktr {

inline constexpr int songSlotCount = 3;

struct SongSlot {
  std::uint8_t loaded = 0;
  std::array<char, 31> name{};
  std::uint8_t mode = 0;
  std::uint8_t speed = 0;
  std::uint8_t tempo = 0;
  std::array<Pattern, maxPatterns> patterns{};
  std::array<std::array<OperatorParams, 2>, maxInstruments> operatorParams{};
  std::array<std::uint8_t, maxInstruments> voiceKind{};
  std::array<std::uint8_t, maxInstruments> percussionVoice{};
  std::array<std::uint8_t, maxInstruments> defaultVolume{};
  std::array<std::uint8_t, maxInstruments> defaultPanning{};
  std::array<std::array<std::uint8_t, 2>, maxInstruments> waveSelect{};
  std::array<std::array<char, 9>, maxInstruments> instrumentNames{};
  // Four-operator instruments: the flag, operators 2 and 3, their wave selects.
  std::array<std::uint8_t, maxInstruments> fourOperator{};
  std::array<std::array<OperatorParams, 2>, maxInstruments> upperOperatorParams{};
  std::array<std::array<std::uint8_t, 2>, maxInstruments> upperWaveSelect{};
  std::array<std::uint8_t, orderCapacity> orderEntries{};

  const PatternCell& cell(int pattern, int track, int row) const {
    return patterns[static_cast<std::size_t>(pattern)].tracks[static_cast<std::size_t>(track)]
        .rows[static_cast<std::size_t>(row)];
  }
};

}  // namespace ktr
