/*
 * Flattens the order list into one entry per played row, marking each order position it enters so
 * that looping songs still end.
 */
#include "interchange/song_walk.h"

#include <algorithm>
#include <array>

namespace ktr {

std::vector<WalkedRow> walkSong(const Song& song) {
  std::vector<WalkedRow> rows;
  const int length = std::min<int>(song.order.length, orderCapacity);
  const int trackCount = trackCountForMode(song.info.mode);
  std::array<bool, orderCapacity> walked{};
  int position = 0;
  while (position < length) {
    const int pattern = song.order.entries[static_cast<std::size_t>(position)];
    if (pattern >= maxPatterns) break;
    walked[static_cast<std::size_t>(position)] = true;
    int next = position + 1;
    for (int row = 0; row < rowsPerTrack; ++row) {
      // Stored before the effects are read, so a row holding a jump or break still takes its tick.
      rows.push_back({pattern, row});
      bool leave = false;
      for (int track = 0; track < trackCount && !leave; ++track) {
        const PatternCell& cell = song.patterns.cell(pattern, track, row);
        if (cell.effect == 'B') {
          next = cell.effectParam;
          leave = true;
        } else if (cell.effect == 'C') {
          leave = true;
        }
      }
      if (leave) break;
    }
    // The length test must come first: a 'B' parameter can lie past the list, and walked is
    // indexed with it.
    if (next >= length || walked[static_cast<std::size_t>(next)]) break;
    position = next;
  }
  return rows;
}

}  // namespace ktr
