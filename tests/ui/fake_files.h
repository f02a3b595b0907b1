/*
 * Serves byte vectors held in a map as DOS files, so that a test can hand file contents to code
 * taking a pc::DosServices. The test fills the map, openRead looks up the exact name and returns a
 * File with its own copy of the bytes, and reads walk that copy from start to end. Writing,
 * seeking and creating files report failure.
 */
#pragma once
// In-memory files for loadFont: only openRead does anything.
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pc/dos.h"

namespace ktr::ui::test {

class MemoryFiles final : public pc::DosServices {
 public:
  std::map<std::string, std::vector<std::uint8_t>> files;

  class File final : public pc::DosFile {
   public:
    explicit File(const std::vector<std::uint8_t>& data) : data_(data) {}
    std::size_t read(void* buffer, std::size_t size) override {
      // Limits each read to what is left: of 10 bytes read in blocks of 8, the calls give 8, 2 and
      // then 0. position_ therefore stays within the size and the subtraction cannot wrap.
      const std::size_t n = std::min(size, data_.size() - position_);
      if (n > 0) std::memcpy(buffer, data_.data() + position_, n);
      position_ += n;
      return n;
    }
    std::size_t write(const void*, std::size_t) override { return 0; }
    bool seek(std::uint32_t) override { return false; }
    std::uint32_t size() override { return static_cast<std::uint32_t>(data_.size()); }
    bool commit() override { return false; }

   private:
    std::vector<std::uint8_t> data_;
    std::size_t position_ = 0;
  };

  std::unique_ptr<pc::DosFile> openRead(std::string_view name) override {
    auto it = files.find(std::string(name));
    if (it == files.end()) return nullptr;
    return std::make_unique<File>(it->second);
  }
  std::unique_ptr<pc::DosFile> create(std::string_view) override { return nullptr; }
  bool exists(std::string_view name) override { return files.count(std::string(name)) != 0; }
  std::vector<pc::DirectoryEntry> findFiles(std::string_view, std::uint8_t) override { return {}; }
  std::string currentDirectory() override { return "C:\\"; }
  bool changeDirectory(std::string_view) override { return false; }
  int runCommandInterpreter() override { return -1; }
  pc::TimeOfDay timeOfDay() override { return {}; }
};

}  // namespace ktr::ui::test
