#include "interchange/rol_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "interchange/bank.h"
#include "interchange/interchange_files.h"
#include "interchange/rol_format.h"
#include "interchange/rol_import.h"
#include "interchange/song_walk.h"
#include "test_support.h"
#include "testing/fake_dos.h"
#include "testing/testdata.h"

namespace ktr {
namespace {

using testing::FakeDos;

// The defaults leave a cell silent on everything but its note. volumeNone differs from 0 here: it
// means the cell gives no volume, so an instrument's default can apply.
PatternCell note(std::uint8_t n, std::uint8_t instrument = 0, std::uint8_t volume = volumeNone,
                 std::uint8_t effect = 0, std::uint8_t param = 0) {
  return {n, instrument, volume, effect, param};
}
PatternCell effect(std::uint8_t letter, std::uint8_t param) {
  return note(0, 0, volumeNone, letter, param);
}

// Clears the whole list first so that no old entry survives behind the new ones. The length is
// worked out again last, from the entries just written. Entries are not checked, which lets a test
// name a pattern that doesn't exist.
void setOrder(Song& song, std::vector<int> entries) {
  song.order.entries.fill(orderEmpty);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    song.order.entries[i] = static_cast<std::uint8_t>(entries[i]);
  }
  updateOrderLength(song);
}

// Rows per minute are tempo * 24 / speed, and ticksPerBeat times beatsPerMinute must give the same
// number. Speed 6 at tempo 125 gives 500 = 4 * 125; speed 3 at tempo 255 gives 2040 = 16 * 127.5.
TEST(RolTimeBase, HeaderTempoKeepsTicksTimesTempoAtTheSongsRate) {
  struct Case {
    int speed, tempo;
    std::uint16_t k;
    float b;
  };
  const Case cases[] = {
      {6, 125, 4, 125.0f},  {6, 50, 1, 200.0f},
      {3, 255, 16, 127.5f}, {0, 125, 16, 187.5f},  // speed 0 plays as 1
      {6, 0, 1, 192.0f},                           // tempos below the timer's lowest play at 48
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.speed) + "/" + std::to_string(c.tempo));
    const RolTimeBase base = rolTimeBaseFromSong(c.speed, c.tempo);
    EXPECT_EQ(base.ticksPerBeat, c.k);
    // Exact comparison works because all the expected tempos, halves included, have an exact float
    // value.
    EXPECT_EQ(base.beatsPerMinute, c.b);
  }
}

TEST(SongWalk, FollowsJumpsAndBreaksAndEndsAtTheFirstReturn) {
  struct Case {
    const char* what;
    std::vector<int> order;
    std::vector<std::tuple<int, int, int, PatternCell>> cells;  // pattern, track, row
    std::uint8_t mode;
    std::vector<std::pair<int, int>> expectedStarts;  // (pattern, row) of each pattern visit
    std::size_t ticks;
  };
  // Ticks are the rows played. A C on row 10 plays rows 0 to 10 and then a full pattern, 11 + 64 =
  // 75; its parameter 20h does not move the start of the next pattern from row 0. Where a C on
  // track 2 meets a B on track 5, the C wins and position 1 is not skipped: 1 + 64 + 64 = 129.
  const Case cases[] = {
      {"plain", {0, 1}, {}, modePercussion, {{0, 0}, {1, 0}}, 128},
      {"B00 on the last row of position 2 loops: walked once",
       {0, 1, 2},
       {{2, 4, 63, effect('B', 0)}},
       modePercussion,
       {{0, 0}, {1, 0}, {2, 0}},
       192},
      {"B to its own position", {3}, {{3, 0, 3, effect('B', 0)}}, modePercussion, {{3, 0}}, 4},
      {"B beyond the order list ends after its row",
       {0, 1},
       {{0, 0, 5, effect('B', 2)}},
       modePercussion,
       {{0, 0}},
       6},
      {"C on row 10 leaves the pattern",
       {0, 1},
       {{0, 8, 10, effect('C', 0x20)}},
       modePercussion,
       {{0, 0}, {1, 0}},
       75},
      {"forward B", {0, 1, 2}, {{0, 0, 0, effect('B', 2)}}, modePercussion, {{0, 0}, {2, 0}}, 65},
      {"the first B or C from track 0 decides",
       {0, 1, 2},
       {{0, 2, 0, effect('C', 0)}, {0, 5, 0, effect('B', 2)}},
       modePercussion,
       {{0, 0}, {1, 0}, {2, 0}},
       129},
      {"melodic songs ignore tracks 9 and 10",
       {0, 1},
       {{0, 9, 0, effect('B', 5)}},
       modeMelodic,
       {{0, 0}, {1, 0}},
       128},
      {"an entry that names no pattern ends", {0, 150, 1}, {}, modePercussion, {{0, 0}}, 64},
      {"an empty order list", {}, {}, modePercussion, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto song = testing::freshSong(c.mode);
    setOrder(*song, c.order);
    for (const auto& [p, t, r, cell] : c.cells) song->patterns.cell(p, t, r) = cell;
    const std::vector<WalkedRow> walk = walkSong(*song);
    EXPECT_EQ(walk.size(), c.ticks);
    std::vector<std::pair<int, int>> starts;
    for (std::size_t i = 0; i < walk.size(); ++i) {
      // A visit shows itself by row 0, as each pattern is entered at its top.
      if (walk[i].row == 0 || i == 0) starts.emplace_back(walk[i].pattern, walk[i].row);
      // Within a visit rows must follow one another without a gap. This compares pattern numbers
      // only, so a case must not play the same pattern twice in a row.
      if (i > 0 && walk[i].pattern == walk[i - 1].pattern) {
        EXPECT_EQ(walk[i].row, walk[i - 1].row + 1);
      }
    }
    EXPECT_EQ(starts, c.expectedStarts);
  }
}

class RolExportTest : public ::testing::Test {
 protected:
  // Slots count from 0 but cells number instruments from 1: the piano in slot 0 is instrument 1
  // and the snare in slot 2 is instrument 3. Slot 1 stays out of use between them, and the two
  // default volumes differ so that volume events tell which instrument set them.
  RolExportTest() {
    setOrder(*song, {0});
    Instrument& piano = song->instruments.slots[0];
    testing::setText(piano.name, "Piano");
    piano.inUse = 1;
    piano.defaultVolume = 48;
    Instrument& snare = song->instruments.slots[2];
    testing::setText(snare.name, "SNARE");
    snare.inUse = 1;
    snare.defaultVolume = 40;
    snare.voiceKind = voiceKindRhythm;
    snare.percussionVoice = snareDrum;
  }
  // Exports with the question before replacing switched on, then parses the bytes back. The parsed
  // size must equal the file's, so stray bytes at the end fail every test that comes through here.
  testing::ParsedRol exportAndParse(std::string_view name = "SONG.ROL") {
    EXPECT_TRUE(exportRol(*song, name, true, dos, ui));
    const auto bytes = dos.contents(name);
    EXPECT_TRUE(bytes.has_value());
    auto parsed = testing::parseRol(bytes.value_or(FakeDos::Bytes(300)));
    EXPECT_EQ(parsed.size, bytes->size());  // nothing after the last voice
    return parsed;
  }
  // Tick 70 is row 6 of pattern 1. Tick and playing time agree only while the order list runs 0, 1
  // and so on without jumps.
  PatternCell& cell(int tick, int track) {
    return song->patterns.cell(tick / 64, track, tick % 64);
  }

  FakeDos dos;
  testing::RecordingUi ui;
  std::unique_ptr<Song> song = testing::freshSong();
};

TEST_F(RolExportTest, WritesHeaderAndTheFourTracksOfEveryVoice) {
  testing::setText(song->info.name, "Dance", 30);
  cell(0, 0) = note(37, 1);
  cell(8, 0) = note(noteKeyOff);
  const testing::ParsedRol rol = exportAndParse();
  const auto bytes = *dos.contents("SONG.ROL");
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4),
            (std::vector<std::uint8_t>{0, 0, 4, 0}));
  // The title is the prefix KTR and the song name padded to 30 characters: 3 + 5 + 25 = 33.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[4])),
            "KTRDance" + std::string(25, ' '));
  EXPECT_EQ(rol.song.ticksPerBeat, 4);
  EXPECT_EQ(testing::u16At(bytes, 46), 4);
  EXPECT_EQ(testing::u16At(bytes, 48), 48);
  EXPECT_EQ(testing::u16At(bytes, 50), 56);
  EXPECT_EQ(rol.song.mode, modePercussion);
  EXPECT_EQ(rol.song.basicTempo, 125.0f);
  ASSERT_EQ(rol.song.voices.size(), 11u);
  // Track names repeat in groups of four, one group for each voice, so i % 4 picks the expected
  // one.
  for (std::size_t i = 0; i < rol.trackNames.size(); ++i) {
    EXPECT_EQ(rol.trackNames[i],
              (std::array<const char*, 4>{"Note", "Timbre", "Volume", "Pitch"}[i % 4]));
  }

  const testing::RolVoice& v0 = rol.song.voices[0];
  EXPECT_EQ(v0.total, 64);
  // Each pair is a note and its length. Cell note 37 comes out as 48, eleven higher, and the key
  // off at tick 8 starts a rest of 56, so the lengths add up to the total of 64. The leading pair
  // is the rest before the first note, here 0 long.
  EXPECT_EQ(v0.notes, (std::vector<std::pair<int, int>>{{0, 0}, {48, 8}, {0, 56}}));
  EXPECT_EQ(v0.timbres, (std::vector<std::pair<int, std::string>>{{0, "piano"}}));
  // Volumes are fractions of 64; the cell gives none, so the piano's default counts: 48 / 64 =
  // 0.75.
  EXPECT_EQ(v0.volumes, (std::vector<std::pair<int, float>>{{0, 0.75f}}));
  EXPECT_EQ(v0.pitches, (std::vector<std::pair<int, float>>{{0, static_cast<float>(64.0 / 63.0)}}));
  const testing::RolVoice& v5 = rol.song.voices[5];
  EXPECT_EQ(v5.total, 64);
  // A track without notes is one rest over the whole song and has no other events.
  EXPECT_EQ(v5.notes, (std::vector<std::pair<int, int>>{{0, 64}}));
  EXPECT_TRUE(v5.timbres.empty() && v5.volumes.empty() && v5.pitches.empty());
  EXPECT_TRUE(rol.song.tempoEvents.empty());
  EXPECT_EQ(ui.busy, (std::vector<std::string>{"Saving Music to ROL file"}));
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_EQ(ui.questions, 0);  // no file to replace
  EXPECT_EQ(dos.openFileCount(), 0);
}

// Multipliers are relative to the starting 500 rows per minute. Speed 3 at tick 64 makes it 125 *
// 24 / 3 = 1000, so 2.0. The cases build on each other: after tempo 250 the two slides by 5 leave
// 240, and 1Fh adds 15 to reach 255.
TEST_F(RolExportTest, SpeedAndTempoEffectsBecomeTempoEventsAsPlaybackPlaysThem) {
  setOrder(*song, {0, 1});
  struct Case {
    int tick, track;
    std::uint8_t letter, param;
    float multiplier;  // tempo × 24 / speed over 500
  };
  const Case cases[] = {
      {64, 0, 'A', 3, 2.0f},                 // speed 3
      {70, 2, 'T', 250, 4.0f},               // tempo 250
      {71, 3, 'A', 0, 4.0f},                 // A00 keeps the speed
      {80, 4, 'T', 0x05, 245 * 8 / 500.0f},  // slide down by 5
      {81, 4, 'T', 0, 240 * 8 / 500.0f},     // T00 repeats the track's T05
      {82, 5, 'T', 0, 240 * 8 / 500.0f},     // another track has no memory: T00 slides by 0
      {83, 6, 'T', 0x25, 240 * 8 / 500.0f},  // T20-T31 keep the tempo
      {84, 7, 'T', 0x1F, 255 * 8 / 500.0f},  // slide up, at most 255
      {90, 8, 'A', 255, 255 * 24 / 255 / 500.0f},
  };
  for (const Case& c : cases) cell(c.tick, c.track) = effect(c.letter, c.param);
  const testing::ParsedRol rol = exportAndParse();
  // Each effect cell gives an event, even where the tempo stays as it was, as with A00 at tick 71
  // or T25h at tick 83.
  ASSERT_EQ(rol.song.tempoEvents.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rol.song.tempoEvents[i].first, cases[i].tick);
    EXPECT_FLOAT_EQ(rol.song.tempoEvents[i].second, cases[i].multiplier);
  }
}

TEST_F(RolExportTest, TimbreVolumeAndPitchEventsFollowTheCells) {
  setOrder(*song, {0});
  cell(0, 1) = note(40, 3);     // instrument 3, no volume: its default 40
  cell(4, 1) = note(0, 3);      // same instrument, no note: no timbre, volume again
  cell(6, 1) = note(0, 0, 40);  // same volume: nothing
  cell(8, 1) = note(0, 0, 20);  // a new volume
  cell(10, 1) = note(41, 1, volumeNone, 'F', 0x10);
  cell(12, 1) = note(42);  // a note without F returns the pitch to 32
  cell(14, 1) = note(43);  // already 32: nothing
  cell(16, 1) = note(0, 0, volumeNone, 'F', 0x10);
  cell(18, 1) = note(0, 0, volumeNone, 'F', 0x10);  // unchanged: nothing
  cell(20, 1) = note(44, 50);                       // used but not in use: its blank name is empty
  // Playback ignores an F above 3F: its note plays in tune, without one nothing changes.
  cell(22, 1) = note(45, 0, volumeNone, 'F', 0x40);
  cell(24, 1) = note(0, 0, volumeNone, 'F', 0x10);
  cell(26, 1) = note(46, 0, volumeNone, 'F', 0x50);
  cell(28, 1) = note(0, 0, volumeNone, 'F', 0xFF);
  const testing::ParsedRol rol = exportAndParse();
  const testing::RolVoice& v = rol.song.voices[1];
  // A timbre event needs a note together with an instrument, so the instrument alone at tick 4
  // gives none.
  EXPECT_EQ(v.timbres,
            (std::vector<std::pair<int, std::string>>{{0, "snare"}, {10, "piano"}, {20, ""}}));
  // An instrument in a cell restates its default volume, so tick 4 writes 40 / 64 again although
  // nothing changed. A bare volume is written only when it differs, which drops tick 6 and keeps
  // tick 8.
  EXPECT_EQ(v.volumes,
            (std::vector<std::pair<int, float>>{
                {0, 40 / 64.0f}, {4, 40 / 64.0f}, {8, 20 / 64.0f}, {10, 48 / 64.0f}, {20, 0.0f}}));
  // Maps F parameters 0 to 63 onto 0.0 to 2.0. The neutral 32 becomes 64 / 63, slightly above 1,
  // and 10h becomes 32 / 63.
  const auto pitch = [](int q) { return static_cast<float>(q * 2.0 / 63.0); };
  EXPECT_EQ(
      v.pitches,
      (std::vector<std::pair<int, float>>{
          {0, pitch(32)}, {10, pitch(16)}, {12, pitch(32)}, {16, pitch(16)}, {20, pitch(32)},
          {24, pitch(16)}, {26, pitch(32)}}));
  // Only notes divide this list; volume, pitch and lone instrument cells lengthen the note they
  // fall in. Note 43 at tick 14 lasts until tick 20, across the two F cells, and the last one is
  // held from 26 to the end, 38 ticks. All lengths sum to 64.
  EXPECT_EQ(v.notes, (std::vector<std::pair<int, int>>{
                         {0, 0}, {51, 10}, {52, 2}, {53, 2}, {54, 6}, {55, 2}, {56, 4}, {57, 38}}));
}

TEST_F(RolExportTest, MelodicSongsWriteNineVoices) {
  song->info.mode = modeMelodic;
  // The track count follows from the mode, so it has to be derived again after the mode changes.
  song->deriveTrackCount();
  // Track index 9 is the tenth track, one beyond the nine that a melodic song exports.
  cell(0, 9) = note(37, 1);  // not exported
  const testing::ParsedRol rol = exportAndParse();
  EXPECT_EQ(rol.song.mode, modeMelodic);
  EXPECT_EQ(rol.song.voices.size(), 9u);
}

TEST_F(RolExportTest, TheCompanionBankHoldsTheInUseSlots) {
  cell(0, 0) = note(37, 1);
  dos.addDirectory("out");
  exportAndParse("out/SONG.ROL");
  BankSlots banks(dos);
  ASSERT_TRUE(banks.openBank(0, "out/SONG.BNK"));
  // The song plays only the piano, yet the snare is in the bank too: the in-use mark decides, not
  // the cells.
  ASSERT_EQ(banks.bankNameCount(0), 2u);
  std::array<char, 9> name{};
  ASSERT_TRUE(banks.bankName(0, 0, name));
  // The bank keeps the slot's spelling, whereas the timbre events write the same name in lower
  // case.
  EXPECT_STREQ(name.data(), "Piano");
  ASSERT_TRUE(banks.bankName(0, 1, name));
  EXPECT_STREQ(name.data(), "SNARE");
}

TEST_F(RolExportTest, BadNamesRefusalsAndFailedWritesLeaveOldFiles) {
  const FakeDos::Bytes old = {9, 9, 9};
  dos.addFile("OLD.ROL", old);
  dos.addFile("OLD.BNK", old);

  EXPECT_FALSE(exportRol(*song, "LONGERTHAN12.ROL", false, dos, ui));
  EXPECT_FALSE(exportRol(*song, "NODOT", false, dos, ui));
  EXPECT_EQ(ui.errors, (std::vector<std::string>(2, "ROL file create error")));
  EXPECT_FALSE(dos.hasFile("NODOT") || dos.hasFile("NODOT.BNK"));

  ui.errors.clear();
  ui.answer = false;
  EXPECT_FALSE(exportRol(*song, "OLD.ROL", true, dos, ui));
  EXPECT_EQ(ui.questions, 1);
  EXPECT_EQ(ui.questionFiles, "OLD.ROL & OLD.BNK");
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_TRUE(ui.busy.empty());
  EXPECT_EQ(dos.contents("OLD.ROL"), old);

  for (const bool failCreate : {true, false}) {
    ui.errors.clear();
    dos.clearFaults();
    if (failCreate)
      dos.failCreate(true);
    else
      dos.failWritesAfter(10);
    EXPECT_FALSE(exportRol(*song, "OLD.ROL", false, dos, ui));
    EXPECT_EQ(ui.errors, (std::vector<std::string>{"ROL file create error"}));
    EXPECT_EQ(dos.contents("OLD.ROL"), old);
    EXPECT_EQ(dos.contents("OLD.BNK"), old);
  }

  // The ROL file is written whole; then the bank can't be: neither old file is
  // replaced, so the pair never holds a new song beside an old bank.
  for (const bool bankIsFolder : {true, false}) {
    SCOPED_TRACE(bankIsFolder ? "bank name taken by a folder" : "bank writes fail");
    ui.errors.clear();
    dos.clearFaults();
    dos.addFile("HELD.ROL", old);
    if (bankIsFolder) {
      dos.addDirectory("HELD.BNK");
    } else {
      dos.addFile("HELD.BNK", old);
      dos.failWritesTo("HELD.BNK");
    }
    EXPECT_FALSE(exportRol(*song, "HELD.ROL", false, dos, ui));
    EXPECT_EQ(ui.errors, (std::vector<std::string>{"BNK file create error"}));
    EXPECT_EQ(dos.contents("HELD.ROL"), old);
    if (!bankIsFolder) {
      EXPECT_EQ(dos.contents("HELD.BNK"), old);
    }
    EXPECT_EQ(dos.openFileCount(), 0);
    dos.removeFile("HELD.BNK");
  }
  dos.clearFaults();
  EXPECT_TRUE(exportRol(*song, "HELD.ROL", false, dos, ui));
  EXPECT_EQ(testing::parseRol(*dos.contents("HELD.ROL")).size, dos.contents("HELD.ROL")->size());
  EXPECT_TRUE(dos.hasFile("HELD.BNK"));
}

// The question must come up when only the bank would be overwritten, as the user typed just the
// ROL name.
TEST_F(RolExportTest, AnExistingBankAloneIsAskedAboutByBothNames) {
  const FakeDos::Bytes bank = {7, 7, 7};
  dos.addFile("STANDARD.BNK", bank);
  ui.answer = false;
  EXPECT_FALSE(exportRol(*song, "STANDARD.ROL", true, dos, ui));
  EXPECT_EQ(ui.questions, 1);
  EXPECT_EQ(ui.questionFiles, "STANDARD.ROL & STANDARD.BNK");
  EXPECT_EQ(dos.contents("STANDARD.BNK"), bank);
  EXPECT_FALSE(dos.hasFile("STANDARD.ROL"));

  ui.answer = true;
  EXPECT_TRUE(exportRol(*song, "STANDARD.ROL", true, dos, ui));
  // The count runs on from the refused attempt: this yes is the second question, and the export to
  // unused names below must leave it at 2.
  EXPECT_EQ(ui.questions, 2);
  EXPECT_NE(dos.contents("STANDARD.BNK"), bank);
  EXPECT_TRUE(dos.hasFile("STANDARD.ROL"));

  // Neither file there: no question.
  EXPECT_TRUE(exportRol(*song, "FRESH.ROL", true, dos, ui));
  EXPECT_EQ(ui.questions, 2);
}

TEST_F(RolExportTest, AnEmptySongExportsAndImportsAgain) {
  setOrder(*song, {});
  const testing::ParsedRol rol = exportAndParse();
  // With no rows walked, a voice has length 0 and an empty note list, not even a rest; the
  // importer must accept that.
  EXPECT_EQ(rol.song.voices[0].total, 0);
  EXPECT_TRUE(rol.song.voices[0].notes.empty());
  auto back = testing::freshSong();
  ASSERT_TRUE(importRolFile(*back, "SONG.ROL", dos, ui));
  EXPECT_EQ(back->order.length, 0);
}

// What a track plays at each tick, as playback hears it.
struct Heard {
  std::uint8_t note = 0;
  // Points into the song's own slots, so the song must outlive the list that heard returns.
  const Instrument* instrument = nullptr;
  // No volume met yet; every value a cell can give is 0 or more.
  int volume = -1;
  int pitch = 32;
};

// state carries instrument and volume from row to row for each track, while now starts empty and
// receives only the notes and key offs of its row. A lone volume or instrument therefore shows up
// at the next note, not where it stands.
std::vector<std::array<Heard, 11>> heard(const Song& song) {
  std::vector<std::array<Heard, 11>> out;
  std::array<Heard, 11> state{};
  for (const WalkedRow& at : walkSong(song)) {
    std::array<Heard, 11> now{};
    for (int t = 0; t < song.trackCount; ++t) {
      const PatternCell& c = song.patterns.cell(at.pattern, t, at.row);
      Heard& s = state[static_cast<std::size_t>(t)];
      if (c.instrument != 0) s.instrument = &song.instruments.slots[c.instrument - 1u];
      // A volume in the cell wins over the instrument's default; with neither, the earlier volume
      // stays.
      if (c.volume != volumeNone)
        s.volume = c.volume;
      else if (c.instrument != 0)
        s.volume = s.instrument->defaultVolume;
      if (c.note != noteNone && c.note != noteKeyOff) {
        // Each note sets the pitch afresh, so an F does not last into the next note. Only an F
        // beside a note is seen, and its parameter is taken as it stands, so compared songs should
        // keep it to 63 or less.
        s.pitch = c.effect == 'F' ? c.effectParam : 32;
        now[static_cast<std::size_t>(t)] = s;
        now[static_cast<std::size_t>(t)].note = c.note;
      } else if (c.note == noteKeyOff) {
        now[static_cast<std::size_t>(t)].note = noteKeyOff;
      }
    }
    out.push_back(now);
  }
  return out;
}

// Seconds per row at each tick, from the speed and tempo effects met.
std::vector<double> rowSeconds(const Song& song) {
  std::vector<double> out;
  double speed = song.info.initialSpeed, tempo = song.info.initialTempo;
  for (const WalkedRow& at : walkSong(song)) {
    for (int t = 0; t < song.trackCount; ++t) {
      const PatternCell& c = song.patterns.cell(at.pattern, t, at.row);
      // A00 and tempo parameters below 50 are passed over. Slides are not followed here, so a song
      // to be compared should set its tempo with 50 or more.
      if (c.effect == 'A' && c.effectParam != 0) speed = c.effectParam;
      if (c.effect == 'T' && c.effectParam >= 50) tempo = c.effectParam;
    }
    // Tempo 125 gives 50 timer ticks a second, so a row at speed 6 lasts 0.12 s.
    out.push_back(speed / (tempo * 24 / 60));
  }
  return out;
}

void expectSameMusic(const Song& a, const Song& b) {
  const auto heardA = heard(a), heardB = heard(b);
  ASSERT_EQ(heardA.size(), heardB.size());
  // Two empty walks would agree on everything, so at least one row is required.
  ASSERT_GT(heardA.size(), 0u);
  for (std::size_t tick = 0; tick < heardA.size(); ++tick) {
    for (std::size_t t = 0; t < 11; ++t) {
      SCOPED_TRACE(std::to_string(tick) + "/" + std::to_string(t));
      const Heard& x = heardA[tick][t];
      const Heard& y = heardB[tick][t];
      // The leading rest of a ROL voice comes back as a key off at tick 0.
      if (tick == 0 && x.note == noteNone && y.note == noteKeyOff) continue;
      ASSERT_EQ(x.note, y.note);
      if (x.note == noteNone || x.note == noteKeyOff) continue;
      ASSERT_TRUE(x.instrument && y.instrument);
      // Names are compared with their case, and the trip through the file lowers it. Songs handed
      // in therefore need lower-case names from the start.
      EXPECT_EQ(std::string(x.instrument->name.data()), std::string(y.instrument->name.data()));
      EXPECT_EQ(x.instrument->operators, y.instrument->operators);
      EXPECT_EQ(x.instrument->waveSelect, y.instrument->waveSelect);
      EXPECT_EQ(x.instrument->voiceKind, y.instrument->voiceKind);
      EXPECT_EQ(x.instrument->percussionVoice, y.instrument->percussionVoice);
      EXPECT_EQ(x.volume, y.volume);
      EXPECT_EQ(x.pitch, y.pitch);
      // Stops at the first differing note, since one shift in time would otherwise report every
      // note after it.
      if (::testing::Test::HasFailure()) return;
    }
  }
  const auto timeA = rowSeconds(a), timeB = rowSeconds(b);
  for (std::size_t tick = 0; tick < timeA.size(); ++tick) {
    // Compares the ratio, so the 2 percent allowed are the same for short and long rows. Speed and
    // tempo themselves may come back different as long as the rows last equally long.
    EXPECT_NEAR(timeB[tick] / timeA[tick], 1.0, 0.02) << tick;
  }
}

TEST_F(RolExportTest, ExportThenImportKeepsNotesInstrumentsVolumesAndTiming) {
  setOrder(*song, {0, 1, 0});  // the return to position 0 ends the walk after 128 rows
  for (Instrument* slot : {&song->instruments.slots[0], &song->instruments.slots[2]}) {
    slot->operators[0].attackRate = 12;
    slot->operators[1].releaseRate = 5;
    slot->waveSelect = {1, 3};
  }
  song->instruments.slots[0].defaultVolume = 64;  // a bank gives 64
  song->instruments.slots[2].defaultVolume = 64;
  testing::setText(song->instruments.slots[0].name, "piano");
  testing::setText(song->instruments.slots[2].name, "snare");
  // Has to follow the loop: it takes back the release rate 5 set there, so the snare goes out with
  // a default second operator.
  song->instruments.slots[2].operators[1] = OperatorParams{};
  for (int tick = 0; tick < 128; tick += 4) {
    // Instruments, volumes and F effects come at intervals of 8, 12 and 20 ticks, so they meet in
    // changing combinations and many notes rely on values carried over. The remainders keep them
    // in range: notes 1 to 96, volumes up to 64, F up to 63.
    cell(tick, 0) = note(static_cast<std::uint8_t>(1 + tick % 96), tick % 8 == 0 ? 1 : 0,
                         tick % 12 == 0 ? static_cast<std::uint8_t>(tick % 65) : volumeNone,
                         tick % 20 == 0 ? 'F' : 0, static_cast<std::uint8_t>(tick % 64));
    cell(tick + 2, 0) = note(tick % 16 == 0 ? noteKeyOff : noteNone);
    // The snare names its instrument on every note, so its volume falls back to the default 64
    // between the 20s at each 32nd tick.
    cell(tick, 7) = note(30, 3, tick % 32 == 0 ? 20 : volumeNone);
  }
  // Tries the upper ends together: the highest note, 96, with the highest F, 63.
  cell(0, 3) = note(96, 1, 10, 'F', 63);
  cell(64, 4) = effect('A', 3);
  cell(98, 5) = effect('T', 200);  // tempo events take the effects of tracks 0 and 1
  ASSERT_TRUE(exportRolFile(*song, "TRIP.ROL", dos, ui));
  // The target starts out melodic on purpose, so the equal modes below prove that the import sets
  // the mode.
  auto back = testing::freshSong(modeMelodic);
  ASSERT_TRUE(importRolFile(*back, "TRIP.ROL", dos, ui));
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_EQ(back->info.mode, song->info.mode);
  expectSameMusic(*song, *back);
}

// A song that ends inside a pattern comes back ending there, and stays so however
// often it goes round; notes held to the end stay held.
TEST_F(RolExportTest, ASongEndingInsideAPatternComesBackEndingThere) {
  setOrder(*song, {0, 1});
  testing::setText(song->instruments.slots[0].name, "piano");  // the bank's case comes back lower
  song->instruments.slots[0].defaultVolume = 64;  // and its volume 64
  cell(0, 0) = note(40, 1);
  cell(70, 0) = note(45, 1);
  cell(0, 1) = note(50, 1);
  cell(30, 1) = note(noteKeyOff);
  // The C stands on row 20 of the second pattern and that row still plays: 64 + 21 = 85.
  cell(64 + 20, 4) = effect('C', 5);  // the song is 85 rows long
  // The fixture's song is empty after the move, so neither it nor cell() may be used below.
  std::unique_ptr<Song> previous = std::move(song);
  // Each round exports what the round before imported, so a row gained or lost on each trip could
  // not stay hidden.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(exportRolFile(*previous, "TRIP.ROL", dos, ui));
    auto back = testing::freshSong();
    ASSERT_TRUE(importRolFile(*back, "TRIP.ROL", dos, ui));
    EXPECT_EQ(walkSong(*back).size(), 85u);
    EXPECT_EQ(back->order.length, 2);
    expectSameMusic(*previous, *back);
    // Comes last because it frees the song just compared.
    previous = std::move(back);
  }
  EXPECT_TRUE(ui.errors.empty());
}

TEST(RealRolRoundTrip, DancbeatComesBackTheSame) {
  KTR_REQUIRE_TESTDATA(dir, "rol");
  FakeDos dos;
  dos.addFile("DANCBEAT.ROL", testing::readDiskFile(dir / "DANCBEAT.ROL"));
  // No bank named after DANCBEAT is present, so the first import has only this one to take
  // instruments from. The export then writes its own bank under the name DANCE.
  dos.addFile("STANDARD.BNK", testing::readDiskFile(dir / "STANDARD.BNK"));
  testing::RecordingUi ui;
  auto first = testing::freshSong();
  ASSERT_TRUE(importRolFile(*first, "DANCBEAT.ROL", dos, ui));
  ASSERT_TRUE(exportRolFile(*first, "DANCE.ROL", dos, ui));
  auto second = testing::freshSong();
  ASSERT_TRUE(importRolFile(*second, "DANCE.ROL", dos, ui));
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_EQ(second->order.length, first->order.length);
  EXPECT_EQ(second->info.speed, first->info.speed);
  EXPECT_EQ(second->info.tempo, first->info.tempo);
  // The comparison is between two imports, so whatever the first import changes is not tested
  // here, only that a further trip changes nothing more.
  expectSameMusic(*first, *second);
}

}  // namespace
}  // namespace ktr
