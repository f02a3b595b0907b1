#pragma once
// The pattern editor's block marking, its clipboard and the commands on a marked
// rectangle of the current pattern. None of it is saved; it lasts for the whole run.
//
// Concurrency: the commands write cells the tick reads; the caller holds the
// InterruptLock around each.
#include <array>
#include <cstdint>

#include "song/song.h"

namespace ktr::tracker {

struct BlockRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;

  bool contains(int track, int row) const {
    return track >= left && track < left + width && row >= top && row < top + height;
  }
};

enum class BlockCommand : std::uint8_t {
  copy,
  erase,
  pasteOver,
  insert,
  transposeUp,
  transposeDown,
  setInstrument,
  setVolume,
  volumeUp,
  volumeDown,
};

class PatternBlocks {
 public:
  bool marking() const { return blockMode_ != 0; }
  // F4: marking starts at the cursor, or ends.
  void toggleMarking(const PatternStore& patterns);
  // The rectangle between the anchor and the cursor, both corners inclusive.
  BlockRect markedRect(const PatternStore& patterns) const;
  // Whether the view shows (track, row) as marked.
  bool highlights(const PatternStore& patterns, int track, int row) const {
    return marking() && markedRect(patterns).contains(track, row);
  }

  // Runs a command on the current pattern at the cursor. Commands on the marked
  // rectangle need marking on, the pastes need it off and something copied; a
  // command that may not run changes nothing. Pastes stop at the last track in use.
  void run(BlockCommand command, PatternStore& patterns, int trackCount);

  std::uint8_t blockWidth() const { return blockWidth_; }
  std::uint8_t blockHeight() const { return blockHeight_; }
  const PatternCell& clipboardCell(int track, int row) const {
    return clipboard_[static_cast<std::size_t>(track)].rows[static_cast<std::size_t>(row)];
  }

 private:
  void commandOnRect(BlockCommand command, PatternStore& patterns, const BlockRect& rect);
  void paste(PatternStore& patterns, int trackCount, bool insert) const;

  std::uint8_t blockMode_ = 0;
  std::uint8_t blockAnchorTrack_ = 0;
  std::uint8_t blockAnchorRow_ = 0;
  // The size of the last rectangle any block command worked on.
  std::uint8_t blockWidth_ = 0;
  std::uint8_t blockHeight_ = 0;
  // What the last copy filled; the pastes cover this much and no more, so cells no
  // copy filled never reach the pattern.
  std::uint8_t copiedWidth_ = 0;
  std::uint8_t copiedHeight_ = 0;
  // Zero bytes until the first copy.
  std::array<Track, tracksPerPattern> clipboard_ = zeroTracks();

  static std::array<Track, tracksPerPattern> zeroTracks() {
    std::array<Track, tracksPerPattern> tracks;
    for (Track& track : tracks) track.rows.fill(PatternCell{0, 0, 0, 0, 0});
    return tracks;
  }
};

}  // namespace ktr::tracker
