#pragma once
// Turns a MIDI byte stream into channel voice messages: running status, real-time
// bytes (F8-FF) anywhere, even between a message's data bytes, SysEx (F0 .. F7) and
// system common messages skipped, a Note On with velocity 0 given as a Note Off, and
// stray data bytes without a status dropped.
#include <cstdint>
#include <optional>

#include "pc/midi.h"

namespace ktr::platform {

class MidiDecoder {
 public:
  // The message `byte` completes, if any (arrival left 0).
  std::optional<pc::MidiMessage> feed(std::uint8_t byte);
  void reset() { *this = MidiDecoder{}; }

 private:
  std::uint8_t running_ = 0;  // status of the message being read; 0 none
  std::uint8_t data_[2] = {0, 0};
  int have_ = 0;
  bool inSysEx_ = false;
  int skip_ = 0;  // data bytes of a system common message still to drop
};

// Data bytes of a channel voice status (0x80-0xEF): 1 for program change and channel
// pressure, 2 for the others.
constexpr int midiDataBytes(std::uint8_t status) {
  const std::uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

}  // namespace ktr::platform
