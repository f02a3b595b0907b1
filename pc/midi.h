#pragma once
// MIDI in: notes from a keyboard reach the program as channel messages, the way key
// presses reach it as scan codes. A thread of the MIDI system's fills a queue; the
// program thread takes the messages. Only channel voice messages arrive (system,
// SysEx and real-time bytes are dropped), and a Note On with velocity 0 arrives as the
// Note Off it stands for.
//
// Concurrency: takeMessage() and the source calls from the program thread; the queue
// behind it is filled on the MIDI system's thread under a lock of its own.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ktr::pc {

namespace midi {
inline constexpr std::uint8_t noteOff = 0x80;
inline constexpr std::uint8_t noteOn = 0x90;
inline constexpr std::uint8_t controlChange = 0xB0;
inline constexpr std::uint8_t programChange = 0xC0;
inline constexpr std::uint8_t sustainPedal = 64;  // controller number
}  // namespace midi

struct MidiMessage {
  std::uint8_t status = 0;  // 0x80-0xEF: kind in the high nibble, channel in the low
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  // When it arrived, in nanoseconds of the input's clock (MidiInput::now()).
  std::uint64_t arrival = 0;

  std::uint8_t kind() const { return static_cast<std::uint8_t>(status & 0xF0); }
  int channel() const { return status & 0x0F; }
  bool operator==(const MidiMessage&) const = default;
};

class MidiInput {
 public:
  virtual ~MidiInput() = default;
  // The oldest message not taken yet; false when none is waiting.
  virtual bool takeMessage(MidiMessage& message) = 0;
  // Now on the clock of MidiMessage::arrival.
  virtual std::uint64_t now() const = 0;

  // The sources a connection can be made to, by name (our own port not among them).
  virtual std::vector<std::string> sources() = 0;
  // Connects to the source of that name (dropping the one before); an empty name
  // only drops it. False with `error` set when that failed.
  virtual bool connectSource(std::string_view name, std::string& error) = 0;
  // The source connected to; empty when none.
  virtual std::string connectedSource() const = 0;
  // Why there is no MIDI at all (no sequencer device, no JACK server, built
  // without MIDI); empty when a MIDI system is there.
  virtual std::string unavailableReason() const = 0;
};

// No MIDI system: nothing arrives, nothing to connect to.
class NoMidiInput final : public MidiInput {
 public:
  explicit NoMidiInput(std::string reason) : reason_(std::move(reason)) {}
  bool takeMessage(MidiMessage&) override { return false; }
  std::uint64_t now() const override { return 0; }
  std::vector<std::string> sources() override { return {}; }
  bool connectSource(std::string_view, std::string& error) override {
    error = reason_;
    return false;
  }
  std::string connectedSource() const override { return {}; }
  std::string unavailableReason() const override { return reason_; }

 private:
  std::string reason_;
};

}  // namespace ktr::pc
