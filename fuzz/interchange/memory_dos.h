/*
 * Keeps whole files as byte vectors in a map and hands out handles that each work on a private
 * copy. Opening copies the stored bytes, so writes through a handle and later changes to the map
 * do not affect each other. A created file starts empty and enters the map only on commit. Names
 * go through one key function when stored and when looked up, so case does not matter.
 */
#pragma once
// The few DOS services the interchange harnesses need, over files held in memory.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pc/dos.h"

namespace ktr::fuzzing {

class MemoryDos final : public pc::DosServices {
 public:
  using Bytes = std::vector<std::uint8_t>;
  void put(std::string_view name, Bytes bytes) { files_[key(name)] = std::move(bytes); }

  std::unique_ptr<pc::DosFile> openRead(std::string_view name) override {
    const auto it = files_.find(key(name));
    if (it == files_.end()) return nullptr;
    return std::make_unique<File>(*this, std::string(), it->second);
  }
  std::unique_ptr<pc::DosFile> create(std::string_view name) override {
    return std::make_unique<File>(*this, key(name), Bytes());
  }
  bool exists(std::string_view name) override { return files_.count(key(name)) != 0; }
  std::vector<pc::DirectoryEntry> findFiles(std::string_view, std::uint8_t) override { return {}; }
  std::string currentDirectory() override { return "/"; }
  bool changeDirectory(std::string_view) override { return false; }
  int runCommandInterpreter() override { return -1; }
  pc::TimeOfDay timeOfDay() override { return {}; }

 private:
  static std::string key(std::string_view name) {
    std::string k(name);
    // The cast keeps bytes above 0x7F non-negative, as toupper requires.
    for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return k;
  }

  class File final : public pc::DosFile {
   public:
    File(MemoryDos& dos, std::string createdName, Bytes bytes)
        : dos_(dos), createdName_(std::move(createdName)), bytes_(std::move(bytes)) {}
    std::size_t read(void* buffer, std::size_t size) override {
      // A seek may lie past the end, where the subtraction would wrap. With 10 bytes at position
      // 8, a request for 5 yields 2.
      const std::size_t n =
          position_ >= bytes_.size() ? 0 : std::min(size, bytes_.size() - position_);
      if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
      position_ += n;
      return n;
    }
    std::size_t write(const void* buffer, std::size_t size) override {
      const auto* p = static_cast<const std::uint8_t*>(buffer);
      // Writing 2 bytes at position 6 of a 4-byte file makes it 8 long, with bytes 4 and 5 zero.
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
      // An empty name marks a handle from openRead, which cannot be stored back.
      if (createdName_.empty()) return false;
      dos_.files_[createdName_] = bytes_;
      return true;
    }

   private:
    // A handle must not outlive the MemoryDos it commits to.
    MemoryDos& dos_;
    std::string createdName_;
    Bytes bytes_;
    std::size_t position_ = 0;
  };

  std::map<std::string, Bytes> files_;
};

}  // namespace ktr::fuzzing
