#pragma once
// Shared pieces of the interchange tests: a UI that records its messages, songs, and
// builders for bank and ROL file images.
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "song/file_ui.h"
#include "song/song.h"

namespace ktr::testing {

class RecordingUi final : public FileUi {
 public:
  void showBusy(std::string_view message) override { busy.emplace_back(message); }
  void showError(std::string_view message) override { errors.emplace_back(message); }
  bool confirmOverwrite() override {
    ++questions;
    return answer;
  }
  void repaint() override { ++repaints; }

  std::vector<std::string> busy;
  std::vector<std::string> errors;
  int questions = 0;
  int repaints = 0;
  bool answer = true;
};

inline std::vector<std::uint8_t> readDiskFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline std::unique_ptr<Song> freshSong(std::uint8_t mode = modePercussion) {
  auto song = std::make_unique<Song>();
  song->info.mode = mode;
  NoNewSongHooks hooks;
  newSong(*song, hooks);
  song->deriveTrackCount();
  updateOrderLength(*song);
  return song;
}

template <std::size_t N>
void setText(std::array<char, N>& field, std::string_view text, std::size_t width = N - 1) {
  fillBlank(field, width);
  std::memcpy(field.data(), text.data(), std::min(text.size(), width));
}

// Little-endian image builder.
class Image {
 public:
  Image& u8(std::uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  Image& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8)); }
  Image& i16(int v) { return u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(v))); }
  Image& u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16)); }
  Image& f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }
  Image& text(std::string_view s, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) u8(i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0);
    return *this;
  }
  Image& fill(std::size_t n, std::uint8_t v = 0) {
    bytes.insert(bytes.end(), n, v);
    return *this;
  }
  std::vector<std::uint8_t> bytes;
};

inline std::uint16_t u16At(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
inline std::int16_t i16At(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::int16_t>(u16At(b, at));
}
inline std::uint32_t u32At(const std::vector<std::uint8_t>& b, std::size_t at) {
  return u16At(b, at) | (static_cast<std::uint32_t>(u16At(b, at + 2)) << 16);
}
inline float f32At(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::bit_cast<float>(u32At(b, at));
}

}  // namespace ktr::testing
