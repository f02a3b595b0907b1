#pragma once
// Undo and redo for the Song, independent of how an edit was made: after each
// handled key the caller asks `record`, which compares the Song's content with a
// shadow copy and keeps only the changed byte runs, as the XOR of before and after
// (one buffer serves both directions). The Song's content here is what a song file
// holds plus the base octave: edit positions, directories, the file name, the
// counts derived from the content, and the playing speed and tempo (written by the
// tick) are not part of it. The slots marked for saving to a bank are, though no
// file holds them either.
//
// The history also knows whether the content differs from what was last loaded or
// saved (the base octave and the bank marks, which no file stores, aside).
//
// Concurrency: program thread. `record` only reads the Song; `undo` and `redo`
// write it, so their caller holds the InterruptLock.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "song/song.h"

namespace ktr {

// Where an edit was made: the screen and its cursor, in the screen's own terms.
struct EditOrigin {
  std::uint8_t screen = 0;
  std::array<std::uint16_t, 10> cursor{};

  bool operator==(const EditOrigin&) const = default;
};

struct HistoryLimits {
  std::size_t steps = 1000;
  std::size_t bytes = std::size_t{64} << 20;
};

class SongHistory {
 public:
  explicit SongHistory(const Song& song, HistoryLimits limits = {});

  // Forgets every step; the Song as it is now counts as loaded (unchanged), or, not
  // `saved`, as held by no file (unsaved until it is saved).
  void startFresh(const Song& song, bool saved = true);
  // Forgets every step; what counts as saved stays.
  void forgetSteps(const Song& song);
  // The Song as it is now has been written to a file.
  void markSaved(const Song& song);

  // One handled key ended: a step when the content changed. `before` is where the
  // key found the cursor, `after` where it left it. False when nothing changed.
  bool record(const Song& song, const EditOrigin& before, const EditOrigin& after);

  struct Applied {
    EditOrigin origin;  // undo: the cursor before the edit; redo: after it
    // What changed and where: "note C-4, pattern 00 row 03 track 1", "speed 4 -> 6",
    // "order 002 05 -> --", else the parts: "pattern 03", "instrument 12", ... (at
    // most 36 characters: whole parts, then "...").
    std::string what;
  };
  // False when there is nothing to take back (or to do again).
  bool undo(Song& song, Applied& applied);
  bool redo(Song& song, Applied& applied);

  bool canUndo() const { return done_ > 0; }
  bool canRedo() const { return done_ < steps_.size(); }
  std::size_t stepCount() const { return steps_.size(); }
  std::size_t storedBytes() const { return storedBytes_; }
  bool unsaved() const { return unsaved_; }

 private:
  struct Run {
    std::uint32_t offset;
    std::uint32_t length;
  };
  struct Step {
    EditOrigin before;
    EditOrigin after;
    std::vector<Run> runs;
    std::vector<std::uint8_t> delta;  // before XOR after, run after run
    std::size_t bytes() const { return delta.size() + runs.size() * sizeof(Run) + sizeof(Step); }
  };

  void applyStep(Song& song, const Step& step);
  static std::string describe(const Song& song, const Step& step, bool forward);
  void refreshUnsaved();
  void trim();

  std::vector<std::uint8_t> shadow_;
  std::vector<std::uint8_t> saved_;
  std::deque<Step> steps_;
  std::size_t done_ = 0;  // steps_[0, done_) are applied
  std::size_t storedBytes_ = 0;
  HistoryLimits limits_;
  bool unsaved_ = false;
};

// The Song's content as the history sees it, as one byte string (for tests and
// benchmarks).
std::vector<std::uint8_t> songContent(const Song& song);

}  // namespace ktr
