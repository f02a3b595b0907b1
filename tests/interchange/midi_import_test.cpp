#include "interchange/midi_import.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "interchange/bank.h"
#include "interchange/gm_table.h"
#include "interchange/interchange_files.h"
#include "midi_support.h"
#include "song/song_text.h"
#include "test_support.h"
#include "testing/fake_dos.h"

namespace ktr {
namespace {

using testing::Bytes;
using testing::FakeDos;
using testing::smf;
using testing::SmfTrack;

constexpr const char* libraryPath = "LIB/KESTRUNE.BNK";

// A bank holding every patch the General MIDI table names, so no slot stays silent.
void writeLibrary(FakeDos& dos) {
  std::set<std::string> names;
  const GmTable& table = gmTable();
  for (const std::string& p : table.programs) names.insert(p);
  for (const GmDrum& d : table.drums) {
    if (d.voice != 0) names.insert(d.patch);
  }
  std::vector<Instrument> patches;
  for (const std::string& name : names) {
    Instrument slot = defaultInstrument();
    testing::setText(slot.name, name, 8);
    slot.inUse = 1;
    slot.operators[1].attackRate = 15;
    patches.push_back(slot);
  }
  dos.addDirectory("LIB");
  ASSERT_TRUE(writeBank(dos, libraryPath, patches));
}

struct Cell {
  int row;
  int track;
  std::string text;  // as the pattern editor shows it
};

struct Counts {
  int notes = 0;
  int tooMany = 0;
  int noVoice = 0;
  int voiceTaken = 0;
  int sameRow = 0;
  int pastEnd = 0;
  int moved = 0;
};

struct Case {
  std::string what;
  Bytes file;
  int rowsPerBeat = 4;
  std::uint8_t mode = modeMelodic;
  int speed = 6;
  int tempo = 120;
  int orderLength = 1;
  std::vector<std::string> instruments;  // slot names, from slot 1 on
  std::vector<Cell> cells;
  Counts counts;
};

class MidiImport : public ::testing::Test {
 protected:
  MidiImport() { writeLibrary(dos); }

  bool run(const Bytes& bytes, int rowsPerBeat = 4) {
    dos.addFile("SONG.MID", bytes);
    BankSlots banks(dos);
    MidiImportOptions options;
    options.rowsPerBeat = rowsPerBeat;
    options.libraryBanks = {"MISSING/KESTRUNE.BNK", libraryPath};
    const bool ok = importMidi(*song, "SONG.MID", dos, banks, ui, options, report);
    EXPECT_EQ(dos.openFileCount(), 0);
    EXPECT_EQ(banks.bankNameCount(0), 0u);
    return ok;
  }

  std::string cellText(int row, int track) const {
    return formatCell(song->patterns.cell(row / rowsPerTrack, track, row % rowsPerTrack));
  }

  FakeDos dos;
  testing::RecordingUi ui;
  std::unique_ptr<Song> song = testing::freshSong();
  MidiImportReport report;
};

SmfTrack conductor(std::uint32_t microsecondsPerBeat = 500000) {
  SmfTrack t;
  t.name("Test Tune").tempo(0, microsecondsPerBeat);
  t.delta(0).raw({0xFF, 0x58, 4, 3, 2, 24, 8});  // 3/4
  return t;
}

std::vector<Case> cases() {
  std::vector<Case> out;
  {
    Case c;
    c.what = "a chord on one channel: the highest key on the channel's own track";
    SmfTrack t;
    t.program(0, 0, 48).on(0, 0, 60, 127).on(0, 0, 67, 127).on(0, 0, 64, 127);
    t.off(96, 0, 60).off(0, 0, 64).off(0, 0, 67).end(96);
    c.file = smf(1, 96, {conductor(), t});
    c.instruments = {"strings1"};
    c.cells = {{0, 0, "G-4 01 64 .00"}, {0, 1, "E-4 01 64 .00"}, {0, 2, "C-4 01 64 .00"},
               {4, 0, "^^^ == == .00"}, {4, 1, "^^^ == == .00"}, {4, 2, "^^^ == == .00"},
               {7, 8, "=== == == C00"}, {7, 0, "=== == == .00"}};
    c.counts.notes = 3;
    out.push_back(c);
  }
  {
    Case c;
    c.what = "channels keep their own tracks; a second voice goes to a free track";
    SmfTrack a, b;
    a.on(0, 0, 60, 127).off(320, 0, 60).end(64);
    b.program(0, 1, 32).on(0, 1, 48, 127).on(64, 1, 55, 64).off(64, 1, 48).off(64, 1, 55).end(128);
    c.file = smf(1, 96, {a, b});
    c.instruments = {"piano1", "bass1"};
    c.cells = {{0, 0, "C-4 01 64 .00"}, {0, 1, "C-3 02 64 .00"}, {3, 2, "G-3 02 32 .00"},
               {5, 1, "^^^ == == .00"}, {8, 2, "^^^ == == .00"}, {13, 0, "^^^ == == .00"}};
    c.counts.notes = 3;
    c.orderLength = 1;
    out.push_back(c);
  }
  {
    Case c;
    c.what = "more notes at once than the nine tracks";
    SmfTrack t;
    for (int k = 0; k < 10; ++k) t.on(0, 0, 50 + k, 127);
    t.end(96);
    c.file = smf(0, 96, {t});
    c.instruments = {"piano1"};
    c.cells = {{0, 0, "B-3 01 64 .00"}, {0, 8, "D#3 01 64 .00"}};
    c.counts.notes = 9;
    c.counts.tooMany = 1;
    out.push_back(c);
  }
  {
    Case c;
    c.what = "tempo changes: speed and tempo at their rows, set again on the first";
    SmfTrack t = conductor();
    t.tempo(384, 1000000).tempo(192, 1000000).tempo(192, 100000).end(384);
    SmfTrack n;
    n.on(0, 0, 72, 127).off(96, 0, 72).end();
    c.file = smf(1, 96, {t, n});
    c.instruments = {"piano1"};
    c.cells = {{0, 0, "C-5 01 64 A06"}, {0, 1, "=== == == T78"}, {16, 1, "=== == == T3C"},
               {24, 0, "=== == == .00"}, {32, 0, "=== == == A02"}, {32, 1, "=== == == TC8"},
               {47, 8, "=== == == C00"}};
    c.counts.notes = 1;
    out.push_back(c);
  }
  {
    Case c;
    c.what = "two rows a beat: the rows halve and the speed makes up for it";
    SmfTrack t = conductor();
    t.tempo(384, 1000000).end(384);
    SmfTrack n;
    n.on(0, 0, 72, 127).off(48, 0, 72).on(0, 0, 74, 127).off(48, 0, 74).end();
    c.file = smf(1, 96, {t, n});
    c.rowsPerBeat = 2;
    c.speed = 6;
    c.tempo = 60;
    c.instruments = {"piano1"};
    c.cells = {{0, 0, "C-5 01 64 A06"}, {0, 1, "=== == == T3C"}, {1, 0, "D-5 01 64 .00"},
               {2, 0, "^^^ == == .00"}, {8, 0, "=== == == A0A"}, {8, 1, "=== == == T32"}};
    c.counts.notes = 2;
    out.push_back(c);
  }
  {
    Case c;
    c.what = "running status, and a note-on of velocity 0 ending a note";
    SmfTrack t;
    t.delta(0).raw({0x90, 60, 64}).delta(48).raw({60, 0}).delta(0).raw({62, 64}).delta(48).raw({62, 0});
    t.end(96);
    c.file = smf(0, 96, {t});
    c.instruments = {"piano1"};
    c.cells = {{0, 0, "C-4 01 32 .00"}, {2, 0, "D-4 01 32 .00"}, {4, 0, "^^^ == == .00"}};
    c.counts.notes = 2;
    out.push_back(c);
  }
  {
    Case c;
    c.what = "channel 10: drums on the rhythm voices by the General MIDI table";
    SmfTrack t;
    t.on(0, 9, 36, 127).on(0, 9, 42, 100).on(24, 9, 38, 127).on(0, 9, 37, 90);
    t.on(24, 9, 49, 127).on(0, 9, 45, 127).on(24, 9, 71, 127).on(0, 9, 27, 127);
    t.on(24, 9, 90, 127).on(0, 9, 36, 127).on(0, 9, 36, 60);
    t.end(48);
    SmfTrack m;
    m.on(0, 0, 60, 127).end(96);
    c.file = smf(1, 96, {m, t});
    c.mode = modePercussion;
    c.instruments = {"piano1", "bdrum1", "hihat1", "snare1", "tom2", "cymbal1", "c12w2"};
    c.cells = {{0, 0, "C-4 01 64 .00"}, {0, 6, "C-2 02 64 .00"}, {0, 10, "F#2 03 50 .00"},
               {1, 7, "D-2 04 64 .00"}, {2, 9, "C#3 06 64 .00"}, {2, 8, "A-2 05 64 .00"},
               {3, 6, "B-1 02 64 .00"}, {4, 9, "A-5 07 64 .00"}, {4, 6, "C-2 02 64 .00"}};
    c.counts.notes = 9;
    c.counts.noVoice = 1;
    c.counts.voiceTaken = 1;
    c.counts.sameRow = 1;
    out.push_back(c);
  }
  {
    Case c;
    c.what = "channel volume and expression scale the velocity; the pedal holds notes";
    SmfTrack t;
    t.control(0, 0, 7, 64).control(0, 0, 64, 127).on(0, 0, 60, 127).off(24, 0, 60);
    t.control(48, 0, 11, 0).control(72, 0, 64, 0).end(96);
    c.file = smf(0, 96, {t});
    c.instruments = {"piano1"};
    c.cells = {{0, 0, "C-4 01 32 .00"}, {1, 0, "=== == == .00"}, {3, 0, "=== == 00 .00"},
               {6, 0, "^^^ == == .00"}};
    c.counts.notes = 1;
    out.push_back(c);
  }
  {
    Case c;
    c.what = "keys outside C-0..B-7 move by octaves; a note after row 6399 is left out";
    SmfTrack t;
    t.on(0, 0, 5, 127).on(0, 0, 127, 127).off(96, 0, 5).off(0, 0, 127);
    t.on(24 * 6399 - 96, 0, 60, 127).on(24, 0, 62, 127).end(24);
    c.file = smf(0, 96, {t});
    c.orderLength = 100;
    c.instruments = {"piano1"};
    c.cells = {{0, 0, "G-7 01 64 .00"}, {0, 1, "F-0 01 64 .00"}, {4, 0, "^^^ == == .00"},
               {6399, 0, "C-4 01 64 .00"}, {0, 2, "=== == == .00"}};
    c.counts.notes = 3;
    c.counts.pastEnd = 1;
    c.counts.moved = 2;
    out.push_back(c);
  }
  {
    Case c;
    c.what = "SMPTE time: 25 frames of 40 ticks, a beat taken as half a second";
    SmfTrack t;
    t.tempo(0, 1000000).on(500, 0, 60, 127).off(250, 0, 60).end(500);
    c.file = smf(0, 0xE728, {t});
    c.instruments = {"piano1"};
    c.cells = {{4, 0, "C-4 01 64 .00"}, {6, 0, "^^^ == == .00"}};
    c.counts.notes = 1;
    out.push_back(c);
  }
  {
    Case c;
    c.what = "a note lasting to the song's end is keyed off on its first row";
    SmfTrack t;
    t.on(48, 0, 60, 127).end(48);
    c.file = smf(0, 96, {t});
    c.instruments = {"piano1"};
    c.cells = {{0, 0, "^^^ == == .00"}, {2, 0, "C-4 01 64 .00"}, {3, 8, "=== == == C00"}};
    c.counts.notes = 1;
    out.push_back(c);
  }
  return out;
}

TEST_F(MidiImport, FixturesBecomeTheseCellsAndCounts) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    song = testing::freshSong();
    ASSERT_TRUE(run(c.file, c.rowsPerBeat)) << (ui.errors.empty() ? "" : ui.errors.back());
    EXPECT_EQ(song->info.mode, c.mode);
    EXPECT_EQ(song->info.initialSpeed, c.speed);
    EXPECT_EQ(song->info.initialTempo, c.tempo);
    EXPECT_EQ(song->order.length, c.orderLength);
    for (const Cell& cell : c.cells) {
      EXPECT_EQ(cellText(cell.row, cell.track), cell.text) << "row " << cell.row << " track " << cell.track;
    }
    for (std::size_t i = 0; i < maxInstruments; ++i) {
      const Instrument& slot = song->instruments.slots[i];
      std::string name(slot.name.data());
      name.erase(name.find_last_not_of(' ') + 1);
      if (i < c.instruments.size()) {
        EXPECT_EQ(name, c.instruments[i]) << i;
        EXPECT_EQ(slot.inUse, 1) << i;
      } else {
        EXPECT_EQ(slot.inUse, 0) << i << " " << name;
      }
    }
    EXPECT_EQ(report.notes, c.counts.notes);
    EXPECT_EQ(report.tooManyNotes, c.counts.tooMany);
    EXPECT_EQ(report.drumsWithoutVoice, c.counts.noVoice);
    EXPECT_EQ(report.drumVoiceTaken, c.counts.voiceTaken);
    EXPECT_EQ(report.sameRow, c.counts.sameRow);
    EXPECT_EQ(report.pastLastRow, c.counts.pastEnd);
    EXPECT_EQ(report.movedByOctaves, c.counts.moved);
    EXPECT_EQ(report.missingPatches, 0);
    EXPECT_EQ(report.percussion, c.mode == modePercussion);
  }
}

TEST_F(MidiImport, TheFirstTrackNamesTheSong) {
  SmfTrack n;
  n.on(0, 0, 60, 127).end(96);
  ASSERT_TRUE(run(smf(1, 96, {conductor(), n})));
  EXPECT_EQ(std::string(song->info.name.data()), "Test Tune                     ");
}

TEST_F(MidiImport, FailuresSayWhyAndLeaveTheSongAsItWas) {
  SmfTrack n;
  n.on(0, 0, 60, 127).off(96, 0, 60).end();
  const Bytes good = smf(1, 96, {n});
  Bytes cut(good.begin(), good.end() - 3);
  struct Failure {
    std::string what;
    Bytes file;
    std::string error;
  };
  const std::vector<Failure> failures = {
      {"format 2", smf(2, 96, {n, n}), "MIDI format 2 is not supported"},
      {"cut", cut, "MIDI track 1 is cut short"},
      {"not MIDI", {'h', 'e', 'l', 'l', 'o'}, "Not a MIDI file"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.what);
    song = testing::freshSong();
    song->patterns.cell(0, 0, 0).note = 13;
    song->info.name[0] = 'K';
    const auto before = std::make_unique<Song>(*song);
    ui.errors.clear();
    EXPECT_FALSE(run(f.file));
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_EQ(ui.errors[0], f.error);
    EXPECT_EQ(song->patterns.cell(0, 0, 0).note, 13);
    EXPECT_EQ(song->info.name, before->info.name);
    EXPECT_EQ(song->info.mode, before->info.mode);
  }

  // Without the library nothing is imported either.
  ui.errors.clear();
  song = testing::freshSong();
  dos.removeFile(libraryPath);
  EXPECT_FALSE(run(good));
  EXPECT_EQ(ui.errors, std::vector<std::string>{"Instrument load error from BNK file"});
  EXPECT_EQ(song->order.length, 0);

  ui.errors.clear();
  BankSlots banks(dos);
  EXPECT_FALSE(importMidi(*song, "NONE.MID", dos, banks, ui, {}, report));
  EXPECT_EQ(ui.errors, std::vector<std::string>{"MIDI file open error"});
}

TEST_F(MidiImport, TheFileLevelImportNamesTheSongAndCountsItsPatterns) {
  SmfTrack n;
  n.on(0, 0, 60, 127).off(96 * 20, 0, 60).end();
  dos.addFile("MUSIC/TUNE.MID", smf(0, 96, {n}));
  MidiImportOptions options;
  options.libraryBanks = {libraryPath};
  ASSERT_TRUE(importMidiFile(*song, "MUSIC/TUNE.MID", dos, ui, options, report));
  EXPECT_EQ(std::string(song->info.fileName.data()), "TUNE.MID");
  EXPECT_EQ(song->patterns.patternCount, 2);
  EXPECT_EQ(song->order.length, 2);
  EXPECT_EQ(song->trackCount, melodicTrackCount);
  EXPECT_TRUE(looksLikeMidi(dos, "MUSIC/TUNE.MID"));
  EXPECT_FALSE(looksLikeMidi(dos, libraryPath));
  EXPECT_TRUE(isMidiFileName("a/b.midi"));
  EXPECT_TRUE(isMidiFileName("B.MID"));
  EXPECT_FALSE(isMidiFileName("B.MIDX"));
}

TEST(MidiImportSummary, NamesEachKindOfLossOnce) {
  MidiImportReport r;
  r.notes = 1;
  r.tracksUsed = 1;
  EXPECT_EQ(midiImportSummary(r), std::vector<std::string>{"1 note on 1 track (melodic mode)"});
  r.percussion = true;
  r.notes = 120;
  r.tracksUsed = 11;
  r.tooManyNotes = 3;
  r.drumsWithoutVoice = 1;
  r.pitchBends = 2;
  const std::vector<std::string> expected = {
      "120 notes on 11 tracks (percussion mode, drums from channel 10)",
      "3 notes left out: more at once than free tracks",
      "1 drum note left out: no rhythm voice plays its sound",
      "2 pitch bends left out",
  };
  EXPECT_EQ(midiImportSummary(r), expected);
}

}  // namespace
}  // namespace ktr
