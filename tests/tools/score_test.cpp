/*
 * Checks the score parser on short texts and on the demo scores in the source tree. A text is
 * parsed into a song from freshSong, and the test then reads back settings, instruments and cells,
 * or the error message. The demo tests share demoSongs, which parses the .txt files under songs/
 * and brings pattern count and order length up to date. One walks the played patterns to see what
 * they use; the other saves the songs through FakeDos and compares the bytes with the committed
 * .KTR files.
 */
#include "tools/songbuild/score.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "engine/sequencer.h"
#include "song/file_ui.h"
#include "song/song_file.h"
#include "testing/fake_dos.h"

namespace ktr::songbuild {
namespace {

// The mode is set before newSong and the track count derived after it, so a score with no mode
// line starts as melodic; the t9 case below relies on that.
std::unique_ptr<Song> freshSong() {
  auto song = std::make_unique<Song>();
  NoNewSongHooks hooks;
  song->info.mode = modeMelodic;
  newSong(*song, hooks);
  song->deriveTrackCount();
  return song;
}

// Order 1 0 1 obliges the text that follows to give pattern 0 too, even a silent one. An operator
// line holds 13 parameters and then the wave, 14 numbers in all.
constexpr std::string_view header = R"(name "Test # one"   # a comment
mode percussion
speed 3
tempo 140
order 1 0 1
instrument 02 "Kick"
  kind bass
  volume 60
  pan right
  mod 0 0 5 15 8 0 9 8 14 0 0 0 1 0
  car 0 1 0 15 8 0 7 8 0 0 0 0 0 3
instrument 3 "Hat"
  kind hihat
  mod 0 1 0 15 10 0 9 8 0 0 0 0 0 0
)";

TEST(Score, ReadsSettingsInstrumentsAndCells) {
  // Each track must add up to 64 rows. t0 has six cells, two empty rows, eight from [D-1 .]*4 and
  // 48 empty ones; bd nests a repeat, (1 + 3) * 16; hh is 1 + 62 + 1.
  const std::string text = std::string(header) + R"(
pattern 1
  t0 i02 v40: C-4 . ^ F#3:v12 .:A03 E-2:i03:H24 [.]*2 | [D-1 .]*4 [.]*48
  bd i02: [C-2 [.]*3]*16
  hh: .:Q03 [.]*62 B-7:V10
pattern 0
  t1: [.]*64
)";
  auto song = freshSong();
  std::string error;
  ASSERT_TRUE(parseScore(text, *song, error)) << error;
  EXPECT_EQ(std::string(song->info.name.data()), "Test # one                    ");
  EXPECT_EQ(song->info.mode, modePercussion);
  EXPECT_EQ(song->trackCount, percussionTrackCount);
  EXPECT_EQ(song->info.initialSpeed, 3);
  EXPECT_EQ(song->info.initialTempo, 140);
  EXPECT_EQ(song->order.entries[0], 1);
  EXPECT_EQ(song->order.entries[2], 1);
  EXPECT_EQ(song->order.entries[3], orderEmpty);

  // Instrument numbers count from 1 and slots from 0, so instrument 02 is slot 1.
  const Instrument& kick = song->instruments.slots[1];
  EXPECT_EQ(kick.inUse, 1);
  EXPECT_EQ(std::string(kick.name.data()), "Kick    ");
  EXPECT_EQ(kick.voiceKind, voiceKindRhythm);
  EXPECT_EQ(kick.percussionVoice, bassDrum);
  EXPECT_EQ(kick.defaultVolume, 60);
  EXPECT_EQ(kick.defaultPanning, 2);
  EXPECT_EQ(kick.operators[0], (OperatorParams{0, 0, 5, 15, 8, 0, 9, 8, 14, 0, 0, 0, 1}));
  EXPECT_EQ(kick.operators[1], (OperatorParams{0, 1, 0, 15, 8, 0, 7, 8, 0, 0, 0, 0, 0}));
  EXPECT_EQ(kick.waveSelect[1], 3);
  EXPECT_EQ(song->instruments.slots[2].percussionVoice, hiHat);

  const auto at = [&](int track, int row) { return song->patterns.cell(1, track, row); };
  struct Expect {
    int track, row;
    PatternCell cell;
  };
  // Notes are octave * 12 + semitone + 1: F#3 is 36 + 6 + 1 = 43, B-7 is 84 + 11 + 1 = 96. Effect
  // parameters are read as hex. Tracks 6 and 10 are bd and hh.
  const std::vector<Expect> cells = {
      {0, 0, {49, 2, 40, 0, 0}},                  // C-4 with the track's instrument and volume
      {0, 1, emptyCell},
      {0, 2, {noteKeyOff, 0, volumeNone, 0, 0}},  // a key off carries nothing else
      {0, 3, {43, 2, 12, 0, 0}},                  // F#3 with its own volume
      {0, 4, {0, 0, volumeNone, 'A', 3}},
      {0, 5, {29, 3, 40, 'H', 0x24}},             // E-2 with its own instrument
      {0, 8, {15, 2, 40, 0, 0}},                  // D-1 after the bar line
      {0, 14, {15, 2, 40, 0, 0}},
      {0, 15, emptyCell},
      {6, 60, {25, 2, volumeNone, 0, 0}},
      {10, 0, {0, 0, volumeNone, 'Q', 3}},
      {10, 63, {96, 0, volumeNone, 'V', 0x10}},
  };
  for (const Expect& e : cells) EXPECT_EQ(at(e.track, e.row), e.cell) << e.track << "/" << e.row;
}

TEST(Score, FaultsNameTheLine) {
  // A faulty note still gets its full 64 rows, so the row count can't be what fails. Operator
  // values count from 1 in the message, order entries from 0. The order fault has no line number:
  // patterns may come after the order line, so a missing one shows only at the end of the text.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"mode drums", "line 1: mode melody or percussion"},
      {"tempo 20", "line 1: tempo out of range"},
      {"bogus 1", "line 1: unknown statement 'bogus'"},
      {"pattern 0\n  t0: C-4 [.]*62", "line 2: track 0 has 63 rows, not 64"},
      {"pattern 0\n  t0: H-4 [.]*63", "line 2: row 0: bad note 'H-4'"},
      {"pattern 0\n  t0: C-4:v65 [.]*63", "line 2: row 0: bad cell part 'v65' in 'C-4:v65'"},
      {"pattern 0\n  t9: [.]*64", "line 2: track 9 is not in this mode"},
      {"pattern 0\n  t0: [.]*32 [. .", "line 2: '[' without ']*N'"},
      {"pattern 0\n  t0: [.]*64 ]*2", "line 2: ']' without '['"},
      {"pattern 0\n  t0: C-4 |\n  [.]*62", "line 3: track 0 has 63 rows, not 64"},
      {"pattern 0\npattern 0", "line 2: pattern 0 given twice"},
      {"volume 3", "line 1: volume outside an instrument"},
      {"instrument 1 \"x\"\n  mod 0 1 0 15 0 1 0 15 64 0 0 0 1 0", "line 2: operator value 9 '64' is out of range"},
      {"instrument 1 \"x\"\n  mod 0 1 0", "line 2: an operator needs 13 parameters and a wave"},
      {"order 0 1\npattern 0", "order entry 1 names pattern 1, which is not given"},
  };
  for (const auto& [text, message] : cases) {
    auto song = freshSong();
    std::string error;
    EXPECT_FALSE(parseScore(text, *song, error)) << text;
    EXPECT_EQ(error, message) << text;
  }
}

// ---------------------------------------------------------------------------
// The demo songs in songs/.

struct Demo {
  std::unique_ptr<Song> song;
  std::string name;
};

// Uses EXPECT because ASSERT needs a function returning void; a score that fails to parse is
// reported and still joins the list.
std::vector<Demo> demoSongs() {
  std::vector<Demo> demos;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(KTR_SOURCE_DIR) + "/songs")) {
    if (entry.path().extension() != ".txt") continue;
    std::ifstream in(entry.path());
    std::ostringstream text;
    text << in.rdbuf();
    Demo demo{freshSong(), entry.path().stem().string()};
    std::string error;
    EXPECT_TRUE(parseScore(text.str(), *demo.song, error)) << demo.name << ": " << error;
    updatePatternCount(*demo.song);
    updateOrderLength(*demo.song);
    demos.push_back(std::move(demo));
  }
  // directory_iterator gives no fixed order; sorting by name keeps runs alike.
  std::sort(demos.begin(), demos.end(), [](const Demo& a, const Demo& b) { return a.name < b.name; });
  return demos;
}

TEST(DemoSongs, EachIsLongEnoughAndPlaysDesignedInstruments) {
  const auto demos = demoSongs();
  ASSERT_GE(demos.size(), 2u);
  bool percussion = false;
  bool panned = false;
  std::set<char> letters;
  for (const Demo& demo : demos) {
    const Song& song = *demo.song;
    const PlayTime time = calculatePlayTime(song);
    EXPECT_NE(time.result, PlayTimeResult::cancelled) << demo.name;
    EXPECT_GE(time.totalMs, 30000.0) << demo.name;
    std::set<int> drumTracks;
    for (int e = 0; e < song.order.length; ++e) {
      // Only patterns the order names are looked at, so an effect or drum hit in an unplayed
      // pattern does not count.
      const int p = song.order.entries[static_cast<std::size_t>(e)];
      for (int t = 0; t < song.trackCount; ++t) {
        for (int r = 0; r < rowsPerTrack; ++r) {
          const PatternCell& c = song.patterns.cell(p, t, r);
          if (c.effect != 0) letters.insert(static_cast<char>(c.effect));
          if (c.effect == 'P' && c.effectParam != 0 && c.effectParam != 0x11) panned = true;
          // Cells without an instrument number are passed over, which also keeps the index below
          // from becoming -1.
          if (c.note == noteNone || c.note == noteKeyOff || c.instrument == 0) continue;
          const Instrument& i = song.instruments.slots[static_cast<std::size_t>(c.instrument - 1)];
          EXPECT_EQ(i.inUse, 1) << demo.name << ": instrument " << int(c.instrument);
          EXPECT_NE(i.operators[0], Instrument{}.operators[0]) << demo.name << ": a designed patch";
          if (song.info.mode == modePercussion && t >= 6) drumTracks.insert(t);
        }
      }
    }
    if (song.info.mode == modePercussion) {
      percussion = true;
      EXPECT_EQ(drumTracks, (std::set<int>{6, 7, 8, 9, 10})) << demo.name << ": every rhythm voice plays";
    }
    for (const Instrument& i : song.instruments.slots) panned = panned || (i.inUse && i.defaultPanning != 0);
  }
  EXPECT_TRUE(percussion);
  EXPECT_TRUE(panned);
  const std::set<char> all = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'K', 'L', 'P', 'Q', 'R', 'T', 'V', 'W'};
  // The letters are gathered over all demos and must match exactly: one that no demo uses fails
  // the test, and so does one outside the list.
  EXPECT_EQ(letters, all);
}

TEST(DemoSongs, CommittedSongFilesMatchTheirScores) {
  for (const Demo& demo : demoSongs()) {
    std::string upper = demo.name;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    testing::FakeDos dos;
    SilentFileUi ui;
    ASSERT_TRUE(saveSongFile(*demo.song, dos, ui, upper + ".KTR", false));
    std::ifstream in(std::string(KTR_SOURCE_DIR) + "/songs/" + upper + ".KTR", std::ios::binary);
    ASSERT_TRUE(in) << upper << ".KTR is missing: run songbuild and commit it";
    const std::vector<std::uint8_t> committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // EXPECT_TRUE on == reports only the message, where EXPECT_EQ would print both byte vectors as
    // well.
    EXPECT_TRUE(committed == *dos.contents(upper + ".KTR")) << upper << ".KTR is older than its score: rebuild it";
  }
}

}  // namespace
}  // namespace ktr::songbuild
