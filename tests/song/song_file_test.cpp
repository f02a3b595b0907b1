#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "song/song_file.h"
#include "testing/fake_dos.h"

namespace ktr {
namespace {

using Bytes = testing::FakeDos::Bytes;

class RecordingUi : public FileUi {
 public:
  explicit RecordingUi(bool answer = true) : answer_(answer) {}
  void showBusy(std::string_view message) override { events.push_back("busy " + std::string(message)); }
  void showError(std::string_view message) override {
    events.push_back("error " + std::string(message));
    errors.emplace_back(message);
  }
  bool confirmOverwrite(std::string_view files) override {
    EXPECT_EQ(files, "TUNE.KTR") << "the question names the file, without its directory";
    events.emplace_back("confirm");
    return answer_;
  }
  void repaint() override { events.emplace_back("repaint"); }
  std::vector<std::string> events;
  std::vector<std::string> errors;

 private:
  bool answer_;
};

// The mode is set before newSong, which leaves it alone, and the track count is derived from it
// last. Without that step the song could hold a count that does not fit its mode: 9 tracks for
// melodic, 11 for percussion.
std::unique_ptr<Song> emptySong(std::uint8_t mode) {
  auto song = std::make_unique<Song>();
  song->info.mode = mode;
  NoNewSongHooks hooks;
  newSong(*song, hooks);
  song->deriveTrackCount();
  return song;
}

// Pads with blanks, as newSong does, so a short text is followed by blanks up to the end of the
// name and not by a NUL. The text must fit in front of the terminator.
void setName(std::array<char, 31>& name, const char* text) {
  fillBlank(name);
  std::memcpy(name.data(), text, std::strlen(text));
}

// Thirteen values per operator. The seed varies six of them and the remainders keep those small;
// for seed 9 they are 1, 9, 1, 9, 1 and 1. Different seeds let a test notice operators that were
// swapped or stored in the wrong slot.
OperatorParams someOperator(std::uint8_t seed) {
  return {static_cast<std::uint8_t>(seed % 4), static_cast<std::uint8_t>(seed % 16), static_cast<std::uint8_t>(seed % 8),
          15, 7, 1, 4, 5, static_cast<std::uint8_t>(seed % 64), 1, 0, 1, static_cast<std::uint8_t>(seed % 2)};
}

// A song that uses every kind of record and cell the format knows.
std::unique_ptr<Song> richSong(std::uint8_t mode) {
  auto song = emptySong(mode);
  setName(song->info.name, "Round Trip Tune");
  song->info.initialSpeed = song->info.speed = 3;
  song->info.initialTempo = song->info.tempo = 140;
  song->order.entries[0] = 0;
  song->order.entries[1] = 2;
  song->order.entries[2] = 1;
  song->order.entries[200] = 1;  // behind the first empty entry, kept all the same
  struct Slot {
    int index;
    const char* name;
    std::uint8_t kind, voice;
  };
  // Slots 0 and 98 are the first and last valid index. The voices cover both record lengths: Piano
  // and Kick have two operators, Snare and HiHat have one.
  for (const Slot& s : {Slot{0, "Piano", voiceKindMelodic, bassDrum}, Slot{4, "Kick", voiceKindRhythm, bassDrum},
                        Slot{5, "Snare", voiceKindRhythm, snareDrum}, Slot{98, "HiHat", voiceKindRhythm, hiHat}}) {
    Instrument& instrument = song->instruments.slots[static_cast<std::size_t>(s.index)];
    instrument.inUse = 1;
    std::memcpy(instrument.name.data(), s.name, std::strlen(s.name));
    instrument.voiceKind = s.kind;
    instrument.percussionVoice = s.voice;
    instrument.defaultVolume = static_cast<std::uint8_t>(10 + s.index % 50);
    instrument.defaultPanning = static_cast<std::uint8_t>(s.index % 3);
    instrument.operators[0] = someOperator(static_cast<std::uint8_t>(s.index + 1));
    if (instrument.hasTwoOperators()) {
      instrument.operators[1] = someOperator(static_cast<std::uint8_t>(s.index + 7));
      instrument.waveSelect = {2, 3};
    } else {
      // The second wave select stays 0 and the second operator stays as newSong left it, because
      // neither is stored for these voices and any other value would be lost in the round trip.
      instrument.waveSelect = {1, 0};
    }
  }
  for (int p = 0; p < 3; ++p) {
    for (int t = 0; t < song->trackCount; ++t) {
      // The step grows with the track, which yields both block forms. Track 0 fills all rows and
      // so has 64 runs, stored raw; track 2 fills every third row, giving 22 notes and 21 gaps,
      // and its 43 runs are stored as counts.
      for (int r = 0; r < rowsPerTrack; r += 1 + t) {
        song->patterns.cell(p, t, r) = {static_cast<std::uint8_t>(1 + (p * 7 + t * 5 + r) % 96),
                                        static_cast<std::uint8_t>(1 + t), static_cast<std::uint8_t>(r), 'A',
                                        static_cast<std::uint8_t>(r * 3)};
      }
    }
  }
  // A key-off has no instrument and no volume, so the note byte alone tells it from an empty cell.
  song->patterns.cell(1, 0, 5) = {noteKeyOff, 0, volumeNone, 0, 0};
  song->patterns.cell(2, 1, 63) = {0, 0, 0, 0, 0};  // volume 0 is not "no volume"
  // The writer stores the pattern count held in the song, so it has to be brought up to date after
  // the cells are set directly.
  updatePatternCount(*song);
  return song;
}

void expectSameSong(const Song& a, const Song& b) {
  EXPECT_STREQ(a.info.name.data(), b.info.name.data());
  EXPECT_EQ(a.info.mode, b.info.mode);
  EXPECT_EQ(a.info.initialSpeed, b.info.initialSpeed);
  EXPECT_EQ(a.info.initialTempo, b.info.initialTempo);
  EXPECT_EQ(b.info.speed, b.info.initialSpeed);
  EXPECT_EQ(b.info.tempo, b.info.initialTempo);
  EXPECT_EQ(a.trackCount, b.trackCount);
  EXPECT_EQ(a.order.entries, b.order.entries);
  EXPECT_EQ(a.patterns.patternCount, b.patterns.patternCount);
  for (int slot = 0; slot < maxInstruments; ++slot) {
    const Instrument& x = a.instruments.slots[static_cast<std::size_t>(slot)];
    const Instrument& y = b.instruments.slots[static_cast<std::size_t>(slot)];
    EXPECT_EQ(x.inUse, y.inUse) << "slot " << slot;
    EXPECT_EQ(x.name, y.name) << "slot " << slot;
    EXPECT_EQ(x.voiceKind, y.voiceKind) << "slot " << slot;
    EXPECT_EQ(x.percussionVoice, y.percussionVoice) << "slot " << slot;
    EXPECT_EQ(x.defaultVolume, y.defaultVolume) << "slot " << slot;
    EXPECT_EQ(x.defaultPanning, y.defaultPanning) << "slot " << slot;
    EXPECT_EQ(x.operators, y.operators) << "slot " << slot;
    EXPECT_EQ(x.waveSelect, y.waveSelect) << "slot " << slot;
    EXPECT_EQ(x.isFourOperator(), y.isFourOperator()) << "slot " << slot;
    if (x.isFourOperator()) {
      EXPECT_EQ(x.upperOperators, y.upperOperators) << "slot " << slot;
      EXPECT_EQ(x.upperWaveSelect, y.upperWaveSelect) << "slot " << slot;
    }
  }
  for (int p = 0; p < maxPatterns; ++p)
    for (int t = 0; t < tracksPerPattern; ++t)
      for (int r = 0; r < rowsPerTrack; ++r)
        ASSERT_EQ(a.patterns.cell(p, t, r), b.patterns.cell(p, t, r)) << p << "/" << t << "/" << r;
}

// Asks no overwrite question and drops the messages. If the save fails, the result is an empty
// vector, so the caller's comparison fails instead of an exception being thrown.
Bytes save(const Song& song) {
  testing::FakeDos dos;
  SilentFileUi ui;
  EXPECT_TRUE(saveSongFile(song, dos, ui, "SONG.KTR", false));
  return dos.contents("SONG.KTR").value_or(Bytes{});
}

struct Loaded {
  std::unique_ptr<Song> song;
  bool ok;
  RecordingUi ui;
};

// The name is given in lower case on purpose: the disk holds SONG.KTR and has to find it
// regardless of case. A failed load is returned like a good one, because several tests look at
// what a broken file left in the song.
std::unique_ptr<Loaded> load(const Bytes& bytes) {
  testing::FakeDos dos;
  dos.addFile("SONG.KTR", bytes);
  auto result = std::make_unique<Loaded>();
  // Starts out melodic, so loading a percussion song must change both the mode and the track count
  // to pass.
  result->song = emptySong(modeMelodic);
  result->ok = loadSongFile(*result->song, dos, result->ui, "song.ktr");
  EXPECT_EQ(dos.openFileCount(), 0) << "the reader closes the file on every path";
  EXPECT_EQ(dos.contents("SONG.KTR"), bytes) << "reading changes nothing on disk";
  return result;
}

TEST(SongFile, RoundTripKeepsEveryFieldAndRewritesTheSameBytes) {
  for (std::uint8_t mode : {modePercussion, modeMelodic}) {
    auto original = richSong(mode);
    const Bytes first = save(*original);
    auto loaded = load(first);
    ASSERT_TRUE(loaded->ok);
    EXPECT_EQ(loaded->ui.events, (std::vector<std::string>{"busy Loading Music from KTR file", "repaint"}));
    expectSameSong(*original, *loaded->song);
    // Saving the loaded song again also covers bytes that no field comparison looks at, such as
    // the counts and the block form chosen for each track.
    EXPECT_EQ(save(*loaded->song), first) << "mode " << int(mode);
  }
}

TEST(SongFile, MelodicSongsStoreNineTracksAndLoadTenAndElevenEmpty) {
  auto song = richSong(modeMelodic);
  // Indexes 9 and 10 are the tenth and eleventh track. A melodic song can hold notes there in
  // memory, but its file leaves them out.
  for (int t : {9, 10}) song->patterns.cell(0, t, 0) = {20, 1, 30, 0, 0};
  auto percussion = richSong(modePercussion);
  // With the same patterns and the same instruments, the two files can differ in length only by
  // the extra tracks. In pattern 0 each of those has two runs and takes 13 bytes.
  percussion->patterns = song->patterns;
  const Bytes melodicFile = save(*song);
  const Bytes percussionFile = save(*percussion);
  EXPECT_LT(melodicFile.size(), percussionFile.size());
  auto loaded = load(melodicFile);
  ASSERT_TRUE(loaded->ok);
  EXPECT_EQ(loaded->song->trackCount, 9);
  for (int p = 0; p < maxPatterns; ++p)
    for (int t : {9, 10})
      for (int r = 0; r < rowsPerTrack; ++r) ASSERT_TRUE(isEmptyCell(loaded->song->patterns.cell(p, t, r)));
}

// One pattern, no instruments: the file is the header, the order list and the track blocks.
TEST(SongFile, TrackBlockFormFollowsTheRunCount) {
  struct Case {
    int runs;
    std::size_t blockSize;
  };
  // A block is a form byte and then the data. With form 1 each run takes 6 bytes, a count and a
  // 5-byte cell; with form 0 all 64 cells follow raw, which is 320 bytes. 53 runs need 318 and
  // stay as runs, 54 would need 324 and so are stored raw.
  const Case cases[] = {{1, 7}, {2, 13}, {53, 1 + 318}, {54, 1 + 320}, {64, 1 + 320}};
  for (const Case& c : cases) {
    auto song = emptySong(modePercussion);
    // Rows 0 .. runs-2 each differ from their neighbours; the rest is one run.
    for (int r = 0; r < c.runs - 1; ++r) song->patterns.cell(0, 0, r) = {static_cast<std::uint8_t>(1 + r % 2), 1, 1, 0, 0};
    const Bytes file = save(*song);
    // Percussion has 11 tracks. The ten without notes are one run each, so 1 + 6 bytes.
    const std::size_t emptyTracks = 10 * 7;
    ASSERT_EQ(file.size(), ktrHeaderSize + 256 + c.blockSize + emptyTracks) << c.runs << " runs";
    EXPECT_EQ(file[ktrHeaderSize + 256], c.blockSize == 321 ? 0 : 1) << c.runs << " runs";
    auto loaded = load(file);
    ASSERT_TRUE(loaded->ok);
    expectSameSong(*song, *loaded->song);
  }
  // An empty track is form 1 and a run of 64 cells. The 255 is the volume of an empty cell, where
  // 0 would be a real volume.
  auto empty = emptySong(modePercussion);
  const Bytes file = save(*empty);
  EXPECT_EQ(Bytes(file.begin() + ktrHeaderSize + 256, file.begin() + ktrHeaderSize + 256 + 7),
            (Bytes{1, 64, 0, 0, 255, 0, 0}));
}

TEST(SongFile, HeaderLayout) {
  auto song = emptySong(modeMelodic);
  setName(song->info.name, "Name");
  // Cuts the blank-padded name after ten characters, "Name" and six blanks. The blanks still in
  // memory behind the NUL must not get into the file.
  song->info.name[10] = '\0';  // bytes after the NUL are written as zeros
  song->info.initialSpeed = 0;
  song->info.initialTempo = 20;
  song->patterns.patternCount = 1;
  const Bytes file = save(*song);
  const Bytes expected = {'(', 'C', ')', 'h', 'e', 'x', 'l', 'u', 'm', '-', 'K', 'T', 'R', 0x1A, 0, 0,
                          'N', 'a', 'm', 'e', ' ', ' ', ' ', ' ', ' ', ' ', 0, 0, 0, 0, 0, 0,
                          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0, 0, 0, 0, 0,
                          1,   0,   20,  0,   1};
  // 16 bytes of signature and version, 31 of name, then mode, speed, tempo, instrument count and
  // pattern count: 52 in all.
  ASSERT_EQ(expected.size(), ktrHeaderSize);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + ktrHeaderSize), expected);
  auto loaded = load(file);
  ASSERT_TRUE(loaded->ok);
  EXPECT_EQ(loaded->song->info.speed, 0) << "speed 0 is kept as stored";
  EXPECT_EQ(loaded->song->info.tempo, 20) << "tempo below 50 is kept as stored";
  EXPECT_STREQ(loaded->song->info.name.data(), "Name      ");
}

TEST(SongFile, OneOperatorRecordsTakeTwentyEightBytes) {
  auto song = emptySong(modePercussion);
  const Bytes none = save(*song);
  Instrument& snare = song->instruments.slots[3];
  snare.inUse = 1;
  snare.voiceKind = voiceKindRhythm;
  snare.percussionVoice = snareDrum;
  snare.operators[0] = someOperator(3);
  // Filled with values that differ from the reset state, so that reading back an empty second
  // operator shows it was left out of the file.
  snare.operators[1] = someOperator(9);  // not stored
  snare.waveSelect = {2, 3};
  const Bytes one = save(*song);
  EXPECT_EQ(one.size(), none.size() + 28);
  EXPECT_EQ(one[50], 1) << "instrument count";
  auto loaded = load(one);
  ASSERT_TRUE(loaded->ok);
  const Instrument& read = loaded->song->instruments.slots[3];
  EXPECT_EQ(read.operators[0], someOperator(3));
  EXPECT_EQ(read.operators[1], OperatorParams{});
  EXPECT_EQ(read.waveSelect, (std::array<std::uint8_t, 2>{2, 0}));
  // A rhythm instrument with the bass drum voice has two operators. The record grows by 14 bytes,
  // the 13 values of the second operator and its wave select, so its length depends on the kind
  // and the voice together.
  snare.percussionVoice = bassDrum;
  EXPECT_EQ(save(*song).size(), none.size() + 42);
}

// Builds the front of a file by hand, for contents the writer would not produce. The order list is
// all empty entries; the caller appends instrument records and then track blocks, 9 per pattern
// for melodic and 11 for percussion.
Bytes headerWith(std::uint8_t mode, std::uint8_t instruments, std::uint8_t patterns) {
  Bytes bytes(ktrSignature.begin(), ktrSignature.end());
  bytes.resize(ktrHeaderSize, 0);
  bytes[47] = mode;
  bytes[48] = 6;
  bytes[49] = 125;
  bytes[50] = instruments;
  bytes[51] = patterns;
  // The second resize fills only the bytes added behind the header, so the fields set above stay
  // as they are.
  bytes.resize(ktrHeaderSize + 256, orderEmpty);
  return bytes;
}

TEST(SongFile, RunCountsOfZeroAndOverflowAreTolerated) {
  Bytes file = headerWith(modeMelodic, 0, 1);
  const Bytes a = {10, 1, 20, 0, 0}, b = {11, 2, 30, 0, 0};
  // Track 0: count 0 (one row), then a run of 200 that is cut at row 63.
  file.push_back(1);
  file.push_back(0);
  file.insert(file.end(), a.begin(), a.end());
  file.push_back(200);
  file.insert(file.end(), b.begin(), b.end());
  // Tracks 1-8: empty runs.
  for (int t = 1; t < 9; ++t) file.insert(file.end(), {1, 64, 0, 0, 255, 0, 0});
  auto loaded = load(file);
  ASSERT_TRUE(loaded->ok);
  EXPECT_EQ(loaded->song->patterns.cell(0, 0, 0), (PatternCell{10, 1, 20, 0, 0}));
  // Rows 1 to 63 take 63 of the 200 repeats. The rest must be dropped: carried over, they would
  // spill into track 1, and the blocks after it are still read from their own form byte.
  for (int r = 1; r < 64; ++r) EXPECT_EQ(loaded->song->patterns.cell(0, 0, r), (PatternCell{11, 2, 30, 0, 0}));
}

TEST(SongFile, BadInputIsReportedAndKeepsWhatWasRead) {
  const auto good = [] {
    auto song = richSong(modePercussion);
    return save(*song);
  }();
  // Offsets in the good file: instrument records follow the order list.
  const std::size_t firstRecord = ktrHeaderSize + 256;
  const std::size_t secondRecord = firstRecord + 42;
  struct Case {
    const char* what;
    Bytes file;
    std::string error;
  };
  auto with = [&](std::size_t offset, std::uint8_t value) {
    Bytes b = good;
    b[offset] = value;
    return b;
  };
  auto cut = [&](std::size_t size) { return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)); };
  const Case cases[] = {
      {"short header", cut(30), "KTR file header error"},
      {"bad signature", with(3, 'H'), "KTR file header error"},
      {"byte 14 not 0", with(14, ' '), "KTR file header error"},
      {"a version after 1", with(15, 2), "KTR file header error"},
      {"pattern count 101", with(51, 101), "KTR file header error"},
      {"slot index 99", with(secondRecord, 99), "KTR file instrument error"},
      {"ends in the order list", cut(ktrHeaderSize + 100), "KTR file header error"},
      {"ends in an instrument record", cut(secondRecord + 20), "KTR file header error"},
      {"ends in the patterns", cut(good.size() - 100), "KTR file header error"},
  };
  for (const Case& c : cases) {
    auto loaded = load(c.file);
    EXPECT_FALSE(loaded->ok) << c.what;
    EXPECT_EQ(loaded->ui.errors, std::vector<std::string>{c.error}) << c.what;
    EXPECT_EQ(loaded->ui.events.back(), "error " + c.error) << c.what << ": no repaint after an error";
  }

  auto original = richSong(modePercussion);
  // Rejected in the header: the song stays as newSong left it.
  for (const Bytes& file : {with(15, 2), with(51, 101)}) {
    auto loaded = load(file);
    EXPECT_STREQ(loaded->song->info.name.data(), std::string(30, ' ').c_str());
    EXPECT_EQ(loaded->song->info.mode, modeMelodic);
    EXPECT_EQ(loaded->song->patterns.patternCount, 1);
  }
  // A bad slot index: header, order list and the records before it are kept.
  {
    auto loaded = load(with(secondRecord, 99));
    const Song& song = *loaded->song;
    EXPECT_STREQ(song.info.name.data(), original->info.name.data());
    EXPECT_EQ(song.order.entries, original->order.entries);
    EXPECT_EQ(song.patterns.patternCount, original->patterns.patternCount);
    EXPECT_EQ(song.instruments.slots[0].inUse, 1);
    EXPECT_EQ(song.instruments.slots[0].operators, original->instruments.slots[0].operators);
    EXPECT_EQ(song.instruments.slots[4].inUse, 0);
    EXPECT_TRUE(isEmptyCell(song.patterns.cell(0, 0, 0))) << "no patterns read";
  }
  // A file cut in the patterns: everything before the cut is there, the rest empty.
  {
    const std::size_t size = good.size() - 100;
    auto loaded = load(cut(size));
    const Song& song = *loaded->song;
    EXPECT_EQ(song.order.entries, original->order.entries);
    EXPECT_EQ(song.instruments.slots[98].operators, original->instruments.slots[98].operators);
    int same = 0, empty = 0, other = 0;
    for (int p = 0; p < 3; ++p)
      for (int t = 0; t < 11; ++t)
        for (int r = 0; r < 64; ++r) {
          const PatternCell& cell = song.patterns.cell(p, t, r);
          if (cell == original->patterns.cell(p, t, r)) {
            ++same;
          } else if (isEmptyCell(cell)) {
            ++empty;
          } else {
            ++other;
          }
        }
    EXPECT_EQ(other, 0) << "every cell is either as saved or empty";
    EXPECT_GT(empty, 0);
    EXPECT_TRUE(song.patterns.cell(0, 0, 0) == original->patterns.cell(0, 0, 0));
  }
  // A raw track cut in the middle of a cell leaves that cell empty, not half read.
  {
    auto song = emptySong(modeMelodic);
    for (int r = 0; r < 64; ++r) song->patterns.cell(0, 0, r) = {static_cast<std::uint8_t>(1 + r), 2, 3, 'B', 4};
    const Bytes file = save(*song);
    const std::size_t rawStart = ktrHeaderSize + 256 + 1;
    auto loaded = load(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(rawStart + 5 * 10 + 3)));
    EXPECT_FALSE(loaded->ok);
    EXPECT_EQ(loaded->song->patterns.cell(0, 0, 9), song->patterns.cell(0, 0, 9));
    EXPECT_TRUE(isEmptyCell(loaded->song->patterns.cell(0, 0, 10)));
  }
  // Missing file.
  testing::FakeDos dos;
  RecordingUi ui;
  auto song = emptySong(modePercussion);
  EXPECT_FALSE(loadSongFile(*song, dos, ui, "NONE.KTR"));
  EXPECT_EQ(ui.errors, std::vector<std::string>{"KTR file open error"});
}

TEST(SongFile, DuplicateSlotIndexTakesTheLaterRecord) {
  auto song = emptySong(modePercussion);
  song->instruments.slots[0].inUse = 1;
  song->instruments.slots[1].inUse = 1;
  song->instruments.slots[1].defaultVolume = 33;
  Bytes file = save(*song);
  // Both instruments have records of 42 bytes here. The count in the header stays 2, so the reader
  // goes through both and fills slot 0 twice.
  file[ktrHeaderSize + 256 + 42] = 0;  // the second record also names slot 0
  auto loaded = load(file);
  ASSERT_TRUE(loaded->ok);
  EXPECT_EQ(loaded->song->instruments.slots[0].defaultVolume, 33);
  EXPECT_EQ(loaded->song->instruments.slots[1].inUse, 0);
}

// A save must either replace the file completely or leave it as it was, so the old contents are
// compared after a fault at each stage, from the name check to the commit. All of them are
// reported with the same message.
TEST(SongFile, WriterFailuresLeaveTheOldFile) {
  auto song = richSong(modePercussion);
  const Bytes size = save(*song);
  const Bytes old = {'o', 'l', 'd'};
  struct Case {
    const char* what;
    std::string name;
    // A plain function pointer is enough, as the lambdas capture nothing; the limit is passed in
    // beside the disk.
    void (*arm)(testing::FakeDos&, std::size_t);
    std::size_t limit;
  };
  const auto none = [](testing::FakeDos&, std::size_t) {};
  const auto writes = [](testing::FakeDos& d, std::size_t n) { d.failWritesAfter(n); };
  // The limits are counts of bytes that still succeed. 100 lies between the end of the header at
  // 52 and the end of the order list at 308; 50 bytes beyond that is 8 bytes into the second
  // record; the last one fails on the final byte.
  const Case cases[] = {
      {"name longer than 12", "LONGERNAME.KTR", none, 0},
      {"name without a dot", "SONGKTR", none, 0},
      {"create fails", "SONG.KTR", [](testing::FakeDos& d, std::size_t) { d.failCreate(); }, 0},
      {"write fails in the header", "SONG.KTR", writes, 10},
      {"write fails in the order list", "SONG.KTR", writes, 100},
      {"write fails in an instrument", "SONG.KTR", writes, ktrHeaderSize + 256 + 50},
      {"write fails in the last track", "SONG.KTR", writes, size.size() - 1},
      {"commit fails", "SONG.KTR", [](testing::FakeDos& d, std::size_t) { d.failCommit(); }, 0},
  };
  for (const Case& c : cases) {
    testing::FakeDos dos;
    dos.addFile("SONG.KTR", old);
    // The two unusual names exist as well, so one check of the old contents serves all cases.
    dos.addFile("SONGKTR", old);
    dos.addFile("LONGERNAME.KTR", old);
    c.arm(dos, c.limit);
    RecordingUi ui;
    EXPECT_FALSE(saveSongFile(*song, dos, ui, c.name, false)) << c.what;
    EXPECT_EQ(ui.errors, std::vector<std::string>{"KTR file create error"}) << c.what;
    EXPECT_EQ(dos.contents(c.name), old) << c.what;
    // Still the three files from above, so nothing temporary is left behind.
    EXPECT_EQ(dos.filePaths().size(), 3u) << c.what << ": no stray file";
    EXPECT_EQ(dos.openFileCount(), 0) << c.what;
  }
}

TEST(SongFile, OverwriteIsAskedOnlyWhenTheFileExists) {
  auto song = richSong(modeMelodic);
  const Bytes expected = save(*song);
  struct Case {
    bool exists, confirm, answer, written;
    std::vector<std::string> events;
  };
  // The question needs both an existing file and the confirm flag. Its repaint comes before the
  // answer is acted on, so it appears after a refusal too; the second repaint belongs to the save
  // itself.
  const Case cases[] = {
      {true, true, false, false, {"confirm", "repaint"}},
      {true, true, true, true, {"confirm", "repaint", "busy Saving Music to KTR file", "repaint"}},
      {false, true, false, true, {"busy Saving Music to KTR file", "repaint"}},
      {true, false, false, true, {"busy Saving Music to KTR file", "repaint"}},
  };
  for (const Case& c : cases) {
    testing::FakeDos dos;
    if (c.exists) dos.addFile("tune.ktr", "old");
    RecordingUi ui(c.answer);
    EXPECT_EQ(saveSongFile(*song, dos, ui, "TUNE.KTR", c.confirm), c.written);
    EXPECT_EQ(ui.events, c.events);
    if (c.written) {
      EXPECT_EQ(dos.contents("TUNE.KTR"), expected);
    }
    // The file was added in lower case and saved in upper case, and must still be one file.
    EXPECT_EQ(dos.filePaths().size(), c.written || c.exists ? 1u : 0u);
  }
}

// Unlike load, this fills a slot that already has marks in it, to show which parts the reader
// leaves alone: a volume of an instrument that is not in the file and a cell of a pattern beyond
// the stored ones.
std::unique_ptr<SongSlot> slotFrom(const Bytes& bytes, bool* ok) {
  testing::FakeDos dos;
  dos.addFile("SONG.KTR", bytes);
  auto slot = std::make_unique<SongSlot>();
  slot->defaultVolume[50] = 77;  // not reset by the player's reader
  slot->patterns[99].tracks[3].rows[2].note = 5;
  *ok = readSongSlot(*slot, dos, "SONG.KTR");
  EXPECT_EQ(dos.openFileCount(), 0);
  return slot;
}

TEST(SongSlotReader, ReadsWhatTheTrackerReads) {
  auto song = richSong(modePercussion);
  song->info.initialTempo = 2;
  const Bytes file = save(*song);
  bool ok = false;
  auto slot = slotFrom(file, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(slot->loaded, 1);
  EXPECT_STREQ(slot->name.data(), song->info.name.data());
  EXPECT_EQ(slot->mode, song->info.mode);
  EXPECT_EQ(slot->speed, song->info.initialSpeed);
  EXPECT_EQ(slot->tempo, 2);
  EXPECT_EQ(slot->orderEntries, song->order.entries);
  for (std::size_t i = 0; i < maxInstruments; ++i) {
    const Instrument& instrument = song->instruments.slots[i];
    // Slots without a record are reset to a melodic voice, a blank name and connection 1 on the
    // first operator, so nothing from an earlier song remains in those fields. The default volume
    // is not among them, as the mark in slot 50 shows.
    if (instrument.inUse == 0) {
      EXPECT_EQ(slot->voiceKind[i], voiceKindMelodic);
      EXPECT_EQ(slot->percussionVoice[i], bassDrum);
      EXPECT_EQ(slot->operatorParams[i][0].connection, 1);
      EXPECT_STREQ(slot->instrumentNames[i].data(), "        ");
      continue;
    }
    EXPECT_EQ(slot->instrumentNames[i], instrument.name);
    EXPECT_EQ(slot->voiceKind[i], instrument.voiceKind);
    EXPECT_EQ(slot->percussionVoice[i], instrument.percussionVoice);
    EXPECT_EQ(slot->defaultVolume[i], instrument.defaultVolume);
    EXPECT_EQ(slot->defaultPanning[i], instrument.defaultPanning);
    EXPECT_EQ(slot->operatorParams[i], instrument.operators);
    EXPECT_EQ(slot->waveSelect[i], instrument.waveSelect);
  }
  EXPECT_EQ(slot->defaultVolume[50], 77);
  EXPECT_EQ(slot->patterns[99].tracks[3].rows[2].note, 5) << "patterns the file does not hold stay";
  for (int p = 0; p < 3; ++p)
    for (int t = 0; t < 11; ++t)
      for (int r = 0; r < 64; ++r) ASSERT_EQ(slot->cell(p, t, r), song->patterns.cell(p, t, r));

  testing::FakeDos dos;
  dos.addFile("SONG.KTR", file);
  // The flag alone decides: once it is cleared, the same slot with its old contents is filled
  // again.
  EXPECT_FALSE(readSongSlot(*slot, dos, "SONG.KTR")) << "a loaded slot is not loaded again";
  slot->loaded = 0;
  EXPECT_TRUE(readSongSlot(*slot, dos, "SONG.KTR"));
}

TEST(SongSlotReader, EveryFaultFailsAndLeavesTheSlotEmpty) {
  auto song = richSong(modeMelodic);
  const Bytes good = save(*song);
  auto with = [&](std::size_t offset, std::uint8_t value) {
    Bytes b = good;
    b[offset] = value;
    return b;
  };
  const Bytes cases[] = {
      Bytes(good.begin(), good.begin() + 20),
      with(0, 'X'),
      with(15, 2),
      with(51, 101),
      with(ktrHeaderSize + 256, 99),
      Bytes(good.begin(), good.end() - 1),
  };
  for (const Bytes& file : cases) {
    bool ok = true;
    auto slot = slotFrom(file, &ok);
    EXPECT_FALSE(ok) << file.size();
    EXPECT_EQ(slot->loaded, 0);
  }
  testing::FakeDos dos;
  SongSlot slot;
  EXPECT_FALSE(readSongSlot(slot, dos, "MISSING.KTR"));
}

// Random bytes in each field's range.
OperatorParams randomOperator(std::mt19937& random) {
  auto upTo = [&](int most) { return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, most)(random)); };
  return {upTo(3), upTo(15), upTo(7), upTo(15), upTo(15), upTo(1), upTo(15),
          upTo(15), upTo(63), upTo(1), upTo(1), upTo(1), upTo(1)};
}

TEST(SongFile, FourOperatorSongsAreVersionOneAndKeepEveryField) {
  std::mt19937 random(2026);
  for (int round = 0; round < 40; ++round) {
    auto song = richSong(round % 2 == 0 ? modeMelodic : modePercussion);
    auto pick = [&](int most) { return std::uniform_int_distribution<int>(0, most)(random); };
    for (int i = 0; i < 12; ++i) {
      Instrument& slot = song->instruments.slots[static_cast<std::size_t>(pick(maxInstruments - 1))];
      slot.inUse = 1;
      for (char& c : std::span(slot.name.data(), 8)) c = static_cast<char>('a' + pick(25));
      const int kind = pick(3);  // one-operator drum, two operators, four (twice as often)
      slot.voiceKind = kind == 0 ? voiceKindRhythm : voiceKindMelodic;
      slot.percussionVoice = kind == 0 ? static_cast<std::uint8_t>(snareDrum + pick(3)) : std::uint8_t{bassDrum};
      slot.fourOperator = kind >= 2 ? 1 : 0;
      slot.defaultVolume = static_cast<std::uint8_t>(pick(64));
      slot.defaultPanning = static_cast<std::uint8_t>(pick(2));
      slot.operators = {randomOperator(random), kind == 0 ? OperatorParams{} : randomOperator(random)};
      slot.waveSelect = {static_cast<std::uint8_t>(pick(3)), static_cast<std::uint8_t>(kind == 0 ? 0 : pick(3))};
      slot.upperOperators = {randomOperator(random), randomOperator(random)};
      slot.upperWaveSelect = {static_cast<std::uint8_t>(pick(3)), static_cast<std::uint8_t>(pick(3))};
      if (kind < 2) {
        slot.upperOperators = {};
        slot.upperWaveSelect = {};
      }
    }
    const bool four = std::any_of(song->instruments.slots.begin(), song->instruments.slots.end(),
                                  [](const Instrument& i) { return i.inUse != 0 && i.isFourOperator(); });
    const Bytes file = save(*song);
    EXPECT_EQ(file[15], four ? 1 : 0) << "round " << round;
    auto loaded = load(file);
    ASSERT_TRUE(loaded->ok) << "round " << round;
    expectSameSong(*song, *loaded->song);
    EXPECT_EQ(save(*loaded->song), file) << "round " << round;

    bool slotOk = false;
    auto slot = slotFrom(file, &slotOk);
    ASSERT_TRUE(slotOk);
    for (std::size_t i = 0; i < maxInstruments; ++i) {
      const Instrument& instrument = song->instruments.slots[i];
      if (instrument.inUse == 0) continue;
      ASSERT_EQ(slot->fourOperator[i], instrument.isFourOperator() ? 1 : 0) << i;
      if (instrument.isFourOperator()) {
        EXPECT_EQ(slot->upperOperatorParams[i], instrument.upperOperators) << i;
        EXPECT_EQ(slot->upperWaveSelect[i], instrument.upperWaveSelect) << i;
      }
    }
  }
}

TEST(SongFile, VersionOneRecordsEndWithTheirForm) {
  auto song = emptySong(modePercussion);
  const Bytes none = save(*song);
  Instrument& organ = song->instruments.slots[2];
  organ.inUse = 1;
  organ.fourOperator = 1;
  organ.upperOperators = {someOperator(5), someOperator(6)};
  organ.upperWaveSelect = {1, 3};
  Instrument& snare = song->instruments.slots[3];
  snare.inUse = 1;
  snare.voiceKind = voiceKindRhythm;
  snare.percussionVoice = snareDrum;
  Instrument& lead = song->instruments.slots[4];
  lead.inUse = 1;
  const Bytes file = save(*song);
  ASSERT_EQ(file[15], 1);
  EXPECT_EQ(file.size(), none.size() + (42 + 1 + 28) + (28 + 1) + (42 + 1));
  const std::size_t organAt = ktrHeaderSize + 256;
  EXPECT_EQ(file[organAt + 42], 1) << "four operators follow";
  EXPECT_EQ(Bytes(file.begin() + organAt + 43, file.begin() + organAt + 56),
            Bytes(reinterpret_cast<const std::uint8_t*>(&organ.upperOperators[0]),
                  reinterpret_cast<const std::uint8_t*>(&organ.upperOperators[0]) + 13));
  EXPECT_EQ(file[organAt + 69], 1);
  EXPECT_EQ(file[organAt + 70], 3);
  EXPECT_EQ(file[organAt + 71 + 28], 0) << "the snare's form";
  EXPECT_EQ(file[organAt + 71 + 29 + 42], 0) << "the lead's form";

  // Four operators on a one-operator drum are not a record this format makes.
  snare.fourOperator = 1;
  EXPECT_EQ(save(*song), file) << "a drum keeps its one operator and two-operator form";
  Bytes drumFour = file;
  drumFour[organAt + 71 + 28] = 1;
  Bytes unknownForm = file;
  unknownForm[organAt + 42] = 2;
  for (const Bytes& bad : {drumFour, unknownForm}) {
    auto loaded = load(bad);
    EXPECT_FALSE(loaded->ok);
    EXPECT_EQ(loaded->ui.errors, std::vector<std::string>{"KTR file instrument error"});
    EXPECT_TRUE(isEmptyCell(loaded->song->patterns.cell(0, 0, 0))) << "no patterns read";
    bool slotOk = true;
    slotFrom(bad, &slotOk);
    EXPECT_FALSE(slotOk);
  }

  // Without the four-operator slot in use the song is version 0 again.
  organ.inUse = 0;
  const Bytes back = save(*song);
  EXPECT_EQ(back[15], 0);
  EXPECT_EQ(back.size(), none.size() + 28 + 42);
}

// The committed demo songs: each file loads and saves to the same bytes, those
// without four-operator instruments as version 0.
TEST(SongFile, DemoSongsRewriteByteForByte) {
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(KTR_SOURCE_DIR) + "/songs")) {
    if (entry.path().extension() != ".KTR") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto loaded = load(file);
    ASSERT_TRUE(loaded->ok) << entry.path();
    const bool four = std::any_of(loaded->song->instruments.slots.begin(), loaded->song->instruments.slots.end(),
                                  [](const Instrument& i) { return i.inUse != 0 && i.isFourOperator(); });
    EXPECT_EQ(file[15], four ? 1 : 0) << entry.path();
    updatePatternCount(*loaded->song);
    EXPECT_EQ(save(*loaded->song), file) << entry.path();
    ++seen;
  }
  EXPECT_GE(seen, 2);
}

}  // namespace
}  // namespace ktr
