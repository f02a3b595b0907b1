/*
 * Gives tests a UI that notes what it is told, songs in a known state, and ROL files as bytes.
 * rolImage lays out a RolSong through Image, and parseRol takes such bytes apart again with the
 * little-endian readers. Both spell out the same offsets and record sizes, so a layout change in
 * one has to be made in the other. Neither calls the importer, so an error there is not mirrored
 * in the test data.
 */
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
#include <utility>
#include <vector>

#include "song/file_ui.h"
#include "song/song.h"

namespace ktr::testing {

// Overwrite questions get the value of answer, which is yes unless a test changes it. Messages are
// copied into strings because a string_view need not outlive the call.
class RecordingUi final : public FileUi {
 public:
  void showBusy(std::string_view message) override { busy.emplace_back(message); }
  void showError(std::string_view message) override { errors.emplace_back(message); }
  bool confirmOverwrite(std::string_view files) override {
    ++questions;
    questionFiles = std::string(files);
    return answer;
  }
  void repaint() override { ++repaints; }

  std::vector<std::string> busy;
  std::string questionFiles;  // as the last question named them
  std::vector<std::string> errors;
  int questions = 0;
  int repaints = 0;
  bool answer = true;
};

// A file that can't be opened gives an empty vector and no error.
inline std::vector<std::uint8_t> readDiskFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Track count and order length are separate steps after newSong; the mode has to be set before the
// count is derived.
inline std::unique_ptr<Song> freshSong(std::uint8_t mode = modePercussion) {
  auto song = std::make_unique<Song>();
  song->info.mode = mode;
  NoNewSongHooks hooks;
  newSong(*song, hooks);
  song->deriveTrackCount();
  updateOrderLength(*song);
  return song;
}

// Text longer than width is cut, and no terminator is copied. The default width keeps the text out
// of the last char.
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
  Image& u16(std::uint16_t v) {
    return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8));
  }
  // Negative values keep their two's complement form, so -3 is written as FD FF; values beyond 16
  // bits wrap.
  Image& i16(int v) { return u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(v))); }
  Image& u32(std::uint32_t v) {
    return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16));
  }
  Image& f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }
  // Pads with zeros and cuts at width, so a text that fills the width has no terminator.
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

// at() throws past the end, so a short image raises an exception instead of reading stray memory.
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

// A ROL song as lists of events, written and read by the tests' own code.
struct RolVoice {
  std::int16_t total = -1;                 // -1: the sum of the durations
  std::vector<std::pair<int, int>> notes;  // (note, duration)
  std::vector<std::pair<int, std::string>> timbres;
  std::vector<std::pair<int, float>> volumes;
  std::vector<std::pair<int, float>> pitches;
  // total is compared too: a voice from parseRol holds the stored sum and so differs from one
  // still at -1.
  bool operator==(const RolVoice&) const = default;
};

struct RolSong {
  std::string signature = "\\roll\\default";
  std::uint16_t ticksPerBeat = 4;
  std::uint8_t mode = 0;
  float basicTempo = 120.0f;
  std::vector<std::pair<int, float>> tempoEvents;
  // Eleven voices suit mode 0; for mode 1 the test has to cut the list to nine.
  std::vector<RolVoice> voices = std::vector<RolVoice>(11);
};

inline std::vector<std::uint8_t> rolImage(const RolSong& song) {
  Image image;
  image.u8(0).u8(0).u8(4).u8(0).text(song.signature, 40);
  // Fills the header up to 197 bytes, 4 + 40 + 8 + 2 + 143, which is where parseRol expects the
  // basic tempo.
  image.u16(song.ticksPerBeat).u16(4).u16(48).u16(56).u8(0).u8(song.mode).fill(143);
  image.f32(song.basicTempo);
  image.i16(static_cast<int>(song.tempoEvents.size()));
  for (const auto& [tick, m] : song.tempoEvents) image.i16(tick).f32(m);
  for (const RolVoice& v : song.voices) {
    // The note track stores its length in ticks where the other tracks store an event count.
    int sum = 0;
    for (const auto& n : v.notes) sum += n.second;
    image.text("Voix", 15).i16(v.total >= 0 ? v.total : sum);
    for (const auto& [note, duration] : v.notes) image.i16(note).i16(duration);
    image.text("Timbre", 15).i16(static_cast<int>(v.timbres.size()));
    // Tick, nine characters and three zeros make 14 bytes; the zeros also end a name that uses all
    // nine.
    for (const auto& [tick, name] : v.timbres) image.i16(tick).text(name, 9).fill(3);
    image.text("Volume", 15).i16(static_cast<int>(v.volumes.size()));
    for (const auto& [tick, value] : v.volumes) image.i16(tick).f32(value);
    image.text("Pitch", 15).i16(static_cast<int>(v.pitches.size()));
    for (const auto& [tick, value] : v.pitches) image.i16(tick).f32(value);
  }
  return image.bytes;
}

// Reads what rolImage writes (voices by the mode byte); the track names are
// returned for checking.
struct ParsedRol {
  RolSong song;
  std::vector<std::string> trackNames;
  // Bytes consumed, equal to the image size when nothing is left over.
  std::size_t size = 0;
};
inline ParsedRol parseRol(const std::vector<std::uint8_t>& b) {
  ParsedRol out;
  RolSong& s = out.song;
  // Keeps the zero padding, so it does not equal the shorter string that was written.
  s.signature = std::string(reinterpret_cast<const char*>(&b.at(4)), 40);
  s.ticksPerBeat = u16At(b, 44);
  s.mode = b.at(53);
  s.basicTempo = f32At(b, 197);
  std::size_t at = 201;
  const int tempoCount = i16At(b, at);
  at += 2;
  for (int i = 0; i < tempoCount; ++i, at += 6)
    s.tempoEvents.emplace_back(i16At(b, at), f32At(b, at + 2));
  s.voices.assign(s.mode == 0 ? 11 : 9, RolVoice{});
  const auto name = [&] {
    std::string n(reinterpret_cast<const char*>(&b.at(at)), 15);
    out.trackNames.push_back(n.c_str());
    at += 15;
  };
  for (RolVoice& v : s.voices) {
    name();
    v.total = i16At(b, at);
    at += 2;
    // Stops once the durations reach the total, so a zero-length note at the very end would not be
    // read as a note.
    for (int time = 0; time < v.total; at += 4) {
      v.notes.emplace_back(i16At(b, at), i16At(b, at + 2));
      time += i16At(b, at + 2);
    }
    name();
    const int timbres = i16At(b, at);
    at += 2;
    for (int i = 0; i < timbres; ++i, at += 14) {
      v.timbres.emplace_back(i16At(b, at),
                             std::string(reinterpret_cast<const char*>(&b.at(at + 2))));
    }
    for (auto* list : {&v.volumes, &v.pitches}) {
      name();
      const int n = i16At(b, at);
      at += 2;
      for (int i = 0; i < n; ++i, at += 6) list->emplace_back(i16At(b, at), f32At(b, at + 2));
    }
  }
  out.size = at;
  return out;
}

}  // namespace ktr::testing
