// The tracker's start directory when a menu launcher starts it somewhere unusable.
#include "platform/start_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

namespace ktr::platform {
namespace {

namespace fs = std::filesystem;

struct TempHome {
  TempHome() {
    // mkdtemp writes the final name over the six X characters in place, so the pattern has to be a
    // writable string. The result is copied into path before the pattern goes out of scope.
    std::string pattern = (fs::temp_directory_path() / "ktr-home-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempHome() {
    std::error_code ignored;
    // Write permission has to come back before the removal, since entries of a directory the owner
    // cannot write to cannot be deleted. The error codes keep the destructor from throwing, also
    // when a test made no "locked" directory.
    fs::permissions(path / "locked", fs::perms::owner_all, ignored);
    fs::remove_all(path, ignored);
  }
  void userDirs(const std::string& line) const {
    fs::create_directories(path / ".config");
    std::ofstream(path / ".config" / "user-dirs.dirs") << "# written by a test\n" << line << "\n";
  }
  fs::path path;
};

// The returned lookup owns the map, so it can outlive the argument. A missing name gives nullopt
// while HOME="" gives an empty string, two cases that startDirectoryFor gets to see separately.
EnvironmentLookup environment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const std::string& name) -> std::optional<std::string> {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(StartDirectory, ChoosesMusicThenHomeWhenTheCurrentDirectoryWillNotDo) {
  struct Case {
    const char* what;
    const char* current;        // "/", "" (unreadable) or "home" for the temporary home
    const char* makeDirectory;  // under the home, "" for none
    const char* userDirsLine;   // "" for no user-dirs.dirs
    const char* expected;       // under the home; "-" for staying where it is
  };
  // In the fifth row ~/Music exists but the configured ~/Musik does not: the result is the home,
  // so a configured directory replaces the default name even when it is missing.
  const Case cases[] = {
      {"root directory, ~/Music exists", "/", "Music", "", "Music"},
      {"unreadable current directory", "", "Music", "", "Music"},
      {"root directory, no music directory", "/", "", "", ""},
      {"music directory from user-dirs.dirs", "/", "Musik", "XDG_MUSIC_DIR=\"$HOME/Musik\"", "Musik"},
      {"configured music directory missing", "/", "Music", "XDG_MUSIC_DIR=\"$HOME/Musik\"", ""},
      {"music directory is the home", "/", "Music", "XDG_MUSIC_DIR=\"$HOME\"", ""},
      {"writable current directory stays", "home", "Music", "", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempHome home;
    if (*c.makeDirectory != '\0') fs::create_directories(home.path / c.makeDirectory);
    if (*c.userDirsLine != '\0') home.userDirs(c.userDirsLine);
    const fs::path current = std::string(c.current) == "home" ? home.path : fs::path(c.current);
    const auto chosen = startDirectoryFor(current, environment({{"HOME", home.path.string()}}));
    if (std::string(c.expected) == "-") {
      EXPECT_FALSE(chosen.has_value());
    } else {
      ASSERT_TRUE(chosen.has_value());
      // An empty name is not joined to the home, because path / "" adds a trailing separator and
      // the paths would then compare unequal.
      const fs::path expected = *c.expected == '\0' ? home.path : home.path / c.expected;
      EXPECT_EQ(*chosen, expected);
    }
  }
}

TEST(StartDirectory, AbsoluteMusicDirectoryAndXdgConfigHome) {
  TempHome home;
  fs::create_directories(home.path / "elsewhere" / "songs");
  fs::create_directories(home.path / "cfg");
  // The temporary stream closes at the end of this statement, so the file is complete before
  // startDirectoryFor reads it.
  std::ofstream(home.path / "cfg" / "user-dirs.dirs")
      << "XDG_MUSIC_DIR=\"" << (home.path / "elsewhere" / "songs").string() << "\"\n";
  const auto chosen = startDirectoryFor(
      "/", environment({{"HOME", home.path.string()}, {"XDG_CONFIG_HOME", (home.path / "cfg").string()}}));
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, home.path / "elsewhere" / "songs");
}

// HOME is in turn unset, empty, relative and absolute but missing. With none of them is there a
// replacement, even for the root directory.
TEST(StartDirectory, NoUsableHomeLeavesTheDirectoryAlone) {
  for (const auto& env : {environment({}), environment({{"HOME", ""}}), environment({{"HOME", "relative/home"}}),
                          environment({{"HOME", "/nonexistent-ktr-home"}})}) {
    EXPECT_FALSE(startDirectoryFor("/", env).has_value());
  }
}

TEST(StartDirectory, ReadOnlyCurrentDirectoryMovesToTheHome) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes any directory; nothing to show as root";
  TempHome home;
  fs::create_directories(home.path / "locked");
  // Read and execute still let the directory be entered and listed, so the missing write
  // permission alone causes the move.
  fs::permissions(home.path / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  const auto chosen = startDirectoryFor(home.path / "locked", environment({{"HOME", home.path.string()}}));
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, home.path.lexically_normal());
}

}  // namespace
}  // namespace ktr::platform
