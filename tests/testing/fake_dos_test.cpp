/*
 * Checks the in-memory file system that other tests use in place of DOS: name lookup, directory
 * searches, writes that take effect on commit, and injected faults. A file is written through a
 * handle from create, and the stored contents change when commit succeeds. Faults are armed on the
 * FakeDos object before the call they are to hit.
 */
#include <gtest/gtest.h>

#include <string>

#include "testing/fake_dos.h"

namespace ktr::testing {
namespace {

// Cuts the text to the number of bytes read, so a short read shows as a shorter string and not as
// trailing zeros.
std::string readAll(pc::DosFile& file) {
  std::string text(file.size(), '\0');
  text.resize(file.read(text.data(), text.size()));
  return text;
}

TEST(FakeDos, NamesResolveCaseInsensitivelyAndShowUpperCase) {
  FakeDos dos;
  dos.addFile("/songs/tune.ktr", "abc");
  dos.addFile("/songs/other.rol", "r");
  dos.addDirectory("/songs/Sub");
  ASSERT_TRUE(dos.changeDirectory("/SONGS"));
  EXPECT_EQ(dos.currentDirectory(), "/songs");
  auto file = dos.openRead("TUNE.KTR");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(readAll(*file), "abc");
  EXPECT_EQ(dos.openFileCount(), 1);
  // Destroying the handle closes the file, which is what the open count follows.
  file.reset();
  EXPECT_EQ(dos.openFileCount(), 0);

  const auto songs = dos.findFiles("*.KTR", 0);
  ASSERT_EQ(songs.size(), 1u);
  EXPECT_EQ(songs[0].name, "TUNE.KTR");
  EXPECT_EQ(songs[0].size, 3u);
  std::vector<std::string> dirs;
  // A DOS search with the directory attribute returns plain files as well, so the directories are
  // picked out here.
  for (const auto& entry : dos.findFiles("*.*", pc::attributes::directory)) {
    if (entry.attributes & pc::attributes::directory) dirs.push_back(entry.name);
  }
  EXPECT_EQ(dirs, (std::vector<std::string>{".", "..", "SUB"}));
  EXPECT_FALSE(dos.changeDirectory("/nowhere"));
  EXPECT_FALSE(dos.changeDirectory(std::string(60, ' ')));
  EXPECT_EQ(dos.currentDirectory(), "/songs");
}

TEST(FakeDos, CreatedFilesAppearOnlyOnCommit) {
  FakeDos dos;
  dos.addFile("song.ktr", "old");
  auto file = dos.create("SONG.KTR");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->write("new!", 4), 4u);
  EXPECT_EQ(*dos.contents("song.ktr"), FakeDos::Bytes({'o', 'l', 'd'}));
  EXPECT_TRUE(file->commit());
  EXPECT_EQ(*dos.contents("song.ktr"), FakeDos::Bytes({'n', 'e', 'w', '!'}));
  // Creating SONG.KTR replaces the existing song.ktr and keeps its spelling, so one path remains.
  EXPECT_EQ(dos.filePaths(), std::vector<std::string>{"/song.ktr"}) << "no twin";
}

TEST(FakeDos, InjectedFaultsLeaveTheOldFile) {
  struct Case {
    const char* what;
    void (*arm)(FakeDos&);
    bool created;
  };
  const Case cases[] = {
      {"create fails", [](FakeDos& d) { d.failCreate(); }, false},
      {"write fails after 2 bytes", [](FakeDos& d) { d.failWritesAfter(2); }, true},
      {"commit fails", [](FakeDos& d) { d.failCommit(); }, true},
  };
  for (const Case& c : cases) {
    FakeDos dos;
    dos.addFile("A.KTR", "old");
    c.arm(dos);
    auto file = dos.create("A.KTR");
    EXPECT_EQ(file != nullptr, c.created) << c.what;
    if (file) {
      // With a limit of 2 bytes this write fits and the next one fails. The commit must then fail
      // too, although the caller ignored the write results.
      file->write("ne", 2);
      file->write("w", 1);
      EXPECT_FALSE(file->commit()) << c.what;
    }
    EXPECT_EQ(*dos.contents("A.KTR"), FakeDos::Bytes({'o', 'l', 'd'})) << c.what;
  }
  FakeDos dos;
  dos.addFile("A.KTR", "x");
  dos.failOpen("a.ktr");
  EXPECT_EQ(dos.openRead("A.KTR"), nullptr);
  dos.clearFaults();
  EXPECT_NE(dos.openRead("A.KTR"), nullptr);
}

TEST(FakeDos, WriteLimitReportsTheShortfall) {
  FakeDos dos;
  // The limit is a total over successive writes: 3 of the 5 bytes go first, then 2 of the 4 asked
  // for, then none.
  dos.failWritesAfter(5);
  auto file = dos.create("B.KTR");
  EXPECT_EQ(file->write("abc", 3), 3u);
  EXPECT_EQ(file->write("defg", 4), 2u);
  EXPECT_EQ(file->write("h", 1), 0u);
}

}  // namespace
}  // namespace ktr::testing
