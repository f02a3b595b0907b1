#pragma once
// The whole tracker on a fake machine: a recording bus in front of the keyboard
// controller (no FM card: every other port reads 0xFF), the VGA model behind a
// recorder of video calls, in-memory DOS, and a display that runs one scripted step
// each time the program waits. When the script runs out the program is unwound.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/sequencer.h"
#include "hw/opl_driver.h"
#include "hw/tick_timer.h"
#include "hw/voice_controller.h"
#include "platform/interrupt_table.h"
#include "platform/keyboard_controller.h"
#include "platform/machine_bus.h"
#include "platform/vga_model.h"
#include "testing/fake_dos.h"
#include "testing/recording_bus.h"
#include "tracker/app/tracker.h"
#include "ui/keyboard.h"
#include "ui/text_screen.h"

namespace ktr::testing {

using Step = std::function<void()>;

// What the script throws when it has no step left.
struct ScriptEnd {};

class ScriptedDisplay final : public pc::Display {
 public:
  void waitForFrameOrKey() override {
    ++waits;
    if (steps.empty()) throw ScriptEnd{};
    Step step = std::move(steps.front());
    steps.pop_front();
    step();
  }
  bool takeCloseRequest() override {
    if (closeRequested == 0) return false;
    --closeRequested;
    return true;
  }
  bool takeEndRequest() override {
    if (endAfterLooks > 0 && --endAfterLooks == 0) endRequested = true;
    const bool pending = endRequested;
    endRequested = false;
    return pending;
  }

  std::deque<Step> steps;
  // Presses of the close button not yet taken, one at a time like the window's.
  int closeRequested = 0;
  bool endRequested = false;  // as a termination signal
  // Nonzero: the request arrives at the program's that many-th look for it from now.
  int endAfterLooks = 0;
  int waits = 0;
};

class RecordingVideo final : public pc::VideoAdapter {
 public:
  explicit RecordingVideo(pc::VideoAdapter& target) : target_(target) {}
  void videoInterrupt(const pc::VideoCall& call) override {
    calls.push_back(call);
    target_.videoInterrupt(call);
  }
  void outWord(std::uint16_t port, std::uint16_t value) override { target_.outWord(port, value); }
  void writePlaneWindow(std::uint32_t offset, std::uint8_t value) override { target_.writePlaneWindow(offset, value); }
  void writeText(std::uint32_t offset, std::uint8_t value) override { target_.writeText(offset, value); }
  std::uint8_t readText(std::uint32_t offset) override { return target_.readText(offset); }

  std::vector<pc::VideoCall> calls;

 private:
  pc::VideoAdapter& target_;
};

// Each export recorded: the name of the song it was given; the file names the
// song, or nothing is written when `fail` is set. On the way it reports `steps`
// points of progress, running `duringExport` before each, and stops when told to.
class FakeExporter final : public tracker::SongExporter {
 public:
  bool vgm(const Song& song, pc::DosFile& file, const tracker::ExportProgress& progress) override {
    songNames.emplace_back(song.info.name.data(), std::find(song.info.name.begin(), song.info.name.end(), '\0'));
    for (int step = 0; step < steps; ++step) {
      if (duringExport) duringExport(step);
      if (!progress(step, steps)) return false;
    }
    if (fail) return false;
    const std::string text = "VGM of " + songNames.back();
    return file.write(text.data(), text.size()) == text.size();
  }
  std::vector<std::string> songNames;
  bool fail = false;
  int steps = 0;
  std::function<void(int step)> duringExport;
};

// Blocks handed out in order; block `failAt` (and every later one) is refused.
class CountingMemory final : public tracker::MemorySource {
 public:
  void* allocate(std::size_t bytes) override {
    if (failAt >= 0 && static_cast<int>(blocks.size()) >= failAt) return nullptr;
    void* block = MemorySource::allocate(bytes);
    blocks.push_back(block);
    return block;
  }
  void release(void* block) override {
    ++released;
    MemorySource::release(block);
  }
  int failAt = -1;
  std::vector<void*> blocks;
  int released = 0;
};

inline std::vector<std::uint8_t> glyphFile(std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(ui::glyphFileSize);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return bytes;
}

struct TrackerRig {
  TrackerRig() {
    dos.addDirectory("/HOME");
    dos.changeDirectory("/HOME");
    dos.addFile("/HOME/KTR.FNT", glyphFile(1));
    dos.addFile("/HOME/KTR.LGO", glyphFile(2));
    vectors.setVector(pc::timerVector, biosTimer);
    vectors.setVector(pc::keyboardVector, biosKeyboard);
    devices.notices = &notices;
  }

  // --- Script steps. ---
  void step(Step s) { display.steps.push_back(std::move(s)); }
  void idle(int passes = 1) {
    for (int i = 0; i < passes; ++i) step([] {});
  }
  void bytes(std::vector<std::uint8_t> b) {
    controller.post(b);
    controller.deliverPending();
  }
  void press(int code) { step([this, code] { bytes({static_cast<std::uint8_t>(code)}); }); }
  void release(int code) { step([this, code] { bytes({static_cast<std::uint8_t>(code | 0x80)}); }); }
  // Pressed and let go before the program looks: it finds the make code queued.
  void tap(int code) {
    step([this, code] { bytes({static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code | 0x80)}); });
  }
  void taps(std::initializer_list<int> codes) {
    for (int code : codes) tap(code);
  }
  // Ctrl held while the key is taken, let go at the next wait.
  void ctrl(int code) {
    step([this, code] {
      bytes({ui::scan::ctrl, static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code | 0x80)});
    });
    release(ui::scan::ctrl);
  }
  // The logo waits for every key up, then one down.
  void passLogo() {
    press(ui::scan::space);
    release(ui::scan::space);
  }
  void check(Step s) { step(std::move(s)); }
  // Ctrl+Q and OK (the selection must be on OK).
  // Ctrl+Q and OK (a question about unsaved work opens on Cancel).
  void quit() {
    ctrl(16);
    tap(ui::scan::left);
    tap(ui::scan::enter);
  }

  // Runs the program; the exit status, or nullopt when the script ran out first.
  std::optional<int> run() {
    try {
      return tracker::runTracker(devices);
    } catch (const ScriptEnd&) {
      return std::nullopt;
    }
  }

  // --- Inside the running program. ---
  Song& song() { return *static_cast<Song*>(memory.blocks.at(0)); }
  Sequencer& sequencer() { return *static_cast<Sequencer*>(memory.blocks.at(1)); }
  // A timer interrupt, as the tick source raises it.
  void timerInterrupt() { vectors.raise(pc::timerVector); }

  std::string text(int row, int column, int length) const {
    std::string out;
    for (int i = 0; i < length; ++i) {
      const auto c = vga.cell(column + i, row).character;
      out += c >= 32 && c < 127 ? static_cast<char>(c) : '.';
    }
    return out;
  }
  // The cursor's start and end scan lines as last set.
  std::pair<int, int> cursorShape() const {
    auto frame = std::make_unique<platform::VgaFrame>();
    vga.snapshot(*frame);
    return {frame->cursorStart, frame->cursorEnd};
  }
  int code(int column, int row) const { return vga.cell(column, row).character; }
  int attr(int column, int row) const { return vga.cell(column, row).attribute; }
  // Rows as three lines each: characters ('.' outside 32-126), codes and attributes in hex.
  std::string dump(int firstRow, int lastRow) const {
    std::string out;
    char hex[3];
    for (int row = firstRow; row <= lastRow; ++row) {
      std::string codes;
      std::string attrs;
      for (int column = 0; column < ui::screenColumns; ++column) {
        std::snprintf(hex, sizeof hex, "%02X", code(column, row));
        codes += hex;
        std::snprintf(hex, sizeof hex, "%02X", attr(column, row));
        attrs += hex;
      }
      char label[8];
      std::snprintf(label, sizeof label, "%02d ", row);
      out += label + text(row, 0, ui::screenColumns) + "\n";
      out += "   " + codes + "\n";
      out += "   " + attrs + "\n";
    }
    return out;
  }

  static void biosEntry(void*) {}
  int biosTimerTag = 0;
  int biosKeyboardTag = 0;
  pc::InterruptHandler biosTimer{&TrackerRig::biosEntry, &biosTimerTag};
  pc::InterruptHandler biosKeyboard{&TrackerRig::biosEntry, &biosKeyboardTag};

  pc::InterruptLine line;
  platform::InterruptTable vectors{line};
  platform::MachineBus machineBus;
  platform::KeyboardController controller{vectors};
  bool attached = (machineBus.attach(pc::ports::keyboardData, 1, controller), true);
  RecordingBus bus{machineBus};
  platform::VgaModel vga;
  RecordingVideo video{vga};
  FakeDos dos;
  ScriptedDisplay display;
  OplDriver driver{bus, line};
  VoiceController voices{driver};
  tracker::TickRelay relay;
  TickTimer timer{bus, vectors, line, dos, [this] { return relay.tick(); }};
  ui::TextScreen screen{video, dos, line};
  ui::Keyboard keyboard{bus, vectors, line};
  std::string output;
  tracker::Console console{screen, [this](std::string_view t) { output += t; }};
  CountingMemory memory;
  FakeExporter exporter;
  tracker::NoteMailbox notices;
  tracker::Devices devices{screen, keyboard, display, dos, line, voices, timer, relay, console, memory, exporter};
};

// The timer interrupt on a thread of its own while a test drives the program. Paced,
// and with the bus log off: a free-running tick would starve the program thread of the
// interrupt line under the sanitizers and log without bound.
class PacedTick {
 public:
  explicit PacedTick(TrackerRig& rig) : rig_(rig) {
    rig_.bus.setLogging(false);
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        rig_.timerInterrupt();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  ~PacedTick() { stop(); }
  PacedTick(const PacedTick&) = delete;
  PacedTick& operator=(const PacedTick&) = delete;

  void stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }

 private:
  TrackerRig& rig_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace ktr::testing
