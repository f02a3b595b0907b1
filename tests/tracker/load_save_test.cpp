// Load Music and Save Music on the fake machine: the list panel as drawn, loading by
// the kind of file, directories and the remembered music directory, the typed name
// and the overwrite question.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "golden.h"
#include "interchange/bank.h"
#include "interchange/rol_export.h"
#include "song/song_file.h"
#include "tracker/load_save/save_music_screen.h"
#include "tracker_rig.h"

namespace ktr::testing {
namespace {

constexpr int f2 = 60, f9 = 67, f10 = 68;
constexpr int keyA = 30, keyB = 48, keyC = 46, keyG = 34, keyN = 49, keyO = 24, keyS = 31, keyT = 20,
              keyX = 45, keyDot = 52, keyR = 19, keyL = 38, keyD = 32, keyV = 47, keyM = 50, keyZ = 44, keyW = 17,
              keyQ = 16;

// A song of one note in pattern 1, named `name`.
Song markedSong(const char* name) {
  // Starts from a complete new song, so that only the fields set below differ from the defaults.
  Song song;
  NoNewSongHooks hooks;
  newSong(song, hooks);
  fillBlank(song.info.name);
  // Copies the letters without their NUL over the blanks, so the name stays blank-padded to the
  // full field: "Morning Tune" reads back with 18 blanks after it. The name must fit the field;
  // nothing checks its length here.
  std::memcpy(song.info.name.data(), name, std::strlen(name));
  // The note sits in pattern 1 rather than 0, so a load that brings back only the first pattern is
  // noticed. The load tests look for this note 49 in the same cell.
  song.patterns.cell(1, 2, 7) = PatternCell{49, 1, 40, 0, 0};
  song.instruments.slots[0].inUse = 1;
  song.order.entries[0] = 0;
  song.order.entries[1] = 1;
  // Both counts are derived from the cells and the order entries, so they are refreshed only after
  // those are set and before the song is written anywhere.
  updatePatternCount(song);
  updateOrderLength(song);
  return song;
}

// Builds just the start of a ROL file: zeros, the minor version in byte 2 and the signature from
// byte 4. The signature goes in without its NUL, and the zero bytes after it end it. It must fit
// in the 197 bytes left.
std::vector<std::uint8_t> rolStart(std::uint8_t minor, const char* signature) {
  std::vector<std::uint8_t> bytes(201, 0);
  bytes[2] = minor;
  std::memcpy(bytes.data() + 4, signature, std::strlen(signature));
  return bytes;
}

// /HOME as the program starts in it: a subdirectory, two song files (one damaged),
// ROL files from this program, from another one and of another version.
void addMusic(TrackerRig& rig) {
  // Relative names below land in /HOME, the current directory at this point. An ASSERT that fails
  // leaves only this helper, so the calling test would go on with fewer files.
  SilentFileUi silent;
  rig.dos.addDirectory("/HOME/SONGS");
  rig.dos.addFile("/HOME/SONGS/DEEP.KTR", "x");
  ASSERT_TRUE(saveSongFile(markedSong("Morning Tune"), rig.dos, silent, "TUNE.KTR", false));
  rig.dos.addFile("/HOME/BAD.KTR", "(C)hexlum-XYZ\x1A not a song at all, but long enough");
  // The export also writes a bank beside the ROL file. The list tests expect no row for it, which
  // shows that files of other kinds are left out.
  ASSERT_TRUE(exportRol(markedSong("Exported"), "OWN.ROL", false, rig.dos, silent));
  rig.dos.addFile("/HOME/OTHER.ROL", rolStart(4, "\\roll\\default"));
  rig.dos.addFile("/HOME/OLD.ROL", rolStart(3, "\\roll\\default"));
}

// The list rows 18.. as "name|ext|mark|song name" for the first `rows` rows.
std::string listRow(const TrackerRig& rig, int row) {
  // The fields are name and gap in columns 17-25, extension in 26-28, directory mark in 29 and
  // song name in 32-61. Note the argument order: text() takes the row first, attr() takes the
  // column first.
  return rig.text(row, 17, 9) + "|" + rig.text(row, 26, 3) + "|" + rig.text(row, 29, 1) + "|" +
         rig.text(row, 32, 30);
}

TEST(LoadMusic, ListPanelMatchesTheGoldenDump) {
  TrackerRig rig;
  addMusic(rig);
  rig.passLogo();
  // Moves the selection from ".." to SONGS, so the reversed colours are expected on row 19.
  rig.tap(ui::scan::down);
  rig.check([&] {
    expectGolden("load_music_panel", rig.dump(15, 49));
    // Bit 0x20 of the VGA cursor start register switches the text cursor off.
    EXPECT_EQ(rig.cursorShape().first & 0x20, 0x20);  // hidden
    const std::string blankName(30, ' ');
    EXPECT_EQ(listRow(rig, 18), "..       |   |>|" + blankName);
    EXPECT_EQ(listRow(rig, 19), "SONGS    |   |>|" + blankName);
    EXPECT_EQ(listRow(rig, 20), "BAD      |KTR| |" + blankName);
    EXPECT_EQ(listRow(rig, 21), "TUNE     |KTR| |Morning Tune                  ");
    EXPECT_EQ(listRow(rig, 22), "OLD      |ROL| |" + blankName);
    EXPECT_EQ(listRow(rig, 23), "OTHER    |ROL| |" + blankName);
    // OTHER.ROL has a zeroed name area, so it lists without a song name. Its version is accepted
    // all the same, and its colour 0x07 sets it apart from OLD.ROL with 0x08.
    EXPECT_EQ(listRow(rig, 24), "OWN      |ROL| |Exported                      ");
    // Colours by kind and song name; the selection (SONGS) reversed.
    const int colours[] = {0x0C, 0xC0, 0x08, 0x0F, 0x08, 0x07, 0x07};
    for (int i = 0; i < 7; ++i) {
      // These columns are the edges of the fields, so a colour bar that stops short of a field's
      // end is caught. Reversing swaps the two halves of the attribute: 0x0C becomes 0xC0.
      for (int column : {17, 25, 28, 29, 32, 61}) {
        EXPECT_EQ(rig.attr(column, 18 + i), colours[i]) << "row " << 18 + i << " column " << column;
      }
    }
    EXPECT_EQ(rig.attr(17, 25), 0x00);  // below the list: blank on black
    EXPECT_EQ(rig.attr(61, 47), 0x00);
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// A file that fails to load leaves the song that was there: its notes, its name,
// its file name and its undo history (earlier versions cleared the song first).
TEST(LoadMusic, EnterLoadsByKindAndAFailedLoadKeepsTheSongThatWasThere) {
  struct Case {
    int moves;  // Down presses from the top
    bool loaded;
    const char* fileName;
    const char* songName;
    const char* error;
  };
  const Case cases[] = {
      {3, true, "TUNE.KTR    ", "Morning Tune", nullptr},
      {6, true, "OWN.ROL     ", "Exported", nullptr},
      {2, false, "WORK.KTR    ", "Work in progress", "KTR file header error."},
      {4, false, "WORK.KTR    ", "Work in progress", "ROL file header error."},  // version 0.3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moves);
    TrackerRig rig;
    addMusic(rig);
    rig.passLogo();
    rig.check([&] {
      Song& song = rig.song();
      std::memcpy(song.info.name.data(), "Work in progress", 16);
      std::memcpy(song.info.fileName.data(), "WORK.KTR    ", 12);
      song.order.entries[0] = 0;
      updateOrderLength(song);
    });
    rig.tap(f2);
    rig.tap(keyQ);  // a note typed: one step to undo
    rig.tap(64);    // F6: playing
    rig.tap(f9);
    for (int i = 0; i < c.moves; ++i) rig.tap(ui::scan::down);
    rig.tap(ui::scan::enter);
    rig.taps({ui::scan::left, ui::scan::enter});  // OK: the work in progress is unsaved
    if (!c.loaded) {  // the error box closes on Esc
      rig.check([&rig, &c] {
        EXPECT_NE(rig.text(27, 20, 40).find(c.error), std::string::npos) << rig.text(27, 20, 40);
      });
      rig.press(ui::scan::esc);
      rig.release(ui::scan::esc);
    }
    rig.check([&] {
      const Song& song = rig.song();
      EXPECT_EQ(rig.sequencer().state().playMode.load(), playStopped);
      EXPECT_EQ(std::string(song.info.fileName.data()), c.fileName);
      EXPECT_EQ(std::string(song.info.name.data()).substr(0, std::strlen(c.songName)), c.songName);
      if (c.loaded) {
        EXPECT_EQ(song.patterns.cell(1, 2, 7).note, 49);
        EXPECT_GE(song.patterns.patternCount, 2);
        EXPECT_GE(song.order.length, 2);
        // The pattern editor shows the loaded song at once, not a blank work area.
        EXPECT_EQ(rig.text(14, 2, 16), " Pattern Editor ");
        EXPECT_NE(rig.text(18, 0, 80).find_first_not_of(' '), std::string::npos) << "the patterns are drawn";
        EXPECT_EQ(rig.song().info.musicDirectory[0], '/');
      } else {
        EXPECT_EQ(rig.text(14, 2, 12), " Load Music ");
        EXPECT_NE(song.patterns.cell(0, 0, 0).note, 0) << "the typed note is still there";
        EXPECT_EQ(song.order.length, 1);
        EXPECT_EQ(rig.text(8, 25, 7), "Unsaved");
      }
    });
    if (!c.loaded) {
      rig.ctrl(keyZ);
      rig.check([&] { EXPECT_EQ(rig.song().patterns.cell(0, 0, 0).note, 0) << "and can be undone"; });
    }
    EXPECT_EQ(rig.run(), std::nullopt);
  }
}

// Ctrl+S writes where the song came from or was last saved to: browsing another
// directory since, where a song of the same name lies, changes nothing of that.
TEST(QuickSave, SavesWhereTheSongWasLoadedOrSavedNotWhereTheListWasBrowsed) {
  TrackerRig rig;
  addMusic(rig);
  rig.dos.addFile("/HOME/SONGS/TUNE.KTR", "another song of that name");
  rig.passLogo();
  rig.taps({ui::scan::down, ui::scan::down, ui::scan::down, ui::scan::enter});  // TUNE.KTR in /HOME
  rig.tap(f9);
  rig.taps({ui::scan::down, ui::scan::enter});  // into SONGS, merely browsed
  rig.tap(f2);
  rig.tap(keyQ);
  rig.ctrl(keyS);
  rig.check([&] {
    EXPECT_EQ(rig.dos.contents("/HOME/SONGS/TUNE.KTR"), testing::FakeDos::Bytes(std::string_view("another song of that name").begin(),
                                                                               std::string_view("another song of that name").end()));
    Song back{};
    NoNewSongHooks hooks;
    newSong(back, hooks);
    SilentFileUi silent;
    ASSERT_TRUE(loadSongFile(back, rig.dos, silent, "/HOME/TUNE.KTR"));
    EXPECT_NE(back.patterns.cell(0, 0, 0).note, 0) << "the edit went into the file it was loaded from";
    EXPECT_EQ(rig.text(8, 25, 7), "       ");
  });
  // Saved under a new name in SONGS, then /HOME browsed: Ctrl+S goes to SONGS.
  rig.tap(f10);
  for (int i = 0; i < 12; ++i) rig.tap(83);  // Del: the proposed name gone
  rig.taps({keyN, keyO, keyW, ui::scan::enter});
  std::optional<testing::FakeDos::Bytes> saved;
  rig.check([&] { saved = rig.dos.contents("/HOME/SONGS/NOW.KTR"); });
  rig.tap(f9);
  rig.taps({ui::scan::up, ui::scan::up, ui::scan::up, ui::scan::enter});  // ".." back to /HOME
  rig.tap(f2);
  rig.tap(keyQ);
  rig.ctrl(keyS);
  rig.check([&] {
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(rig.dos.hasFile("/HOME/NOW.KTR"));
    EXPECT_NE(rig.dos.contents("/HOME/SONGS/NOW.KTR"), saved) << "the second edit saved where the song was saved";
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// A VGM export is listed after the songs, as Save Music lists it too; Enter on it
// says it cannot be loaded and leaves the song as it is, without a question.
TEST(LoadMusic, VgmFilesAreListedButNotLoaded) {
  for (const int screenKey : {0, 68}) {  // Load Music at start-up, Save Music (F10)
    TrackerRig rig;
    addMusic(rig);
    rig.dos.addFile("/HOME/TUNE.VGM", "Vgm ");
    rig.passLogo();
    if (screenKey != 0) rig.taps({screenKey, ui::scan::left});
    rig.check([&] {
      std::vector<std::string> rows;
      for (int row = 18; row < 28; ++row) rows.push_back(rig.text(row, 17, 9) + rig.text(row, 26, 3));
      EXPECT_EQ(rows.at(7), "TUNE     VGM") << "after the ROL songs";
      rig.song().patterns.cell(0, 0, 0).note = 13;
    });
    for (int i = 0; i < 7; ++i) rig.tap(ui::scan::down);
    if (screenKey == 0) {
      rig.tap(ui::scan::enter);
      rig.check([&] {
        EXPECT_NE(rig.text(27, 0, 80).find("A VGM file is an export: it cannot be loaded."), std::string::npos)
            << rig.text(27, 0, 80);
        EXPECT_EQ(rig.song().patterns.cell(0, 0, 0).note, 13);
      });
      rig.press(ui::scan::esc);
      rig.release(ui::scan::esc);
      rig.check([&] { EXPECT_EQ(rig.text(14, 2, 12), " Load Music "); });
    }
    EXPECT_EQ(rig.run(), std::nullopt);
  }
}

TEST(LoadMusic, DirectoriesAreEnteredAndRememberedAcrossScreens) {
  TrackerRig rig;
  addMusic(rig);
  rig.passLogo();
  rig.taps({ui::scan::down, ui::scan::enter});  // into SONGS
  rig.check([&] {
    EXPECT_EQ(rig.dos.currentDirectory(), "/HOME/SONGS");
    EXPECT_EQ(listRow(rig, 18).substr(0, 16), "..       |   |>|");
    EXPECT_EQ(listRow(rig, 19).substr(0, 16), "DEEP     |KTR| |");
    // SONGS was on row 19 when it was entered. The selection must not stay there, because the new
    // list has its own entries.
    EXPECT_EQ(rig.attr(17, 18), 0xC0);  // the cursor back on the first entry
    EXPECT_EQ(rig.attr(17, 19), 0x08);
  });
  // Leaving the screen by F2 must leave the directory that was entered in the song's info, where
  // the next opening finds it.
  rig.tap(f2);
  rig.check([&] {
    // The explicit length 11 covers exactly "/HOME/SONGS"; the NUL is checked separately, which
    // shows that no blanks follow the path.
    EXPECT_EQ(std::string(rig.song().info.musicDirectory.data(), 11), "/HOME/SONGS");
    EXPECT_EQ(rig.song().info.musicDirectory[11], '\0');  // the path and its NUL
    // With the current directory moved away, F9 can list SONGS again only by going back to the
    // remembered directory.
    rig.dos.changeDirectory("/");  // somewhere else meanwhile
  });
  rig.tap(f9);
  rig.check([&] {
    EXPECT_EQ(rig.dos.currentDirectory(), "/HOME/SONGS");
    EXPECT_EQ(listRow(rig, 19).substr(0, 16), "DEEP     |KTR| |");
  });
  // A single Enter is enough, since the list opens with ".." selected.
  rig.tap(ui::scan::enter);  // ".." back up
  rig.check([&] { EXPECT_EQ(listRow(rig, 19).substr(0, 16), "SONGS    |   |>|"); });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// An older settings file with blank-padded directories is still followed; the one
// written at exit holds each path and its NUL, no padding.
TEST(LoadMusic, SettingsFileKeepsThePathAndItsNul) {
  TrackerRig rig;
  addMusic(rig);
  // The settings are 123 bytes: the mode in byte 0, the music directory in bytes 1-61 and the
  // instrument directory in bytes 62-122. The last byte of each directory field is its NUL.
  std::vector<std::uint8_t> old(123, ' ');
  old[0] = modeMelodic;
  std::memcpy(old.data() + 1, "/HOME/SONGS", 11);
  old[61] = '\0';
  old[122] = '\0';
  // The file must be there before the program starts running, because it is read at the start.
  rig.dos.addFile("/HOME/KTR.CFG", old);
  rig.passLogo();
  rig.check([&] {
    EXPECT_EQ(rig.dos.currentDirectory(), "/HOME/SONGS");
    // No key was pressed after the logo, so this list comes from the settings file alone.
    EXPECT_EQ(listRow(rig, 19).substr(0, 16), "DEEP     |KTR| |");
  });
  rig.tap(ui::scan::enter);  // ".." back up to /HOME
  rig.tap(f2);
  rig.quit();
  // With quit() scripted the program ends and run() returns its exit code, where the other tests
  // get nullopt.
  EXPECT_EQ(rig.run(), 0);
  const auto config = rig.dos.contents("/HOME/KTR.CFG");
  ASSERT_TRUE(config.has_value());
  ASSERT_EQ(config->size(), 123u);
  // The length 6 is given because a string made from the bare literal would stop at the NUL and
  // lose the byte under test.
  EXPECT_EQ(std::string(config->begin() + 1, config->begin() + 7), std::string("/HOME\0", 6));
  // Scans the whole music directory field, bytes 1-61. A blank left over from the old file behind
  // the shorter "/HOME" would be counted.
  EXPECT_EQ(std::count(config->begin() + 1, config->begin() + 62, ' '), 0) << "no blank padding";
  // The instrument directory was never visited: it stays as read.
  EXPECT_EQ(std::vector<std::uint8_t>(config->begin() + 62, config->end()),
            std::vector<std::uint8_t>(old.begin() + 62, old.end()));
}

TEST(LoadMusic, LettersJumpToFilesNeverToDirectories) {
  struct Case {
    int key;
    int selectedRow;
  };
  // .., SONGS, BAD.KTR, TUNE.KTR, OLD.ROL, OTHER.ROL, OWN.ROL
  const Case cases[] = {{keyO, 22}, {keyT, 21}, {keyS, 21}, {keyB, 20}, {keyX, 20}, {ui::scan::space, 20}};
  TrackerRig rig;
  addMusic(rig);
  rig.passLogo();
  int seconds = 0;
  // S leaves the selection on TUNE.KTR because only the directory SONGS starts with it. X matches
  // nothing and Space is no letter, so both leave it on BAD.KTR.
  for (const Case& c : cases) {
    // A pause between the keys: each one is a jump by initial.
    seconds += 2;
    // The seconds are copied into the lambda. By reference, each of the steps would see the final
    // value 12 when run() plays them, and the clock would stand still between the keys.
    rig.check([&rig, seconds] { rig.dos.setTimeOfDay({10, 0, seconds, 0}); });
    rig.tap(c.key);
    rig.check([&rig, c] {
      for (int row = 18; row <= 24; ++row) {
        // A selected row has a background colour, so its upper four bits are not 0. Comparing on
        // each row also proves that no other row is left reversed.
        EXPECT_EQ((rig.attr(17, row) & 0xF0) != 0, row == c.selectedRow) << "key " << c.key << " row " << row;
      }
    });
  }
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(LoadMusic, LettersTypedInARowFindTheNameStartingWithThem) {
  struct Case {
    int key;
    // Counted from 10:00:00, so 410 sets the clock to 10:00:04.10. Gaps of up to 0.50 s continue
    // the typed name here, while the test before shows that 2 s starts a new one.
    int hundredths;  // of the clock when the key is typed
    int selectedRow;
  };
  // .., SONGS, BAD.KTR, TUNE.KTR, OLD.ROL, OTHER.ROL, OWN.ROL
  const Case cases[] = {
      {keyO, 0, 22},   // O: OLD.ROL
      {keyW, 50, 24},  // OW: OWN.ROL
      {keyT, 90, 21},  // no name starts OWT: a new start at T
      {keyO, 400, 22}, // after a pause: O again
      {keyT, 410, 23}, // OT: OTHER.ROL
  };
  TrackerRig rig;
  addMusic(rig);
  rig.passLogo();
  for (const Case& c : cases) {
    rig.check([&rig, c] { rig.dos.setTimeOfDay({10, 0, c.hundredths / 100, c.hundredths % 100}); });
    rig.tap(c.key);
    // After O, W and T the selection must be on TUNE.KTR: the failed prefix OWT is dropped, but
    // its last letter still counts as a new first letter.
    rig.check([&rig, c] {
      for (int row = 18; row <= 24; ++row) {
        EXPECT_EQ((rig.attr(17, row) & 0xF0) != 0, row == c.selectedRow) << "key " << c.key << " row " << row;
      }
    });
  }
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(LoadMusic, ARolSongWithNoBankOfItsOwnTakesThePatchLibrary) {
  for (const bool library : {true, false}) {
    TrackerRig rig;
    SilentFileUi silent;
    Song song = markedSong("Lone");
    // Exactly 8 characters, the blank-padded form in which the loaded instrument's name is
    // compared below.
    std::memcpy(song.instruments.slots[0].name.data(), "oboe    ", 8);
    // The export goes to a directory of its own because it writes the bank beside the ROL file.
    // Copying only the ROL to /HOME leaves the instrument without a bank next to it.
    rig.dos.addDirectory("/HOME/SRC");
    ASSERT_TRUE(exportRol(song, "/HOME/SRC/LONE.ROL", false, rig.dos, silent));
    rig.dos.addFile("/HOME/LONE.ROL", *rig.dos.contents("/HOME/SRC/LONE.ROL"));  // without its bank
    Instrument oboe = song.instruments.slots[0];
    // Marks the library's copy of the instrument, so that the check can tell where the loaded data
    // came from.
    oboe.operators[0].attackRate = 7;
    rig.dos.addDirectory("/DATA");
    ASSERT_TRUE(writeBank(rig.dos, "/DATA/KESTRUNE.BNK", std::span<const Instrument>(&oboe, 1)));
    // The bank file exists in both rounds; only the directory setting differs. Without it the
    // library is not found and the load reports the instrument error.
    if (library) rig.devices.dataDirectories = {"/DATA"};
    rig.passLogo();
    // L jumps to LONE.ROL. One Enter is enough because the song has no edits that would bring up a
    // question.
    rig.taps({keyL, ui::scan::enter});
    if (!library) {
      rig.check([&rig] { EXPECT_NE(rig.text(27, 20, 40).find("Instrument load error"), std::string::npos); });
      rig.press(ui::scan::esc);
      rig.release(ui::scan::esc);
    }
    rig.check([&rig, library] {
      const Instrument& in = rig.song().instruments.slots[0];
      // When no bank supplies the instrument, its slot is left unused.
      EXPECT_EQ(in.inUse, library ? 1 : 0) << library;
      if (library) {
        EXPECT_STREQ(in.name.data(), "oboe    ");
        EXPECT_EQ(in.operators[0].attackRate, 7) << "the library's record";
      }
    });
    EXPECT_EQ(rig.run(), std::nullopt);
  }
}

TEST(LoadMusic, PageDownOverThirtyOneEntries) {
  TrackerRig rig;
  rig.dos.addDirectory("/HOME/MANY");
  // The files S10 to S39 and ".." make 31 entries, one more than the 30 rows from 18 to 47, so the
  // list can scroll by one line at most.
  for (int i = 0; i < 30; ++i) rig.dos.addFile("/HOME/MANY/S" + std::to_string(10 + i) + ".KTR", "x");
  rig.check([&] { std::memcpy(rig.song().info.musicDirectory.data(), "/HOME/MANY", 10); });
  rig.passLogo();
  rig.ctrl(keyL);  // opens again, in MANY
  // The first press only moves the selection to the bottom row. Entry 0 is "..", so entry 29 there
  // is S38.
  rig.tap(ui::scan::pageDown);
  rig.check([&] {
    EXPECT_EQ(listRow(rig, 18).substr(0, 9), "..       ");
    EXPECT_EQ(rig.attr(17, 47), 0x80);  // S38 at the bottom of the page
    EXPECT_EQ(rig.text(47, 17, 3), "S38");
  });
  // A full page further would run past the end, so the list stops with its last entry on the
  // bottom row: it moves by one line, from S38 to S39.
  rig.tap(ui::scan::pageDown);
  rig.check([&] {
    EXPECT_EQ(rig.text(18, 17, 3), "S10");  // entries 1-30
    EXPECT_EQ(rig.text(47, 17, 3), "S39");
    EXPECT_EQ(rig.attr(17, 47), 0x80);
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(SaveMusic, CompletedNames) {
  struct Case {
    const char* typed;
    const char* saved;
  };
  const Case cases[] = {
      {"song        ", "SONG.KTR"},     {"my song     ", "MY.KTR"},
      {"abcdefgh    ", "ABCDEFGH.KTR"}, {"abcdefghi   ", "ABCDEFGHI   "},  // blank at 9: unchanged
      {"abcdefghijkl", "ABCDEFGHIJKL"}, {"tune.rol    ", "TUNE.ROL    "},
      {"a b.ktr     ", "A B.KTR     "}, {"            ", ".KTR"},
  };
  // Letters become capitals in each case. Without a dot, the name is cut at its first blank if
  // that comes within the first 9 characters, and .KTR is added: "my song" gives MY.KTR. A name
  // with a dot, or with no blank that early, keeps its full width of 12.
  for (const Case& c : cases) EXPECT_EQ(tracker::completeTypedName(c.typed), c.saved) << c.typed;
}

// The typed name at (64, 18) and the text cursor.
struct Field {
  std::string text;
  // Offset of the text cursor within the 12 characters, or -1 when it is hidden or on another row.
  int cursor;
};
Field field(const TrackerRig& rig) {
  auto frame = std::make_unique<platform::VgaFrame>();
  rig.vga.snapshot(*frame);
  // Both conditions are needed: a visible cursor on another row does not mean that the name is
  // being typed.
  const bool shown = (frame->cursorStart & 0x20) == 0 && frame->cursorRow == 18;
  return {rig.text(18, 64, 12), shown ? frame->cursorColumn - 64 : -1};
}

TEST(SaveMusic, TypingKeys) {
  struct Case {
    std::vector<int> keys;
    const char* text;
    int cursor;  // -1: not typing
  };
  const Case cases[] = {
      {{}, "TUNE.KTR    ", 0},
      {{keyA, keyB}, "ab          ", 2},  // the first character replaces the proposed name
      {{ui::scan::leftShift, keyA}, "a           ", 1},  // a Shift before it changes nothing
      {{ui::scan::right, keyA}, "TaUNE.KTR   ", 2},  // once moved into it, it is edited
      {{ui::scan::end, keyX}, "TUNE.KTRx   ", 9},
      {{ui::scan::end, ui::scan::left, ui::scan::home}, "TUNE.KTR    ", 0},
      {{ui::scan::del}, "UNE.KTR     ", 0},
      {{ui::scan::right, ui::scan::right, ui::scan::backspace}, "TNE.KTR     ", 1},
      {{ui::scan::backspace}, "TUNE.KTR    ", 0},
      {{ui::scan::left}, "TUNE.KTR    ", -1},
      {{ui::scan::left, ui::scan::right}, "TUNE.KTR    ", 0},
      {{ui::scan::left, ui::scan::left, ui::scan::del, keyA}, "TUNE.KTR    ", -1},
      {{keyA, keyA, keyA, keyA, keyA, keyA, keyA, keyA, keyA, keyA, keyA, keyB, keyC}, "aaaaaaaaaaac", 11},
      {{ui::scan::right, ui::scan::right, ui::scan::right, ui::scan::right, ui::scan::right,
        ui::scan::right, ui::scan::right, ui::scan::right, ui::scan::right, ui::scan::right,
        ui::scan::right, ui::scan::right, ui::scan::del},
       "TUNE.KTR    ", 11},
      {{ui::scan::down, keyX}, "x           ", 1},  // list keys act while typing
  };
  for (const Case& c : cases) {
    TrackerRig rig;
    rig.passLogo();
    rig.check([&] { std::memcpy(rig.song().info.fileName.data(), "TUNE.KTR    ", 12); });
    rig.tap(f10);
    for (int key : c.keys) rig.tap(key);
    rig.check([&rig, &c] {
      const Field f = field(rig);
      EXPECT_EQ(f.text, c.text) << c.keys.size();
      EXPECT_EQ(f.cursor, c.cursor) << c.text;
    });
    EXPECT_EQ(rig.run(), std::nullopt);
  }
}

TEST(SaveMusic, ShiftedCharactersAndThePanel) {
  TrackerRig rig;
  addMusic(rig);
  rig.passLogo();
  rig.tap(f10);
  // Shift down, S down and S up are sent in one step, with Shift still held. Bit 0x80 turns a scan
  // code into its release.
  rig.step([&] { rig.bytes({ui::scan::leftShift, keyS, keyS | 0x80}); });
  rig.release(ui::scan::leftShift);
  rig.tap(keyO);
  rig.check([&] {
    EXPECT_EQ(field(rig).text, "So          ");
    expectGolden("save_music_panel", rig.dump(15, 49));
  });
  // The cursor is at 2 after "So": two presses bring it to 0 and the third leaves the field.
  rig.taps({ui::scan::left, ui::scan::left, ui::scan::left});  // out of the field: the top entry selected
  rig.check([&] {
    EXPECT_EQ(field(rig).cursor, -1);
    EXPECT_EQ(rig.attr(17, 18), 0xC0);
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(SaveMusic, TypedSongOnANewSongSavesSongKtr) {
  TrackerRig rig;
  rig.passLogo();
  rig.tap(f10);
  rig.taps({keyS, keyO, keyN, keyG, ui::scan::enter});
  rig.check([&] {
    EXPECT_TRUE(rig.dos.hasFile("/HOME/SONG.KTR"));
    EXPECT_EQ(std::string(rig.song().info.fileName.data()), "SONG.KTR    ");
    EXPECT_EQ(rig.text(14, 2, 16), " Pattern Editor ") << "the song in the work area again";
    EXPECT_EQ(std::string(rig.song().info.musicDirectory.data(), 5), "/HOME");
  });
  // Ctrl+S now rewrites it without a question.
  rig.check([&] {
    rig.song().patterns.cell(0, 1, 1).note = 20;
    rig.song().order.entries[0] = 0;
  });
  rig.ctrl(keyS);
  rig.check([&] {
    Song loaded;
    NoNewSongHooks hooks;
    newSong(loaded, hooks);
    SilentFileUi silent;
    ASSERT_TRUE(loadSongFile(loaded, rig.dos, silent, "/HOME/SONG.KTR"));
    EXPECT_EQ(loaded.patterns.cell(0, 1, 1).note, 20);
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(SaveMusic, RolByExtensionAndRefusedNames) {
  constexpr int shifted = 0x100, digit8 = 9, keyK = 37;  // Shift+8: a star
  struct Case {
    std::vector<int> keys;
    const char* created;  // nullptr: nothing written, the error shown
    const char* error;
  };
  const Case cases[] = {
      {{keyX, keyDot, keyR, keyO, keyL}, "/HOME/X.ROL", nullptr},
      {{}, nullptr, "Not a valid file name."},  // a blank name
      {{keyA, keyA, keyA, keyA, keyA, keyA, keyA, keyA, keyA, keyA}, nullptr, "Not a valid file name."},
      {{keyA, keyDot, keyB, keyB, keyB, keyB}, nullptr, "Not a valid file name."},
      {{keyA, keyDot, keyB, keyDot, keyR, keyO, keyL}, nullptr, "Not a valid file name."},
      {{keyS, keyO, keyN, keyG, keyDot, keyT, keyX, keyT}, nullptr, "Name must end in .KTR, .ROL, .MID or .VGM."},
      {{keyA, keyDot, keyB, keyDot, keyV, keyG, keyM}, nullptr, "Not a valid file name."},
      {{keyA, ui::scan::space, keyB, keyDot, keyK, keyT, keyR}, nullptr, "Not a valid file name."},
      {{shifted | digit8, keyDot, keyK, keyT, keyR}, nullptr, "Not a valid file name."},
  };
  for (const Case& c : cases) {
    TrackerRig rig;
    rig.passLogo();
    rig.tap(f10);
    for (int key : c.keys) {
      if ((key & shifted) != 0) rig.press(ui::scan::leftShift);
      rig.tap(key & 0xFF);
      if ((key & shifted) != 0) rig.release(ui::scan::leftShift);
    }
    rig.tap(ui::scan::enter);
    rig.check([&rig, &c] {
      std::vector<std::string> written;
      for (const std::string& path : rig.dos.filePaths()) {
        if (path.starts_with("/HOME/") && path.find("/KTR.") == std::string::npos) written.push_back(path);
      }
      if (c.created != nullptr) {
        EXPECT_EQ(written, (std::vector<std::string>{"/HOME/X.BNK", c.created}));
        EXPECT_EQ(std::string(rig.song().info.fileName.data()), "            ") << "an export: the name stays";
      } else {
        EXPECT_EQ(written, std::vector<std::string>{}) << c.error;
        EXPECT_EQ(rig.text(27, 0, 80).find(c.error) != std::string::npos, true) << rig.text(27, 0, 80);
        EXPECT_EQ(std::string(rig.song().info.fileName.data()), "            ");
      }
    });
    if (c.created == nullptr) {
      rig.press(ui::scan::esc);
      rig.release(ui::scan::esc);
      rig.check([&] { EXPECT_EQ(rig.text(14, 2, 12), " Save Music "); });
    }
    EXPECT_EQ(rig.run(), std::nullopt);
  }
}

TEST(SaveMusic, EnterOnAFileAsksBeforeOverwriting) {
  TrackerRig rig;
  addMusic(rig);
  const auto before = rig.dos.contents("/HOME/TUNE.KTR");
  rig.passLogo();
  rig.tap(f10);
  rig.check([&] { rig.song().patterns.cell(3, 0, 0).note = 60; });
  // Out of the field, down to TUNE.KTR, Enter: the question; Cancel keeps the file.
  rig.taps({ui::scan::left, ui::scan::down, ui::scan::down, ui::scan::down, ui::scan::enter});
  rig.check([&] {
    EXPECT_NE(rig.text(26, 25, 30).find("?"), std::string::npos) << rig.text(26, 25, 30);
    EXPECT_EQ(rig.text(28, 26, 28), "          TUNE.KTR          ") << "the question names the file";
  });
  rig.taps({ui::scan::right, ui::scan::enter});
  rig.check([&] {
    EXPECT_EQ(rig.dos.contents("/HOME/TUNE.KTR"), before);
    EXPECT_EQ(rig.text(14, 2, 12), " Save Music ");
  });
  rig.tap(ui::scan::enter);
  rig.taps({ui::scan::left, ui::scan::enter});  // OK
  rig.check([&] {
    EXPECT_NE(rig.dos.contents("/HOME/TUNE.KTR"), before);
    EXPECT_EQ(std::string(rig.song().info.fileName.data()), "TUNE.KTR    ");
    EXPECT_NE(rig.text(14, 2, 12), " Save Music ");
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(SaveMusic, TheQuestionOfARolSaveNamesItsBankToo) {
  TrackerRig rig;
  const std::vector<std::uint8_t> bank = {1, 2, 3};
  // Only the bank exists, not the ROL file. The question must come up for it too, since the save
  // would replace both.
  rig.dos.addFile("/HOME/STANDARD.BNK", bank);
  rig.passLogo();
  rig.tap(f10);
  // STANDARD.ROL fills all 12 characters of the field, which also makes the file names in the
  // question as long as they can get.
  rig.taps({keyS, keyT, keyA, keyN, keyD, keyA, keyR, keyD, keyDot, keyR, keyO, keyL, ui::scan::enter});
  rig.check([&] {
    EXPECT_NE(rig.text(26, 25, 30).find("Overwrite Music File ?"), std::string::npos) << rig.text(26, 25, 30);
    EXPECT_EQ(rig.text(28, 26, 28), "STANDARD.ROL & STANDARD.BNK ");
  });
  rig.taps({ui::scan::right, ui::scan::enter});  // Cancel
  rig.check([&] {
    EXPECT_EQ(rig.dos.contents("/HOME/STANDARD.BNK"), bank);
    EXPECT_FALSE(rig.dos.hasFile("/HOME/STANDARD.ROL"));
    EXPECT_EQ(rig.text(14, 2, 12), " Save Music ");
  });
  // The typed name is still in the field after Cancel, so Enter repeats the save.
  rig.tap(ui::scan::enter);
  rig.taps({ui::scan::left, ui::scan::enter});  // OK
  rig.check([&] {
    EXPECT_NE(rig.dos.contents("/HOME/STANDARD.BNK"), bank);
    EXPECT_TRUE(rig.dos.hasFile("/HOME/STANDARD.ROL"));
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// A ROL holds no effects: saving one is an export, as a VGM is. The song keeps its
// .KTR name and its unsaved mark, and Ctrl+Q still says so; Ctrl+S on a song under a
// ROL name (an imported one) exports it the same way.
TEST(SaveMusic, ARolSaveIsAnExportAndTheSongStaysUnsaved) {
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] { std::memcpy(rig.song().info.fileName.data(), "MINE.KTR", 8); });
  rig.tap(f2);
  rig.tap(keyZ);  // a note: the song is unsaved
  rig.tap(f10);
  rig.taps({keyX, keyDot, keyR, keyO, keyL, ui::scan::enter});
  rig.check([&] {
    EXPECT_TRUE(rig.dos.hasFile("/HOME/X.ROL"));
    EXPECT_EQ(std::string(rig.song().info.fileName.data()), "MINE.KTR    ");
    EXPECT_EQ(rig.text(8, 25, 7), "Unsaved");
  });
  rig.ctrl(keyQ);
  rig.check([&] { EXPECT_EQ(rig.text(26, 25, 30), "Song unsaved. Exit Kestrune ? "); });
  rig.tap(ui::scan::esc);
  rig.check([&] {
    fillBlank(rig.song().info.fileName);
    std::memcpy(rig.song().info.fileName.data(), "DANCE.ROL", 9);
  });
  rig.ctrl(keyS);
  rig.check([&] {
    EXPECT_TRUE(rig.dos.hasFile("/HOME/DANCE.ROL"));
    EXPECT_EQ(rig.text(8, 25, 7), "Unsaved");
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// A .VGM name is an export through the program's exporter: the song keeps its name
// and its unsaved mark, a file already there is replaced only after the question,
// and an export that makes nothing says so and writes nothing.
TEST(SaveMusic, VgmByExtensionThroughTheExporter) {
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] { std::memcpy(rig.song().info.name.data(), "Harbour", 7); });
  rig.tap(f2);
  rig.tap(keyZ);  // a note: the song is unsaved
  const std::vector<int> name = {keyS, keyO, keyN, keyG, keyDot, keyV, keyG, keyM, ui::scan::enter};
  rig.tap(f10);
  for (int key : name) rig.tap(key);
  const auto exported = [](const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
  rig.check([&] {
    ASSERT_EQ(rig.exporter.songNames.size(), 1u);
    EXPECT_TRUE(rig.exporter.songNames[0].starts_with("Harbour")) << rig.exporter.songNames[0];
    EXPECT_EQ(rig.dos.contents("/HOME/SONG.VGM"), exported("VGM of " + rig.exporter.songNames[0]));
    EXPECT_EQ(std::string(rig.song().info.fileName.data()), "            ");
    EXPECT_EQ(rig.text(8, 25, 7), "Unsaved");
    EXPECT_NE(rig.text(14, 2, 12), " Save Music ");
  });

  rig.check([&] { rig.dos.addFile("/HOME/SONG.VGM", exported("old")); });
  rig.tap(f10);
  for (int key : name) rig.tap(key);
  rig.check([&] {
    EXPECT_NE(rig.text(26, 25, 30).find("Overwrite Music File ?"), std::string::npos) << rig.text(26, 25, 30);
    EXPECT_EQ(rig.text(28, 26, 28), "          SONG.VGM          ") << "the question names the file";
  });
  rig.taps({ui::scan::right, ui::scan::enter});  // Cancel
  rig.check([&] {
    EXPECT_EQ(rig.dos.contents("/HOME/SONG.VGM"), exported("old"));
    EXPECT_EQ(rig.exporter.songNames.size(), 1u);
  });
  rig.tap(ui::scan::enter);
  rig.taps({ui::scan::left, ui::scan::enter});  // OK
  rig.check([&] {
    EXPECT_EQ(rig.exporter.songNames.size(), 2u);
    EXPECT_EQ(rig.dos.contents("/HOME/SONG.VGM"), exported("VGM of " + rig.exporter.songNames[0]));
  });

  rig.check([&] { rig.exporter.fail = true; });
  rig.tap(f10);
  rig.taps({keyT, keyDot, keyV, keyG, keyM, ui::scan::enter});
  rig.check([&] {
    EXPECT_NE(rig.text(27, 0, 80).find("VGM file create error."), std::string::npos) << rig.text(27, 0, 80);
    EXPECT_FALSE(rig.dos.hasFile("/HOME/T.VGM"));
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// The export shows how far it is; Esc stops it, and so does an end from outside,
// which then keeps the unsaved song as any end does. Neither leaves a file.
TEST(SaveMusic, AVgmExportShowsItsProgressAndEscOrAnEndStopsIt) {
  for (const bool byEsc : {true, false}) {
    SCOPED_TRACE(byEsc ? "Esc" : "ended from outside");
    TrackerRig rig;
    rig.exporter.steps = 6;
    std::string shown;
    rig.exporter.duringExport = [&](int step) {
      if (step == 2) shown = rig.text(29, 19, 43);
      if (step != 3) return;
      if (byEsc) {
        rig.bytes({ui::scan::esc});  // held down
      } else {
        rig.display.endRequested = true;
      }
    };
    rig.passLogo();
    rig.tap(f2);
    rig.tap(keyZ);  // unsaved
    rig.tap(f10);
    for (int key : {keyX, keyDot, keyV, keyG, keyM, ui::scan::enter}) rig.tap(key);
    if (byEsc) {
      rig.release(ui::scan::esc);
      rig.check([&] {
        EXPECT_EQ(rig.text(14, 2, 12), " Save Music ") << "no error box, the screen stays";
        EXPECT_EQ(rig.text(8, 25, 7), "Unsaved");
      });
    }
    const std::optional<int> status = rig.run();
    EXPECT_NE(shown.find("0:00:01 of 0:00:06  Esc cancels"), std::string::npos) << shown;
    EXPECT_EQ(rig.exporter.songNames.size(), 1u);
    EXPECT_FALSE(rig.dos.hasFile("/HOME/X.VGM"));
    EXPECT_EQ(status, byEsc ? std::nullopt : std::optional<int>(0));
    EXPECT_EQ(rig.dos.hasFile("/HOME/_RECOVER.KTR"), !byEsc);
  }
}

// A song whose export would hold more than a day of audio is asked about first.
TEST(SaveMusic, AVgmExportLongerThanADayAsksFirst) {
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] {
    Song& song = rig.song();
    song.info.speed = song.info.initialSpeed = 255;
    song.info.tempo = song.info.initialTempo = 50;
    song.patterns.cell(0, 0, 0).note = 49;
    song.order.entries.fill(0);  // 256 entries of 816 seconds: 58 hours
  });
  const std::vector<int> name = {keyX, keyDot, keyV, keyG, keyM, ui::scan::enter};
  rig.tap(f10);
  for (int key : name) rig.tap(key);
  rig.check([&] {
    EXPECT_EQ(rig.text(26, 25, 30), " Over 24 hours of audio. Go ? ");
    EXPECT_NE(rig.text(27, 25, 30).find("58:01:36 to render"), std::string::npos) << rig.text(27, 25, 30);
  });
  rig.tap(ui::scan::esc);
  rig.check([&] {
    EXPECT_TRUE(rig.exporter.songNames.empty());
    EXPECT_FALSE(rig.dos.hasFile("/HOME/X.VGM"));
  });
  rig.tap(ui::scan::enter);  // Save Music is still open with the name typed
  rig.tap(ui::scan::enter);
  rig.check([&] {
    EXPECT_EQ(rig.exporter.songNames.size(), 1u);
    EXPECT_TRUE(rig.dos.hasFile("/HOME/X.VGM"));
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

}  // namespace
}  // namespace ktr::testing
