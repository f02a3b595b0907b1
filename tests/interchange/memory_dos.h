/*
 * Holds whole files as byte vectors in a map and serves them through the DOS file interface.
 * openRead hands out a reader with its own copy of the bytes, and create hands out a writer with
 * an empty buffer of its own. The two meet only in the map, which a writer changes at commit, so a
 * dropped or failed writer leaves the old contents as they were.
 */
#pragma once
// A small in-memory stand-in for the DOS services: files by upper-case name, created
// files that replace the old contents only when committed, and switches that make
// creates or writes fail.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pc/dos.h"

namespace ktr::testing {

class MemoryDos final : public pc::DosServices {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // Every lookup and store goes through this, so "song.rol" and "SONG.ROL" are one file. The cast
  // matters because toupper is undefined for negative char values.
  static std::string key(std::string_view name) {
    std::string k(name);
    for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return k;
  }
  void put(std::string_view name, Bytes bytes) { files_[key(name)] = std::move(bytes); }
  // Copies a real file in under `name`.
  void putFromDisk(std::string_view name, const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    put(name, Bytes(std::istreambuf_iterator<char>(in), {}));
  }
  // The pointer leads into the map: it is null for an unknown name, and it dangles once that file
  // is removed.
  const Bytes* get(std::string_view name) const {
    auto it = files_.find(key(name));
    return it == files_.end() ? nullptr : &it->second;
  }
  void remove(std::string_view name) { files_.erase(key(name)); }

  bool failCreate = false;  // create() returns nullptr
  bool failWrites = false;  // writes move nothing, so commit() fails

  std::unique_ptr<pc::DosFile> openRead(std::string_view name) override {
    const Bytes* bytes = get(name);
    if (bytes == nullptr) return nullptr;
    return std::make_unique<ReadFile>(*bytes);
  }
  std::unique_ptr<pc::DosFile> create(std::string_view name) override {
    if (failCreate) return nullptr;
    // Nothing enters the map here, so a new name does not exist until its writer commits.
    return std::make_unique<WriteFile>(*this, key(name));
  }
  bool exists(std::string_view name) override { return get(name) != nullptr; }
  std::vector<pc::DirectoryEntry> findFiles(std::string_view, std::uint8_t) override { return {}; }
  std::string currentDirectory() override { return "/"; }
  bool changeDirectory(std::string_view) override { return false; }
  int runCommandInterpreter() override { return -1; }
  pc::TimeOfDay timeOfDay() override { return {}; }

 private:
  class ReadFile final : public pc::DosFile {
   public:
    explicit ReadFile(Bytes bytes) : bytes_(std::move(bytes)) {}
    std::size_t read(void* buffer, std::size_t size) override {
      // The first test keeps the subtraction from wrapping when a seek went past the end. With 10
      // bytes, a read of 5 at position 8 gives 2, and one at position 12 gives 0.
      const std::size_t n = position_ >= bytes_.size() ? 0 : std::min(size, bytes_.size() - position_);
      if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
      position_ += n;
      return n;
    }
    std::size_t write(const void*, std::size_t) override { return 0; }
    bool seek(std::uint32_t position) override {
      position_ = position;
      return true;
    }
    std::uint32_t size() override { return static_cast<std::uint32_t>(bytes_.size()); }
    bool commit() override { return false; }

   private:
    Bytes bytes_;
    std::size_t position_ = 0;
  };

  class WriteFile final : public pc::DosFile {
   public:
    WriteFile(MemoryDos& dos, std::string name) : dos_(dos), name_(std::move(name)) {}
    std::size_t read(void*, std::size_t) override { return 0; }
    std::size_t write(const void* buffer, std::size_t size) override {
      if (dos_.failWrites) {
        // One failed write spoils this writer for good: commit fails even if failWrites is cleared
        // afterwards.
        ok_ = false;
        return 0;
      }
      const auto* p = static_cast<const std::uint8_t*>(buffer);
      // Grows the buffer only when needed, so writing 2 bytes at position 4 of a 10-byte file
      // changes them in place. After a seek past the end the gap is filled with zeros.
      if (position_ + size > bytes_.size()) bytes_.resize(position_ + size);
      std::copy(p, p + size, bytes_.begin() + static_cast<std::ptrdiff_t>(position_));
      position_ += size;
      return size;
    }
    bool seek(std::uint32_t position) override {
      position_ = position;
      return true;
    }
    std::uint32_t size() override { return static_cast<std::uint32_t>(bytes_.size()); }
    bool commit() override {
      if (!ok_) return false;
      // The buffer is copied, not moved, so a writer can go on and commit again.
      dos_.files_[name_] = bytes_;
      return true;
    }

   private:
    // The writer refers back to its MemoryDos, which must outlive it.
    MemoryDos& dos_;
    std::string name_;
    Bytes bytes_;
    std::size_t position_ = 0;
    bool ok_ = true;
  };

  std::map<std::string, Bytes> files_;
};

}  // namespace ktr::testing
