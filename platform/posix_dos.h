#pragma once
// DosServices on a POSIX file system.
//
// Names are shown as DOS would show them: upper-case 8.3, and a unique short alias
// (LONGNA~1.KTR) for a name that does not fit. Every open, exists test and create
// resolves each part of a path against its directory: the exact name first, then
// the shown name or alias, then the name in any letter case. So SONG.KTR opens and
// rewrites song.ktr and never makes a twin of it.
//
// create() writes into a temporary file beside the target; commit() renames it over
// the target only when every write succeeded, so a failed save leaves the old file.
// A save the user asked for goes through a link to the file it names; createOwn()
// (platform/replacing_file.h) never does.
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos.h"

namespace ktr::platform {

// A directory's entries with the names shown for them, in the order the aliases
// are handed out (byte order of the real names).
struct ShownEntry {
  std::string realName;
  std::string shownName;
  bool directory = false;
  std::uint8_t attributes = 0;
  std::uint32_t size = 0;
  std::int64_t modified = 0;  // nanoseconds since the epoch
};
std::vector<ShownEntry> listDirectory(const std::string& directory);

// The real path a DOS-style name stands for. Parts that match nothing are kept as
// given, so the result also names a file yet to be created.
std::string resolveDosPath(std::string_view name);

class PosixDos final : public pc::DosServices {
 public:
  std::unique_ptr<pc::DosFile> openRead(std::string_view name) override;
  std::unique_ptr<pc::DosFile> create(std::string_view name) override;
  std::unique_ptr<pc::DosFile> createOwn(std::string_view name, pc::OwnFile how) override;
  bool exists(std::string_view name) override;
  bool deleteFile(std::string_view name) override;
  std::vector<pc::DirectoryEntry> findFiles(std::string_view pattern,
                                            std::uint8_t attributeMask) override;
  // As the OS reports it; one longer than 60 characters under $HOME as "~/...",
  // which changeDirectory and every name accept.
  std::string currentDirectory() override;
  bool changeDirectory(std::string_view path) override;
  // $COMSPEC, else $SHELL, else /bin/sh, when standard input and output are a
  // terminal; -1 at once without one.
  // Runs only while the program's process group is the terminal's foreground
  // group; otherwise -1 at once.
  int runCommandInterpreter() override;
  // `ready` when standard input and output are a terminal whose foreground process
  // group is the program's own.
  pc::ShellTerminal shellTerminal() override;
  pc::TimeOfDay timeOfDay() override;
};

}  // namespace ktr::platform
