#pragma once
// Songs written in a form the tracker itself never reads back: a VGM file is the
// chip's register stream, made by rendering the song on an emulated machine, which
// the program's main provides (tests give a fake).
#include <cstdint>
#include <vector>

#include "song/song.h"

namespace ktr::tracker {

class SongExporter {
 public:
  virtual ~SongExporter() = default;
  // The bytes of the song's VGM file; empty when none can be made.
  virtual std::vector<std::uint8_t> vgm(const Song& song) = 0;
};

}  // namespace ktr::tracker
