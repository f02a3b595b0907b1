// The tick (on its own thread, holding the line as an interrupt does) and the main
// loop both drive the chip and the PIT; no port sequence of one may fall inside a
// sequence of the other.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

#include "hw/tick_timer.h"
#include "hw/voice_controller.h"
#include "scripted_card.h"
#include "testing/recording_bus.h"

namespace ktr {
namespace {

using testing::PortAccess;
using testing::RecordingBus;

class Vectors final : public pc::InterruptVectors {
 public:
  explicit Vectors(pc::InterruptLine& line) : line_(line) {}
  pc::InterruptHandler getVector(int vector) override {
    pc::InterruptLock lock(line_);
    return table_.at(static_cast<std::size_t>(vector));
  }
  void setVector(int vector, pc::InterruptHandler handler) override {
    pc::InterruptLock lock(line_);
    table_.at(static_cast<std::size_t>(vector)) = handler;
  }
  void raise(int vector) {
    pc::InterruptLock lock(line_);
    table_.at(static_cast<std::size_t>(vector))();
  }

 private:
  pc::InterruptLine& line_;
  std::array<pc::InterruptHandler, 256> table_{};
};

class NoDos final : public pc::DosServices {
 public:
  std::unique_ptr<pc::DosFile> openRead(std::string_view) override { return nullptr; }
  std::unique_ptr<pc::DosFile> create(std::string_view) override { return nullptr; }
  bool exists(std::string_view) override { return false; }
  std::vector<pc::DirectoryEntry> findFiles(std::string_view, std::uint8_t) override { return {}; }
  std::string currentDirectory() override { return {}; }
  bool changeDirectory(std::string_view) override { return false; }
  int runCommandInterpreter() override { return -1; }
  pc::TimeOfDay timeOfDay() override { return {}; }
};

// Walks the log as whole sequences: FM register writes (address, 6 reads, data,
// 35 reads), PIT programming (0x43, then two bytes to 0x40) and acknowledgements.
// Returns the index of the first access that breaks a sequence, or -1.
long firstBrokenSequence(const std::vector<PortAccess>& log, std::uint16_t base) {
  std::size_t i = 0;
  auto is = [&](std::size_t at, PortAccess::Kind kind, std::uint16_t port) {
    return at < log.size() && log[at].kind == kind && log[at].port == port;
  };
  using K = PortAccess::Kind;
  while (i < log.size()) {
    const PortAccess& a = log[i];
    if (a.kind == K::out && (a.port == base || a.port == base + 2)) {
      const std::uint16_t address = a.port;
      for (std::size_t k = 1; k <= 6; ++k) {
        if (!is(i + k, K::in, address)) return static_cast<long>(i + k);
      }
      if (!is(i + 7, K::out, static_cast<std::uint16_t>(address + 1))) return static_cast<long>(i + 7);
      for (std::size_t k = 8; k < 43; ++k) {
        if (!is(i + k, K::in, address)) return static_cast<long>(i + k);
      }
      i += 43;
    } else if (is(i, K::out, 0x43)) {
      if (!is(i + 1, K::out, 0x40)) return static_cast<long>(i + 1);
      if (!is(i + 2, K::out, 0x40)) return static_cast<long>(i + 2);
      i += 3;
    } else if (is(i, K::out, 0x20)) {
      i += 1;
    } else {
      return static_cast<long>(i);
    }
  }
  return -1;
}

TEST(InterruptLock, MainLoopSequencesAreNeverSplitByTheTick) {
  RecordingBus bus;
  testing::ScriptedCard card(bus, 0x388, testing::ScriptedCard::Model::opl3);
  pc::InterruptLine line;
  OplDriver driver(bus, line);
  VoiceController voices(driver);
  voices.initChip();
  Vectors vectors(line);
  NoDos dos;
  int note = 0;
  // The tick reloads voice 1 (feedback and connection in 0xC1) while the main loop
  // pans it (the output bits of 0xC1, a read-modify-write of the shadow).
  VoiceData tickInstrument{};
  TickTimer timer(bus, vectors, line, dos, [&] {
    voices.voiceKeyOff(0);
    voices.voiceKeyOn(0, 24 + note++ % 60);
    voices.setVoiceLevel(0, note % 128);
    tickInstrument.operators[0].modulationFeedback = static_cast<std::uint8_t>(note % 8);
    voices.loadVoiceInstrument(1, tickInstrument);
    return std::uint16_t{0};
  });
  timer.installTickTimer();
  bus.clearLog();

  std::atomic<bool> stop{false};
  std::thread tick([&] {
    while (!stop.load()) {
      vectors.raise(pc::timerVector);
      std::this_thread::yield();  // let the main loop in between ticks
    }
  });
  const VoiceData data{};
  for (int i = 0; i < 300; ++i) {
    timer.setTimerDivisor(static_cast<std::uint32_t>(11697 + i));
    voices.setVoicePanning(1, (i & 1) != 0 ? panLeft : panRight);
    voices.loadVoiceInstrument(2, data);
    driver.writeRegister(0xB5, 0);
  }
  stop = true;
  tick.join();
  timer.removeTickTimer();

  pc::InterruptLock lock(line);
  EXPECT_EQ(firstBrokenSequence(bus.log(), 0x388), -1);
}

}  // namespace
}  // namespace ktr
