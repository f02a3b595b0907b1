// ktr, the tracker: the emulated PC, the window on the main thread and the program on
// a thread of its own.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "hw/opl_driver.h"
#include "hw/tick_timer.h"
#include "hw/voice_controller.h"
#include "platform/data_directories.h"
#include "platform/end_signals.h"
#include "platform/frame_clock.h"
#include "platform/keyboard_controller.h"
#if KTR_HAVE_MIDI
#include "platform/midi/rtmidi_input.h"
#endif
#include "platform/machine.h"
#include "platform/posix_dos.h"
#include "platform/sdl/tick_source.h"
#include "platform/sdl/window.h"
#include "platform/start_directory.h"
#include "platform/tick_scheduler.h"
#include "platform/vga_model.h"
#include "player/vgm_export.h"
#include "song/user_settings.h"
#include "tracker/app/command_line.h"
#include "tracker/app/data_file_dos.h"
#include "tracker/app/vgm_exporter.h"
#include "tracker/app/tracker.h"
#include "ui/keyboard.h"
#include "ui/text_screen.h"

namespace {

using namespace ktr;


}  // namespace

// The demo songs' directory: songs/ in the first data directory that has one, as the
// current directory is reported once there.
std::string demoSongDirectory() {
  for (const auto& dir : platform::dataDirectories()) {
    std::error_code failed;
    const std::filesystem::path songs = std::filesystem::canonical(dir / "songs", failed);
    if (!failed && std::filesystem::is_directory(songs, failed)) return songs.string();
  }
  return {};
}

int main(int argc, char** argv) {
  // Answered before anything is opened or written.
  const tracker::ParsedTrackerOptions parsed =
      tracker::parseTrackerOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    std::fprintf(stderr, "ktr: %s\n%s", parsed.error.c_str(), tracker::trackerUsage().c_str());
    return tracker::exitBadTrackerOptions;
  }
  switch (parsed.options->action) {
    case tracker::TrackerAction::help: {
      const std::string demos = demoSongDirectory();
      std::fputs(tracker::trackerHelp(demos.empty() ? demos : std::filesystem::path(demos).parent_path().string())
                     .c_str(),
                 stdout);
      return 0;
    }
    case tracker::TrackerAction::version:
      std::fputs(tracker::trackerVersion().c_str(), stdout);
      return 0;
    case tracker::TrackerAction::run:
      break;
  }
  // The song's path as given, before the start directory may change.
  std::string startSong;
  if (parsed.options->songPath) {
    std::error_code ignored;
    startSong = std::filesystem::absolute(*parsed.options->songPath, ignored).lexically_normal().string();
  }

  // Started by a menu launcher in "/" (or anywhere it cannot write), the tracker works
  // in the user's music or home directory, where KTR.CFG and the songs can be kept.
  platform::enterStartDirectory();
  std::string chipError;
  const platform::ChipChoice chip = platform::chipChoiceFromEnvironment(&chipError);
  if (!chipError.empty()) std::fprintf(stderr, "Kestrune: %s\n", chipError.c_str());

  platform::Machine machine(platform::MachineConfig{.chip = chip});
  platform::KeyboardController keyboardController(machine.interrupts());
  machine.machineBus().attach(pc::ports::keyboardData, 1, keyboardController);
  platform::VgaModel vga;
  platform::FrameClock clock;
  platform::PosixDos posixDos;
  tracker::DataFileDos dos(posixDos, platform::dataDirectoryNames());

  OplDriver driver(machine.bus(), machine.line());
  VoiceController voices(driver);
  tracker::TickRelay relay;
  TickTimer timer(machine.bus(), machine.vectors(), machine.line(), dos, [&relay] { return relay.tick(); });
  ui::TextScreen screen(vga, dos, machine.line());
  ui::Keyboard keyboard(machine.bus(), machine.vectors(), machine.line());
  tracker::Console console(screen, [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  });
  tracker::MemorySource memory;
  // Without a chip (KTR_CHIP=none) the export has nothing to record: the OPL3 it would be.
  tracker::VgmExporter exporter(chip == platform::ChipChoice::none ? platform::ChipChoice::opl3 : chip);
  tracker::Devices devices{screen, keyboard, clock,  dos,      machine.line(), voices,
                           timer,  relay,    console, memory, exporter,       {}};
  devices.dataDirectories = platform::dataDirectoryNames();
  devices.demoSongDirectory = demoSongDirectory();
  devices.startSong = startSong;
  if (machine.card() != nullptr) devices.taps = &machine.card()->trackShadows();

  // MIDI in, on its own threads; the window's pacing wakes the program for each message.
  // KTR.INI beside KTR.CFG; what is wrong in it is told on standard error below.
  std::vector<std::string> settingProblems;
  const SettingsFile settings = readSettingsFile(posixDos, &settingProblems);
  const std::string midiSystem =
      settingValue(settings, settingKeys::midiSystem, processEnvironment()).value_or(std::string());
#if KTR_HAVE_MIDI
  platform::RtMidiInput midi(midiSystem);
  midi.setWake([&clock] { clock.key(); });
#else
  pc::NoMidiInput midi("built without MIDI");
#endif
  devices.midi = &midi;
  if (const char* home = std::getenv("HOME"); home != nullptr) devices.homeDirectory = home;
  devices.reportError = [](std::string_view text) {
    std::fprintf(stderr, "Kestrune: %.*s\n", static_cast<int>(text.size()), text.data());
  };

  // The sound output and its buffer: KTR.INI, the environment over it.
  const AudioSettings audio = audioSettings(settings, processEnvironment(), &settingProblems);
  for (const std::string& problem : settingProblems) std::fprintf(stderr, "Kestrune: %s\n", problem.c_str());
  tracker::NoteMailbox notices;
  devices.notices = &notices;
  const auto tellAudioChange = [&notices](platform::AudioChange change, const std::string&) {
    if (change == platform::AudioChange::lost) {
      std::fprintf(stderr, "Kestrune: the sound device was lost; playing on in silence until it is back\n");
      notices.post("Sound device lost: playing on in silence");
    } else {
      std::fprintf(stderr, "Kestrune: sound is back\n");
      notices.post("Sound is back");
    }
  };

  platform::TickScheduler scheduler(machine);
  std::string audioNote;
  auto ticks = platform::TickSource::start(
      scheduler, platform::AudioRequest{.device = audio.device, .bufferFrames = audio.bufferFrames, .dcFilter = true},
      &audioNote, tellAudioChange);
  if (!ticks->hasAudio()) {
    std::fprintf(stderr, "Kestrune: no sound (%s)\n", audioNote.c_str());
  } else if (!audioNote.empty()) {
    std::fprintf(stderr, "Kestrune: %s\n", audioNote.c_str());
  }

  // SDL is told to leave these signals alone (platform/sdl/window.cpp).
  platform::installEndSignals();
  // The clock stops with the program, before the window shuts SDL down.
  const int status = platform::sdl::runWindow(vga, keyboardController, clock, [&] {
    const int result = tracker::runTracker(devices);
    ticks->stop();
    return result;
  });
  ticks->stop();
  if (const std::uint64_t breaks = ticks->underruns(); breaks > 0) {
    std::fprintf(stderr, "Kestrune: the sound broke up %llu time%s (the device ran dry); a larger audio_buffer in %s may help\n",
                 static_cast<unsigned long long>(breaks), breaks == 1 ? "" : "s", std::string(userSettingsFileName).c_str());
  }
  return platform::exitStatusAfter(status);
}
