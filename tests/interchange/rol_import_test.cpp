#include "interchange/rol_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "interchange/bank.h"
#include "interchange/interchange_files.h"
#include "interchange/rol_format.h"
#include "interchange/song_walk.h"
#include "test_support.h"
#include "testing/fake_dos.h"
#include "testing/testdata.h"

namespace ktr {
namespace {

using testing::FakeDos;
using testing::RolSong;
using testing::RolVoice;

// A row lasts one ROL tick when k * b * speed = 24 * tempo. For 4 x 120 that is 480 * 4 = 1920 =
// 24 * 80. Cases that can't meet this end at a limit: 24 x 300 would need tempo 300 and gets 255,
// and a zero, negative or NaN rate gets speed 255 at tempo 50.
TEST(RolTempo, SpeedAndTempoMakeARowOneRolTick) {
  struct Case {
    std::uint16_t k;
    float b;
    int speed, tempo;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Speed doubles until the tempo reaches at least 50: 2 x 90 gives 7.5 at speed 1, and three
  // doublings bring it to 60 at speed 8. For 1 x 6 even speed 128 gives just 32, so the tempo is
  // held at 50 and the speed becomes 50 * 24 / 6 = 200.
  const Case cases[] = {
      {4, 120.0f, 4, 80},
      {24, 125.0f, 1, 125},
      {2, 90.0f, 8, 60},
      {4, 240.0f, 2, 80},
      {1, 1200.0f, 1, 50},
      {48, 127.5f, 1, 255},  // 255 is the fastest
      {24, 300.0f, 1, 255},
      {0, 120.0f, 255, 50},
      {4, 0.0f, 255, 50},
      {4, -60.0f, 255, 50},
      {4, nan, 255, 50},
      // Slower than 128 doublings reach: the row keeps its length at tempo 50.
      {1, 6.0f, 200, 50},
      {1, 0.001f, 255, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.k) + " x " + std::to_string(c.b));
    const SpeedTempo st = speedTempoFromRol(c.k, c.b);
    EXPECT_EQ(st.speed, c.speed);
    EXPECT_EQ(st.tempo, c.tempo);
  }
}

// Gives each test a disk with a four-instrument STANDARD.BNK and a new percussion song. The bank
// is produced by writeBank, so these tests also depend on that writer.
class RolImportTest : public ::testing::Test {
 protected:
  RolImportTest() {
    auto bankSong = testing::freshSong();
    // The mixed case exercises the name lookup, which must match without regard to case; the last
    // name uses all eight characters a slot name gets.
    const char* names[] = {"PIANO1", "bass", "snare", "ABCDEFGH"};
    for (int i = 0; i < 4; ++i) {
      Instrument& slot = bankSong->instruments.slots[static_cast<std::size_t>(i)];
      testing::setText(slot.name, names[i]);
      slot.inUse = 1;
      // A different attack rate per instrument, 1 to 4, shows which bank record reached a slot.
      slot.operators[0].attackRate = static_cast<std::uint8_t>(i + 1);
    }
    bankSong->instruments.slots[2].voiceKind = voiceKindRhythm;
    bankSong->instruments.slots[2].percussionVoice = snareDrum;
    EXPECT_TRUE(writeBank(dos, "STANDARD.BNK", bankSong->instruments));
  }

  // Returns importRol's result without judging it, so that failing imports can use it too. Error
  // messages pile up in ui over several runs; a test that checks them after a second run has to
  // clear them first.
  bool run(const RolSong& rol, std::string_view name = "SONG.ROL") {
    dos.addFile(name, testing::rolImage(rol));
    BankSlots banks(dos);
    const bool ok = importRol(*song, name, dos, banks, ui);
    EXPECT_EQ(dos.openFileCount(), 0);
    EXPECT_EQ(banks.bankNameCount(0), 0u);  // slot 0 closed on every path
    return ok;
  }
  // One tick is one row and a pattern has 64 rows, so tick 100 is pattern 1, row 36.
  const PatternCell& cell(int tick, int track) const {
    return song->patterns.cell(tick / 64, track, tick % 64);
  }

  FakeDos dos;
  testing::RecordingUi ui;
  std::unique_ptr<Song> song = testing::freshSong();
};

TEST_F(RolImportTest, TempoEventsBecomeSpeedInTrackZeroAndTempoInTrackOne) {
  RolSong rol;
  // The list is unsorted and has ticks on both sides of the range 0 to 6399; just the events at 0
  // and 100 may leave a mark. The factor multiplies the basic tempo of 120, so 2.0 gives 240,
  // which is speed 2 at tempo 80.
  rol.tempoEvents = {{100, 2.0f}, {0, 0.5f}, {6400, 2.0f}, {-3, 2.0f}};
  rol.voices[0].notes = {{60, 200}};
  rol.voices[0].pitches = {{100, 2.0f}};  // never replaces a tempo effect
  rol.voices[1].pitches = {{100, 2.0f}};
  ASSERT_TRUE(run(rol));
  // The starting values come from the basic tempo, 4 x 120, even though the event at tick 0 puts
  // speed 8 into the first row.
  EXPECT_EQ(song->info.speed, 4);
  EXPECT_EQ(song->info.initialSpeed, 4);
  EXPECT_EQ(song->info.tempo, 80);
  EXPECT_EQ(song->info.initialTempo, 80);
  EXPECT_EQ(song->patterns.cell(1, 0, 36).effect, 'A');
  EXPECT_EQ(song->patterns.cell(1, 0, 36).effectParam, 2);
  EXPECT_EQ(song->patterns.cell(1, 1, 36).effect, 'T');
  EXPECT_EQ(song->patterns.cell(1, 1, 36).effectParam, 80);
  EXPECT_EQ(cell(0, 0).effect, 'A');  // 0.5: B 60, x 10 → 80 at speed 8
  EXPECT_EQ(cell(0, 0).effectParam, 8);
  EXPECT_EQ(cell(0, 1).effectParam, 80);
  int tempoCells = 0;
  for (int t = 0; t < 6400; ++t) tempoCells += cell(t, 0).effect == 'A' || cell(t, 1).effect == 'T';
  EXPECT_EQ(tempoCells, 2);
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_EQ(ui.busy, (std::vector<std::string>{"Loading Music from ROL file"}));
  EXPECT_EQ(ui.repaints, 1);
}

TEST_F(RolImportTest, NotesRestsAndTheOrderListFollowTheSongEnd) {
  struct Case {
    std::vector<std::pair<int, int>> notes;
    int patterns;
  };
  // The pattern count is the end tick divided by 64, rounded up and limited to 100: 130 ticks need
  // 3 patterns, 65 need 2, and 9000 are cut to 100.
  const Case cases[] = {
      {{{48, 0}, {50, 10}, {0, 5}, {49, 115}}, 3},  // E = 130
      {{{48, 64}}, 1},
      {{{48, 65}}, 2},
      {{}, 0},
      {{{48, 3000}, {50, 3000}, {52, 3000}}, 100},  // runs past tick 6399
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patterns);
    song = testing::freshSong();
    RolSong rol;
    rol.voices[3].notes = c.notes;
    ASSERT_TRUE(run(rol));
    EXPECT_EQ(song->order.length, c.patterns);
    // Each used entry plays the pattern of its own number, and the rest must hold 255.
    for (int p = 0; p < 256; ++p) {
      EXPECT_EQ(song->order.entries[static_cast<std::size_t>(p)], p < c.patterns ? p : 255) << p;
    }
  }
  // The first case in detail: note 48 is C-3 (37), overwritten by the next pair at
  // the same tick; the rest is a key off.
  song = testing::freshSong();
  RolSong rol;
  rol.voices[3].notes = cases[0].notes;
  rol.voices[10].notes = {{48, 5}};
  ASSERT_TRUE(run(rol));
  // The cell value is the ROL note minus 11, hence 39 for 50 and 38 for 49. Notes start at the
  // running sum of the durations before them: 0, 0, 10 and 15.
  EXPECT_EQ(cell(0, 3).note, 39);
  EXPECT_EQ(cell(10, 3).note, noteKeyOff);
  EXPECT_EQ(cell(15, 3).note, 38);
  EXPECT_EQ(cell(1, 3).note, noteNone);
  EXPECT_EQ(cell(0, 10).note, 37);  // voice 10 is the hi-hat track
}

TEST_F(RolImportTest, ANoteTrackThatEndsAtExactlyE) {
  // E is raised to the end of the durations, not only to the note starts.
  RolSong rol;
  // Voice 0 ends at tick 64 and by itself fills exactly one pattern; the one-tick note of voice 1
  // at tick 64 makes the second one necessary.
  rol.voices[0].notes = {{48, 10}, {0, 54}};
  rol.voices[1].notes = {{48, 64}, {50, 1}};
  ASSERT_TRUE(run(rol));
  EXPECT_EQ(song->order.length, 2);  // voice 1 ends at 65
}

// Each voice's last note stops where its durations end, and the song ends where the
// ROL ends: its last tick jumps to the first empty order entry, so the song ends
// there, in the walk as in playback.
TEST_F(RolImportTest, VoicesKeyOffWhereTheirNotesEndAndTheSongEndsWhereTheRolEnds) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::pair<int, int>>> voices;
    std::vector<int> keyOffs;  // tick and track, in pairs
    int jumpTick;
    int patterns;
  };
  const std::vector<Case> cases = {
      {"voices of different lengths", {{{48, 10}, {50, 20}}, {{48, 100}}, {{0, 4}, {52, 6}}}, {30, 0, 10, 2}, 99, 2},
      {"a voice ending in a rest needs no key off", {{{48, 10}, {0, 10}}, {{48, 15}}}, {10, 0, 15, 1}, 19, 1},
      {"a song that fills its last pattern", {{{48, 64}}, {{48, 40}}}, {40, 1}, 63, 1},
      {"a song cut at the tick limit", {{{48, 3000}, {50, 3000}, {52, 3000}}, {{48, 50}}}, {50, 1}, 6399, 100},
      {"a song of one tick", {{{48, 1}}}, {}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    song = testing::freshSong();
    RolSong rol;
    for (std::size_t v = 0; v < c.voices.size(); ++v) rol.voices[v].notes = c.voices[v];
    rol.voices[0].pitches = {{0, 1.0f}};  // the jump takes a free track, not a pitch
    ASSERT_TRUE(run(rol));
    EXPECT_EQ(song->order.length, c.patterns);
    std::set<std::pair<int, int>> expected;
    for (std::size_t i = 0; i + 1 < c.keyOffs.size(); i += 2) expected.insert({c.keyOffs[i], c.keyOffs[i + 1]});
    for (int tick = 0; tick < 6400; ++tick) {
      for (int track = 0; track < 11; ++track) {
        const PatternCell& at = cell(tick, track);
        if (tick > 0) {
          EXPECT_EQ(at.note == noteKeyOff, expected.count({tick, track}) == 1) << tick << "/" << track;
        }
        EXPECT_NE(at.effect, 'C') << tick << "/" << track;
        const bool isJump = at.effect == 'B';
        EXPECT_EQ(isJump, tick == c.jumpTick && track == 10) << tick << "/" << track;
        if (isJump) {
          EXPECT_EQ(at.effectParam, c.patterns);
        }
      }
    }
    EXPECT_EQ(song->order.entries[static_cast<std::size_t>(c.patterns)], orderEmpty) << "the jump ends playback";
    EXPECT_EQ(walkSong(*song).size(), static_cast<std::size_t>(c.jumpTick + 1));
  }
  // Played in order, the song lasts as many rows as the ROL ticks.
  song = testing::freshSong();
  RolSong rol;
  rol.voices[0].notes = {{48, 100}};
  ASSERT_TRUE(run(rol));
  EXPECT_EQ(walkSong(*song).size(), 100u);
}

// With every track's effect taken on the last tick, the jump replaces a pitch.
TEST_F(RolImportTest, TheJumpTakesAPitchWhenNoEffectIsFree) {
  RolSong rol;
  rol.tempoEvents = {{99, 1.0f}};
  for (int v = 0; v < 11; ++v) {
    rol.voices[static_cast<std::size_t>(v)].notes = {{48, 99}, {50, 1}};
    rol.voices[static_cast<std::size_t>(v)].pitches = {{0, 1.0f}};
  }
  ASSERT_TRUE(run(rol));
  EXPECT_EQ(cell(99, 10).effect, 'B');
  EXPECT_EQ(cell(99, 10).effectParam, 2);
  EXPECT_EQ(cell(99, 9).effect, 'F');
  EXPECT_EQ(cell(99, 0).effect, 'A');
  EXPECT_EQ(cell(99, 1).effect, 'T');
}

TEST_F(RolImportTest, TimbresRegisterByFirstUseAndFillFromTheBank) {
  RolSong rol;
  rol.voices[0].notes = {{0, 10}, {48, 10}, {50, 10}, {0, 10}, {52, 10}, {53, 10}};
  // Numbers are handed out voice by voice, not by tick: "bass" at tick 40 of voice 0 becomes 2,
  // ahead of "nosuch" at tick 0 of voice 2, which becomes 3.
  rol.voices[0].timbres = {{0, "Piano1"}, {20, "PIANO1"}, {40, "bass"}};
  rol.voices[2].notes = {{60, 10}, {62, 10}};
  rol.voices[2].timbres = {{0, "nosuch"}, {10, "abcdefghi"}};  // nine characters
  rol.voices[5].notes = {{60, 10}};
  rol.voices[5].timbres = {{0, "snare"}};
  ASSERT_TRUE(run(rol));
  EXPECT_EQ(cell(0, 0).instrument, 0);  // a rest gets no instrument
  EXPECT_EQ(cell(10, 0).instrument, 1);
  EXPECT_EQ(cell(20, 0).instrument, 1);  // same name in other case
  EXPECT_EQ(cell(30, 0).instrument, 0);
  EXPECT_EQ(cell(40, 0).instrument, 2);
  EXPECT_EQ(cell(50, 0).instrument, 2);
  EXPECT_EQ(cell(0, 2).instrument, 3);
  EXPECT_EQ(cell(10, 2).instrument, 4);
  EXPECT_EQ(cell(0, 5).instrument, 5);

  // Instrument numbers count from 1 and slots from 0, so instrument 4 is slots[3]. Its nine-letter
  // name is cut to eight letters and so matches the bank's "ABCDEFGH", whose attack rate is 4.
  const auto& slots = song->instruments.slots;
  EXPECT_STREQ(slots[0].name.data(), "piano1  ");  // the bank's name, lower case
  EXPECT_EQ(slots[0].inUse, 1);
  EXPECT_EQ(slots[0].operators[0].attackRate, 1);
  EXPECT_EQ(slots[0].defaultVolume, 64);
  EXPECT_STREQ(slots[1].name.data(), "bass    ");
  EXPECT_EQ(slots[1].operators[0].attackRate, 2);
  EXPECT_STREQ(slots[2].name.data(), "nosuch  ");  // not in the bank: name kept, not in use
  EXPECT_EQ(slots[2].inUse, 0);
  EXPECT_STREQ(slots[3].name.data(), "abcdefgh");
  EXPECT_EQ(slots[3].inUse, 1);
  EXPECT_EQ(slots[3].operators[0].attackRate, 4);
  EXPECT_EQ(slots[4].voiceKind, voiceKindRhythm);
  EXPECT_EQ(slots[4].percussionVoice, snareDrum);
  EXPECT_EQ(slots[4].operators[1], OperatorParams{});
  EXPECT_EQ(slots[5].inUse, 0);
  EXPECT_EQ(song->instruments.currentSlot, 0);
}

TEST_F(RolImportTest, TheNinetyNinthNameAndLaterGetInstrument99) {
  RolSong rol;
  // One-tick notes, each with a new name. t0 to t97 take instruments 1 to 98; t98 and t99 share
  // 99, whose slot keeps its blank name. None of the names is in the bank, and the import still
  // succeeds.
  for (int i = 0; i < 100; ++i) {
    rol.voices[0].notes.push_back({48, 1});
    rol.voices[0].timbres.push_back({i, "t" + std::to_string(i)});
  }
  ASSERT_TRUE(run(rol));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(cell(i, 0).instrument, i < 98 ? i + 1 : 99) << i;
  EXPECT_STREQ(song->instruments.slots[97].name.data(), "t97     ");
  EXPECT_STREQ(song->instruments.slots[98].name.data(), "        ");
}

TEST_F(RolImportTest, VolumesAndPitchesApplyFromTheirEventOn) {
  RolSong rol;
  rol.voices[4].notes = {{48, 5}, {50, 5}, {52, 5}, {53, 5}};
  rol.voices[4].volumes = {{10, 0.5f}, {12, 0.25f}, {15, 1.5f}};
  rol.voices[4].pitches = {{5, 2.0f}, {15, -1.0f}};
  rol.voices[6].notes = {{48, 5}, {50, 5}};
  rol.voices[6].volumes = {{0, 1.0f}, {5, -0.5f}};
  rol.voices[6].pitches = {{0, 1.0f}};
  rol.voices[8].notes = {{48, 5}};
  rol.voices[8].pitches = {{0, 0.5f}};  // a first event at tick 0 replaces row 0's 32
  ASSERT_TRUE(run(rol));
  struct Expect {
    int tick, track;
    std::uint8_t volume, effect, param;
  };
  // Volume is the event value times 64 and pitch the value times 32, both clamped: 0.25 gives
  // volume 16, and pitch 2.0 gives 64, cut to 63. A row with a note repeats the values in force,
  // as at tick 10, where the pitch from tick 5 still holds. 255 is what a cell holds when nothing
  // has set its volume.
  const Expect expected[] = {
      {0, 4, 0, 'F', 32},    // before the first events: volume 0, pitch 32
      {3, 4, 255, 0, 0},     // a row without a note gets nothing
      {5, 4, 0, 'F', 63},    // 2.0 gives the highest pitch
      {10, 4, 32, 'F', 63},  // 0.5
      {12, 4, 16, 0, 0},     // an event on an empty row still marks its volume
      {15, 4, 64, 'F', 0},   // clamped into 0-64 and 0-63
      {0, 6, 64, 'F', 32},  {5, 6, 0, 'F', 32}, {0, 8, 255, 'F', 16},
      {0, 7, 255, 0, 0},  // a voice without events keeps volume 255 and no effect
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(std::to_string(e.tick) + "/" + std::to_string(e.track));
    EXPECT_EQ(cell(e.tick, e.track).volume, e.volume);
    EXPECT_EQ(cell(e.tick, e.track).effect, e.effect);
    EXPECT_EQ(cell(e.tick, e.track).effectParam, e.param);
  }
}

TEST_F(RolImportTest, NotesOutsideTheEightOctavesMoveByOctavesIntoThem) {
  RolSong rol;
  // Pairs of ROL note and expected cell value, which is the note minus 11 once it lies in 12 to
  // 107. Note 120 drops two octaves because 108 is still too high: 96 - 11 = 85. Note -3 rises
  // two, to 21, and gives 10.
  const std::pair<int, int> cases[] = {{12, 1}, {107, 96}, {5, 6}, {120, 85}, {-3, 10}, {11, 12}};
  // Each note lasts one tick, so the index of a case is also its tick.
  for (const auto& [rolNote, cellNote] : cases) rol.voices[0].notes.push_back({rolNote, 1});
  ASSERT_TRUE(run(rol));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cell(static_cast<int>(i), 0).note, cases[i].second) << cases[i].first;
  }
}

TEST_F(RolImportTest, NegativeTicksAndDurationsStayInsideTheSong) {
  RolSong rol;
  rol.voices[0].notes = {{48, 10}, {50, -20}, {52, 30}, {53, 20}};  // back to -10, then on
  // Events before tick 0 are in force from the start of the song, while those beyond its end must
  // have no effect.
  rol.voices[0].timbres = {{-5, "bass"}, {30000, "piano1"}};
  rol.voices[0].volumes = {{-100, 0.5f}, {7000, 1.0f}};
  rol.voices[0].pitches = {{-1, 0.5f}};
  rol.voices[1].notes = {{48, -30}, {50, 10}, {52, 30}};  // total 10
  ASSERT_TRUE(run(rol));
  EXPECT_EQ(cell(0, 0).note, 37);
  EXPECT_EQ(cell(10, 0).note, 39);
  EXPECT_EQ(cell(20, 0).note, 42);      // 52 fell on tick -10 and was dropped
  EXPECT_EQ(cell(0, 0).instrument, 1);  // "bass" from tick -5 on
  EXPECT_EQ(cell(20, 0).volume, 32);
  EXPECT_EQ(cell(20, 0).effectParam, 16);
  EXPECT_EQ(cell(0, 1).note, 37);  // then ticks -30 and -20, then the total is reached
  EXPECT_EQ(cell(10, 1).note, noteKeyOff);  // where the track ends
}

TEST_F(RolImportTest, SongNameComesFromAnOwnSignatureOnly) {
  RolSong rol;
  // The text after KTR becomes the name, padded with blanks to 30 characters. The default
  // signature leaves the name blank, and the file name is not used in its place.
  rol.signature = std::string("KTR") + "My Song";
  ASSERT_TRUE(run(rol));
  EXPECT_STREQ(song->info.name.data(), "My Song                       ");
  song = testing::freshSong();
  rol.signature = "\\roll\\default";
  ASSERT_TRUE(run(rol, "OTHER.ROL"));
  EXPECT_STREQ(song->info.name.data(), std::string(30, ' ').c_str());
}

TEST_F(RolImportTest, MelodicSongsReadNineVoices) {
  RolSong rol;
  rol.mode = 1;
  // rolImage writes as many voices as the vector holds, so the list has to be shortened to agree
  // with the mode byte.
  rol.voices.resize(9);
  rol.voices[8].notes = {{48, 4}};
  auto image = testing::rolImage(rol);
  image.insert(image.end(), {0xFF, 0xFF, 0xFF});  // anything after the ninth voice is not read
  dos.addFile("MEL.ROL", image);
  BankSlots banks(dos);
  ASSERT_TRUE(importRol(*song, "MEL.ROL", dos, banks, ui));
  EXPECT_EQ(song->info.mode, 1);
  EXPECT_EQ(song->trackCount, 9);
  EXPECT_EQ(cell(0, 8).note, 37);
}

TEST_F(RolImportTest, TheSongsOwnBankComesBeforeStandard) {
  auto own = testing::freshSong();
  testing::setText(own->instruments.slots[0].name, "piano1");
  own->instruments.slots[0].inUse = 1;
  // The piano in the root STANDARD.BNK has attack rate 1, so 9 shows that the instrument came from
  // a bank in the song's own directory.
  own->instruments.slots[0].operators[0].attackRate = 9;
  dos.addDirectory("music");
  ASSERT_TRUE(writeBank(dos, "music/TUNE.BNK", own->instruments));
  ASSERT_TRUE(writeBank(dos, "music/STANDARD.BNK", own->instruments));

  RolSong rol;
  rol.voices[0].notes = {{48, 4}};
  rol.voices[0].timbres = {{0, "piano1"}};
  ASSERT_TRUE(run(rol, "music/TUNE.ROL"));
  EXPECT_EQ(song->instruments.slots[0].operators[0].attackRate, 9);

  // Without its own bank the song takes STANDARD.BNK beside it.
  dos.removeFile("music/TUNE.BNK");
  // This bank has no piano while the root one still does, so an unused slot after the import shows
  // that the search did not go on to the root.
  ASSERT_TRUE(writeBank(dos, "music/STANDARD.BNK", testing::freshSong()->instruments));
  song = testing::freshSong();
  ASSERT_TRUE(run(rol, "music/TUNE.ROL"));
  EXPECT_EQ(song->instruments.slots[0].inUse, 0);
  // The extension is looked for in the file name alone: the dot in "../x.y/SONG" is left as it is
  // and .BNK is appended. The new extension is lower case for .rol but upper case for .Rol.
  EXPECT_EQ(songBankName("music/TUNE.ROL"), "music/TUNE.BNK");
  EXPECT_EQ(songBankName("../x.y/SONG"), "../x.y/SONG.BNK");
  EXPECT_EQ(songBankName("out/dance.rol"), "out/dance.bnk");
  EXPECT_EQ(songBankName("Dance.Rol"), "Dance.BNK");
}

TEST_F(RolImportTest, WithoutAnyBankThePatternsStayButNoInstrumentOrOrder) {
  dos.removeFile("STANDARD.BNK");
  RolSong rol;
  rol.voices[0].notes = {{48, 70}};
  rol.voices[0].timbres = {{0, "piano1"}};
  // The bank is needed after the patterns and instrument names are written but before the order
  // list. A failure here therefore leaves a partly filled song, which a caller must not take for
  // unchanged.
  EXPECT_FALSE(run(rol));
  EXPECT_EQ(ui.errors, (std::vector<std::string>{"Instrument load error from BNK file"}));
  EXPECT_EQ(cell(0, 0).note, 37);
  EXPECT_EQ(cell(0, 0).instrument, 1);
  EXPECT_STREQ(song->instruments.slots[0].name.data(), "piano1  ");
  EXPECT_EQ(song->instruments.slots[0].inUse, 0);
  EXPECT_EQ(song->order.entries[0], orderEmpty);

  // A file that is not a bank fails the same way (no fallback to another).
  ui.errors.clear();
  dos.addFile("SONG.BNK", std::string_view("not a bank at all, not at all"));
  ASSERT_TRUE(writeBank(dos, "STANDARD.BNK", testing::freshSong()->instruments));
  EXPECT_FALSE(run(rol));
  EXPECT_EQ(ui.errors, (std::vector<std::string>{"Instrument load error from BNK file"}));
}

TEST_F(RolImportTest, ABankRecordThatCantBeReadFailsTheImport) {
  // The bank still opens, and the failure comes from reading the one record needed, hence a
  // message different from the one for an unusable bank.
  auto bank = *dos.contents("STANDARD.BNK");
  bank.resize(bank.size() - 1);  // the last record loses a byte
  dos.addFile("STANDARD.BNK", bank);
  RolSong rol;
  rol.voices[0].notes = {{48, 4}};
  rol.voices[0].timbres = {{0, "snare"}};  // sorted last: "ABCDEFGH" "PIANO1" "bass" "snare"
  EXPECT_FALSE(run(rol));
  EXPECT_EQ(ui.errors, (std::vector<std::string>{"Instrument load error"}));
}

TEST_F(RolImportTest, MissingForeignAndCutFilesChangeNothing) {
  BankSlots banks(dos);
  EXPECT_FALSE(importRol(*song, "NONE.ROL", dos, banks, ui));
  EXPECT_EQ(ui.errors, (std::vector<std::string>{"ROL file open error"}));

  RolSong rol;
  rol.tempoEvents = {{8, 1.5f}};
  rol.voices[0].notes = {{48, 10}, {50, 10}};
  rol.voices[0].timbres = {{0, "piano1"}};
  // Voice 10 is written last, so the file ends in its pitch event and even a cut of one byte
  // removes data.
  rol.voices[10].volumes = {{3, 0.5f}};
  rol.voices[10].pitches = {{3, 0.5f}};
  const auto whole = testing::rolImage(rol);

  // Byte 2 is where rolImage writes its 4. The tempo event count starts at 201, after 197 bytes of
  // header and a four-byte float; FF FF makes it -1.
  auto wrongVersion = whole;
  wrongVersion[2] = 5;
  auto negativeCount = whole;
  negativeCount[201] = 0xFF;
  negativeCount[202] = 0xFF;
  std::vector<std::vector<std::uint8_t>> bad = {wrongVersion, negativeCount};
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    bad.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
  }
  song->patterns.cell(5, 5, 5).note = 77;  // something to keep
  song->info.speed = 9;
  // A rejected file may leave no trace in the song, unlike a missing bank, which is noticed after
  // the patterns are written.
  const auto before = std::make_unique<Song>(*song);
  for (const auto& image : bad) {
    SCOPED_TRACE(image.size());
    ui.errors.clear();
    dos.addFile("BAD.ROL", image);
    EXPECT_FALSE(importRol(*song, "BAD.ROL", dos, banks, ui));
    EXPECT_EQ(ui.errors, (std::vector<std::string>{"ROL file header error"}));
    EXPECT_EQ(dos.openFileCount(), 0);
    EXPECT_EQ(std::memcmp(song.get(), before.get(), sizeof(Song)), 0);
    // There are hundreds of cuts, and one fault could repeat for many of them, so the first
    // failure ends the loop.
    if (HasFailure()) break;
  }
}

TEST_F(RolImportTest, ImportRolFileDoesWhatTheLoadScreenDoes) {
  RolSong rol;
  rol.mode = 1;
  rol.voices.resize(9);
  rol.voices[0].notes = {{48, 100}};
  dos.addFile("dir/TUNE.ROL", testing::rolImage(rol));
  ASSERT_TRUE(writeBank(dos, "dir/STANDARD.BNK", testing::freshSong()->instruments));
  song->patterns.cell(50, 0, 0).note = 1;  // newSong clears it
  ASSERT_TRUE(importRolFile(*song, "dir/TUNE.ROL", dos, ui));
  EXPECT_EQ(song->trackCount, 9);
  EXPECT_STREQ(song->info.fileName.data(), "TUNE.ROL");
  EXPECT_EQ(song->patterns.patternCount, 2);  // the note in pattern 0, the jump at 99 in 1
  EXPECT_EQ(song->order.length, 2);
  EXPECT_TRUE(isRolFileName("dir/tune.rol"));
  EXPECT_FALSE(isRolFileName("rol/TUNE.KTR"));
  EXPECT_TRUE(isBankFileName("X.Bnk"));
}

TEST(RealRolFiles, MidiFilesNamedRolAreRejected) {
  KTR_REQUIRE_TESTDATA(dir, "rol");
  int midiFiles = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!isRolFileName(entry.path().filename().string())) continue;
    const auto bytes = testing::readDiskFile(entry.path());
    // MThd opens a Standard MIDI File. The size test comes first so that the comparison can't read
    // past the end of a tiny file.
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "MThd", 4) != 0) continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++midiFiles;
    FakeDos dos;
    dos.addFile("SONG.ROL", bytes);
    testing::RecordingUi ui;
    auto song = testing::freshSong();
    EXPECT_FALSE(importRolFile(*song, "SONG.ROL", dos, ui));
    EXPECT_EQ(ui.errors, (std::vector<std::string>{"ROL file header error"}));
  }
  // Without this the test would pass on a directory that holds no such file, having checked
  // nothing.
  EXPECT_GE(midiFiles, 1);
}

TEST(RealRolFiles, DancbeatImportsInPercussionModeWithAllTimbresFromStandard) {
  KTR_REQUIRE_TESTDATA(dir, "rol");
  FakeDos dos;
  dos.addFile("DANCBEAT.ROL", testing::readDiskFile(dir / "DANCBEAT.ROL"));
  dos.addFile("STANDARD.BNK", testing::readDiskFile(dir / "STANDARD.BNK"));
  testing::RecordingUi ui;
  // Starts in the other mode, so the percussion mode and the 11 tracks checked below must come
  // from the import.
  auto song = testing::freshSong(modeMelodic);
  ASSERT_TRUE(importRolFile(*song, "DANCBEAT.ROL", dos, ui));
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_EQ(song->info.mode, modePercussion);
  EXPECT_EQ(song->trackCount, 11);
  EXPECT_EQ(song->info.speed, 4);  // 4 ticks a beat at 120
  EXPECT_EQ(song->info.tempo, 80);

  std::set<int> used;
  for (int p = 0; p < maxPatterns; ++p)
    for (int t = 0; t < 11; ++t)
      for (int r = 0; r < 64; ++r)
        if (const int i = song->patterns.cell(p, t, r).instrument; i != 0) used.insert(i);
  // 19 timbres are registered (the tom-tom's has no note to carry it); every one
  // is found in STANDARD.BNK.
  int registered = 0;
  for (const Instrument& slot : song->instruments.slots) {
    // Eight blanks mark a slot in which no timbre was registered.
    if (std::string_view(slot.name.data()) == "        ") continue;
    ++registered;
    EXPECT_EQ(slot.inUse, 1) << slot.name.data();
  }
  EXPECT_EQ(registered, 19);
  EXPECT_EQ(used.size(), 18u);
  for (int i : used) EXPECT_EQ(song->instruments.slots[static_cast<std::size_t>(i - 1)].inUse, 1);
  EXPECT_GT(song->order.length, 0);
  EXPECT_EQ(song->order.length, song->patterns.patternCount);
}

}  // namespace
}  // namespace ktr
