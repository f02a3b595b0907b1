// The tracker played from a MIDI keyboard through a real MIDI system: a JACK server
// with its dummy driver (started and stopped here) and a client that sends notes, and
// the ALSA sequencer where the machine has one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <RtMidi.h>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/midi/rtmidi_input.h"
#include "testing/jack_server.h"
#include "tests/tracker/tracker_rig.h"

namespace ktr {
namespace {

using namespace std::chrono_literals;

constexpr int f2 = 60;

bool onPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t from = 0;
  while (from <= dirs.size()) {
    const std::size_t to = std::min(dirs.find(':', from), dirs.size());
    const std::string candidate = dirs.substr(from, to - from) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    from = to + 1;
  }
  return false;
}

// Our input, once the system answers (a server takes a moment to start).
std::unique_ptr<platform::RtMidiInput> openInput(const char* system) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    auto input = std::make_unique<platform::RtMidiInput>(system);
    if (input->unavailableReason().empty()) return input;
    std::this_thread::sleep_for(100ms);
  }
  return nullptr;
}

// A MIDI keyboard: an output of its own, or connected to our port.
std::unique_ptr<RtMidiOut> openKeyboard(RtMidi::Api api, bool toOurPort) {
  auto out = std::make_unique<RtMidiOut>(api, "ktrkeys");
  if (!toOurPort) {
    out->openVirtualPort("keys");
    return out;
  }
  for (unsigned i = 0; i < out->getPortCount(); ++i) {
    if (out->getPortName(i).find("Kestrune") != std::string::npos &&
        out->getPortName(i).find("source") == std::string::npos) {
      out->openPort(i, "keys");
      return out;
    }
  }
  return nullptr;
}

void send(RtMidiOut& out, std::vector<unsigned char> bytes) { out.sendMessage(&bytes); }

void playThroughTheSystem(RtMidi::Api api, const char* system) {
  auto input = openInput(system);
  ASSERT_NE(input, nullptr) << system << " did not answer";
  auto keyboard = openKeyboard(api, true);
  ASSERT_NE(keyboard, nullptr) << "no port named Kestrune to connect to";
  auto ownKeyboard = openKeyboard(api, false);

  testing::TrackerRig rig;
  rig.devices.midi = input.get();
  rig.passLogo();
  rig.tap(f2);
  const auto settle = [&rig](int periods) {
    for (int i = 0; i < periods; ++i) rig.step([] { std::this_thread::sleep_for(20ms); });
  };
  rig.step([&] {
    send(*keyboard, {0x90, 60, 127});
    send(*keyboard, {0x90, 64, 64});  // a chord: the next track
  });
  settle(10);
  rig.step([&] {
    send(*keyboard, {0x80, 60, 0});
    send(*keyboard, {0x90, 64, 0});
  });
  settle(10);
  rig.step([&] {
    // The keyboard's own port: the tracker connects to it as the dialog would.
    std::string keysName;
    for (const std::string& name : input->sources()) {
      if (name.find("keys") != std::string::npos) keysName = name;
    }
    std::string error;
    ASSERT_TRUE(input->connectSource(keysName, error)) << keysName << ": " << error;
  });
  settle(5);
  rig.step([&] { send(*ownKeyboard, {0x90, 67, 100, 0x80, 67, 0}); });
  settle(10);
  rig.check([&] {
    const auto& patterns = rig.song().patterns;
    const auto cell = [&](int track, int row) { return patterns.cell(patterns.currentPattern, track, row); };
    EXPECT_EQ(cell(0, 0).note, 49) << "C-4";
    EXPECT_EQ(cell(0, 0).volume, 64);
    EXPECT_EQ(cell(1, 0).note, 53) << "the chord's second key on the next track";
    EXPECT_EQ(cell(1, 0).volume, 32);
    EXPECT_EQ(cell(0, 1).note, 56) << "from the connected source, on the next row";
    EXPECT_EQ(cell(0, 1).volume, 50);
  });
  rig.run();
}

TEST(MidiSystem, NotesThroughJackLandInThePattern) {
  if (!onPath("jackd")) GTEST_SKIP() << "jackd is not installed: the JACK path is not tried";
  testing::JackServer server("ktrtest" + std::to_string(getpid()), 256);
  ASSERT_TRUE(server.started());
  playThroughTheSystem(RtMidi::UNIX_JACK, "jack");
}

TEST(MidiSystem, NotesThroughTheAlsaSequencerLandInThePattern) {
  struct stat info {};
  if (stat("/dev/snd/seq", &info) != 0) {
    GTEST_SKIP() << "no ALSA sequencer device (/dev/snd/seq) on this machine: the ALSA path is not tried";
  }
  playThroughTheSystem(RtMidi::LINUX_ALSA, "alsa");
}

TEST(MidiSystem, WithoutAnySystemTheInputSaysWhy) {
  setenv("JACK_DEFAULT_SERVER", "ktr-no-such-server", 1);
  struct stat info {};
  if (stat("/dev/snd/seq", &info) == 0) GTEST_SKIP() << "this machine has an ALSA sequencer";
  platform::RtMidiInput input;
  EXPECT_NE(input.unavailableReason().find("no ALSA sequencer device"), std::string::npos);
  EXPECT_NE(input.unavailableReason().find("no JACK server running"), std::string::npos);
  EXPECT_TRUE(input.sources().empty());
  pc::MidiMessage message;
  EXPECT_FALSE(input.takeMessage(message));
}

}  // namespace
}  // namespace ktr
