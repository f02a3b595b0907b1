#pragma once
// Standard MIDI file images for the tests, written byte by byte here (not with the
// program's writer): tracks as event bytes, chunks with their lengths.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace ktr::testing {

using Bytes = std::vector<std::uint8_t>;

// One track's events; each call appends a delta time and an event.
class SmfTrack {
 public:
  SmfTrack& delta(std::uint32_t ticks) {
    std::uint8_t groups[5];
    int n = 0;
    do {
      groups[n++] = static_cast<std::uint8_t>(ticks & 0x7F);
      ticks >>= 7;
    } while (ticks != 0);
    while (n > 1) bytes.push_back(static_cast<std::uint8_t>(groups[--n] | 0x80));
    bytes.push_back(groups[0]);
    return *this;
  }
  SmfTrack& raw(std::initializer_list<int> values) {
    for (int v : values) bytes.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  SmfTrack& on(std::uint32_t wait, int channel, int key, int velocity) {
    return delta(wait).raw({0x90 | channel, key, velocity});
  }
  SmfTrack& off(std::uint32_t wait, int channel, int key) { return delta(wait).raw({0x80 | channel, key, 64}); }
  SmfTrack& control(std::uint32_t wait, int channel, int controller, int value) {
    return delta(wait).raw({0xB0 | channel, controller, value});
  }
  SmfTrack& program(std::uint32_t wait, int channel, int program) {
    return delta(wait).raw({0xC0 | channel, program});
  }
  SmfTrack& tempo(std::uint32_t wait, std::uint32_t microseconds) {
    return delta(wait).raw({0xFF, 0x51, 3, static_cast<int>(microseconds >> 16),
                            static_cast<int>((microseconds >> 8) & 0xFF), static_cast<int>(microseconds & 0xFF)});
  }
  SmfTrack& name(std::string_view text) {
    delta(0).raw({0xFF, 0x03, static_cast<int>(text.size())});
    for (char c : text) bytes.push_back(static_cast<std::uint8_t>(c));
    return *this;
  }
  SmfTrack& end(std::uint32_t wait = 0) { return delta(wait).raw({0xFF, 0x2F, 0}); }

  Bytes bytes;
};

inline void putBe32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void putChunk(Bytes& out, std::string_view id, const Bytes& data) {
  out.insert(out.end(), id.begin(), id.end());
  putBe32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

inline Bytes smfHeader(int format, int tracks, int division) {
  Bytes header = {0, static_cast<std::uint8_t>(format), static_cast<std::uint8_t>(tracks >> 8),
                  static_cast<std::uint8_t>(tracks), static_cast<std::uint8_t>(division >> 8),
                  static_cast<std::uint8_t>(division)};
  Bytes out;
  putChunk(out, "MThd", header);
  return out;
}

inline Bytes smf(int format, int division, const std::vector<SmfTrack>& tracks) {
  Bytes out = smfHeader(format, static_cast<int>(tracks.size()), division);
  for (const SmfTrack& t : tracks) putChunk(out, "MTrk", t.bytes);
  return out;
}

}  // namespace ktr::testing
