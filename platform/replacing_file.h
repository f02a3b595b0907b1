#pragma once
// Files the programs write on their own account (settings, the recovery file, renders
// and exports): written into a temporary of a name nobody else has (created with
// O_EXCL beside the target, so a link planted there cannot be followed), and renamed
// over the name only when whole. Where the name is a symbolic link, the link itself
// is replaced; the file it points to is never written. With `keepExisting` nothing
// at all is replaced: the file takes the name only while the name is free.
//
// A temporary still open is removed when the object goes, and, after
// removeTemporariesOnEndSignals(), when SIGTERM, SIGHUP or SIGINT ends the program.
//
// Concurrency: one object belongs to one thread; the table of open temporaries
// that the signal handler reads is lock-free.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ktr::platform {

class ReplacingFile {
 public:
  // A new temporary beside `path`; nullptr with the reason in `error` when none can
  // be made (no such directory, no permission, the name is a directory).
  static std::unique_ptr<ReplacingFile> create(const std::string& path, std::string* error,
                                               bool keepExisting = false);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Appends; false once any write has failed (and from then on).
  bool write(const void* data, std::size_t size);
  // Overwrites bytes already written (a header filled in at the end).
  bool writeAt(std::uint64_t offset, const void* data, std::size_t size);
  std::uint64_t size() const { return size_; }

  // Every byte on the disk in the temporary; false when any write failed. After
  // it, commit() only renames, so two files can be made whole before either
  // takes its name.
  bool sync();
  // sync(), then the temporary takes the name. False with the reason; the
  // temporary is then removed and the old file, if any, stays as it was.
  bool commit(std::string* error);

  const std::string& path() const { return path_; }
  const std::string& temporaryPath() const { return temporary_; }

 private:
  ReplacingFile(int fd, std::string path, std::string temporary, int slot, bool keepExisting);
  bool flushBuffer();
  void discard();

  int fd_;
  std::string path_;
  std::string temporary_;
  int slot_;
  bool keepExisting_;
  bool failed_ = false;
  bool synced_ = false;
  int error_ = 0;
  std::uint64_t size_ = 0;
  std::vector<std::uint8_t> buffer_;
};

// The whole file at once; false with the reason in `error`.
bool replaceFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error,
                 bool keepExisting = false);

// SIGTERM, SIGHUP and SIGINT remove every temporary still open, then end the
// program as the signal would have. For programs that have no handler of their own
// for these signals; call once, early.
void removeTemporariesOnEndSignals();
// The same removal, for a handler of the program's own (async-signal-safe).
void removeOpenTemporaries();

}  // namespace ktr::platform
