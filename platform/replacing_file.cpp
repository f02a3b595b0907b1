#include "platform/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace ktr::platform {

namespace {

// The temporaries open now, for the signal handler: a slot is free (0), being
// filled (1) or holds a path (2).
constexpr int slotCount = 64;
std::array<std::atomic<int>, slotCount> slotState{};
std::array<std::array<char, PATH_MAX>, slotCount> slotPath{};
static_assert(std::atomic<int>::is_always_lock_free);

int claimSlot(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < slotCount; ++i) {
    int expected = 0;
    if (!slotState[static_cast<std::size_t>(i)].compare_exchange_strong(expected, 1)) continue;
    std::memcpy(slotPath[static_cast<std::size_t>(i)].data(), path.c_str(), path.size() + 1);
    slotState[static_cast<std::size_t>(i)].store(2);
    return i;
  }
  return -1;
}

void releaseSlot(int slot) {
  if (slot >= 0) slotState[static_cast<std::size_t>(slot)].store(0);
}

std::string reason(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + std::strerror(error);
}

mode_t newFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

extern "C" void onEndingSignal(int number) {
  removeOpenTemporaries();
  // SA_RESETHAND has put the default action back: this ends the program.
  ::raise(number);
}

constexpr std::size_t bufferSize = 1 << 16;

}  // namespace

std::unique_ptr<ReplacingFile> ReplacingFile::create(const std::string& path, std::string* error,
                                                     bool keepExisting) {
  const auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return nullptr;
  };
  if (path.empty() || path.back() == '/') return fail("cannot create " + path + ": not a file name");
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  mode_t mode = newFileMode();
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return fail("cannot create " + path + ": it is a directory");
    // A file replaced keeps who may read it; a link is replaced as a new file would be.
    if (S_ISREG(info.st_mode)) mode = info.st_mode & 07777;
  }
  // Hidden, so that no file list shows it; short enough for any name length.
  if (base.size() > 200) base.resize(200);
  std::string temporary = directory + "." + base + "-XXXXXX.part";
  // The name is made in the signal handler's own slot, so that a signal arriving the
  // moment the file appears still finds it there.
  const int slot = claimSlot(temporary);
  char* name = slot >= 0 ? slotPath[static_cast<std::size_t>(slot)].data() : temporary.data();
  const int fd = ::mkostemps(name, 5, O_CLOEXEC);
  if (fd < 0) {
    const int failure = errno;
    releaseSlot(slot);
    return fail(reason("cannot create", path, failure));
  }
  temporary = name;
  ::fchmod(fd, mode);
  return std::unique_ptr<ReplacingFile>(new ReplacingFile(fd, path, std::move(temporary), slot, keepExisting));
}

ReplacingFile::ReplacingFile(int fd, std::string path, std::string temporary, int slot, bool keepExisting)
    : fd_(fd), path_(std::move(path)), temporary_(std::move(temporary)), slot_(slot), keepExisting_(keepExisting) {
  buffer_.reserve(bufferSize);
}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
  releaseSlot(slot_);
  slot_ = -1;
}

bool ReplacingFile::flushBuffer() {
  std::size_t done = 0;
  while (!failed_ && done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      error_ = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return !failed_;
}

bool ReplacingFile::write(const void* data, std::size_t size) {
  if (fd_ < 0 || failed_) return false;
  synced_ = false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  size_ += size;
  while (size > 0) {
    const std::size_t room = bufferSize - buffer_.size();
    const std::size_t part = size < room ? size : room;
    buffer_.insert(buffer_.end(), bytes, bytes + part);
    bytes += part;
    size -= part;
    if (buffer_.size() == bufferSize && !flushBuffer()) return false;
  }
  return true;
}

bool ReplacingFile::writeAt(std::uint64_t offset, const void* data, std::size_t size) {
  if (fd_ < 0 || failed_ || !flushBuffer()) return false;
  if (offset + size > size_) {
    failed_ = true;
    error_ = EINVAL;
    return false;
  }
  synced_ = false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      error_ = n < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool ReplacingFile::sync() {
  if (fd_ < 0 || failed_ || !flushBuffer()) return false;
  if (::fsync(fd_) != 0) {
    failed_ = true;
    error_ = errno;
    return false;
  }
  synced_ = true;
  return true;
}

bool ReplacingFile::commit(std::string* error) {
  const auto fail = [&](int code) {
    if (error != nullptr) *error = reason("cannot write", path_, code);
    discard();
    return false;
  };
  if (fd_ < 0) return fail(EBADF);
  if (!synced_ && !sync()) return fail(error_);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) return fail(errno);
  if (keepExisting_) {
    // Takes the name only while it is free, whatever (a link included) holds it.
#ifdef __EMSCRIPTEN__
    // The browser's file system has neither renameat2 nor hard links, and one program
    // alone in it: nothing can take the name between the look and the rename.
    struct stat held {};
    if (::lstat(path_.c_str(), &held) == 0) return fail(EEXIST);
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) return fail(errno);
#else
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno != EINVAL && errno != ENOSYS) return fail(errno);
      if (::link(temporary_.c_str(), path_.c_str()) != 0) return fail(errno);
      ::unlink(temporary_.c_str());
    }
#endif
  } else if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
    return fail(errno);
  }
  temporary_.clear();
  releaseSlot(slot_);
  slot_ = -1;
  return true;
}

bool replaceFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error,
                 bool keepExisting) {
  const std::unique_ptr<ReplacingFile> file = ReplacingFile::create(path, error, keepExisting);
  if (!file) return false;
  // A failed write makes the commit fail with its reason.
  file->write(bytes.data(), bytes.size());
  return file->commit(error);
}

void removeOpenTemporaries() {
  for (std::size_t i = 0; i < slotCount; ++i) {
    if (slotState[i].load() == 2) ::unlink(slotPath[i].data());
  }
}

void removeTemporariesOnEndSignals() {
  struct sigaction action {};
  action.sa_handler = onEndingSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (const int number : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(number, &action, nullptr);
}

}  // namespace ktr::platform
