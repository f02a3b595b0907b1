#include "interchange/midi_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "interchange/gm_table.h"
#include "interchange/midi_file.h"
#include "interchange/midi_import.h"
#include "interchange/song_walk.h"
#include "song/midi_units.h"
#include "test_support.h"
#include "testing/fake_dos.h"

namespace ktr {
namespace {

std::string slotName(const Song& song, int instrument) {
  if (instrument < 1 || instrument > maxInstruments) return "";
  std::string name(song.instruments.slots[static_cast<std::size_t>(instrument - 1)].name.data());
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

void nameSlot(Song& song, int instrument, std::string_view name) {
  Instrument& slot = song.instruments.slots[static_cast<std::size_t>(instrument - 1)];
  testing::setText(slot.name, name, 8);
  slot.inUse = 1;
  slot.defaultVolume = 64;
}

// What is heard of a track: each note from its row to the next note or key off.
struct Sounding {
  int start, end, note, volume;
  std::string instrument;
  bool operator==(const Sounding&) const = default;
};

std::vector<Sounding> heard(const Song& song, int track, bool startsOnly) {
  const std::vector<WalkedRow> walk = walkSong(song);
  std::vector<Sounding> out;
  int open = -1;
  for (int i = 0; i < static_cast<int>(walk.size()); ++i) {
    const PatternCell& c = song.patterns.cell(walk[static_cast<std::size_t>(i)].pattern, track,
                                              walk[static_cast<std::size_t>(i)].row);
    if (c.note == noteNone) continue;
    if (open >= 0) out[static_cast<std::size_t>(open)].end = i;
    open = -1;
    if (c.note == noteKeyOff) continue;
    const int volume = c.volume != volumeNone ? c.volume : 64;
    out.push_back({i, startsOnly ? 0 : static_cast<int>(walk.size()), c.note, volume, slotName(song, c.instrument)});
    if (!startsOnly) open = static_cast<int>(out.size()) - 1;
  }
  return out;
}

// Seconds each walked row lasts, as playback sets speed and tempo.
std::vector<double> rowSeconds(const Song& song) {
  std::vector<double> out;
  double speed = ticksPerRow(song.info.initialSpeed);
  double tempo = song.info.initialTempo;
  for (const WalkedRow& at : walkSong(song)) {
    for (int t = 0; t < song.trackCount; ++t) {
      const PatternCell& c = song.patterns.cell(at.pattern, t, at.row);
      if (c.effect == 'A' && c.effectParam != 0) speed = c.effectParam;
      if (c.effect == 'T' && c.effectParam >= 50) tempo = c.effectParam;
    }
    out.push_back(speed * 60.0 / (tempo * 24.0));
  }
  return out;
}

// A song of random notes on every track (drums from the General MIDI table on the
// rhythm voices), instruments named after library patches, speed and tempo changes.
std::unique_ptr<Song> randomSong(std::mt19937& random) {
  const bool percussion = random() % 2 == 0;
  auto song = testing::freshSong(percussion ? modePercussion : modeMelodic);
  const GmTable& table = gmTable();
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  constexpr int melodicSlots = 5;
  for (int i = 1; i <= melodicSlots; ++i) nameSlot(*song, i, table.programs[static_cast<std::size_t>(pick(gmProgramCount))]);
  std::vector<GmDrum> drums;
  for (const GmDrum& d : table.drums) {
    if (d.voice != 0) drums.push_back(d);
  }
  int nextSlot = melodicSlots + 1;
  song->info.initialSpeed = song->info.speed = static_cast<std::uint8_t>(1 + pick(12));
  song->info.initialTempo = song->info.tempo = static_cast<std::uint8_t>(60 + pick(190));
  const int patterns = 1 + pick(3);
  for (int p = 0; p < patterns; ++p) song->order.entries[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(p);
  const int melodic = percussion ? bassDrum : melodicTrackCount;
  for (int p = 0; p < patterns; ++p) {
    for (int row = 0; row < rowsPerTrack; ++row) {
      for (int t = 0; t < song->trackCount; ++t) {
        PatternCell& c = song->patterns.cell(p, t, row);
        const int roll = pick(100);
        if (t < melodic) {
          if (roll < 20) {
            c.note = static_cast<std::uint8_t>(1 + pick(96));
            c.instrument = static_cast<std::uint8_t>(1 + pick(melodicSlots));
            c.volume = roll < 3 ? volumeNone : static_cast<std::uint8_t>(1 + pick(64));
          } else if (roll < 26) {
            c.note = noteKeyOff;
          }
        } else if (roll < 25 || (p == 0 && row == 0 && t == bassDrum)) {
          std::vector<GmDrum> voice;
          for (const GmDrum& d : drums) {
            if (d.voice == t) voice.push_back(d);
          }
          const GmDrum& d = voice[static_cast<std::size_t>(pick(static_cast<int>(voice.size())))];
          int slot = 0;
          for (int s = melodicSlots + 1; s < nextSlot; ++s) {
            if (slotName(*song, s) == d.patch) slot = s;
          }
          if (slot == 0) nameSlot(*song, slot = nextSlot++, d.patch);
          c.note = cellNoteForMidiNote(d.key);
          c.instrument = static_cast<std::uint8_t>(slot);
          c.volume = static_cast<std::uint8_t>(1 + pick(64));
        }
      }
      if (pick(100) < 4) {
        song->patterns.cell(p, 0, row).effect = 'A';
        song->patterns.cell(p, 0, row).effectParam = static_cast<std::uint8_t>(1 + pick(16));
      }
      if (pick(100) < 4) {
        song->patterns.cell(p, 1, row).effect = 'T';
        song->patterns.cell(p, 1, row).effectParam = static_cast<std::uint8_t>(50 + pick(206));
      }
    }
  }
  updatePatternCount(*song);
  updateOrderLength(*song);
  return song;
}

TEST(MidiExport, ASongReadBackGivesTheSameNotesRowsVolumesAndTiming) {
  std::mt19937 random(2027);
  for (int n = 0; n < 60; ++n) {
    SCOPED_TRACE("song " + std::to_string(n));
    const std::unique_ptr<Song> song = randomSong(random);
    const int rowsPerBeat = 1 + static_cast<int>(random() % 8);
    MidiExportOptions options;
    options.rowsPerBeat = rowsPerBeat;
    MidiExportReport written;
    const std::vector<std::uint8_t> bytes = midiFileBytes(midiFromSong(*song, options, written));

    MidiFile file;
    std::string error;
    ASSERT_TRUE(readMidiFile(bytes, file, error)) << error;
    EXPECT_EQ(file.format, 1);
    ASSERT_EQ(file.tracks.size(), static_cast<std::size_t>(song->trackCount + 1));
    auto back = testing::freshSong();
    MidiImportReport read;
    ASSERT_TRUE(songFromMidi(file, rowsPerBeat, *back, read, error)) << error;
    EXPECT_EQ(back->info.mode, song->info.mode);
    EXPECT_EQ(read.leftOut(), 0);
    EXPECT_EQ(read.notes, written.notes);
    for (int t = 0; t < song->trackCount; ++t) {
      const bool rhythm = song->info.mode == modePercussion && t >= bassDrum;
      EXPECT_EQ(heard(*back, t, rhythm), heard(*song, t, rhythm)) << "track " << t;
    }
    const std::vector<double> before = rowSeconds(*song);
    const std::vector<double> after = rowSeconds(*back);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
      ASSERT_NEAR(after[i], before[i], before[i] * 1e-4) << "row " << i;
    }
  }
}

TEST(MidiExport, WritesProgramsDrumKeysAndNamesWhatItLeavesOut) {
  auto song = testing::freshSong(modePercussion);
  std::copy_n("Export", 6, song->info.name.begin());
  nameSlot(*song, 1, "piano2");   // a patch no program line names: its export line
  nameSlot(*song, 2, "strings1");
  nameSlot(*song, 3, "my own");   // not a library patch
  nameSlot(*song, 4, "tom2");
  song->order.entries[0] = 0;
  updateOrderLength(*song);
  auto& p = song->patterns;
  p.cell(0, 0, 0) = {49, 1, 40, 'D', 0x01};
  p.cell(0, 0, 2) = {51, 2, 255, 'G', 0x10};
  p.cell(0, 0, 3) = {0, 0, 20, 0, 0};  // a volume while the note sounds
  p.cell(0, 0, 4) = {noteKeyOff, 0, 255, 'H', 0x11};
  p.cell(0, 1, 0) = {37, 3, 64, 0, 0};
  p.cell(0, 8, 1) = {cellNoteForMidiNote(50), 4, 32, 0, 0};

  MidiExportReport report;
  const MidiFile file = midiFromSong(*song, {}, report);
  ASSERT_EQ(file.tracks.size(), 12u);
  EXPECT_EQ(file.ticksPerBeat, 96);
  const std::vector<MidiEvent>& conductor = file.tracks[0].events;
  ASSERT_GE(conductor.size(), 3u);
  EXPECT_EQ(std::string(conductor[0].data.begin(), conductor[0].data.end()), "Export");
  EXPECT_TRUE(conductor[1].isMeta(midi::metaTimeSignature));
  // Speed 6, tempo 125: a beat of four rows lasts 480 ms.
  EXPECT_TRUE(conductor[2].isMeta(midi::metaTempo));
  EXPECT_EQ(conductor[2].data, (std::vector<std::uint8_t>{0x07, 0x53, 0x00}));

  struct Event {
    std::uint64_t tick;
    int status, data1, data2;
  };
  const auto channelEvents = [&](std::size_t track) {
    std::vector<Event> out;
    for (const MidiEvent& e : file.tracks[track].events) {
      if (e.status < 0xF0) out.push_back({e.tick, e.status, e.data1, e.data2});
    }
    return out;
  };
  const auto expectEvents = [&](std::size_t track, const std::vector<Event>& expected) {
    const std::vector<Event> got = channelEvents(track);
    ASSERT_EQ(got.size(), expected.size()) << "track " << track;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].tick, expected[i].tick) << track << ":" << i;
      EXPECT_EQ(got[i].status, expected[i].status) << track << ":" << i;
      EXPECT_EQ(got[i].data1, expected[i].data1) << track << ":" << i;
      EXPECT_EQ(got[i].data2, expected[i].data2) << track << ":" << i;
    }
  };
  expectEvents(1, {{0, 0xC0, 0, 0},  // piano2 goes out as program 1
                   {0, 0x90, 60, velocityForVolume(40)},
                   {48, 0x80, 60, 0},
                   {48, 0xC0, 48, 0},  // strings1, its default volume
                   {48, 0x90, 62, 127},
                   {96, 0x80, 62, 0}});
  expectEvents(2, {{0, 0x91, 48, 127}, {64 * 24, 0x81, 48, 0}});
  // The tom on channel 10 as the key of its pitch.
  expectEvents(9, {{24, 0x99, 50, velocityForVolume(32)}, {64 * 24, 0x89, 50, 0}});
  EXPECT_EQ(report.notes, 4);
  EXPECT_EQ(report.effectLetters, "DH");
  EXPECT_EQ(report.effectCells, 2);
  EXPECT_EQ(report.portamentos, 1);
  EXPECT_EQ(report.volumeChanges, 1);
  EXPECT_EQ(report.instrumentsWithoutProgram, 1);
  const std::vector<std::string> expected = {
      "4 notes written",
      "effects left out: D H (2 cells)",
      "1 portamento written as plain notes",
      "1 volume change within notes left out",
      "1 instrument has no General MIDI program (not a patch of the library)",
  };
  EXPECT_EQ(midiExportSummary(report), expected);
}

TEST(MidiExport, TheFileIsReplacedOnlyWhenAskedAndWrittenWhole) {
  testing::FakeDos dos;
  testing::RecordingUi ui;
  auto song = testing::freshSong(modeMelodic);
  song->patterns.cell(0, 0, 0).note = 49;
  song->order.entries[0] = 0;
  updateOrderLength(*song);
  dos.addFile("OLD.MID", std::string_view("old"));

  ui.answer = false;
  EXPECT_FALSE(exportMidi(*song, "OLD.MID", true, dos, ui));
  EXPECT_EQ(ui.questions, 1);
  dos.failCommit();
  EXPECT_FALSE(exportMidi(*song, "OLD.MID", false, dos, ui));
  EXPECT_EQ(ui.errors, std::vector<std::string>{"MIDI file create error"});
  EXPECT_EQ(*dos.contents("OLD.MID"), testing::FakeDos::Bytes({'o', 'l', 'd'}));
  dos.clearFaults();

  ui.answer = true;
  ASSERT_TRUE(exportMidi(*song, "OLD.MID", true, dos, ui));
  MidiFile file;
  std::string error;
  ASSERT_TRUE(readMidiFile(*dos.contents("OLD.MID"), file, error)) << error;
  EXPECT_EQ(file.tracks.size(), 10u);
  EXPECT_EQ(dos.openFileCount(), 0);
}

}  // namespace
}  // namespace ktr
