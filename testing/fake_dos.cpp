#include "testing/fake_dos.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "pc/dos_names.h"

namespace ktr::testing {

namespace detail {

struct FakeDisk {
  struct Node {
    std::string path;  // as first given
    bool directory = false;
    FakeDos::Bytes bytes;
    std::int64_t modified = 0;
  };
  // Each file added or written is newer than the one before.
  std::int64_t clock = 0;
  std::map<std::string, Node> nodes;  // by upper-case absolute path
  std::string cwd = "/";
  std::set<std::string> failOpen;
  std::set<std::string> failWrites;
  std::set<std::string> failDirectories;
  bool failCreate = false;
  bool failCommit = false;
  std::optional<std::size_t> writeLimit;
  int openFiles = 0;
  int ownCreates = 0;
  int shellRuns = 0;
  int shellStatus = 0;
  pc::ShellTerminal shellTerminal = pc::ShellTerminal::ready;
  std::function<void()> whileShellRuns;
  pc::TimeOfDay time{12, 0, 0, 0};

  // Resolves a path in one pass over its '/'-separated parts, dropping empty ones and trailing
  // spaces. With cwd "/SONGS", "../BANK /./A.BNK" pushes SONGS, pops it at "..", then keeps BANK
  // and A.BNK, giving "/BANK/A.BNK". An empty path gives the current directory.
  std::string absolute(std::string_view path) const {
    std::string joined = !path.empty() && path.front() == '/' ? std::string(path)
                                                               : cwd + "/" + std::string(path);
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= joined.size()) {
      std::size_t end = joined.find('/', start);
      if (end == std::string::npos) end = joined.size();
      std::string part = joined.substr(start, end - start);
      while (!part.empty() && part.back() == ' ') part.pop_back();
      if (part == "..") {
        // At the root there is nothing to pop, so "/.." stays "/".
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      start = end + 1;
    }
    std::string result;
    for (const std::string& part : parts) result += "/" + part;
    return result.empty() ? "/" : result;
  }
  std::string key(std::string_view path) const { return pc::upperAscii(absolute(path)); }

  // Expects an absolute path: "/A/B" gives "/A", and both "/A" and "/" give "/".
  static std::string parentOf(const std::string& absolutePath) {
    const std::size_t slash = absolutePath.rfind('/');
    return slash == 0 ? "/" : absolutePath.substr(0, slash);
  }

  // Climbs from the path towards the root and adds the directories that are missing. Nodes already
  // there are left alone, so they keep their spelling.
  void makeParents(const std::string& absolutePath) {
    std::string parent = parentOf(absolutePath);
    while (parent != "/") {
      const std::string parentKey = pc::upperAscii(parent);
      if (nodes.count(parentKey) == 0) nodes[parentKey] = Node{parent, true, {}};
      parent = parentOf(parent);
    }
  }

  // The pointer leads into the map: it stays good while other nodes come and go, but not once its
  // own node is erased.
  const Node* find(std::string_view path) const {
    const auto it = nodes.find(key(path));
    return it == nodes.end() ? nullptr : &it->second;
  }

  bool isDirectory(std::string_view path) const {
    if (key(path) == "/") return true;
    const Node* node = find(path);
    return node != nullptr && node->directory;
  }
};

namespace {

// Reads from its own copy of the bytes, so deleting or replacing the file on the disk does not
// disturb a handle already open.
class ReadFile final : public pc::DosFile {
 public:
  ReadFile(FakeDisk& disk, FakeDos::Bytes bytes) : disk_(disk), bytes_(std::move(bytes)) { ++disk_.openFiles; }
  ~ReadFile() override { --disk_.openFiles; }
  std::size_t read(void* buffer, std::size_t size) override {
    // seek() keeps position_ at or below the size, so the subtraction cannot wrap. At the end it
    // yields 0.
    const std::size_t count = std::min(size, bytes_.size() - position_);
    if (count > 0) std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    return count;
  }
  std::size_t write(const void*, std::size_t) override { return 0; }
  bool seek(std::uint32_t position) override {
    // Seeking exactly to the end is allowed; one byte beyond is refused and leaves the position as
    // it was.
    if (position > bytes_.size()) return false;
    position_ = position;
    return true;
  }
  std::uint32_t size() override { return static_cast<std::uint32_t>(bytes_.size()); }
  bool commit() override { return false; }

 private:
  FakeDisk& disk_;
  FakeDos::Bytes bytes_;
  std::size_t position_ = 0;
};

class CreatedFile final : public pc::DosFile {
 public:
  CreatedFile(FakeDisk& disk, std::string path, bool newOnly)
      : disk_(disk), path_(std::move(path)), newOnly_(newOnly), failed_(disk.failWrites.count(disk.key(path_)) != 0) {
    ++disk_.openFiles;
  }
  ~CreatedFile() override { --disk_.openFiles; }
  std::size_t read(void*, std::size_t) override { return 0; }
  std::size_t write(const void* buffer, std::size_t size) override {
    std::size_t count = size;
    if (failed_) return 0;
    if (disk_.writeLimit) {
      const std::size_t room = *disk_.writeLimit > written_ ? *disk_.writeLimit - written_ : 0;
      count = std::min(size, room);
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    if (position_ + count > bytes_.size()) bytes_.resize(position_ + count);
    std::copy(bytes, bytes + count, bytes_.begin() + static_cast<std::ptrdiff_t>(position_));
    position_ += count;
    written_ += count;
    if (count < size) failed_ = true;
    return count;
  }
  bool seek(std::uint32_t position) override {
    position_ = position;
    return true;
  }
  std::uint32_t size() override { return static_cast<std::uint32_t>(bytes_.size()); }
  bool sync() override { return !failed_ && !committed_; }
  bool commit() override {
    if (failed_ || committed_ || disk_.failCommit) return false;
    const std::string fileKey = disk_.key(path_);
    auto it = disk_.nodes.find(fileKey);
    if (it != disk_.nodes.end() && newOnly_) return false;
    if (it != disk_.nodes.end()) {
      it->second.bytes = bytes_;  // an existing file keeps the name it had
      it->second.modified = ++disk_.clock;
    } else {
      disk_.makeParents(disk_.absolute(path_));
      disk_.nodes[fileKey] = FakeDisk::Node{disk_.absolute(path_), false, bytes_, ++disk_.clock};
    }
    committed_ = true;
    return true;
  }

 private:
  FakeDisk& disk_;
  std::string path_;
  FakeDos::Bytes bytes_;
  std::size_t position_ = 0;
  std::size_t written_ = 0;
  bool newOnly_;
  bool failed_;
  bool committed_ = false;
};

}  // namespace
}  // namespace detail

FakeDos::FakeDos() : disk_(std::make_unique<detail::FakeDisk>()) {}
FakeDos::~FakeDos() = default;

void FakeDos::addFile(std::string_view path, Bytes contents) {
  const std::string absolutePath = disk_->absolute(path);
  disk_->makeParents(absolutePath);
  auto& node = disk_->nodes[pc::upperAscii(absolutePath)];
  if (node.path.empty()) node.path = absolutePath;
  node.directory = false;
  node.bytes = std::move(contents);
  node.modified = ++disk_->clock;
}

void FakeDos::addFile(std::string_view path, std::string_view contents) {
  addFile(path, Bytes(contents.begin(), contents.end()));
}

void FakeDos::addDirectory(std::string_view path) {
  const std::string absolutePath = disk_->absolute(path);
  disk_->makeParents(absolutePath);
  // Replaces the whole node, so adding a directory again takes the new spelling, unlike addFile().
  if (absolutePath != "/") disk_->nodes[pc::upperAscii(absolutePath)] = {absolutePath, true, {}};
}

void FakeDos::removeFile(std::string_view path) { disk_->nodes.erase(disk_->key(path)); }

std::optional<FakeDos::Bytes> FakeDos::contents(std::string_view path) const {
  const detail::FakeDisk::Node* node = disk_->find(path);
  if (node == nullptr || node->directory) return std::nullopt;
  return node->bytes;
}

std::vector<std::string> FakeDos::filePaths() const {
  std::vector<std::string> paths;
  for (const auto& [fileKey, node] : disk_->nodes) {
    if (!node.directory) paths.push_back(node.path);
  }
  // The map is ordered by upper-case key, which differs from the order of the spellings: "/a"
  // comes before "/B" there, but after it here.
  std::sort(paths.begin(), paths.end());
  return paths;
}

void FakeDos::failOpen(std::string_view path) { disk_->failOpen.insert(disk_->key(path)); }
void FakeDos::failCreate(bool on) { disk_->failCreate = on; }
void FakeDos::failWritesTo(std::string_view path) { disk_->failWrites.insert(disk_->key(path)); }
void FakeDos::failCreateIn(std::string_view directory) { disk_->failDirectories.insert(disk_->key(directory)); }
void FakeDos::failWritesAfter(std::size_t bytes) { disk_->writeLimit = bytes; }
void FakeDos::failCommit(bool on) { disk_->failCommit = on; }
void FakeDos::clearFaults() {
  disk_->failOpen.clear();
  disk_->failWrites.clear();
  disk_->failDirectories.clear();
  disk_->failCreate = false;
  disk_->failCommit = false;
  disk_->writeLimit.reset();
}

int FakeDos::openFileCount() const { return disk_->openFiles; }
int FakeDos::ownFileCreates() const { return disk_->ownCreates; }
int FakeDos::commandInterpreterRuns() const { return disk_->shellRuns; }
void FakeDos::setCommandInterpreterStatus(int status) { disk_->shellStatus = status; }
void FakeDos::setShellTerminal(pc::ShellTerminal terminal) { disk_->shellTerminal = terminal; }
void FakeDos::whileCommandInterpreterRuns(std::function<void()> action) { disk_->whileShellRuns = std::move(action); }
void FakeDos::setTimeOfDay(pc::TimeOfDay time) { disk_->time = time; }

std::unique_ptr<pc::DosFile> FakeDos::openRead(std::string_view name) {
  if (disk_->failOpen.count(disk_->key(name)) != 0) return nullptr;
  auto bytes = contents(name);
  if (!bytes) return nullptr;
  return std::make_unique<detail::ReadFile>(*disk_, std::move(*bytes));
}

std::unique_ptr<pc::DosFile> FakeDos::create(std::string_view name) {
  if (disk_->failCreate) return nullptr;
  const std::string absolutePath = disk_->absolute(name);
  if (disk_->failDirectories.count(pc::upperAscii(detail::FakeDisk::parentOf(absolutePath))) != 0) return nullptr;
  if (absolutePath == "/" || disk_->isDirectory(absolutePath)) return nullptr;
  if (!disk_->isDirectory(detail::FakeDisk::parentOf(absolutePath))) return nullptr;
  return std::make_unique<detail::CreatedFile>(*disk_, absolutePath, false);
}

std::unique_ptr<pc::DosFile> FakeDos::createOwn(std::string_view name, pc::OwnFile how) {
  std::unique_ptr<pc::DosFile> file = create(name);
  if (!file) return nullptr;
  file.reset();
  ++disk_->ownCreates;
  return std::make_unique<detail::CreatedFile>(*disk_, disk_->absolute(name), how == pc::OwnFile::newOnly);
}

bool FakeDos::exists(std::string_view name) { return hasFile(name); }

bool FakeDos::deleteFile(std::string_view name) {
  if (!hasFile(name)) return false;
  removeFile(name);
  return true;
}

std::vector<pc::DirectoryEntry> FakeDos::findFiles(std::string_view pattern, std::uint8_t attributeMask) {
  std::string directory = disk_->cwd;
  std::string_view namePattern = pattern;
  if (const std::size_t slash = pattern.rfind('/'); slash != std::string_view::npos) {
    directory = disk_->absolute(pattern.substr(0, slash + 1));
    namePattern = pattern.substr(slash + 1);
  }
  std::vector<pc::DirectoryEntry> entries;
  if (!disk_->isDirectory(directory)) return entries;
  const bool wantDirectories = (attributeMask & pc::attributes::directory) != 0;
  const std::string directoryKey = pc::upperAscii(directory);
  if (wantDirectories && directory != "/") {
    for (const char* dots : {".", ".."}) {
      if (pc::matchesDosPattern(namePattern, dots)) entries.push_back({dots, pc::attributes::directory, 0});
    }
  }
  for (const auto& [nodeKey, node] : disk_->nodes) {
    if (detail::FakeDisk::parentOf(nodeKey) != directoryKey || nodeKey == "/") continue;
    if (node.directory && !wantDirectories) continue;
    const std::string shown = pc::upperAscii(node.path.substr(node.path.rfind('/') + 1));
    if (!pc::matchesDosPattern(namePattern, shown)) continue;
    entries.push_back({shown, node.directory ? pc::attributes::directory : pc::attributes::archive,
                       static_cast<std::uint32_t>(node.bytes.size()), node.modified});
  }
  return entries;
}

std::string FakeDos::currentDirectory() { return disk_->cwd; }

bool FakeDos::changeDirectory(std::string_view path) {
  // A blank path would resolve to the current directory and appear to succeed, so it is refused
  // first.
  if (path.find_first_not_of(' ') == std::string_view::npos) return false;
  if (!disk_->isDirectory(path)) return false;
  const std::string absolutePath = disk_->absolute(path);
  const detail::FakeDisk::Node* node = disk_->find(absolutePath);
  // Takes the node's spelling rather than the caller's; the root has no node and uses the resolved
  // path.
  disk_->cwd = node != nullptr ? node->path : absolutePath;
  return true;
}

int FakeDos::runCommandInterpreter() {
  if (disk_->shellTerminal != pc::ShellTerminal::ready) return -1;
  ++disk_->shellRuns;
  // Runs after the count goes up and before the status is read, so the action sees this run
  // counted and can still set the status it returns.
  if (disk_->whileShellRuns) disk_->whileShellRuns();
  return disk_->shellStatus;
}

pc::ShellTerminal FakeDos::shellTerminal() { return disk_->shellTerminal; }

pc::TimeOfDay FakeDos::timeOfDay() { return disk_->time; }

}  // namespace ktr::testing
