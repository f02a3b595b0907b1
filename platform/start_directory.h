// Where the tracker works when started from a desktop menu. It keeps KTR.CFG and
// opens Load Music in its current directory; a launcher may start it in "/" or in a
// directory the user cannot write, where nothing could be kept.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ktr::platform {

// Reads an environment variable; none when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string&)>;

// The user's music directory (XDG_MUSIC_DIR of user-dirs.dirs, else ~/Music) when it
// exists, else the home directory; none without a usable home directory.
std::optional<std::filesystem::path> userMusicOrHomeDirectory(const EnvironmentLookup& environment);

// The directory to change to before start-up: none when `current` will do (it is
// writable and not the root directory).
std::optional<std::filesystem::path> startDirectoryFor(const std::filesystem::path& current,
                                                       const EnvironmentLookup& environment);

// startDirectoryFor the process's own directory and environment, changed to when
// needed; returns the directory changed to.
std::optional<std::filesystem::path> enterStartDirectory();

}  // namespace ktr::platform
