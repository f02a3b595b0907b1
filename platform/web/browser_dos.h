#pragma once
// DOS in a web browser: the files of the DOS underneath (the module's file system,
// whose music directory lies in the browser's persistent storage), with word to the
// page after every change so that it can store them, and no command interpreter.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/dos.h"

namespace ktr::platform::web {

class BrowserDos final : public pc::DosServices {
 public:
  // `changed` is called after each file written whole or deleted.
  BrowserDos(pc::DosServices& dos, std::function<void()> changed) : dos_(dos), changed_(std::move(changed)) {}

  std::unique_ptr<pc::DosFile> openRead(std::string_view name) override { return dos_.openRead(name); }
  std::unique_ptr<pc::DosFile> create(std::string_view name) override;
  std::unique_ptr<pc::DosFile> createOwn(std::string_view name, pc::OwnFile how) override;
  bool exists(std::string_view name) override { return dos_.exists(name); }
  bool deleteFile(std::string_view name) override;
  std::vector<pc::DirectoryEntry> findFiles(std::string_view pattern, std::uint8_t mask) override {
    return dos_.findFiles(pattern, mask);
  }
  std::string currentDirectory() override { return dos_.currentDirectory(); }
  bool changeDirectory(std::string_view path) override { return dos_.changeDirectory(path); }
  int runCommandInterpreter() override { return -1; }
  pc::ShellTerminal shellTerminal() override { return pc::ShellTerminal::unavailable; }
  pc::TimeOfDay timeOfDay() override { return dos_.timeOfDay(); }

 private:
  pc::DosServices& dos_;
  std::function<void()> changed_;
};

}  // namespace ktr::platform::web
