#include "platform/posix_dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <set>

#include "pc/dos_names.h"
#include "platform/replacing_file.h"

namespace ktr::platform {

namespace {

// Works byte by byte: blanks and dots vanish, letters become upper case, and a byte DOS does not
// allow turns into an underscore. "my song" becomes "MYSONG".
std::string cleanAliasPart(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (c == ' ' || c == '.') continue;
    result += pc::isDosNameChar(c) ? pc::upperAscii(c) : '_';
  }
  return result;
}

std::string baseOf(std::string_view shownName) { return std::string(shownName.substr(0, shownName.find('.'))); }

// The numbered base is unique in the directory whatever the extension, as DOS
// numbers its aliases: ORGCHR~1.PRO, ORGCHR~2.BAC, never two ORGCHR~1 side by side.
std::string makeAlias(std::string_view realName, const std::set<std::string>& takenBases) {
  while (!realName.empty() && realName.front() == '.') realName.remove_prefix(1);
  const std::size_t dot = realName.rfind('.');
  std::string base = cleanAliasPart(realName.substr(0, dot));
  std::string ext = dot == std::string_view::npos ? std::string() : cleanAliasPart(realName.substr(dot + 1));
  if (base.empty()) base = "_";
  if (ext.size() > 3) ext.resize(3);
  for (int n = 1;; ++n) {
    const std::string suffix = "~" + std::to_string(n);
    std::string candidate = base.substr(0, std::min(base.size(), 8 - suffix.size())) + suffix;
    if (takenBases.count(candidate) != 0) continue;
    if (!ext.empty()) candidate += "." + ext;
    return candidate;
  }
}

// An empty directory and "." both mean the current one and add no prefix; "/" gets no second
// slash.
std::string joinPath(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory == ".") return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// Follows symbolic links, so a link counts as what it points to and a dangling one as absent.
bool statPath(const std::string& path, struct stat& info) { return ::stat(path.c_str(), &info) == 0; }

// DOS ignores trailing blanks of a name; the screens pad theirs.
std::string_view trimTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Expands "~" and "~/..." only; "~name" stays as typed, and so does the whole path when HOME is
// unset or empty.
std::string expandHome(std::string_view path) {
  if (path.empty() || path.front() != '~' || (path.size() > 1 && path[1] != '/')) return std::string(path);
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::string(path);
  return std::string(home) + std::string(path.substr(1));
}

// A file opened for reading.
class PosixFile final : public pc::DosFile {
 public:
  explicit PosixFile(std::FILE* file) : file_(file) {}
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;
  ~PosixFile() override { std::fclose(file_); }

  std::size_t read(void* buffer, std::size_t size) override { return std::fread(buffer, 1, size, file_); }
  std::size_t write(const void*, std::size_t) override { return 0; }
  bool seek(std::uint32_t position) override {
    if (position > size()) return false;
    return std::fseek(file_, static_cast<long>(position), SEEK_SET) == 0;
  }
  std::uint32_t size() override {
    struct stat info {};
    if (::fstat(::fileno(file_), &info) != 0) return 0;
    return static_cast<std::uint32_t>(
        std::min<off_t>(info.st_size, std::numeric_limits<std::uint32_t>::max()));
  }
  bool commit() override { return false; }

 private:
  std::FILE* file_;
};

// A file being written: a temporary beside its target that takes the name at
// commit().
class WrittenFile final : public pc::DosFile {
 public:
  explicit WrittenFile(std::unique_ptr<ReplacingFile> file) : file_(std::move(file)) {}
  std::size_t read(void*, std::size_t) override { return 0; }
  // At the end it appends; after a seek back it writes over what is there.
  std::size_t write(const void* buffer, std::size_t size) override {
    if (!file_) return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    const std::size_t over = static_cast<std::size_t>(std::min<std::uint64_t>(size, file_->size() - position_));
    if (over > 0 && !file_->writeAt(position_, bytes, over)) return 0;
    if (size > over && !file_->write(bytes + over, size - over)) return over;
    position_ += size;
    return size;
  }
  bool seek(std::uint32_t position) override {
    if (!file_ || position > file_->size()) return false;
    position_ = position;
    return true;
  }
  std::uint32_t size() override {
    return file_ ? static_cast<std::uint32_t>(std::min<std::uint64_t>(file_->size(), std::numeric_limits<std::uint32_t>::max())) : 0;
  }
  bool sync() override { return file_ && file_->sync(); }
  bool commit() override {
    if (!file_) return false;
    const bool ok = file_->commit(nullptr);
    file_.reset();
    return ok;
  }

 private:
  std::unique_ptr<ReplacingFile> file_;
  std::uint64_t position_ = 0;
};

}  // namespace

std::vector<ShownEntry> listDirectory(const std::string& directory) {
  std::vector<ShownEntry> entries;
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return entries;
  while (const dirent* item = ::readdir(dir)) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (!statPath(joinPath(directory, name), info)) continue;
    const bool isDirectory = S_ISDIR(info.st_mode);
    if (!isDirectory && !S_ISREG(info.st_mode)) continue;
    ShownEntry entry;
    entry.realName = name;
    entry.directory = isDirectory;
    entry.attributes = isDirectory ? pc::attributes::directory : pc::attributes::archive;
    if (name.front() == '.') entry.attributes |= pc::attributes::hidden;
    if ((info.st_mode & S_IWUSR) == 0) entry.attributes |= pc::attributes::readOnly;
    entry.size = isDirectory ? 0
                             : static_cast<std::uint32_t>(std::min<off_t>(
                                   info.st_size, std::numeric_limits<std::uint32_t>::max()));
    entry.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const ShownEntry& a, const ShownEntry& b) { return a.realName < b.realName; });

  // Names that fit claim their upper-case form first; the rest, and the second of
  // two names differing only in case, get aliases.
  std::set<std::string> taken;
  std::set<std::string> takenBases;
  for (ShownEntry& entry : entries) {
    if (!pc::fitsDosName(entry.realName)) continue;
    const std::string shown = pc::upperAscii(entry.realName);
    if (!taken.insert(shown).second) continue;
    entry.shownName = shown;
    takenBases.insert(baseOf(shown));
  }
  for (ShownEntry& entry : entries) {
    if (!entry.shownName.empty()) continue;
    entry.shownName = makeAlias(entry.realName, takenBases);
    takenBases.insert(baseOf(entry.shownName));
  }
  return entries;
}

// Builds the path part by part, because a part can only be looked up once the real name of its
// directory is known. With "New.ktr" in "Songs", "songs/new.ktr" becomes "Songs/New.ktr" on a
// case-sensitive file system. Repeated and trailing slashes disappear; a blank name gives an empty
// result, which callers test for.
std::string resolveDosPath(std::string_view name) {
  const std::string path = expandHome(trimTrailingBlanks(name));
  std::string resolved = !path.empty() && path.front() == '/' ? "/" : "";
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    std::string chosen = part;
    struct stat info {};
    // An exact match skips the directory listing, which would examine every entry.
    if (part != "." && part != ".." && !statPath(joinPath(resolved, part), info)) {
      const std::vector<ShownEntry> entries = listDirectory(resolved.empty() ? "." : resolved);
      const std::string upper = pc::upperAscii(part);
      auto found = std::find_if(entries.begin(), entries.end(),
                                [&](const ShownEntry& e) { return e.shownName == upper; });
      if (found == entries.end()) {
        // Finds long names typed in another letter case, whose shown name is an alias and so did
        // not match above.
        found = std::find_if(entries.begin(), entries.end(),
                             [&](const ShownEntry& e) { return pc::equalsIgnoringCase(e.realName, part); });
      }
      if (found != entries.end()) chosen = found->realName;
    }
    resolved = joinPath(resolved, chosen);
  }
  return resolved;
}

std::unique_ptr<pc::DosFile> PosixDos::openRead(std::string_view name) {
  const std::string path = resolveDosPath(name);
  struct stat info {};
  // The type is checked before opening, since fopen() can open a directory for reading on some
  // systems and can block on a pipe.
  if (path.empty() || !statPath(path, info) || !S_ISREG(info.st_mode)) return nullptr;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return nullptr;
  return std::make_unique<PosixFile>(file);
}

std::unique_ptr<pc::DosFile> PosixDos::create(std::string_view name) {
  std::string target = resolveDosPath(name);
  if (target.empty() || target.back() == '/') return nullptr;
  struct stat info {};
  if (statPath(target, info)) {
    if (!S_ISREG(info.st_mode)) return nullptr;
    // Saving over a link writes the file it points to.
    char real[PATH_MAX];
    if (::realpath(target.c_str(), real) != nullptr) target = real;
  }
  std::unique_ptr<ReplacingFile> file = ReplacingFile::create(target, nullptr);
  if (!file) return nullptr;
  return std::make_unique<WrittenFile>(std::move(file));
}

std::unique_ptr<pc::DosFile> PosixDos::createOwn(std::string_view name, pc::OwnFile how) {
  // The name itself, not what a link of that name points to.
  std::unique_ptr<ReplacingFile> file =
      ReplacingFile::create(resolveDosPath(name), nullptr, how == pc::OwnFile::newOnly);
  if (!file) return nullptr;
  return std::make_unique<WrittenFile>(std::move(file));
}

bool PosixDos::exists(std::string_view name) {
  struct stat info {};
  const std::string path = resolveDosPath(name);
  return !path.empty() && statPath(path, info) && S_ISREG(info.st_mode);
}

bool PosixDos::deleteFile(std::string_view name) {
  struct stat info {};
  const std::string path = resolveDosPath(name);
  // lstat() looks at a link itself, so deleting a link removes the link and not its target, even
  // when it dangles or leads to a directory. Real directories are refused.
  return !path.empty() && ::lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && ::unlink(path.c_str()) == 0;
}

std::vector<pc::DirectoryEntry> PosixDos::findFiles(std::string_view pattern, std::uint8_t attributeMask) {
  std::string directory = ".";
  std::string_view namePattern = pattern;
  if (const std::size_t slash = pattern.rfind('/'); slash != std::string_view::npos) {
    directory = resolveDosPath(pattern.substr(0, slash + 1));
    if (directory.empty()) directory = "/";
    namePattern = pattern.substr(slash + 1);
  }
  std::vector<pc::DirectoryEntry> result;
  struct stat info {};
  if (!statPath(directory, info) || !S_ISDIR(info.st_mode)) return result;
  const bool wantDirectories = (attributeMask & pc::attributes::directory) != 0;
  char real[PATH_MAX];
  const bool isRoot = ::realpath(directory.c_str(), real) != nullptr && std::string_view(real) == "/";
  if (wantDirectories) {
    for (const char* dots : {".", ".."}) {
      if (isRoot) break;
      if (pc::matchesDosPattern(namePattern, dots)) result.push_back({dots, pc::attributes::directory, 0});
    }
  }
  constexpr std::uint8_t onlyOnRequest = pc::attributes::hidden | pc::attributes::system;
  for (const ShownEntry& entry : listDirectory(directory)) {
    if (entry.directory && !wantDirectories) continue;
    if ((entry.attributes & onlyOnRequest & ~attributeMask) != 0) continue;
    if (!pc::matchesDosPattern(namePattern, entry.shownName)) continue;
    result.push_back({entry.shownName, entry.attributes, entry.size, entry.modified});
  }
  return result;
}

std::string PosixDos::currentDirectory() {
  std::string buffer(PATH_MAX, '\0');
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return std::string();
  // Cuts the buffer to the text getcwd() wrote, so the padding zeros do not count in the length
  // test below.
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  // The settings keep 60 characters of a directory; a long one under the home
  // directory still fits as "~/...".
  constexpr std::size_t storedWidth = 60;
  const char* home = std::getenv("HOME");
  if (buffer.size() > storedWidth && home != nullptr && *home != '\0') {
    std::string_view homeDir = home;
    while (homeDir.size() > 1 && homeDir.back() == '/') homeDir.remove_suffix(1);
    // The match must end at a whole part: with home /home/user, /home/user2/songs is not
    // shortened. The short form may itself still exceed 60 characters.
    if (buffer.compare(0, homeDir.size(), homeDir) == 0 &&
        (buffer.size() == homeDir.size() || buffer[homeDir.size()] == '/')) {
      return "~" + buffer.substr(homeDir.size());
    }
  }
  return buffer;
}

bool PosixDos::changeDirectory(std::string_view path) {
  const std::string resolved = resolveDosPath(path);
  // Moves the whole process, so relative names used afterwards resolve from the new directory.
  return !resolved.empty() && ::chdir(resolved.c_str()) == 0;
}

pc::ShellTerminal PosixDos::shellTerminal() {
  if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) return pc::ShellTerminal::none;
  const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
  // Fails when standard input is a terminal but not this process's controlling one; that counts as
  // having none.
  if (foreground < 0) return pc::ShellTerminal::none;
  return foreground == ::getpgrp() ? pc::ShellTerminal::ready : pc::ShellTerminal::background;
}

int PosixDos::runCommandInterpreter() {
  if (shellTerminal() != pc::ShellTerminal::ready) return -1;
  std::string shell = "/bin/sh";
  for (const char* variable : {"COMSPEC", "SHELL"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      // The whole value is taken as the program to run, found through PATH if it has no slash;
      // arguments in it are not split off.
      shell = value;
      break;
    }
  }
  // Like system(): the shell takes Ctrl+C, the program waiting for it does not.
  struct sigaction ignore {};
  struct sigaction oldInt {};
  struct sigaction oldQuit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &oldInt);
  ::sigaction(SIGQUIT, &ignore, &oldQuit);
  int status = -1;
  const pid_t child = ::fork();
  // Ignored signals stay ignored across exec, so the child restores the old handling before it
  // starts the shell. If the shell cannot be started, _exit() ends the child without running the
  // parent's exit handlers or flushing its copied buffers, and the caller gets 127.
  if (child == 0) {
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGQUIT, &oldQuit, nullptr);
    char* const argv[] = {shell.data(), nullptr};
    ::execvp(shell.c_str(), argv);
    ::_exit(127);
  }
  if (child > 0) {
    int raw = 0;
    pid_t waited = 0;
    // A signal handler can interrupt the wait; trying again avoids returning while the shell still
    // has the terminal.
    do {
      waited = ::waitpid(child, &raw, 0);
    } while (waited < 0 && errno == EINTR);
    // A shell killed by a signal leaves the status at -1, the same as a failed fork.
    if (waited == child && WIFEXITED(raw)) status = WEXITSTATUS(raw);
  }
  ::sigaction(SIGINT, &oldInt, nullptr);
  ::sigaction(SIGQUIT, &oldQuit, nullptr);
  return status;
}

pc::TimeOfDay PosixDos::timeOfDay() {
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm local {};
  ::localtime_r(&now.tv_sec, &local);
  // The last field is in hundredths of a second: 987,654,321 ns gives 98.
  return pc::TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 10'000'000)};
}

}  // namespace ktr::platform
