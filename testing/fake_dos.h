#pragma once
// An in-memory DosServices for tests: a small tree of directories and files whose
// names resolve case-insensitively, with faults that can be switched on to see how
// a caller copes (open fails, create fails, a write fails after N bytes or in one
// file, commit fails).
//
// Paths use '/', are absolute from "/" or relative to the current directory, and
// are shown upper-case like DOS names. A created file becomes visible only when it
// is committed; until then the old file of that name stays as it was.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos.h"

namespace ktr::testing {

namespace detail {
struct FakeDisk;
}

class FakeDos final : public pc::DosServices {
 public:
  using Bytes = std::vector<std::uint8_t>;

  FakeDos();
  ~FakeDos() override;
  FakeDos(const FakeDos&) = delete;
  FakeDos& operator=(const FakeDos&) = delete;

  // Building the file system. Parent directories are made as needed.
  void addFile(std::string_view path, Bytes contents);
  void addFile(std::string_view path, std::string_view contents);
  void addDirectory(std::string_view path);
  void removeFile(std::string_view path);

  // Inspecting it. nullopt when there is no such file.
  std::optional<Bytes> contents(std::string_view path) const;
  bool hasFile(std::string_view path) const { return contents(path).has_value(); }
  // Full paths of all files, as they were added or created, in sorted order.
  std::vector<std::string> filePaths() const;

  // Faults. Names are matched like any other path (case-insensitively).
  void failOpen(std::string_view path);
  void failCreate(bool on = true);
  // Every write into a file created under this name fails.
  void failWritesTo(std::string_view path);
  // No file can be created in this directory (full, read-only).
  void failCreateIn(std::string_view directory);
  // Each created file accepts `bytes` bytes in total; the write that crosses the
  // limit moves only the bytes up to it and reports the shortfall.
  void failWritesAfter(std::size_t bytes);
  void failCommit(bool on = true);
  void clearFaults();

  // Files opened or created and not yet destroyed.
  int openFileCount() const;
  // How many files were created with createOwn.
  int ownFileCreates() const;
  int commandInterpreterRuns() const;
  void setCommandInterpreterStatus(int status);
  void setShellTerminal(pc::ShellTerminal terminal);
  // Run while the command interpreter "runs", to see what the program shows then.
  void whileCommandInterpreterRuns(std::function<void()> action);
  void setTimeOfDay(pc::TimeOfDay time);

  // DosServices
  std::unique_ptr<pc::DosFile> openRead(std::string_view name) override;
  std::unique_ptr<pc::DosFile> create(std::string_view name) override;
  // As create(); with OwnFile::newOnly the commit fails when the name is taken.
  std::unique_ptr<pc::DosFile> createOwn(std::string_view name, pc::OwnFile how) override;
  bool exists(std::string_view name) override;
  bool deleteFile(std::string_view name) override;
  std::vector<pc::DirectoryEntry> findFiles(std::string_view pattern,
                                            std::uint8_t attributeMask) override;
  std::string currentDirectory() override;
  bool changeDirectory(std::string_view path) override;
  int runCommandInterpreter() override;
  pc::ShellTerminal shellTerminal() override;
  pc::TimeOfDay timeOfDay() override;

 private:
  std::unique_ptr<detail::FakeDisk> disk_;
};

}  // namespace ktr::testing
