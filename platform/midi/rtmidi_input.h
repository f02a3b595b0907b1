#pragma once
// MIDI in through RtMidi, on the ALSA sequencer or a JACK server: an input port named
// "Kestrune" that any source can connect to, and a second connection the program
// makes to the source the user chose. Both feed one queue from RtMidi's own threads.
//
// Which system: `api` "alsa" or "jack", or empty for the first that is there (the
// ALSA sequencer when /dev/snd/seq exists, else a running JACK server; JACK is never
// started for us). Neither there: no messages, and unavailableReason() says why.
//
// Concurrency: the MidiInput calls from the program thread; RtMidi's callbacks run on
// its threads and touch only the queue and their own decoders.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/midi.h"
#include "platform/midi/midi_queue.h"

namespace ktr::platform {

inline constexpr std::string_view midiPortName = "Kestrune";

class RtMidiInput final : public pc::MidiInput {
 public:
  explicit RtMidiInput(std::string_view api = {});
  ~RtMidiInput() override;
  RtMidiInput(const RtMidiInput&) = delete;
  RtMidiInput& operator=(const RtMidiInput&) = delete;

  // Called after each message arrives (on RtMidi's thread): the program's wake-up.
  void setWake(std::function<void()> wake) { queue_.setWake(std::move(wake)); }

  bool takeMessage(pc::MidiMessage& message) override { return queue_.take(message); }
  std::uint64_t now() const override;
  std::vector<std::string> sources() override;
  bool connectSource(std::string_view name, std::string& error) override;
  std::string connectedSource() const override { return connected_; }
  std::string unavailableReason() const override { return reason_; }
  // "ALSA" or "JACK"; empty without MIDI.
  std::string systemName() const { return system_; }

  struct Port;  // one RtMidi input and the decoder its callback feeds

 private:
  std::unique_ptr<Port> makePort(std::string& error);

  MidiQueue queue_;
  int api_ = 0;  // RtMidi::Api
  std::string system_;
  std::string reason_;
  std::unique_ptr<Port> own_;     // the "Kestrune" port
  std::unique_ptr<Port> source_;  // the connection to the chosen source
  std::string connected_;
};

}  // namespace ktr::platform
