#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "song/song_file.h"
#include "song/song_text.h"
#include "testing/fake_dos.h"

namespace ktr {
namespace {

// The mode must be set before both calls: newSong keeps it, and deriveTrackCount works the track
// count out from it.
std::unique_ptr<Song> emptySong(std::uint8_t mode) {
  auto song = std::make_unique<Song>();
  song->info.mode = mode;
  NoNewSongHooks hooks;
  newSong(*song, hooks);
  song->deriveTrackCount();
  return song;
}

TEST(CellText, ShowsCellsAsThePatternEditorDoesAndReadsThemBack) {
  struct Case {
    PatternCell cell;
    const char* text;
  };
  // Notes count semitones from 1, so 49 is 48 above C-0, four full octaves, and reads C-4; 14 is
  // 13 above and reads C#1. Instrument and volume are decimal, the effect parameter is two hex
  // digits. A note or effect byte without a symbol becomes a question mark and its hex value, as
  // 97 becomes ?61.
  const Case cases[] = {
      {{49, 1, 40, 'A', 0x06}, "C-4 01 40 A06"},
      {{noteKeyOff, 0, volumeNone, 0, 0}, "^^^ == == .00"},
      {emptyCell, "=== == == .00"},
      {{1, 99, 0, 'W', 0xF1}, "C-0 99 00 WF1"},
      {{96, 10, 64, 0, 0xFF}, "B-7 10 64 .FF"},
      {{14, 0, volumeNone, 'P', 0x10}, "C#1 == == P10"},
      // Bytes no editor enters survive a round trip.
      {{97, 150, 200, 0x7F, 0x05}, "?61 150 200 ?7F05"},
      {{254, 0, 65, 'a', 0}, "?FE == 65 ?6100"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatCell(c.cell), c.text);
    const auto parsed = parseCell(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(*parsed, c.cell) << c.text;
  }
  // These go just past the accepted forms: an octave above B-7, a letter that is no note, a
  // missing field, a digit that is not hex, a number above 255, a lower-case effect, trailing text
  // and a note of two characters.
  for (const char* bad : {"C-8 01 40 A06", "H-4 01 40 A06", "C-4 01 40", "C-4 01 40 A0G", "C-4 256 40 A06",
                          "C-4 01 40 a06", "C-4 01 40 A06 x", "C4 01 40 A06", ""}) {
    EXPECT_FALSE(parseCell(bad).has_value()) << bad;
  }
}

std::unique_ptr<Song> sampleSong() {
  auto song = emptySong(modePercussion);
  const char* name = "Dump \"Test\" \\ tune";
  // The memcpy below brings no terminator and covers 18 of the 30 characters, so the rest must be
  // blanks first.
  fillBlank(song->info.name);
  std::memcpy(song->info.name.data(), name, std::strlen(name));
  // An unprintable character among the blanks makes the writer use a hex escape, besides the
  // escapes for quotes and backslashes.
  song->info.name[25] = '\x7F';
  song->info.initialSpeed = song->info.speed = 0;
  song->info.initialTempo = song->info.tempo = 33;
  // Entries 2 to 4 stay empty. The order length therefore ends at 2, while the dump has to carry
  // the list through entry 5.
  song->order.entries[0] = 1;
  song->order.entries[1] = 0;
  song->order.entries[5] = 1;
  Instrument& lead = song->instruments.slots[2];
  lead.inUse = 1;
  std::memcpy(lead.name.data(), "Lead    ", 8);
  lead.defaultVolume = 64;
  lead.defaultPanning = 2;
  // The values follow the field order of the dump's operator line, from levelScaling 1 and
  // frequencyMultiplier 2 to connection 1. The wave select is kept apart, in waveSelect.
  lead.operators[0] = {1, 2, 3, 4, 5, 1, 6, 7, 63, 1, 1, 0, 1};
  lead.operators[1] = {3, 15, 0, 15, 15, 0, 15, 15, 0, 0, 1, 1, 0};
  lead.waveSelect = {1, 3};
  // Slots count from 0 and the text from 1, so this last slot shows as instrument 99.
  Instrument& hat = song->instruments.slots[98];
  hat.inUse = 1;
  hat.voiceKind = voiceKindRhythm;
  hat.percussionVoice = hiHat;
  song->patterns.cell(0, 0, 0) = {49, 3, 40, 'A', 6};
  // Track 10, row 63 is the last cell of a pattern with 11 tracks. A melodic song has 9 tracks and
  // does not store it.
  song->patterns.cell(0, 10, 63) = {noteKeyOff, 0, volumeNone, 0, 0};
  song->patterns.cell(1, 6, 16) = {25, 99, 0, 'T', 0x1F};
  // Neither note 200 nor effect 1 has a symbol, so both take the hex form in the dump.
  song->patterns.cell(1, 3, 1) = {200, 0, volumeNone, 1, 2};
  updatePatternCount(*song);
  return song;
}

TEST(SongText, DumpReadsBackToTheSameSong) {
  // Mode 7 has no name, so it must pass through the text as a plain byte.
  for (std::uint8_t mode : {modePercussion, modeMelodic, std::uint8_t{7}}) {
    auto song = sampleSong();
    song->info.mode = mode;
    song->deriveTrackCount();
    if (mode != modePercussion) song->patterns.cell(0, 10, 63) = emptyCell;  // not stored in melodic songs
    const std::string dump = songDumpText(*song);
    // The target starts in percussion mode, so in the other two rounds both the mode and the track
    // count must come from the parser.
    auto back = emptySong(modePercussion);
    std::string error;
    ASSERT_TRUE(parseSongText(dump, *back, error)) << error;
    EXPECT_EQ(back->info.name, song->info.name);
    EXPECT_EQ(back->info.mode, mode);
    EXPECT_EQ(back->trackCount, song->trackCount);
    EXPECT_EQ(back->info.initialSpeed, 0);
    EXPECT_EQ(back->info.tempo, 33);
    EXPECT_EQ(back->order.entries, song->order.entries);
    EXPECT_EQ(back->patterns.patternCount, 2);
    for (std::size_t i = 0; i < maxInstruments; ++i) {
      const Instrument& a = song->instruments.slots[i];
      const Instrument& b = back->instruments.slots[i];
      EXPECT_EQ(a.inUse, b.inUse) << i;
      EXPECT_EQ(a.name, b.name) << i;
      EXPECT_EQ(a.operators, b.operators) << i;
      EXPECT_EQ(a.waveSelect, b.waveSelect) << i;
      EXPECT_EQ(a.voiceKind, b.voiceKind) << i;
      EXPECT_EQ(a.percussionVoice, b.percussionVoice) << i;
      EXPECT_EQ(a.defaultVolume, b.defaultVolume) << i;
      EXPECT_EQ(a.defaultPanning, b.defaultPanning) << i;
    }
    // Runs over the whole pattern store, including patterns and tracks the dump leaves out, so a
    // stray write by the parser shows up too.
    for (int p = 0; p < maxPatterns; ++p)
      for (int t = 0; t < tracksPerPattern; ++t)
        for (int r = 0; r < rowsPerTrack; ++r)
          ASSERT_EQ(back->patterns.cell(p, t, r), song->patterns.cell(p, t, r)) << p << "/" << t << "/" << r;
    EXPECT_EQ(songDumpText(*back), dump);
  }
}

TEST(SongText, DumpShowsTheEditorsNotation) {
  auto song = sampleSong();
  const std::string dump = songDumpText(*song);
  // The last fragment has six empty cells before the filled one, which puts track 6 under the Bass
  // Drum heading: track 5 is headed Channel 06. Note 25 is 24 semitones above C-0 and reads C-2.
  for (const char* line : {"name \"Dump \\\"Test\\\" \\\\ tune       \\x7F    \"\n", "mode Percussion\n", "speed 0\n",
                           "tempo 33\n", "patterns 2\n", "order 01 00 -- -- -- 01\n",
                           "instrument 03 \"Lead    \"\n",
                           "  voiceKind 1 percussionVoice 6 defaultVolume 64 defaultPanning 2\n",
                           "  operator 0 levelScaling 1 frequencyMultiplier 2 modulationFeedback 3 attackRate 4 "
                           "sustainLevel 5 sustainingSound 1 decayRate 6 releaseRate 7 outputLevel 63 "
                           "amplitudeVibrato 1 pitchVibrato 1 envelopeScaling 0 connection 1 waveSelect 1\n",
                           "instrument 99 \"        \"\n", "pattern 00\n", "pattern 01\n",
                           "  00 | C-4 03 40 A06 | === == == .00 |", "| ^^^ == == .00\n",
                           " | Channel 06    | Bass Drum     | Snare Drum    |",
                           "  16 | === == == .00 | === == == .00 | === == == .00 | === == == .00 | === == == .00 | "
                           "=== == == .00 | C-2 99 00 T1F |"}) {
    EXPECT_NE(dump.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(dump.find("pattern 02"), std::string::npos) << "only stored patterns";
  EXPECT_EQ(dump.find("instrument 01"), std::string::npos) << "only instruments in use";
}

TEST(SongText, FourOperatorInstrumentsShowAllFourOperatorsAndReadBack) {
  auto song = sampleSong();
  Instrument& lead = song->instruments.slots[2];
  lead.fourOperator = 1;
  lead.upperOperators = {OperatorParams{0, 3, 0, 12, 2, 1, 3, 4, 20, 0, 0, 1, 0},
                         OperatorParams{2, 1, 0, 15, 4, 1, 2, 6, 0, 1, 0, 0, 1}};
  lead.upperWaveSelect = {2, 1};
  const std::string dump = songDumpText(*song);
  for (const char* line : {"  voiceKind 1 percussionVoice 6 defaultVolume 64 defaultPanning 2 fourOperator 1\n",
                           "  operator 2 levelScaling 0 frequencyMultiplier 3 modulationFeedback 0 attackRate 12 "
                           "sustainLevel 2 sustainingSound 1 decayRate 3 releaseRate 4 outputLevel 20 "
                           "amplitudeVibrato 0 pitchVibrato 0 envelopeScaling 1 connection 0 waveSelect 2\n",
                           "  operator 3 levelScaling 2 "}) {
    EXPECT_NE(dump.find(line), std::string::npos) << line << dump;
  }
  EXPECT_EQ(dump.find("fourOperator 0"), std::string::npos);
  auto back = emptySong(modePercussion);
  std::string error;
  ASSERT_TRUE(parseSongText(dump, *back, error)) << error;
  const Instrument& read = back->instruments.slots[2];
  EXPECT_TRUE(read.isFourOperator());
  EXPECT_EQ(read.fourOperatorVoice(), lead.fourOperatorVoice());
  EXPECT_EQ(songDumpText(*back), dump);
  EXPECT_NE(songInfoText(*song).find("   03 Lead     4-op Melody\n"), std::string::npos);
}

TEST(SongText, InfoSummarisesTheSong) {
  auto song = sampleSong();
  updateOrderLength(*song);
  EXPECT_EQ(songInfoText(*song),
            "name         \"Dump \\\"Test\\\" \\\\ tune       \\x7F    \"\n"
            "mode         Percussion (11 tracks)\n"
            "speed        0\n"
            "tempo        33\n"
            "instruments  2 in use: 03 99\n"
            "   03 Lead     Melody\n"
            "   99          Hi-Hat\n"
            "patterns     2\n"
            "order length 2\n");
  auto empty = emptySong(modeMelodic);
  const std::string text = songInfoText(*empty);
  EXPECT_NE(text.find("mode         Melody (9 tracks)\n"), std::string::npos);
  EXPECT_NE(text.find("instruments  0 in use\n"), std::string::npos);
  EXPECT_NE(text.find("order length 0\n"), std::string::npos);
}

TEST(SongText, ParseErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"speed 300", "line 1: speed takes a byte"},
      {"# c\nmode Jazz", "line 2: mode is Percussion, Melody or a byte"},
      {"patterns 101", "line 1: patterns takes a count of 0-100"},
      {"instrument 100", "line 1: instrument takes a number 01-99"},
      {"operator 0 attackRate 1", "line 1: operator before any instrument"},
      {"instrument 01\n  operator 4", "line 2: operator is 0, 1, 2 or 3"},
      {"instrument 01\n  fourOperator 2", "line 2: fourOperator is 0 or 1"},
      {"instrument 01\n  operator 0 attack 3", "line 2: unknown operator field \"attack\""},
      {"instrument 01 \"Ninechars\"", "line 1: bad instrument name"},
      {"name \"A name longer than thirty characters\"", "line 1: bad song name"},
      {"00 | C-4 01 40 A06", "line 1: row before any pattern"},
      {"pattern 00\n64 | C-4 01 40 A06", "line 2: a row starts with its number 00-63"},
      {"pattern 00\n01 | C-4 01 40 A6", "line 2: bad cell \" C-4 01 40 A6\" in track 1"},
      {"mode Melody\npattern 1\n00" "| === == == .00 " "| === == == .00 | === == == .00 | === == == .00 | === == == .00"
       "| === == == .00 | === == == .00 | === == == .00 | === == == .00 | === == == .00",
       "line 3: more cells than the song has tracks"},
      {"tune 3", "line 1: unknown statement \"tune\""},
  };
  for (const Case& c : cases) {
    auto song = emptySong(modePercussion);
    std::string error;
    EXPECT_FALSE(parseSongText(c.text, *song, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  auto song = emptySong(modePercussion);
  std::string error;
  EXPECT_TRUE(parseSongText("pattern 05\n 07 | D#3 02 == .00 |\n", *song, error)) << error;
  EXPECT_EQ(song->patterns.cell(5, 0, 7), (PatternCell{40, 2, volumeNone, 0, 0}));
}

TEST(SongReport, LoadsWithTheTrackersReader) {
  testing::FakeDos dos;
  auto song = sampleSong();
  SilentFileUi silent;
  ASSERT_TRUE(saveSongFile(*song, dos, silent, "SONG.KTR", false));
  std::string text;
  // The lower-case name must find the file saved in upper case.
  ASSERT_TRUE(songReport(dos, "song.ktr", false, text));
  EXPECT_NE(text.find("instruments  2 in use: 03 99\n"), std::string::npos) << text;
  ASSERT_TRUE(songReport(dos, "SONG.KTR", true, text));
  EXPECT_EQ(text, songDumpText(*song));

  // On failure the same string carries the error message in place of the report.
  EXPECT_FALSE(songReport(dos, "NONE.KTR", true, text));
  EXPECT_EQ(text, "KTR file open error.");
  // Works on a copy of the stored bytes, so SONG.KTR stays whole while the copy loses its last
  // three bytes.
  auto bytes = *dos.contents("SONG.KTR");
  bytes.resize(bytes.size() - 3);
  dos.addFile("CUT.KTR", bytes);
  EXPECT_FALSE(songReport(dos, "CUT.KTR", false, text));
  EXPECT_EQ(text, "KTR file header error.");
}

}  // namespace
}  // namespace ktr
