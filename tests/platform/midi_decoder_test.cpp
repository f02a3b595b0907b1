// The MIDI byte stream as keyboards, cables and MIDI systems deliver it.
#include <gtest/gtest.h>

#include <vector>

#include "platform/midi/midi_decoder.h"

namespace ktr::platform {
namespace {

struct Case {
  const char* what;
  std::vector<std::uint8_t> bytes;
  std::vector<pc::MidiMessage> expected;
};

pc::MidiMessage m(std::uint8_t status, std::uint8_t a, std::uint8_t b = 0) { return {status, a, b, 0}; }

TEST(MidiDecoder, TurnsAByteStreamIntoChannelMessages) {
  const std::vector<Case> cases = {
      {"note on and off", {0x90, 60, 100, 0x80, 60, 0}, {m(0x90, 60, 100), m(0x80, 60, 0)}},
      {"running status", {0x91, 60, 100, 64, 90, 67, 80}, {m(0x91, 60, 100), m(0x91, 64, 90), m(0x91, 67, 80)}},
      {"velocity 0 is a note off", {0x92, 60, 100, 60, 0}, {m(0x92, 60, 100), m(0x82, 60, 64)}},
      {"real time between data bytes", {0x90, 60, 0xF8, 100, 0xFE, 62, 0xFA, 101},
       {m(0x90, 60, 100), m(0x90, 62, 101)}},
      {"SysEx skipped, running status ends", {0x90, 60, 100, 0xF0, 0x7E, 0x7F, 9, 1, 0xF7, 62, 100, 0xB0, 64, 127},
       {m(0x90, 60, 100), m(0xB0, 64, 127)}},
      {"a status cuts a message short", {0x90, 60, 0x80, 61, 0}, {m(0x80, 61, 0)}},
      {"program change takes one byte", {0xC3, 5, 6, 0xD0, 40}, {m(0xC3, 5), m(0xC3, 6), m(0xD0, 40)}},
      {"system common skipped with its data", {0xF2, 10, 20, 60, 0xF3, 3, 0xF1, 4, 0xF6, 0x90, 60, 1},
       {m(0x90, 60, 1)}},
      {"data bytes without a status dropped", {60, 100, 0x90, 60, 100}, {m(0x90, 60, 100)}},
      {"pitch bend and aftertouch pass", {0xE0, 0, 64, 0xA0, 60, 30}, {m(0xE0, 0, 64), m(0xA0, 60, 30)}},
  };
  for (const Case& c : cases) {
    MidiDecoder decoder;
    std::vector<pc::MidiMessage> got;
    for (const std::uint8_t byte : c.bytes) {
      if (auto message = decoder.feed(byte)) got.push_back(*message);
    }
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST(MidiDecoder, AnyBytesGiveOnlyWellFormedMessages) {
  MidiDecoder decoder;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 200000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    if (auto message = decoder.feed(static_cast<std::uint8_t>(seed >> 24))) {
      ASSERT_GE(message->status, 0x80);
      ASSERT_LT(message->status, 0xF0);
      ASSERT_LT(message->data1, 0x80);
      ASSERT_LT(message->data2, 0x80);
      ASSERT_FALSE(message->kind() == 0x90 && message->data2 == 0);
    }
  }
}

}  // namespace
}  // namespace ktr::platform
