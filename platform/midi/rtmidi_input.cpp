#include "platform/midi/rtmidi_input.h"

#include <jack/jack.h>
#include <sys/stat.h>

#include <RtMidi.h>
#include <cstdlib>

#include "platform/midi/midi_decoder.h"

namespace ktr::platform {

struct RtMidiInput::Port {
  Port(RtMidi::Api api, MidiQueue& target, const RtMidiInput& input)
      : in(api, std::string(midiPortName), MidiQueue::capacity), queue(target), owner(input) {}
  RtMidiIn in;
  MidiQueue& queue;
  const RtMidiInput& owner;
  MidiDecoder decoder;  // RtMidi's thread only
  // What RtMidi reported since the last look (its error callback, on this thread).
  std::string error;
};

namespace {

void received(double, std::vector<unsigned char>* bytes, void* user) {
  auto& port = *static_cast<RtMidiInput::Port*>(user);
  if (bytes == nullptr) return;
  const std::uint64_t arrival = port.owner.now();
  for (const unsigned char byte : *bytes) {
    if (auto message = port.decoder.feed(byte)) {
      message->arrival = arrival;
      port.queue.push(*message);
    }
  }
}

// With a callback RtMidi reports here instead of on the terminal or by throwing.
void noted(RtMidiError::Type type, const std::string& text, void* user) {
  if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
  static_cast<RtMidiInput::Port*>(user)->error = text;
}
void quietJack(const char*) {}

// Asks the server itself, so that no client library prints that there is none.
bool jackServerRunning() {
  jack_status_t status{};
  jack_client_t* client = jack_client_open("Kestrune-probe", JackNoStartServer, &status);
  if (client == nullptr) return false;
  jack_client_close(client);
  return true;
}

bool alsaSequencerPresent() {
  struct stat info {};
  return stat("/dev/snd/seq", &info) == 0;
}

// ALSA names end in " CLIENT:PORT", numbers that can change from one start to the next.
std::string_view withoutAddress(std::string_view name) {
  const std::size_t blank = name.find_last_of(' ');
  if (blank == std::string_view::npos) return name;
  const std::string_view tail = name.substr(blank + 1);
  const bool address = !tail.empty() && tail.find(':') != std::string_view::npos &&
                       tail.find_first_not_of("0123456789:") == std::string_view::npos;
  return address ? name.substr(0, blank) : name;
}

}  // namespace

RtMidiInput::RtMidiInput(std::string_view api) {
  // Asking a JACK client to start a server would start one with a sound card's
  // settings; and its messages would fill the terminal.
  setenv("JACK_NO_START_SERVER", "1", 1);
  jack_set_error_function(quietJack);
  jack_set_info_function(quietJack);

  std::vector<std::pair<RtMidi::Api, std::string>> tries;
  if (api.empty() || api == "alsa") tries.emplace_back(RtMidi::LINUX_ALSA, "ALSA");
  if (api.empty() || api == "jack") tries.emplace_back(RtMidi::UNIX_JACK, "JACK");
  if (tries.empty()) {
    reason_ = "unknown MIDI system \"" + std::string(api) + "\" (alsa or jack)";
    return;
  }
  std::string why;
  for (const auto& [kind, name] : tries) {
    if (kind == RtMidi::LINUX_ALSA && !alsaSequencerPresent()) {
      why = "no ALSA sequencer device (/dev/snd/seq)";
      continue;
    }
    if (kind == RtMidi::UNIX_JACK && !jackServerRunning()) {
      if (!why.empty()) why += ", ";
      why += "no JACK server running";
      continue;
    }
    api_ = static_cast<int>(kind);
    std::string error;
    own_ = makePort(error);
    if (own_ != nullptr) {
      try {
        own_->in.openVirtualPort(std::string(midiPortName));
        if (own_->error.empty()) {
          system_ = name;
          return;
        }
        error = own_->error;
      } catch (const RtMidiError& e) {
        error = e.getMessage();
      }
      own_.reset();
    }
    if (!why.empty()) why += ", ";
    why += std::string(name) + ": " + error;
  }
  api_ = 0;
  reason_ = why.empty() ? "no MIDI system" : why;
}

RtMidiInput::~RtMidiInput() {
  // Closed before the queue goes: no callback runs past this point.
  source_.reset();
  own_.reset();
}

std::uint64_t RtMidiInput::now() const {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

std::unique_ptr<RtMidiInput::Port> RtMidiInput::makePort(std::string& error) {
  try {
    auto port = std::make_unique<Port>(static_cast<RtMidi::Api>(api_), queue_, *this);
    port->in.setErrorCallback(noted, port.get());
    port->in.ignoreTypes(true, true, true);
    port->in.setCallback(received, port.get());
    return port;
  } catch (const RtMidiError& e) {
    error = e.getMessage();
    return nullptr;
  }
}

std::vector<std::string> RtMidiInput::sources() {
  std::vector<std::string> names;
  if (own_ == nullptr) return names;
  try {
    const unsigned count = own_->in.getPortCount();
    for (unsigned i = 0; i < count; ++i) {
      std::string name = own_->in.getPortName(i);
      // Our own ports are inputs, but a system may list them all the same.
      if (name.find(std::string(midiPortName) + ":") == 0) continue;
      if (!name.empty()) names.push_back(std::move(name));
    }
  } catch (const RtMidiError&) {
  }
  return names;
}

bool RtMidiInput::connectSource(std::string_view name, std::string& error) {
  if (own_ == nullptr) {
    error = reason_;
    return false;
  }
  source_.reset();
  connected_.clear();
  if (name.empty()) return true;
  const std::vector<std::string> names = sources();
  int found = -1;
  for (std::size_t i = 0; i < names.size() && found < 0; ++i) {
    if (names[i] == name) found = static_cast<int>(i);
  }
  for (std::size_t i = 0; i < names.size() && found < 0; ++i) {
    if (withoutAddress(names[i]) == withoutAddress(name)) found = static_cast<int>(i);
  }
  if (found < 0) {
    error = "no MIDI source named " + std::string(name);
    return false;
  }
  source_ = makePort(error);
  if (source_ == nullptr) return false;
  try {
    // The index among all ports, not among the names kept.
    const unsigned count = source_->in.getPortCount();
    for (unsigned i = 0; i < count; ++i) {
      if (source_->in.getPortName(i) == names[static_cast<std::size_t>(found)]) {
        source_->in.openPort(i, std::string(midiPortName) + " source");
        if (!source_->error.empty()) {
          error = source_->error;
          break;
        }
        connected_ = names[static_cast<std::size_t>(found)];
        return true;
      }
    }
    error = "the MIDI source " + std::string(name) + " went away";
  } catch (const RtMidiError& e) {
    error = e.getMessage();
  }
  source_.reset();
  return false;
}

}  // namespace ktr::platform
