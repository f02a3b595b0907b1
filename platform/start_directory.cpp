/*
 * Works out whether the current directory can keep files and, when it cannot, picks the user's
 * music or home directory and changes the process into it. enterStartDirectory feeds the real
 * directory and environment into startDirectoryFor, which passes an unusable directory on to
 * userMusicOrHomeDirectory. The environment comes in through a lookup function, so both choosing
 * steps can run on made-up variables.
 */
#include "platform/start_directory.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace ktr::platform {

namespace {

bool isDirectory(const std::filesystem::path& path) {
  // The error_code overload makes a missing or unreachable path count as no directory instead of
  // throwing.
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(path, error);
}

// The value of XDG_MUSIC_DIR in user-dirs.dirs: a quoted path, absolute or starting
// with $HOME/ (the only two forms the file allows).
std::optional<std::filesystem::path> configuredMusicDirectory(const std::filesystem::path& home,
                                                              const EnvironmentLookup& environment) {
  std::filesystem::path config = home / ".config";
  // A relative XDG_CONFIG_HOME is ignored, leaving ~/.config.
  if (auto fromEnv = environment("XDG_CONFIG_HOME"); fromEnv && !fromEnv->empty() && fromEnv->front() == '/') {
    config = *fromEnv;
  }
  // If the file cannot be opened, the first getline fails and the result is none.
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  constexpr std::string_view key = "XDG_MUSIC_DIR=\"";
  while (std::getline(in, line)) {
    // The size test stops the opening quote from passing as the closing one: the bare 15-character
    // key also ends in a quote.
    if (!line.starts_with(key) || line.size() <= key.size() || line.back() != '"') continue;
    const std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value == "$HOME") return home;
    if (value.starts_with("$HOME/")) return home / value.substr(6);
    if (value.starts_with("/")) return std::filesystem::path(value);
    // The first well-quoted entry decides, even if its value has neither form.
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> userMusicOrHomeDirectory(const EnvironmentLookup& environment) {
  const auto homeText = environment("HOME");
  if (!homeText || homeText->empty() || homeText->front() != '/') return std::nullopt;
  const std::filesystem::path home = std::filesystem::path(*homeText).lexically_normal();
  if (!isDirectory(home)) return std::nullopt;
  const auto music = configuredMusicDirectory(home, environment).value_or(home / "Music");
  if (isDirectory(music)) return music.lexically_normal();
  return home;
}

std::optional<std::filesystem::path> startDirectoryFor(const std::filesystem::path& current,
                                                       const EnvironmentLookup& environment) {
  // Root may write "/", but no user keeps songs there.
  const bool usable = !current.empty() && current != current.root_path() && ::access(current.c_str(), W_OK) == 0;
  if (usable) return std::nullopt;
  return userMusicOrHomeDirectory(environment);
}

std::optional<std::filesystem::path> enterStartDirectory() {
  std::error_code error;
  const auto current = std::filesystem::current_path(error);
  // An unreadable current directory is passed as an empty path, which counts as unusable.
  const auto target = startDirectoryFor(error ? std::filesystem::path() : current, [](const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
  });
  if (!target || ::chdir(target->c_str()) != 0) return std::nullopt;
  return target;
}

}  // namespace ktr::platform
