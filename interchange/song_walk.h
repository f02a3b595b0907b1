#pragma once
// The rows of a song in play order, one ROL tick each, as the ROL export walks them:
// along the order list, a 'B' going on at row 0 of its order position and a 'C' at
// row 0 of the next one (the first 'B' or 'C' of a row, from track 0, decides).
//
// The walk ends at the end of the order list, at a 'B' beyond it, at an entry that
// names no pattern, and at the first move to an order position it has already
// walked: a song that loops is walked once through.
#include <vector>

#include "song/song.h"

namespace ktr {

struct WalkedRow {
  int pattern = 0;
  int row = 0;
};

// Element t is the row of tick t; the size is the song's length in ticks.
std::vector<WalkedRow> walkSong(const Song& song);

}  // namespace ktr
