// The shared directory list: what it lists and in which order, the list keys and
// the jump to an initial.
#include "ui/file_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/fake_dos.h"
#include "ui/keyboard.h"

namespace ktr::ui {
namespace {

std::vector<std::string> listed(const FileList& list) {
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < list.fileCount; ++i) {
    const char kind = "DSRMO"[static_cast<int>(list.files[i].kind)];
    out.push_back(std::string(1, kind) + ":" + std::string(list.files[i].text()));
  }
  return out;
}

TEST(FileList, DirectoriesThenSongsThenRolThenMidiFilesEachSortedWithDotDotFirst) {
  testing::FakeDos dos;
  dos.addDirectory("/MUSIC/ZED");
  dos.addDirectory("/MUSIC/ALPHA");
  dos.addDirectory("/MUSIC/MID.KTR");  // a directory with a song's extension
  dos.addFile("/MUSIC/zulu.ktr", "x");
  dos.addFile("/MUSIC/B.KTR", "x");
  dos.addFile("/MUSIC/TUNE.ROL", "x");
  dos.addFile("/MUSIC/ABC.ROL", "x");
  dos.addFile("/MUSIC/GAME.MID", "x");
  dos.addFile("/MUSIC/ATTIC.MID", "x");
  dos.addFile("/MUSIC/README.TXT", "x");
  dos.addFile("/MUSIC/STANDARD.BNK", "x");
  ASSERT_TRUE(dos.changeDirectory("/MUSIC"));

  FileList list;
  list.fileCursor = 5;
  list.fileTop = 3;
  list.nextPreview = 7;
  list.build(dos, songFileSearches);
  EXPECT_EQ(listed(list), (std::vector<std::string>{"D:..", "D:ALPHA", "D:MID.KTR", "D:ZED", "S:B.KTR",
                                                    "S:ZULU.KTR", "R:ABC.ROL", "R:TUNE.ROL", "M:ATTIC.MID",
                                                    "M:GAME.MID"}));
  EXPECT_EQ(list.fileCursor, 0u);
  EXPECT_EQ(list.fileTop, 0u);
  EXPECT_EQ(list.nextPreview, 0u);

  // The bank browser's list: directories and one pattern.
  const FileSearch banks[] = {{"*.BNK", FileKind::otherFile}};
  list.build(dos, banks);
  EXPECT_EQ(listed(list),
            (std::vector<std::string>{"D:..", "D:ALPHA", "D:MID.KTR", "D:ZED", "O:STANDARD.BNK"}));
}

TEST(FileList, RootKeepsItsFirstEntryAndABigDirectoryListsEveryFile) {
  testing::FakeDos dos;
  dos.addDirectory("/SONGS");
  dos.addFile("/C.KTR", "x");
  dos.addFile("/A.KTR", "x");
  FileList list;
  list.build(dos, songFileSearches);
  EXPECT_EQ(listed(list), (std::vector<std::string>{"D:SONGS", "S:A.KTR", "S:C.KTR"}));

  for (int i = 0; i < 1003; ++i) dos.addFile("/SONGS/S" + std::to_string(i) + ".KTR", "x");
  dos.addFile("/SONGS/LAST.ROL", "x");
  ASSERT_TRUE(dos.changeDirectory("/SONGS"));
  list.build(dos, songFileSearches);
  ASSERT_EQ(list.fileCount, 1u + 1003u + 1u);
  EXPECT_EQ(list.files[0].text(), "..");
  for (std::uint32_t i = 2; i < 1004; ++i) {
    ASSERT_LT(list.files[i - 1].text(), list.files[i].text()) << "at " << i;
    ASSERT_EQ(list.files[i].kind, FileKind::songFile);
  }
  EXPECT_EQ(list.files[1004].text(), "LAST.ROL");  // the last kind is not cut off
}

TEST(FileList, ListKeys) {
  struct Case {
    std::uint32_t count, top, cursor;
    int key;
    std::uint32_t wantTop, wantCursor;
  };
  const Case cases[] = {
      {31, 0, 0, scan::up, 0, 0},           // at the top
      {31, 5, 5, scan::up, 4, 4},           // the window follows up
      {31, 5, 9, scan::up, 5, 8},
      {31, 0, 29, scan::down, 1, 30},       // the window follows down
      {31, 1, 30, scan::down, 1, 30},       // last entry
      {0, 0, 0, scan::down, 0, 0},          // empty list
      {31, 0, 0, scan::pageDown, 0, 29},    // to the bottom of the page
      {31, 0, 29, scan::pageDown, 1, 30},   // then the last page
      {45, 0, 29, scan::pageDown, 15, 44},
      {100, 0, 29, scan::pageDown, 30, 59},
      {10, 0, 0, scan::pageDown, 0, 9},     // a short list
      {10, 0, 9, scan::pageDown, 0, 9},
      {0, 0, 0, scan::pageDown, 0, 0},
      {100, 40, 45, scan::pageUp, 40, 40},  // to the top of the page
      {100, 40, 40, scan::pageUp, 10, 10},  // then a page up
      {100, 20, 20, scan::pageUp, 0, 0},
      {1000, 970, 999, scan::down, 970, 999},
  };
  for (const Case& c : cases) {
    FileList list;
    list.fileCount = c.count;
    list.fileTop = c.top;
    list.fileCursor = c.cursor;
    EXPECT_TRUE(list.moveByKey(c.key));
    EXPECT_EQ(list.fileTop, c.wantTop) << "count " << c.count << " top " << c.top << " cursor " << c.cursor
                                       << " key " << c.key;
    EXPECT_EQ(list.fileCursor, c.wantCursor) << "count " << c.count << " top " << c.top << " cursor "
                                             << c.cursor << " key " << c.key;
  }
  FileList list;
  EXPECT_FALSE(list.moveByKey(scan::enter));
}

TEST(FileList, InitialSelectsTheFirstFileNeverADirectory) {
  FileList list;
  list.add("..", FileKind::directory);
  list.add("BASS", FileKind::directory);
  for (int i = 0; i < 40; ++i) list.add("A" + std::to_string(10 + i) + ".KTR", FileKind::songFile);
  list.add("BLUES.ROL", FileKind::rolFile);
  list.add("CODA.ROL", FileKind::rolFile);
  ASSERT_EQ(list.fileCount, 44u);

  list.selectByInitial('B');
  EXPECT_EQ(list.fileCursor, 42u);  // BLUES.ROL, not the directory BASS
  EXPECT_EQ(list.fileTop, 14u);     // its index, limited to count - 30

  list.selectByInitial('A');
  EXPECT_EQ(list.fileCursor, 2u);
  EXPECT_EQ(list.fileTop, 2u);

  list.fileTop = 14;  // CODA.ROL inside the window: the window stays
  list.selectByInitial('C');
  EXPECT_EQ(list.fileCursor, 43u);
  EXPECT_EQ(list.fileTop, 14u);

  list.selectByInitial('Q');  // no such file
  EXPECT_EQ(list.fileCursor, 43u);

  list.selectByInitial('B', false);
  EXPECT_EQ(list.fileCursor, 1u);
}

TEST(FileList, LongNamesAreCutToTheirFields) {
  FileList list;
  list.add("ABCDEFGH.KTRX", FileKind::songFile);
  list.setSongName(0, std::string(40, 'n'));
  EXPECT_EQ(list.files[0].text(), "ABCDEFGH.KTR");
  EXPECT_EQ(list.songName(0), std::string(30, 'n'));
  list.clearSongNames();
  EXPECT_EQ(list.songName(0), "");
}

}  // namespace
}  // namespace ktr::ui
