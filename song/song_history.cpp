/*
 * Keeps undo and redo steps as XOR differences between the song and a shadow copy of its content.
 * contentRegions presents the scattered song fields as one flat run of bytes, and offsets in a
 * step count along it. record compares the song with the shadow, stores what changed and brings
 * the shadow up to date; undo and redo apply the same difference to both. Steps before done_ are
 * in effect, those from done_ on can be redone. Each edit must be recorded before undo or redo is
 * called, because a difference restores the right bytes only on the content it was taken from.
 */
#include "song/song_history.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <type_traits>

namespace ktr {
namespace {

// The values index the array contentRegions returns, so the two orders must change together, along
// with regionCount and contentSize. The base octave and bank marks must stay first for
// savedContentStart to hold.
enum RegionKind : std::uint8_t {
  baseOctave,
  bankMarks,
  songName,
  speed,
  tempo,
  mode,
  orderList,
  instruments,
  patterns
};
constexpr std::size_t regionCount = 9;
// The first bytes, the base octave and the bank marks, are left out of the
// comparison with the saved song: no file holds them.
constexpr std::size_t savedContentStart = sizeof(SongInfo::baseOctave) + sizeof(InstrumentBank::bankMarks);

// One template serves reading and writing: a const Song yields spans of const bytes, a plain Song
// writable ones. The fields are built of single-byte members only, so comparing them as bytes
// meets no padding.
template <class S>
auto contentRegions(S& song) {
  using Byte = std::conditional_t<std::is_const_v<S>, const std::uint8_t, std::uint8_t>;
  const auto bytes = [](auto& field) { return std::span<Byte>(reinterpret_cast<Byte*>(&field), sizeof field); };
  // In RegionKind order.
  return std::array<std::span<Byte>, regionCount>{
      bytes(song.info.baseOctave),   bytes(song.instruments.bankMarks), bytes(song.info.name),
      bytes(song.info.initialSpeed), bytes(song.info.initialTempo),     bytes(song.info.mode),
      bytes(song.order.entries),     bytes(song.instruments.slots),     bytes(song.patterns.patterns),
  };
}

constexpr std::size_t contentSize() {
  return sizeof(std::uint8_t) + sizeof(InstrumentBank::bankMarks) + sizeof(SongInfo::name) + 3 * sizeof(std::uint8_t) + sizeof(OrderList::entries) +
         sizeof(InstrumentBank::slots) + sizeof(PatternStore::patterns);
}

// Changed bytes closer than this join one run: a run costs more than a few bytes.
constexpr std::size_t joinGap = 8;
// Equal blocks are skipped with one memcmp. The patterns alone are 352,000 bytes, or 1375 blocks,
// and an edit usually touches few of them.
constexpr std::size_t chunk = 256;

// The region holding flat content offset `offset`, and where that region starts.
template <class Regions>
std::size_t regionAt(const Regions& regions, std::size_t offset, std::size_t& start) {
  // The base octave is offset 0, the bank marks are 1-99 and the song name starts at 100, so
  // offset 105 gives region 2 with start 100.
  start = 0;
  for (std::size_t r = 0; r < regionCount; ++r) {
    if (offset < start + regions[r].size()) return r;
    start += regions[r].size();
  }
  return regionCount;
}

void appendPart(std::string& what, const std::string& part) {
  if (what.find(part) != std::string::npos) return;
  if (!what.empty()) what += ", ";
  what += part;
}

}  // namespace

std::vector<std::uint8_t> songContent(const Song& song) {
  std::vector<std::uint8_t> content;
  content.reserve(contentSize());
  for (const auto& region : contentRegions(song)) content.insert(content.end(), region.begin(), region.end());
  return content;
}

SongHistory::SongHistory(const Song& song, HistoryLimits limits) : limits_(limits) { startFresh(song); }

void SongHistory::startFresh(const Song& song, bool saved) {
  shadow_ = songContent(song);
  // With `saved` false the saved copy is empty, which refreshUnsaved counts as unsaved until
  // markSaved is called.
  saved_ = saved ? shadow_ : std::vector<std::uint8_t>{};
  steps_.clear();
  done_ = 0;
  storedBytes_ = 0;
  refreshUnsaved();
}

// Unlike startFresh, leaves saved_ alone, so the song is still compared with what was last saved.
void SongHistory::forgetSteps(const Song& song) {
  shadow_ = songContent(song);
  steps_.clear();
  done_ = 0;
  storedBytes_ = 0;
  refreshUnsaved();
}

void SongHistory::markSaved(const Song& song) {
  saved_ = songContent(song);
  refreshUnsaved();
}

bool SongHistory::record(const Song& song, const EditOrigin& before, const EditOrigin& after) {
  Step step;
  step.before = before;
  step.after = after;
  std::size_t start = 0;
  for (const auto& region : contentRegions(song)) {
    const std::uint8_t* now = region.data();
    const std::uint8_t* old = shadow_.data() + start;
    const std::size_t size = region.size();
    // Starts anew for each region, so no run crosses from one to the next. applyStep depends on
    // this: it finds the region of a run's first byte and walks on from there, and regions are not
    // adjacent in memory.
    bool open = false;
    std::size_t runStart = 0;
    std::size_t runEnd = 0;
    for (std::size_t at = 0; at < size; at += chunk) {
      const std::size_t length = std::min(chunk, size - at);
      if (std::memcmp(now + at, old + at, length) == 0) continue;
      for (std::size_t i = at; i < at + length; ++i) {
        if (now[i] == old[i]) continue;
        // runEnd is one past the last changed byte. After a change at 10 it is 11, so a change at
        // 19 joins the run (gap 8) and one at 20 starts another. Unchanged bytes inside a run have
        // a difference of 0 and do no harm.
        if (open && i - runEnd <= joinGap) {
          runEnd = i + 1;
          continue;
        }
        if (open) step.runs.push_back({static_cast<std::uint32_t>(start + runStart),
                                       static_cast<std::uint32_t>(runEnd - runStart)});
        open = true;
        runStart = i;
        runEnd = i + 1;
      }
    }
    if (open) {
      step.runs.push_back(
          {static_cast<std::uint32_t>(start + runStart), static_cast<std::uint32_t>(runEnd - runStart)});
    }
    start += size;
  }
  // Without a change nothing is touched, and undone steps can still be redone.
  if (step.runs.empty()) return false;

  const auto regions = contentRegions(song);
  for (const Run& run : step.runs) {
    std::size_t regionStart = 0;
    const std::size_t r = regionAt(regions, run.offset, regionStart);
    const std::uint8_t* now = regions[r].data() + (run.offset - regionStart);
    for (std::size_t i = 0; i < run.length; ++i) {
      // The difference needs the old byte, so it is taken before the shadow is overwritten.
      step.delta.push_back(static_cast<std::uint8_t>(now[i] ^ shadow_[run.offset + i]));
      shadow_[run.offset + i] = now[i];
    }
  }
  step.delta.shrink_to_fit();
  step.runs.shrink_to_fit();

  // A new edit ends the steps that were undone.
  while (steps_.size() > done_) {
    storedBytes_ -= steps_.back().bytes();
    steps_.pop_back();
  }
  // Counted before the push, which moves the step's contents away.
  storedBytes_ += step.bytes();
  steps_.push_back(std::move(step));
  done_ = steps_.size();
  trim();
  refreshUnsaved();
  return true;
}

void SongHistory::trim() {
  // The newest step stays whatever its size.
  while (steps_.size() > 1 && (steps_.size() > limits_.steps || storedBytes_ > limits_.bytes)) {
    storedBytes_ -= steps_.front().bytes();
    steps_.pop_front();
    // record has just set done_ to the full number of steps and one step always stays, so this
    // can't go below 1.
    --done_;
  }
}

// XOR is its own inverse, so one routine serves both directions: a byte changed from 3 to 6 has
// the difference 5, and 6 ^ 5 = 3 while 3 ^ 5 = 6.
void SongHistory::applyStep(Song& song, const Step& step) {
  const auto regions = contentRegions(song);
  std::size_t deltaAt = 0;
  for (const Run& run : step.runs) {
    std::size_t regionStart = 0;
    const std::size_t r = regionAt(regions, run.offset, regionStart);
    std::uint8_t* bytes = regions[r].data() + (run.offset - regionStart);
    for (std::size_t i = 0; i < run.length; ++i) {
      bytes[i] = static_cast<std::uint8_t>(bytes[i] ^ step.delta[deltaAt + i]);
      shadow_[run.offset + i] = bytes[i];
    }
    // The differences of all runs lie end to end in one array.
    deltaAt += run.length;
  }
  // The track count, pattern count and order length are not part of the content, so they are
  // derived again from the restored bytes.
  song.deriveTrackCount();
  updatePatternCount(song);
  updateOrderLength(song);
  refreshUnsaved();
}

namespace {

// The first pass finds out whether the runs start in more than one pattern or slot, the second
// builds the text, so a single one can be named by number. Slots are shown from 1 and patterns
// from 0: slot 0 reads "instrument 01", pattern 0 "pattern 00".
std::string describe(const Song& song, std::span<const std::uint32_t> offsets) {
  const auto regions = contentRegions(song);
  std::string what;
  char text[24];
  int lastPattern = -1;
  int lastSlot = -1;
  bool manyPatterns = false;
  bool manySlots = false;
  for (const std::uint32_t offset : offsets) {
    std::size_t start = 0;
    const std::size_t r = regionAt(regions, offset, start);
    const std::size_t within = offset - start;
    if (r == patterns) {
      // A pattern is 11 * 64 * 5 = 3520 bytes, so byte 7040 of the region belongs to pattern 2.
      const int pattern = static_cast<int>(within / sizeof(Pattern));
      if (lastPattern >= 0 && pattern != lastPattern) manyPatterns = true;
      lastPattern = pattern;
    } else if (r == instruments) {
      const int slot = static_cast<int>(within / sizeof(Instrument));
      if (lastSlot >= 0 && slot != lastSlot) manySlots = true;
      lastSlot = slot;
    }
  }
  for (const std::uint32_t offset : offsets) {
    std::size_t start = 0;
    switch (regionAt(regions, offset, start)) {
      case baseOctave: appendPart(what, "base octave"); break;
      case bankMarks: appendPart(what, "bank marks"); break;
      case songName: appendPart(what, "song name"); break;
      case speed: appendPart(what, "speed"); break;
      case tempo: appendPart(what, "tempo"); break;
      case mode: appendPart(what, "mode"); break;
      case orderList: appendPart(what, "order list"); break;
      case instruments:
        if (manySlots) {
          appendPart(what, "instruments");
        } else {
          std::snprintf(text, sizeof text, "instrument %02d", lastSlot + 1);
          appendPart(what, text);
        }
        break;
      case patterns:
        if (manyPatterns) {
          appendPart(what, "patterns");
        } else {
          std::snprintf(text, sizeof text, "pattern %02d", lastPattern);
          appendPart(what, text);
        }
        break;
      default: break;
    }
  }
  return what;
}

template <class Runs>
std::vector<std::uint32_t> runOffsets(const Runs& runs) {
  std::vector<std::uint32_t> offsets;
  offsets.reserve(runs.size());
  for (const auto& run : runs) offsets.push_back(run.offset);
  return offsets;
}

}  // namespace

bool SongHistory::undo(Song& song, Applied& applied) {
  if (done_ == 0) return false;
  // The step stays in steps_ and is merely no longer counted as done, which is what redo uses.
  const Step& step = steps_[--done_];
  applyStep(song, step);
  applied.origin = step.before;
  applied.what = describe(song, runOffsets(step.runs));
  return true;
}

bool SongHistory::redo(Song& song, Applied& applied) {
  if (done_ >= steps_.size()) return false;
  const Step& step = steps_[done_++];
  applyStep(song, step);
  applied.origin = step.after;
  applied.what = describe(song, runOffsets(step.runs));
  return true;
}

// Compares content, not edits, so undoing back to the saved state clears the flag. The sizes are
// tested first, so memcmp never runs on an empty saved copy.
void SongHistory::refreshUnsaved() {
  // No saved content: nothing the song could equal.
  unsaved_ = saved_.size() != shadow_.size() || std::memcmp(shadow_.data() + savedContentStart, saved_.data() + savedContentStart,
                         shadow_.size() - savedContentStart) != 0;
}

}  // namespace ktr
