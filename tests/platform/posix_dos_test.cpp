#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/posix_dos.h"

namespace ktr::platform {
namespace {

namespace fs = std::filesystem;

class PosixDosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so it needs a writable string, which
    // afterwards holds the real path.
    std::string pattern = (fs::temp_directory_path() / "ktr-dos-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void put(const std::string& name, const std::string& text) {
    fs::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::string get(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  // Lists only the top level, with names as they are on disk. Sorting is needed because
  // directory_iterator promises no order.
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(dir_)) result.push_back(entry.path().filename().string());
    std::sort(result.begin(), result.end());
    return result;
  }
  std::string readAll(pc::DosFile& file) {
    std::string text(file.size(), '\0');
    // Trims to the count actually read, so a short read shows up as a mismatch and not as trailing
    // zero bytes.
    text.resize(file.read(text.data(), text.size()));
    return text;
  }

  fs::path dir_;
  PosixDos dos_;
};

TEST_F(PosixDosTest, ListsUpperCaseShortNamesAndAliases) {
  put("song.ktr", "a");
  put("Tune.KTR", "b");
  put("LongSongName.ktr", "c");
  put("LongSongNumber2.ktr", "d");
  put("two.dots.ktr", "e");
  put("MUSIC/x.ktr", "f");
  put(".hidden.ktr", "g");
  const auto found = dos_.findFiles(at("*.KTR"), 0);
  std::vector<std::string> shown;
  for (const auto& entry : found) shown.push_back(entry.name);
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"LONGSO~1.KTR", "LONGSO~2.KTR", "SONG.KTR", "TUNE.KTR", "TWODOT~1.KTR"}));

  const auto dirs = dos_.findFiles(at("*.*"), pc::attributes::directory);
  std::vector<std::string> dirNames;
  for (const auto& entry : dirs) {
    if (entry.attributes & pc::attributes::directory) dirNames.push_back(entry.name);
  }
  EXPECT_EQ(dirNames, (std::vector<std::string>{".", "..", "MUSIC"}));
  const auto hidden = dos_.findFiles(at("*.KTR"), pc::attributes::hidden);
  EXPECT_EQ(hidden.size(), 6u) << "hidden files only when asked for";

  // A four-letter extension is cut to three in the alias: a .midi file is a *.MID.
  put("theme.midi", "h");
  put("GAME.MID", "i");
  std::vector<std::string> midi;
  for (const auto& entry : dos_.findFiles(at("*.MID"), 0)) midi.push_back(entry.name);
  std::sort(midi.begin(), midi.end());
  EXPECT_EQ(midi, (std::vector<std::string>{"GAME.MID", "THEME~1.MID"}));
  EXPECT_TRUE(dos_.exists(at("THEME~1.MID")));
}

TEST_F(PosixDosTest, NamesResolveInAnyCaseAndThroughAliases) {
  put("song.ktr", "lower");
  put("LongSongName.ktr", "long");
  put("Music/Deep/tune.ktr", "deep");
  struct Case {
    std::string name;
    std::string contents;
  };
  const Case cases[] = {
      {"SONG.KTR", "lower"},
      {"Song.Ktr", "lower"},
      {"song.ktr   ", "lower"},
      {"LONGSO~1.KTR", "long"},
      {"longso~1.ktr", "long"},
      {"longsongname.KTR", "long"},
      {"MUSIC/DEEP/TUNE.KTR", "deep"},
  };
  for (const Case& c : cases) {
    auto file = dos_.openRead(at(c.name));
    ASSERT_NE(file, nullptr) << c.name;
    EXPECT_EQ(readAll(*file), c.contents) << c.name;
    EXPECT_TRUE(dos_.exists(at(c.name))) << c.name;
  }
  EXPECT_EQ(dos_.openRead(at("NONE.KTR")), nullptr);
  EXPECT_FALSE(dos_.exists(at("MUSIC"))) << "a directory is not a file";
  EXPECT_EQ(dos_.openRead(at("MUSIC")), nullptr);
}

// Long names that share their first letters: each alias has a base of its own, so
// the list never shows two ORGCHR~1, and each alias opens its own folder.
TEST_F(PosixDosTest, AliasesAreNumberedWithinTheDirectoryAndOpenTheirOwnEntry) {
  put("orgchr.backup/F.KTR", "backup");
  put("orgchr.demo.2019/F.KTR", "demo");
  put("orgchr.project/F.KTR", "project");
  put("ORGCHR~1.TXT", "claims ~1");
  put("orgchr.ktr-notes.ktr", "notes");
  std::vector<std::string> shown;
  for (const auto& entry : listDirectory(dir_.string())) shown.push_back(entry.shownName);
  EXPECT_EQ(shown, (std::vector<std::string>{"ORGCHR~1.TXT", "ORGCHR~2.BAC", "ORGCHR~3.201", "ORGCHR~4.KTR",
                                             "ORGCHR~5.PRO"}));
  const std::pair<const char*, const char*> opens[] = {
      {"ORGCHR~2.BAC/F.KTR", "backup"}, {"ORGCHR~3.201/F.KTR", "demo"}, {"ORGCHR~5.PRO/F.KTR", "project"},
      {"ORGCHR~4.KTR", "notes"},        {"ORGCHR~1.TXT", "claims ~1"}};
  for (const auto& [name, contents] : opens) {
    auto file = dos_.openRead(at(name));
    ASSERT_NE(file, nullptr) << name;
    EXPECT_EQ(readAll(*file), contents) << name;
  }
  const fs::path before = fs::current_path();
  ASSERT_TRUE(dos_.changeDirectory(at("ORGCHR~3.201")));
  EXPECT_EQ(fs::current_path().filename(), "orgchr.demo.2019");
  fs::current_path(before);
}

TEST_F(PosixDosTest, CreateRewritesTheExistingFileWithoutATwin) {
  put("song.ktr", "old");
  put("LongSongName.ktr", "old long");
  // Both an upper-case name and an alias must lead back to the existing file. Creating the name
  // literally would leave a second file beside it, which the names() check would show.
  for (const char* name : {"SONG.KTR", "LONGSO~1.KTR"}) {
    auto file = dos_.create(at(name));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->write("new", 3), 3u);
    EXPECT_TRUE(file->commit());
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"LongSongName.ktr", "song.ktr"}));
  EXPECT_EQ(get("song.ktr"), "new");
  EXPECT_EQ(get("LongSongName.ktr"), "new");

  // With no existing file to match, the name is created as given, in upper case.
  auto fresh = dos_.create(at("NEW.KTR"));
  ASSERT_NE(fresh, nullptr);
  fresh->write("x", 1);
  EXPECT_TRUE(fresh->commit());
  EXPECT_EQ(get("NEW.KTR"), "x");
}

TEST_F(PosixDosTest, DeleteFileTakesTheFileByItsDosNameAndNothingElse) {
  put("_recover.ktr", "song");
  put("keep/inside.ktr", "kept");
  EXPECT_TRUE(dos_.deleteFile(at("_RECOVER.KTR")));
  EXPECT_FALSE(dos_.deleteFile(at("_RECOVER.KTR")));
  // KEEP matches the directory keep, which must be refused and left with its contents.
  EXPECT_FALSE(dos_.deleteFile(at("KEEP")));
  EXPECT_EQ(names(), (std::vector<std::string>{"keep"}));
  EXPECT_EQ(get("keep/inside.ktr"), "kept");
}

TEST_F(PosixDosTest, UncommittedCreateLeavesTheOldFileAndNoLeftovers) {
  put("song.ktr", "old");
  {
    auto file = dos_.create(at("SONG.KTR"));
    ASSERT_NE(file, nullptr);
    file->write("half", 4);
    EXPECT_EQ(get("song.ktr"), "old") << "nothing visible before commit";
  }
  EXPECT_EQ(get("song.ktr"), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"song.ktr"});
  EXPECT_EQ(dos_.create(at("NODIR/SONG.KTR")), nullptr);
  // A path ending in a slash names no file, so there is nothing to create.
  EXPECT_EQ(dos_.create(dir_.string() + "/"), nullptr);
}

TEST_F(PosixDosTest, CreateKeepsThePermissionsOfTheFileItReplaces) {
  put("song.ktr", "old");
  // Mode 0640 is set explicitly, so a replacement that merely took default permissions would
  // normally differ.
  fs::permissions(dir_ / "song.ktr", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  auto file = dos_.create(at("SONG.KTR"));
  ASSERT_NE(file, nullptr);
  file->write("n", 1);
  ASSERT_TRUE(file->commit());
  EXPECT_EQ(fs::status(dir_ / "song.ktr").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(PosixDosTest, ChangeDirectoryResolvesCaseAndRejectsBlanks) {
  put("Music/x.ktr", "x");
  const std::string start = dos_.currentDirectory();
  EXPECT_FALSE(dos_.changeDirectory(std::string(60, ' ')));
  EXPECT_EQ(dos_.currentDirectory(), start);
  ASSERT_TRUE(dos_.changeDirectory(at("MUSIC") + "   "));
  // Compared with the canonical path because the temporary directory may itself be reached through
  // a symbolic link.
  EXPECT_EQ(fs::path(dos_.currentDirectory()), fs::canonical(dir_ / "Music"));
  EXPECT_TRUE(dos_.exists("X.KTR"));
  // Go back before TearDown deletes the directory.
  EXPECT_TRUE(dos_.changeDirectory(start));
}

TEST_F(PosixDosTest, LongDirectoriesUnderHomeAreShownWithATilde) {
  // These 67 characters exceed sixty by themselves, so the full path is long enough wherever the
  // temporary directory lies.
  const std::string deep = "a-directory-name-long-enough/to-push-the-path/past-sixty-characters";
  put(deep + "/song.ktr", "x");
  const char* oldHome = std::getenv("HOME");
  // Copied, because the setenv below may invalidate the pointer that getenv returned.
  const std::string savedHome = oldHome != nullptr ? oldHome : "";
  const std::string start = dos_.currentDirectory();
  const std::string home = fs::canonical(dir_).string();
  ::setenv("HOME", home.c_str(), 1);
  ASSERT_TRUE(dos_.changeDirectory(at(deep)));
  EXPECT_EQ(dos_.currentDirectory(), "~/" + deep);
  ASSERT_TRUE(dos_.changeDirectory("~/" + deep.substr(0, deep.find('/'))));
  EXPECT_EQ(dos_.currentDirectory(), home + "/a-directory-name-long-enough") << "short paths stay as they are";
  EXPECT_NE(dos_.openRead("~/" + deep + "/SONG.KTR"), nullptr);
  ::setenv("HOME", savedHome.c_str(), 1);
  EXPECT_TRUE(dos_.changeDirectory(start));
}

TEST(PosixDosClock, TimeOfDayIsAValidClockReading) {
  PosixDos dos;
  const pc::TimeOfDay time = dos.timeOfDay();
  EXPECT_GE(time.hours, 0);
  EXPECT_LT(time.hours, 24);
  EXPECT_LT(time.minutes, 60);
  // Second 60 is allowed for a leap second.
  EXPECT_LT(time.seconds, 61);
  EXPECT_LT(time.hundredths, 100);
}

TEST(PosixDosShell, WithoutATerminalReturnsAtOnce) {
  if (::isatty(STDIN_FILENO) != 0 && ::isatty(STDOUT_FILENO) != 0) GTEST_SKIP() << "run with a terminal attached";
  PosixDos dos;
  EXPECT_EQ(dos.shellTerminal(), pc::ShellTerminal::none);
  EXPECT_EQ(dos.runCommandInterpreter(), -1);
}

// A session of its own on a pseudo-terminal: its leader holds the foreground; a
// child in a process group of its own is a background job, whose shell would be
// stopped by the terminal (SIGTTIN, which stops the job's whole process group) as
// soon as it read. The exit status names the first check that failed.
int shellTerminalSession(const char* terminal) {
  PosixDos dos;
  const int devNull = ::open("/dev/null", O_RDWR);
  // With /dev/null on both descriptors neither is a terminal, whatever the test run was started
  // from.
  if (devNull < 0 || ::dup2(devNull, STDIN_FILENO) < 0 || ::dup2(devNull, STDOUT_FILENO) < 0) return 10;
  if (dos.shellTerminal() != pc::ShellTerminal::none) return 11;
  // A new session starts without a controlling terminal, which TIOCSCTTY below requires. setsid
  // fails for a process group leader, but a freshly forked child is not one.
  if (::setsid() < 0) return 12;
  const int tty = ::open(terminal, O_RDWR);
  if (tty < 0 || ::ioctl(tty, TIOCSCTTY, 0) < 0) return 13;
  if (::dup2(tty, STDIN_FILENO) < 0 || ::dup2(tty, STDOUT_FILENO) < 0) return 14;
  if (dos.shellTerminal() != pc::ShellTerminal::ready) return 15;
  const pid_t job = ::fork();
  if (job == 0) {
    // The job leaves the leader's process group while the terminal's foreground stays with the
    // leader, which makes the job a background one.
    if (::setpgid(0, 0) < 0) ::_exit(20);
    // Codes 20 to 22 come from the job and are passed up by the leader, whose own checks use 10 to
    // 18. The job then sets /bin/cat as the command interpreter, a program that reads the terminal
    // at once, so wrongly starting it would stop the group.
    if (dos.shellTerminal() != pc::ShellTerminal::background) ::_exit(21);
    ::setenv("COMSPEC", "/bin/cat", 1);
    ::_exit(dos.runCommandInterpreter() == -1 ? 0 : 22);
  }
  int raw = 0;
  // WUNTRACED makes waitpid return for a stopped job too; without it a frozen job would hang the
  // test.
  if (job < 0 || ::waitpid(job, &raw, WUNTRACED) != job) return 16;
  // The signal goes to the negative pid, so it reaches the whole group, including an interpreter
  // the job started. The second wait then reaps the job.
  if (WIFSTOPPED(raw)) {  // the freeze itself
    ::kill(-job, SIGKILL);
    ::waitpid(job, &raw, 0);
    return 18;
  }
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 17;
}

TEST(PosixDosShell, OnlyTheTerminalsForegroundRunsTheShell) {
  // O_NOCTTY keeps the pseudo-terminal from becoming the test runner's own controlling terminal.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminals here";
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  // ptsname returns a static buffer, so the name is copied before anything else can overwrite it.
  const std::string terminal = ::ptsname(master);
  const pid_t session = ::fork();
  ASSERT_GE(session, 0);
  // _exit ends the child without running the test framework's exit handlers or flushing output
  // buffers inherited from the parent.
  if (session == 0) ::_exit(shellTerminalSession(terminal.c_str()));
  int raw = 0;
  // The master stays open until the session has ended, since closing it earlier would hang up the
  // terminal under the running checks.
  ASSERT_EQ(::waitpid(session, &raw, 0), session);
  ::close(master);
  ASSERT_TRUE(WIFEXITED(raw)) << "signal " << WTERMSIG(raw);
  EXPECT_EQ(WEXITSTATUS(raw), 0);
}

}  // namespace
}  // namespace ktr::platform
