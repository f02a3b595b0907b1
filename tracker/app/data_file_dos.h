#pragma once
// The program's DOS as its mains give it: the data files (glyph files, STANDARD.BNK)
// are looked up in the current directory first, then in the program's data
// directories; everything else goes to the DOS underneath.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/dos.h"
#include "pc/dos_names.h"

namespace ktr::tracker {

class DataFileDos final : public pc::DosServices {
 public:
  DataFileDos(pc::DosServices& dos, std::vector<std::string> directories)
      : dos_(dos), directories_(std::move(directories)) {}

  std::unique_ptr<pc::DosFile> openRead(std::string_view name) override {
    auto file = dos_.openRead(name);
    if (file || !isDataFile(name)) return file;
    for (const std::string& directory : directories_) {
      file = dos_.openRead(directory + "/" + std::string(name));
      if (file) return file;
    }
    return nullptr;
  }
  std::unique_ptr<pc::DosFile> create(std::string_view name) override { return dos_.create(name); }
  std::unique_ptr<pc::DosFile> createOwn(std::string_view name, pc::OwnFile how) override {
    return dos_.createOwn(name, how);
  }
  bool exists(std::string_view name) override { return dos_.exists(name); }
  bool deleteFile(std::string_view name) override { return dos_.deleteFile(name); }
  std::vector<pc::DirectoryEntry> findFiles(std::string_view pattern, std::uint8_t mask) override {
    return dos_.findFiles(pattern, mask);
  }
  std::string currentDirectory() override { return dos_.currentDirectory(); }
  bool changeDirectory(std::string_view path) override { return dos_.changeDirectory(path); }
  int runCommandInterpreter() override { return dos_.runCommandInterpreter(); }
  pc::ShellTerminal shellTerminal() override { return dos_.shellTerminal(); }
  pc::TimeOfDay timeOfDay() override { return dos_.timeOfDay(); }

 private:
  static bool isDataFile(std::string_view name) {
    for (std::string_view known : {"KTR.FNT", "KTR.LGO", "STANDARD.BNK"}) {
      if (pc::equalsIgnoringCase(name, known)) return true;
    }
    return false;
  }

  pc::DosServices& dos_;
  std::vector<std::string> directories_;
};

}  // namespace ktr::tracker
