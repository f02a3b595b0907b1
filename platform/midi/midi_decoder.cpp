#include "platform/midi/midi_decoder.h"

namespace ktr::platform {

std::optional<pc::MidiMessage> MidiDecoder::feed(std::uint8_t byte) {
  if (byte >= 0xF8) return std::nullopt;  // real time: leaves everything as it was
  if (byte & 0x80) {
    inSysEx_ = byte == 0xF0;
    if (byte >= 0xF0) {
      // System common ends running status; F1 and F3 carry one byte, F2 two.
      running_ = 0;
      skip_ = byte == 0xF2 ? 2 : byte == 0xF1 || byte == 0xF3 ? 1 : 0;
    } else {
      running_ = byte;
      skip_ = 0;
    }
    have_ = 0;
    return std::nullopt;
  }
  if (inSysEx_) return std::nullopt;
  if (skip_ > 0) {
    --skip_;
    return std::nullopt;
  }
  if (running_ == 0) return std::nullopt;
  data_[have_++] = byte;
  if (have_ < midiDataBytes(running_)) return std::nullopt;
  have_ = 0;
  pc::MidiMessage message{running_, data_[0], midiDataBytes(running_) == 2 ? data_[1] : std::uint8_t{0}, 0};
  if (message.kind() == pc::midi::noteOn && message.data2 == 0) {
    message.status = static_cast<std::uint8_t>(pc::midi::noteOff | message.channel());
    message.data2 = 64;
  }
  return message;
}

}  // namespace ktr::platform
