// midilatency [--notes N] [--jack-period FRAMES] [--buffer FRAMES]
//
// The tracker as ktr runs it (program thread, the chip rendered by an audio thread in
// buffers of --buffer chip samples, paced by the clock as a sound card pulls them),
// with its MIDI input on a JACK server of its own (dummy driver, --jack-period frames
// at 48 kHz). A second JACK client plays a note into the port "Kestrune" in the
// pattern editor; the time from sending it to the buffer that holds the first
// non-silent sample is one figure (non-silent: more than a few steps from zero, as
// an idle operator's output flickers by one). Prints the median and 90th percentile of N notes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <RtMidi.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hw/opl_driver.h"
#include "hw/tick_timer.h"
#include "hw/voice_controller.h"
#include "platform/frame_clock.h"
#include "platform/keyboard_controller.h"
#include "platform/machine.h"
#include "platform/midi/rtmidi_input.h"
#include "platform/posix_dos.h"
#include "platform/tick_scheduler.h"
#include "platform/vga_model.h"
#include "testing/jack_server.h"
#include "tracker/app/tracker.h"
#include "ui/keyboard.h"
#include "ui/text_screen.h"

namespace {

using namespace ktr;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The Song is the first block the tracker takes.
class WatchedMemory final : public tracker::MemorySource {
 public:
  void* allocate(std::size_t bytes) override {
    void* block = MemorySource::allocate(bytes);
    if (first.load() == nullptr) first.store(block);
    return block;
  }
  std::atomic<void*> first{nullptr};
};

class NoExporter final : public tracker::SongExporter {
 public:
  bool vgm(const Song&, pc::DosFile&, const tracker::ExportProgress&) override { return false; }
};

constexpr std::int16_t quiet = 8;

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  int notes = 40, jackPeriod = 128, buffer = 256;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (option == "--notes") notes = value;
    if (option == "--jack-period") jackPeriod = value;
    if (option == "--buffer") buffer = value;
  }
  if (notes < 1 || jackPeriod < 16 || buffer < 16) {
    std::fprintf(stderr, "usage: midilatency [--notes N] [--jack-period FRAMES] [--buffer FRAMES]\n");
    return 2;
  }
  // The glyph files in a directory of its own, which is the tracker's start directory.
  const std::filesystem::path work = std::filesystem::temp_directory_path() / ("midilatency-" + std::to_string(getpid()));
  std::filesystem::create_directories(work);
  for (const char* file : {"KTR.FNT", "KTR.LGO"}) {
    std::filesystem::copy_file(std::filesystem::path(KTR_GLYPH_DIR) / file, work / file,
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::filesystem::current_path(work);

  int status = 1;
  {
    testing::JackServer jack("midilatency" + std::to_string(getpid()), jackPeriod);
    if (!jack.started()) {
      std::fprintf(stderr, "midilatency: cannot start jackd\n");
      return 1;
    }
    std::unique_ptr<platform::RtMidiInput> midi;
    for (int attempt = 0; attempt < 50 && (midi == nullptr || !midi->unavailableReason().empty()); ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(100ms);
      midi = std::make_unique<platform::RtMidiInput>("jack");
    }
    if (!midi->unavailableReason().empty()) {
      std::fprintf(stderr, "midilatency: %s\n", midi->unavailableReason().c_str());
    } else {
      platform::Machine machine(platform::MachineConfig{.chip = platform::ChipChoice::opl3});
      platform::KeyboardController keyboardController(machine.interrupts());
      machine.machineBus().attach(pc::ports::keyboardData, 1, keyboardController);
      platform::VgaModel vga;
      platform::FrameClock clock;
      platform::PosixDos dos;
      OplDriver driver(machine.bus(), machine.line());
      VoiceController voices(driver);
      tracker::TickRelay relay;
      TickTimer timer(machine.bus(), machine.vectors(), machine.line(), dos, [&relay] { return relay.tick(); });
      ui::TextScreen screen(vga, dos, machine.line());
      ui::Keyboard keyboard(machine.bus(), machine.vectors(), machine.line());
      tracker::Console console(screen, [](std::string_view) {});
      WatchedMemory memory;
      NoExporter exporter;
      tracker::Devices devices{screen, keyboard, clock, dos, machine.line(), voices, timer, relay, console, memory, exporter, {}};
      devices.midi = midi.get();
      midi->setWake([&clock] { clock.key(); });
      platform::TickScheduler scheduler(machine);

      // The audio thread: a buffer each buffer period, as a sound card pulls them.
      std::atomic<bool> stop{false};
      std::atomic<std::int64_t> armedAt{0};   // when the note was sent, ns; 0 none
      std::atomic<std::int64_t> heardAt{0};   // the buffer with its first sound
      std::atomic<bool> silent{true};
      std::thread audio([&] {
        std::vector<std::int16_t> samples(static_cast<std::size_t>(buffer) * 2);
        const auto period = std::chrono::nanoseconds(static_cast<long long>(1e9 * buffer / opl::chipSampleRate));
        auto next = Clock::now();
        while (!stop.load()) {
          scheduler.run(samples.data(), static_cast<std::size_t>(buffer));
          const bool sound =
              std::any_of(samples.begin(), samples.end(), [](std::int16_t s) { return s > quiet || s < -quiet; });
          silent.store(!sound);
          if (sound && armedAt.load() != 0 && heardAt.load() == 0) {
            heardAt.store(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
          }
          next += period;
          std::this_thread::sleep_until(next);
        }
      });
      std::thread program([&] { tracker::runTracker(devices); });

      const auto press = [&](std::uint8_t code) {
        const std::uint8_t make[] = {code};
        keyboardController.post(make);
        keyboardController.deliverPending();
        std::this_thread::sleep_for(50ms);
        const std::uint8_t brk[] = {static_cast<std::uint8_t>(code | 0x80)};
        keyboardController.post(brk);
        keyboardController.deliverPending();
        std::this_thread::sleep_for(50ms);
      };
      std::this_thread::sleep_for(300ms);
      press(ui::scan::space);  // past the logo
      press(60);               // F2: the pattern editor
      while (memory.first.load() == nullptr) std::this_thread::sleep_for(10ms);
      {
        // A patch that sounds at once: attack 15 on both operators, carrier at full level.
        pc::InterruptLock lock(machine.line());
        Song& song = *static_cast<Song*>(memory.first.load());
        Instrument& slot = song.instruments.slots[0];
        for (OperatorParams& op : slot.operators) {
          op.attackRate = 15;
          op.releaseRate = 15;
          op.frequencyMultiplier = 1;
          op.sustainingSound = 1;
        }
        slot.operators[0].outputLevel = 63;
        slot.inUse = 1;
        slot.defaultVolume = 64;
        song.patterns.currentInstrument = 1;
      }

      RtMidiOut keys(RtMidi::UNIX_JACK, "midilatency");
      for (unsigned i = 0; i < keys.getPortCount(); ++i) {
        const std::string name = keys.getPortName(i);
        if (name.find("Kestrune") != std::string::npos && name.find("source") == std::string::npos) {
          keys.openPort(i, "keys");
          break;
        }
      }
      std::vector<double> figures;
      for (int n = 0; n < notes; ++n) {
        while (!silent.load()) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + n % 7));  // off the buffer grid
        heardAt.store(0);
        std::vector<unsigned char> on = {0x90, static_cast<unsigned char>(48 + n % 24), 127};
        armedAt.store(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
        keys.sendMessage(&on);
        const auto deadline = Clock::now() + 1s;
        while (heardAt.load() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(200us);
        if (heardAt.load() != 0) figures.push_back(static_cast<double>(heardAt.load() - armedAt.load()) * 1e-6);
        armedAt.store(0);
        std::vector<unsigned char> off = {0x80, on[1], 0};
        keys.sendMessage(&off);
      }
      clock.requestEnd();
      program.join();
      stop.store(true);
      audio.join();
      if (figures.size() == static_cast<std::size_t>(notes)) {
        std::printf("MIDI in to the chip's first sound, %d notes (JACK period %d frames at 48 kHz, "
                    "audio buffer %d chip samples = %.1f ms):\n  median %.1f ms, 90th percentile %.1f ms, "
                    "worst %.1f ms\n",
                    notes, jackPeriod, buffer, 1e3 * buffer / opl::chipSampleRate, percentile(figures, 0.5),
                    percentile(figures, 0.9), percentile(figures, 1.0));
        status = 0;
      } else {
        std::fprintf(stderr, "midilatency: %zu of %d notes were heard\n", figures.size(), notes);
      }
    }
  }
  std::filesystem::remove_all(work);
  return status;
}
