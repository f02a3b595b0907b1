#pragma once
// The player's file services with the program's own patch library as the last
// fallback bank: when a ROL song's STANDARD.BNK cannot be opened wherever the import
// looks for it, the library bank opens in its place. Every other name passes through.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos.h"

namespace ktr {

class LibraryBankDos final : public pc::DosServices {
 public:
  LibraryBankDos(pc::DosServices& dos, std::vector<std::string> libraryBanks)
      : dos_(dos), libraryBanks_(std::move(libraryBanks)) {}

  std::unique_ptr<pc::DosFile> openRead(std::string_view name) override;
  std::unique_ptr<pc::DosFile> create(std::string_view name) override { return dos_.create(name); }
  bool exists(std::string_view name) override { return dos_.exists(name); }
  std::vector<pc::DirectoryEntry> findFiles(std::string_view pattern, std::uint8_t mask) override {
    return dos_.findFiles(pattern, mask);
  }
  std::string currentDirectory() override { return dos_.currentDirectory(); }
  bool changeDirectory(std::string_view path) override { return dos_.changeDirectory(path); }
  int runCommandInterpreter() override { return dos_.runCommandInterpreter(); }
  pc::TimeOfDay timeOfDay() override { return dos_.timeOfDay(); }

 private:
  pc::DosServices& dos_;
  std::vector<std::string> libraryBanks_;
};

}  // namespace ktr
