#include "tracker/pattern_editor/pattern_blocks.h"

#include <algorithm>

namespace ktr::tracker {
namespace {

constexpr int lastRow = rowsPerTrack - 1;
constexpr int highestNote = 96;
constexpr int highestVolume = 64;

Track& trackOf(PatternStore& patterns, int track) {
  return patterns.patterns[patterns.currentPattern].tracks[static_cast<std::size_t>(track)];
}

PatternCell& rowOf(Track& track, int row) { return track.rows[static_cast<std::size_t>(row)]; }

}  // namespace

void PatternBlocks::toggleMarking(const PatternStore& patterns) {
  blockMode_ = blockMode_ != 0 ? 0 : 1;
  if (blockMode_ != 0) {
    blockAnchorTrack_ = patterns.currentTrack;
    blockAnchorRow_ = patterns.cursorRow;
  }
}

BlockRect PatternBlocks::markedRect(const PatternStore& patterns) const {
  const int left = std::min<int>(blockAnchorTrack_, patterns.currentTrack);
  const int right = std::max<int>(blockAnchorTrack_, patterns.currentTrack);
  const int top = std::min<int>(blockAnchorRow_, patterns.cursorRow);
  const int bottom = std::max<int>(blockAnchorRow_, patterns.cursorRow);
  return BlockRect{left, top, right - left + 1, bottom - top + 1};
}

void PatternBlocks::run(BlockCommand command, PatternStore& patterns, int trackCount) {
  if (command == BlockCommand::pasteOver || command == BlockCommand::insert) {
    if (marking() || copiedWidth_ == 0 || copiedHeight_ == 0) return;
    paste(patterns, trackCount, command == BlockCommand::insert);
    return;
  }
  if (!marking()) return;
  const BlockRect rect = markedRect(patterns);
  blockWidth_ = static_cast<std::uint8_t>(rect.width);
  blockHeight_ = static_cast<std::uint8_t>(rect.height);
  commandOnRect(command, patterns, rect);
  if (command == BlockCommand::copy || command == BlockCommand::erase) blockMode_ = 0;
}

void PatternBlocks::commandOnRect(BlockCommand command, PatternStore& patterns, const BlockRect& rect) {
  if (command == BlockCommand::copy) {
    for (int i = 0; i < rect.width; ++i) {
      for (int j = 0; j < rect.height; ++j) {
        rowOf(clipboard_[static_cast<std::size_t>(i)], j) = rowOf(trackOf(patterns, rect.left + i), rect.top + j);
      }
    }
    copiedWidth_ = static_cast<std::uint8_t>(rect.width);
    copiedHeight_ = static_cast<std::uint8_t>(rect.height);
    return;
  }
  if (command == BlockCommand::erase) {
    for (int t = rect.left; t < rect.left + rect.width; ++t) {
      Track& track = trackOf(patterns, t);
      for (int row = rect.top; row + rect.height <= lastRow; ++row) rowOf(track, row) = rowOf(track, row + rect.height);
      for (int row = rowsPerTrack - rect.height; row <= lastRow; ++row) rowOf(track, row) = emptyCell;
    }
    return;
  }
  for (int t = rect.left; t < rect.left + rect.width; ++t) {
    Track& track = trackOf(patterns, t);
    for (int row = rect.top; row < rect.top + rect.height; ++row) {
      PatternCell& cell = rowOf(track, row);
      switch (command) {
        case BlockCommand::transposeUp:
          if (cell.note >= 1 && cell.note < highestNote) ++cell.note;
          break;
        case BlockCommand::transposeDown:
          if (cell.note >= 2 && cell.note <= highestNote) --cell.note;
          break;
        case BlockCommand::setInstrument:
          if (cell.note != noteKeyOff && (cell.note != noteNone || cell.instrument != 0)) {
            cell.instrument = patterns.currentInstrument;
          }
          break;
        case BlockCommand::setVolume:
          if (cell.note != noteKeyOff && (cell.note != noteNone || cell.volume != volumeNone)) {
            cell.volume = patterns.currentVolume;
          }
          break;
        case BlockCommand::volumeUp:
          if (cell.volume < highestVolume) ++cell.volume;
          break;
        case BlockCommand::volumeDown:
          if (cell.volume >= 1 && cell.volume <= highestVolume) --cell.volume;
          break;
        default:
          break;
      }
    }
  }
}

void PatternBlocks::paste(PatternStore& patterns, int trackCount, bool insert) const {
  const int lastTrack = std::min(trackCount, tracksPerPattern) - 1;
  const int width = copiedWidth_;
  const int height = copiedHeight_;
  const int cursorTrack = patterns.currentTrack;
  const int cursorRow = patterns.cursorRow;
  for (int i = 0; i < width && cursorTrack + i <= lastTrack; ++i) {
    Track& track = trackOf(patterns, cursorTrack + i);
    if (insert) {
      for (int row = lastRow; row >= cursorRow + height; --row) rowOf(track, row) = rowOf(track, row - height);
    }
    for (int j = 0; j < height && cursorRow + j <= lastRow; ++j) {
      rowOf(track, cursorRow + j) = clipboard_[static_cast<std::size_t>(i)].rows[static_cast<std::size_t>(j)];
    }
  }
}

}  // namespace ktr::tracker
