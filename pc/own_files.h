#pragma once
// The DOS services for a writer that does not know the file it writes is one of the
// program's own (the song writer writing the recovery file): its create() becomes
// createOwn(), everything else passes through.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos.h"

namespace ktr::pc {

class OwnFiles final : public DosServices {
 public:
  OwnFiles(DosServices& dos, OwnFile how) : dos_(dos), how_(how) {}

  std::unique_ptr<DosFile> openRead(std::string_view name) override { return dos_.openRead(name); }
  std::unique_ptr<DosFile> create(std::string_view name) override { return dos_.createOwn(name, how_); }
  std::unique_ptr<DosFile> createOwn(std::string_view name, OwnFile how) override {
    return dos_.createOwn(name, how);
  }
  bool exists(std::string_view name) override { return dos_.exists(name); }
  bool deleteFile(std::string_view name) override { return dos_.deleteFile(name); }
  std::vector<DirectoryEntry> findFiles(std::string_view pattern, std::uint8_t attributeMask) override {
    return dos_.findFiles(pattern, attributeMask);
  }
  std::string currentDirectory() override { return dos_.currentDirectory(); }
  bool changeDirectory(std::string_view path) override { return dos_.changeDirectory(path); }
  int runCommandInterpreter() override { return dos_.runCommandInterpreter(); }
  ShellTerminal shellTerminal() override { return dos_.shellTerminal(); }
  TimeOfDay timeOfDay() override { return dos_.timeOfDay(); }

 private:
  DosServices& dos_;
  OwnFile how_;
};

}  // namespace ktr::pc
