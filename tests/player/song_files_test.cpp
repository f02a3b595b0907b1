// The player's song files: a song in memory as a slot, ROL songs in slots, the
// outputs chosen by extension, and the text of --info and --dump.
#include "player/song_files.h"

#include <gtest/gtest.h>

#include <cstring>

#include "interchange/bank.h"
#include "interchange/instrument_file.h"
#include "interchange/interchange_files.h"
#include "tests/interchange/test_support.h"
#include "tests/player/player_rig.h"

namespace ktr::test {
namespace {

// Alignment 1 leaves no padding between members, whose unspecified content could make two equal
// slots differ in memcmp.
static_assert(alignof(SongSlot) == 1, "a slot is bytes only, so it compares with memcmp");

bool sameSlot(const SongSlot& a, const SongSlot& b) { return std::memcmp(&a, &b, sizeof(SongSlot)) == 0; }

// What the player's reader makes of the song saved as .KTR, in a fresh slot.
std::unique_ptr<SongSlot> throughKtrFile(Song& song) {
  // The disk is new on each call, so a file from another case cannot be read by mistake. The read
  // is checked with EXPECT because ASSERT returns without a value, which a function returning a
  // pointer does not allow.
  testing::FakeDos dos;
  saveSong(song, dos, "SONG.KTR");
  auto slot = std::make_unique<SongSlot>();
  EXPECT_TRUE(readSongSlot(*slot, dos, "SONG.KTR"));
  return slot;
}

// Converting a song directly must give, byte for byte, what saving and reading it gives. The cases
// hold data on which the song in memory and its file differ, so anything copied too eagerly or
// left out shows up.
TEST(SongToSlot, GivesWhatTheKtrFileGives) {
  struct Case {
    const char* what;
    std::function<void(Song&)> compose;
  };
  const std::vector<Case> cases = {
      {"melodic song, tracks 9 and 10 not stored",
       [](Song& s) {
         // The order skips pattern 1, leaving a gap between the patterns in use.
         s.order.entries[0] = 0;
         s.order.entries[1] = 2;
         s.patterns.cell(0, 0, 0) = cell(49, 1, 64, 'F', 40);
         s.patterns.cell(2, 8, 63) = cell(noteKeyOff);
         // Indices 9 and 10 lie past the tracks of a melodic song. Saving drops these cells, so
         // the direct conversion must drop them too.
         s.patterns.cell(2, 9, 5) = cell(30, 1, 20);
         s.patterns.cell(2, 10, 5) = cell(30, 1, 20);
       }},
      {"a slot not in use keeps nothing of its data",
       [](Song& s) {
         // The slot gets real operator data from slot 0 before it is marked as not in use; a blank
         // slot could not show whether its data is dropped.
         Instrument& unused = s.instruments.slots[4];
         unused = s.instruments.slots[0];
         unused.inUse = 0;
         unused.defaultVolume = 50;
         unused.defaultPanning = 2;
         std::memcpy(unused.name.data(), "ghost   ", 8);
         // Cells count instruments from 1, so number 5 refers to slot 4, the one not in use.
         s.patterns.cell(0, 1, 0) = cell(40, 5);
         s.order.entries[0] = 0;
       }},
      {"percussion song: a one-operator drum keeps no carrier",
       [](Song& s) {
         // makeSong built a melodic song, so the track count must be derived again once the mode
         // changes; the note on track 10 below depends on it.
         s.info.mode = modePercussion;
         s.deriveTrackCount();
         Instrument& snare = s.instruments.slots[7];
         snare = s.instruments.slots[0];
         snare.voiceKind = voiceKindRhythm;
         snare.percussionVoice = snareDrum;
         snare.defaultPanning = 1;
         // Both waves are non-zero and they differ, so a carrier that was kept or swapped with the
         // modulator would be noticed.
         snare.waveSelect = {2, 3};
         std::memcpy(snare.name.data(), "snare   ", 8);
         s.patterns.cell(0, 7, 0) = cell(25, 8, 40);
         s.patterns.cell(0, 10, 9) = cell(25, 8);
         s.order.entries[0] = 0;
       }},
      {"name without a NUL inside",
       [](Song& s) {
         // Exactly 30 bytes are copied, without the terminator, so the conversion cannot rely on a
         // NUL to find the end of the name.
         std::memcpy(s.info.name.data(), "A name that fills all 30 chars", 30);
         // The initial values stay at the 3 and 140 given to makeSong in the loop below. Those
         // must reach the slot, not 9 and 200.
         s.info.speed = 9;  // played with the initial values, as saved
         s.info.tempo = 200;
       }},
  };
  for (const Case& c : cases) {
    auto song = makeSong(modeMelodic, 3, 140);
    c.compose(*song);
    updatePatternCount(*song);
    auto expected = throughKtrFile(*song);
    auto slot = std::make_unique<SongSlot>();
    // Whatever the slot held before is replaced.
    std::memset(static_cast<void*>(slot.get()), 0x5A, sizeof(SongSlot));
    // A byte that songToSlot left unwritten would still be 0x5A, while the expected slot started
    // out zeroed.
    songToSlot(*song, *slot);
    EXPECT_EQ(slot->loaded, 1) << c.what;
    EXPECT_TRUE(sameSlot(*slot, *expected)) << c.what;
  }
}

// Gives each test its own disk with a bank, a ROL song and a file that only has a ROL name, plus
// an initialised player. Tests may delete or overwrite files freely, since the rig is rebuilt for
// the next one.
class PlayerSongFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // A bank holding "piano" and "snare"; a ROL song naming both and one it lacks.
    InstrumentBank bank;
    for (auto [slot, name] : {std::pair{0, "piano"}, std::pair{1, "snare"}}) {
      Instrument& i = bank.slots[static_cast<std::size_t>(slot)];
      i.inUse = 1;
      testing::setText(i.name, name, 8);
      i.operators[1].attackRate = 15;
      i.operators[1].releaseRate = 7;
    }
    bank.slots[1].voiceKind = voiceKindRhythm;
    bank.slots[1].percussionVoice = snareDrum;
    ASSERT_TRUE(writeBank(rig.dos, "STANDARD.BNK", bank));
    testing::RolSong rol;
    // Pairs of note and length in ticks, with 0 as a rest: note 48 fills ticks 0 to 7, the rest 8
    // to 11 and note 50 ticks 12 to 15. The timbre change at tick 12 thus falls on note 50, and
    // the one note of voice 7 spans the same 16 ticks.
    rol.voices[0].notes = {{48, 8}, {0, 4}, {50, 4}};
    // The bank spells this name in lower case, so finding it takes a match that ignores case.
    rol.voices[0].timbres = {{0, "PIANO"}, {12, "nosuch"}};
    rol.voices[0].volumes = {{0, 0.5f}};
    rol.voices[7].notes = {{60, 16}};
    rol.voices[7].timbres = {{0, "snare"}};
    rig.dos.addFile("TUNE.ROL", testing::rolImage(rol));
    // The length is explicit because the first NUL would otherwise end the text after four
    // characters.
    rig.dos.addFile("MIDI.ROL", std::string_view("MThd\0\0\0\x06", 8));
    rig.player.initPlayer();
  }
  PlayerRig rig;
};

TEST_F(PlayerSongFiles, ARolSongPlaysFromASlotAsTheTrackerImportsIt) {
  std::string error;
  ASSERT_TRUE(rig.player.loadSlotFromFile(0, "TUNE.ROL", error)) << error;
  EXPECT_EQ(error, "");
  // The reference takes the long way round, importing into a Song and then converting that, so the
  // player's own loading is held to the same result.
  auto song = testing::freshSong();
  testing::RecordingUi ui;
  ASSERT_TRUE(importRolFile(*song, "TUNE.ROL", rig.dos, ui));
  auto expected = std::make_unique<SongSlot>();
  songToSlot(*song, *expected);
  EXPECT_TRUE(sameSlot(rig.player.slot(0), *expected));
  EXPECT_EQ(rig.player.trackCount(), percussionTrackCount);
  // The name the bank lacks plays silently: its slot holds no instrument.
  const SongSlot& slot = rig.player.slot(0);
  // The missing name still takes instrument number 2, which is slot index 1, and the snare gets 3.
  // Release rate 7 in index 0 shows that the piano's data came from the bank.
  EXPECT_EQ(slot.cell(0, 0, 12).instrument, 2);
  EXPECT_EQ(slot.operatorParams[1][1], OperatorParams{});
  EXPECT_EQ(slot.operatorParams[0][1].releaseRate, 7);
  EXPECT_TRUE(rig.player.playSlot(0));
}

TEST_F(PlayerSongFiles, FailedLoadsSayWhyAndLeaveTheSlotEmpty) {
  const auto standard = *rig.dos.contents("STANDARD.BNK");
  rig.dos.removeFile("STANDARD.BNK");
  rig.dos.addFile("LONE/TUNE.ROL", *rig.dos.contents("TUNE.ROL"));  // no bank anywhere
  rig.dos.addFile("TUNE.KTR", *rig.dos.contents("TUNE.ROL"));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"MIDI.ROL", "MIDI header is cut short"},
      {"NONE.ROL", "ROL file open error"},
      {"LONE/TUNE.ROL", "Instrument load error from BNK file"},
      {"NONE.KTR", "KTR file open error"},
      {"TUNE.KTR", "KTR file open error"},  // a ROL song under a .KTR name
  };
  for (const auto& [path, message] : cases) {
    std::string error;
    EXPECT_FALSE(rig.player.loadSlotFromFile(0, path, error)) << path;
    EXPECT_EQ(error, message) << path;
    EXPECT_EQ(rig.player.slot(0).loaded, 0) << path;
  }
  rig.dos.addFile("STANDARD.BNK", standard);
  std::string error;
  ASSERT_TRUE(rig.player.loadSlotFromFile(0, "TUNE.ROL", error));
  EXPECT_FALSE(rig.player.loadSlotFromFile(0, "TUNE.ROL", error)) << "slot 0 is taken";
  EXPECT_EQ(error, "KTR file open error");
}

// A ROL song without its own bank takes STANDARD.BNK from beside it, else from the
// current directory, else from the first data directory that holds one.
TEST_F(PlayerSongFiles, StandardBankIsSoughtBesideTheSongThenHereThenInTheDataDirectories) {
  const auto standard = *rig.dos.contents("STANDARD.BNK");
  rig.dos.removeFile("STANDARD.BNK");
  rig.dos.addFile("MUSIC/TUNE.ROL", *rig.dos.contents("TUNE.ROL"));
  // Each place's bank plays "piano" with its own attack, so the one used shows.
  const auto bankWithAttack = [&](std::uint8_t attack) {
    InstrumentBank bank;
    Instrument& piano = bank.slots[0];
    piano.inUse = 1;
    testing::setText(piano.name, "piano", 8);
    piano.operators[1].attackRate = attack;
    // The image is built on a separate disk, so making it does not add a bank to the directories
    // being searched.
    testing::FakeDos scratch;
    EXPECT_TRUE(writeBank(scratch, "B.BNK", bank));
    return *scratch.contents("B.BNK");
  };
  // NODATA holds no bank and has to be passed over. SHARE/KTR/ ends in a slash and OTHER does not,
  // so both spellings must join correctly with the file name.
  const std::vector<std::string> data = {"NODATA", "SHARE/KTR/", "OTHER"};
  struct Place {
    const char* path;
    std::uint8_t attack;
  };
  // Added from the last place to look to the first; each load must take the newest.
  const std::vector<Place> places = {{"OTHER/STANDARD.BNK", 3},
                                     {"SHARE/KTR/STANDARD.BNK", 4},
                                     {"STANDARD.BNK", 5},
                                     {"MUSIC/STANDARD.BNK", 6}};
  auto song = std::make_unique<Song>();
  std::string error;
  EXPECT_FALSE(loadSongForPlayback(rig.dos, "MUSIC/TUNE.ROL", *song, error, data));
  EXPECT_EQ(error, "Instrument load error from BNK file");
  for (const Place& place : places) {
    rig.dos.addFile(place.path, bankWithAttack(place.attack));
    // A new song on each pass, so an attack rate left from the previous bank cannot satisfy the
    // check.
    song = std::make_unique<Song>();
    ASSERT_TRUE(loadSongForPlayback(rig.dos, "MUSIC/TUNE.ROL", *song, error, data)) << place.path;
    EXPECT_EQ(song->instruments.slots[0].operators[1].attackRate, place.attack) << place.path;
    rig.player.setDataDirectories(data);
    EXPECT_TRUE(rig.player.loadSlotFromFile(0, "MUSIC/TUNE.ROL", error)) << place.path;
    // Slot 0 must be emptied, or the next pass would be refused because the slot is taken.
    rig.player.unloadSlot(0);
    std::string info;
    ASSERT_TRUE(fileReport(rig.dos, "MUSIC/TUNE.ROL", false, info, data)) << place.path;
  }
  // The song's own bank still comes first.
  rig.dos.addFile("MUSIC/TUNE.BNK", bankWithAttack(9));
  song = std::make_unique<Song>();
  // Attack 9 from TUNE.BNK must win over attack 6 from the STANDARD.BNK in the same directory.
  ASSERT_TRUE(loadSongForPlayback(rig.dos, "MUSIC/TUNE.ROL", *song, error, data));
  EXPECT_EQ(song->instruments.slots[0].operators[1].attackRate, 9);
  rig.dos.addFile("STANDARD.BNK", standard);
}

TEST(PlayerOutputs, TheExtensionChoosesTheOutput) {
  // Case does not matter, and only the last extension of the last path component counts:
  // dir.ktr/a.Wav is a WAV, x.rol/ has an empty last component, and a bare wav has no extension.
  const std::vector<std::pair<std::string, std::optional<OutputKind>>> cases = {
      {"out.wav", OutputKind::wav},  {"OUT.WAV", OutputKind::wav},     {"dir.ktr/a.Wav", OutputKind::wav},
      {"dance.ktr", OutputKind::ktr}, {"out/DANCE.KTR", OutputKind::ktr}, {"x.rol", OutputKind::rol},
      {"X.ROL", OutputKind::rol},     {"x.mp3", std::nullopt},          {"wav", std::nullopt},
      {"x.rol/", std::nullopt},       {"x.wav.part", std::nullopt},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(outputKindFor(path), kind) << path;
}

TEST_F(PlayerSongFiles, SongsAreWrittenIntoOtherDirectoriesWholeOrNotAtAll) {
  auto song = std::make_unique<Song>();
  std::string error;
  ASSERT_TRUE(loadSongForPlayback(rig.dos, "TUNE.ROL", *song, error)) << error;
  EXPECT_STREQ(song->info.fileName.data(), "TUNE.ROL");
  rig.dos.addDirectory("OUT");

  ASSERT_TRUE(writePlayerSong(rig.dos, *song, "OUT/TUNE.KTR", OutputKind::ktr, error)) << error;
  auto back = std::make_unique<Song>();
  ASSERT_TRUE(loadSongForPlayback(rig.dos, "OUT/TUNE.KTR", *back, error)) << error;
  EXPECT_EQ(std::memcmp(&back->patterns.patterns, &song->patterns.patterns, sizeof song->patterns.patterns), 0);
  EXPECT_EQ(back->order.entries, song->order.entries);

  ASSERT_TRUE(writePlayerSong(rig.dos, *song, "OUT/TUNE.ROL", OutputKind::rol, error)) << error;
  // A ROL song names its instruments without holding them, so writing one also writes a bank with
  // the same stem beside it.
  EXPECT_TRUE(rig.dos.hasFile("OUT/TUNE.BNK"));

  // The 8.3 rule is the last component's; a refused or failed write keeps the old file.
  rig.dos.addFile("OUT/LONGNAME12.KTR", "old");
  rig.dos.addFile("OUT/OLD.KTR", "old");
  struct Case {
    const char* path;
    OutputKind kind;
    bool failCommit;
    const char* message;
  };
  // LONGNAME12 has ten characters where 8.3 allows eight, and the NODOT names have no extension.
  // OLD.KTR has a valid name and fails only when the write is committed.
  for (const Case& c : {Case{"OUT/LONGNAME12.KTR", OutputKind::ktr, false, "KTR file create error"},
                        Case{"OUT/NODOT", OutputKind::ktr, false, "KTR file create error"},
                        Case{"OUT/OLD.KTR", OutputKind::ktr, true, "KTR file create error"},
                        Case{"OUT/LONGNAME12.ROL", OutputKind::rol, false, "ROL file create error"},
                        Case{"OUT/ROLNODOT", OutputKind::rol, false, "ROL file create error"}}) {
    // Comparing the whole list of paths also catches a leftover temporary file, or a bank written
    // for a ROL song that was then refused.
    const auto before = rig.dos.filePaths();
    rig.dos.failCommit(c.failCommit);
    EXPECT_FALSE(writePlayerSong(rig.dos, *song, c.path, c.kind, error)) << c.path;
    rig.dos.failCommit(false);
    EXPECT_EQ(error, c.message) << c.path;
    EXPECT_EQ(rig.dos.filePaths(), before) << c.path;
  }
  // The path lists compare names alone, so the old content has to be checked separately.
  EXPECT_EQ(rig.dos.contents("OUT/OLD.KTR"), testing::FakeDos::Bytes({'o', 'l', 'd'}));
}

TEST_F(PlayerSongFiles, ReportsOfSongsAndBanks) {
  std::string text;
  ASSERT_TRUE(fileReport(rig.dos, "STANDARD.BNK", false, text)) << text;
  EXPECT_EQ(text,
            "bank         STANDARD.BNK\n"
            "instruments  2 usable\n"
            "    1 piano    Melody\n"
            "    2 snare    Snare Drum\n");

  // A Sound Blaster instrument is a bank of one; a cut IBK says which kind failed.
  Instrument hat;
  hat.name = {'H', 'a', 't', ' ', ' ', ' ', ' ', ' ', '\0'};
  hat.voiceKind = voiceKindRhythm;
  hat.percussionVoice = hiHat;
  std::string problem;
  ASSERT_TRUE(writeSbi(rig.dos, "HAT.SBI", hat, problem)) << problem;
  ASSERT_TRUE(fileReport(rig.dos, "HAT.SBI", false, text)) << text;
  EXPECT_EQ(text,
            "bank         HAT.SBI\n"
            "instruments  1 usable\n"
            "    1 hat      Hi-Hat\n");
  rig.dos.addFile("CUT.IBK", testing::FakeDos::Bytes{'I', 'B', 'K', 0x1A, 0, 0});
  EXPECT_FALSE(fileReport(rig.dos, "CUT.IBK", false, text));
  EXPECT_EQ(text, "IBK file load error");

  ASSERT_TRUE(fileReport(rig.dos, "TUNE.ROL", false, text)) << text;
  EXPECT_NE(text.find("mode         Percussion (11 tracks)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("instruments  2 in use: 01 03\n"), std::string::npos) << text;
  // 4 ticks a beat at 120 beats a minute: a row an eighth of a second, 16 rows to
  // the ROL's end, where it ends.
  EXPECT_NE(text.find("play time    0:00:02 Ending\n"), std::string::npos) << text;

  ASSERT_TRUE(fileReport(rig.dos, "TUNE.ROL", true, text)) << text;
  EXPECT_NE(text.find("instrument 01 \"piano   \""), std::string::npos) << text;
  EXPECT_NE(text.find("C-3 01 32"), std::string::npos) << "ROL note 48 at half volume\n" << text;

  const std::vector<std::pair<std::string, std::string>> failures = {
      {"TUNE.ROL.BNK", "BNK file load error"},
      {"TUNE.BNK", "BNK file load error"},
      {"MIDI.ROL", "MIDI header is cut short"},
  };
  rig.dos.addFile("TUNE.ROL.BNK", *rig.dos.contents("TUNE.ROL"));
  for (const auto& [path, message] : failures) {
    EXPECT_FALSE(fileReport(rig.dos, path, false, text)) << path;
    EXPECT_EQ(text, message) << path;
  }
}

// Names are bytes from a file: a bank of real songs holds escape sequences and line
// breaks in them. They are shown escaped, every entry on its own line.
TEST_F(PlayerSongFiles, InfoShowsTheControlBytesOfNamesEscaped) {
  InstrumentBank bank;
  const std::vector<std::string> names = {std::string("\x1b[2J\x9b", 5), "two\nline", "back\\sl", "plain"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    Instrument& slot = bank.slots[i];
    slot.inUse = 1;
    testing::setText(slot.name, names[i], 8);
  }
  ASSERT_TRUE(writeBank(rig.dos, "ODD\x1b]0;X.BNK", bank));
  std::string text;
  ASSERT_TRUE(fileReport(rig.dos, "ODD\x1b]0;X.BNK", false, text)) << text;
  // The name column is eight wide, measured after escaping: the seven bytes of back\sl become
  // eight characters and get no padding, while the first name grows to eleven and pushes its kind
  // to the right. Its J comes back as j, as bank names are listed in lower case.
  EXPECT_EQ(text,
            "bank         ODD\\x1B]0;X.BNK\n"
            "instruments  4 usable\n"
            "    1 \\x1B[2j\\x9B Melody\n"
            "    2 back\\\\sl Melody\n"
            "    3 plain    Melody\n"
            "    4 two\\x0Aline Melody\n");  // the bank lists its names sorted

  auto song = makeSong();
  testing::setText(song->info.name, "Tune\x07\r\x1b[31m", 30);
  song->order.entries[0] = 0;
  saveSong(*song, rig.dos, "ODD.KTR");
  ASSERT_TRUE(fileReport(rig.dos, "ODD.KTR", false, text)) << text;
  EXPECT_NE(text.find("name         \"Tune\\x07\\x0D\\x1B[31m"), std::string::npos) << text;
  // Searching the whole report makes sure that no raw escape byte gets through outside the name
  // either.
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace ktr::test
