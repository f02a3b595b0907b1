#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/posix_dos.h"
#include "song/config.h"
#include "song/user_settings.h"
#include "testing/fake_dos.h"

namespace ktr {
namespace {

using Bytes = testing::FakeDos::Bytes;

std::unique_ptr<Song> startUpSong() {
  auto song = std::make_unique<Song>();  // zero-filled, as at start-up
  NoNewSongHooks hooks;
  newSong(*song, hooks);
  return song;
}

// The path may have at most 60 characters: memcpy copies it without its NUL, and the zero fill has
// to leave one in the 61-byte field.
void setDirectory(std::array<char, 61>& field, const char* path) {
  field.fill('\0');
  std::memcpy(field.data(), path, std::strlen(path));
}

TEST(Config, WithoutAFileTheDefaultsApply) {
  testing::FakeDos dos;
  auto song = startUpSong();
  // Set to the other mode first, so that percussion and its 11 tracks can come only from
  // readConfig.
  song->info.mode = modeMelodic;
  readConfig(*song, dos);
  EXPECT_EQ(song->info.mode, modePercussion);
  EXPECT_EQ(song->trackCount, 11);
  EXPECT_STREQ(song->info.musicDirectory.data(), std::string(60, ' ').c_str());
  EXPECT_STREQ(song->info.instrumentDirectory.data(), std::string(60, ' ').c_str());
}

TEST(Config, WrittenSettingsComeBackNextRun) {
  testing::FakeDos dos;
  auto song = startUpSong();
  song->info.mode = modeMelodic;
  setDirectory(song->info.musicDirectory, "/home/user/songs");
  song->info.musicDirectory[40] = 'x';  // behind the NUL: written as it stands
  setDirectory(song->info.instrumentDirectory, "/home/user/banks");
  ASSERT_TRUE(writeConfig(*song, dos));
  const Bytes file = dos.contents("KTR.CFG").value();
  ASSERT_EQ(file.size(), configFileSize);
  EXPECT_EQ(file[0], 1);
  EXPECT_EQ(file[1], '/');
  EXPECT_EQ(file[1 + 40], 'x');
  EXPECT_EQ(file[62], '/');

  auto next = startUpSong();
  readConfig(*next, dos);
  EXPECT_EQ(next->info.mode, modeMelodic);
  EXPECT_EQ(next->trackCount, 9);
  // Whole arrays are compared, so the 'x' behind the NUL has to return too.
  EXPECT_EQ(next->info.musicDirectory, song->info.musicDirectory);
  EXPECT_EQ(next->info.instrumentDirectory, song->info.instrumentDirectory);
}

// An empty file is not the same as a missing one: it leaves the zero bytes as they are, where a
// missing file brings 60 blanks.
TEST(Config, ShortOrDamagedFilesSetOnlyWhatTheyCover) {
  struct Case {
    const char* what;
    Bytes file;
    std::uint8_t mode;
    char music0, instrument0;
  };
  const Case cases[] = {
      {"empty file", {}, 0, '\0', '\0'},
      {"mode only", {1}, 1, '\0', '\0'},
      {"mode and part of the music directory", {1, 'A', 'B'}, 1, 'A', '\0'},
      {"no terminators", Bytes(123, 'Z'), 'Z', 'Z', 'Z'},
  };
  for (const Case& c : cases) {
    testing::FakeDos dos;
    dos.addFile("ktr.cfg", c.file);
    auto song = std::make_unique<Song>();  // zero bytes, as start-up leaves them
    readConfig(*song, dos);
    EXPECT_EQ(song->info.mode, c.mode) << c.what;
    EXPECT_EQ(song->info.musicDirectory[0], c.music0) << c.what;
    EXPECT_EQ(song->info.instrumentDirectory[0], c.instrument0) << c.what;
    EXPECT_EQ(song->info.musicDirectory[60], '\0') << c.what << ": a directory always ends";
    EXPECT_EQ(song->info.instrumentDirectory[60], '\0') << c.what;
    EXPECT_EQ(song->trackCount, trackCountForMode(c.mode)) << c.what;
  }
}

TEST(Config, AFailedWriteKeepsTheOldFile) {
  for (int fault = 0; fault < 3; ++fault) {
    testing::FakeDos dos;
    dos.addFile("KTR.CFG", "old");
    if (fault == 0) dos.failCreate();
    // The write breaks off inside the second directory, which starts at offset 62.
    if (fault == 1) dos.failWritesAfter(70);
    if (fault == 2) dos.failCommit();
    auto song = startUpSong();
    EXPECT_FALSE(writeConfig(*song, dos)) << fault;
    EXPECT_EQ(dos.contents("KTR.CFG"), (Bytes{'o', 'l', 'd'})) << fault;
  }
}

// A settings file planted as a link to another file: the exit replaces the link,
// the file it pointed to keeps every byte.
TEST(Config, ALinkNamedAsASettingsFileIsReplacedNotWrittenThrough) {
  namespace fs = std::filesystem;
  auto song = startUpSong();
  const std::pair<std::string_view, std::function<bool(pc::DosServices&)>> writers[] = {
      {configFileName, [&](pc::DosServices& dos) { return writeConfig(*song, dos); }},
      {userSettingsFileName, [](pc::DosServices& dos) { return writeSettingsFile(newSettingsFile(), dos); }},
  };
  for (const auto& [name, write] : writers) {
    SCOPED_TRACE(name);
    std::string pattern = (fs::temp_directory_path() / "ktr-cfg-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    std::ofstream(dir / "notes.txt") << "the user's own file";
    fs::create_symlink(dir / "notes.txt", dir / name);
    platform::PosixDos dos;
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    EXPECT_TRUE(write(dos));
    fs::current_path(cwd);
    std::ifstream victim(dir / "notes.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "the user's own file");
    EXPECT_FALSE(fs::is_symlink(dir / name));
    EXPECT_GT(fs::file_size(dir / name), 0u);
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace ktr
