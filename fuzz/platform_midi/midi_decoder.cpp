// Any byte stream into the MIDI decoder: only well-formed channel messages come out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/midi/midi_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ktr::platform::MidiDecoder decoder;
  for (std::size_t i = 0; i < size; ++i) {
    if (auto message = decoder.feed(data[i])) {
      if (message->status < 0x80 || message->status >= 0xF0 || message->data1 >= 0x80 || message->data2 >= 0x80) {
        std::abort();
      }
      if (message->kind() == 0x90 && message->data2 == 0) std::abort();
    }
  }
  return 0;
}
