// ktrplay, the command-line player: plays a .KTR, ROL or MIDI song until a key is
// pressed, renders it to a WAV file (wav_render.cpp), converts it to .KTR, ROL or MIDI,
// or prints it or a bank as text (--info, --dump). The program run itself is in
// player_program.cpp; this file wires it to the emulated PC, the terminal and the
// audio device.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/sequencer.h"
#include "platform/data_directories.h"
#include "platform/machine.h"
#include "platform/posix_dos.h"
#include "platform/replacing_file.h"
#include "platform/sdl/tick_source.h"
#include "platform/terminal_keyboard.h"
#include "platform/tick_scheduler.h"
#include "player/player_program.h"
#include "player/song_files.h"
#include "player/song_player.h"
#include "player/vgm_export.h"
#include "player/wav_render.h"
#include "song/user_settings.h"

namespace {

using namespace ktr;

void printOut(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

platform::ChipChoice chipFor(const PlayerOptions& options) {
  switch (options.chip) {
    case ChipOverride::opl2:
      return platform::ChipChoice::opl2;
    case ChipOverride::opl3:
      return platform::ChipChoice::opl3;
    case ChipOverride::fromEnvironment:
      break;
  }
  std::string error;
  const auto choice = platform::chipChoiceFromEnvironment(&error);
  if (!error.empty()) std::fprintf(stderr, "ktrplay: %s\n", error.c_str());
  return choice;
}

// Standard error goes to /dev/null for the lifetime of the guard.
class QuietStandardError {
 public:
  QuietStandardError() : saved_(dup(STDERR_FILENO)) {
    std::fflush(stderr);
    const int null = open("/dev/null", O_WRONLY);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStandardError() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_;
};

class NoKeyboard final : public pc::KeyboardService {
 public:
  bool keyAvailable() override { return true; }
  int readKey() override { return 0; }
};

// The sound output and buffer: the options, else the environment, else the defaults.
platform::AudioRequest audioRequest(const PlayerOptions& options) {
  std::vector<std::string> problems;
  const AudioSettings settings = audioSettings(SettingsFile(), processEnvironment(), &problems);
  for (const std::string& problem : problems) std::fprintf(stderr, "ktrplay: %s\n", problem.c_str());
  return platform::AudioRequest{.device = options.device.value_or(settings.device),
                                .bufferFrames = options.bufferFrames.value_or(settings.bufferFrames),
                                .dcFilter = options.dcFilter};
}

// Told from the device watcher's thread, once for each change.
void tellAudioChange(platform::AudioChange change, const std::string& name) {
  if (change == platform::AudioChange::lost) {
    std::fprintf(stderr, "\r\nktrplay: the sound device was lost; playing on in silence until it is back\r\n");
  } else {
    std::fprintf(stderr, "\r\nktrplay: sound is back on %s\r\n",
                 name.empty() ? "the default output" : ("\"" + name + "\"").c_str());
  }
  std::fflush(stderr);
}

int listDevices() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "ktrplay: no audio: %s\n", SDL_GetError());
    return 1;
  }
  const std::vector<std::string> names = platform::AudioOutput::outputNames();
  const char* driver = SDL_GetCurrentAudioDriver();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  if (names.empty()) {
    std::fprintf(stderr, "ktrplay: SDL's %s audio driver lists no sound output\n", driver != nullptr ? driver : "");
    return 1;
  }
  for (const std::string& name : names) std::printf("%s\n", name.c_str());
  return 0;
}

int play(const PlayerOptions& options) {
  platform::Machine machine(platform::MachineConfig{chipFor(options)});
  platform::TickScheduler scheduler(machine);
  platform::PosixDos dos;
  SongPlayer player(machine.bus(), machine.vectors(), machine.line(), dos);
  player.setDataDirectories(platform::dataDirectoryNames());
  player.setRowsPerBeat(options.rowsPerBeat);
  if (!options.songPath) {
    NoKeyboard none;
    PlayerIo io{printOut, none};
    return runPlayer(std::nullopt, player, io);
  }
  const platform::AudioRequest request = audioRequest(options);
  platform::TerminalKeyboard keyboard;
  std::unique_ptr<platform::TickSource> clock;
  std::uint64_t underruns = 0;
  bool deviceRefused = false;
  PlayerIo io{printOut, keyboard};
  io.note = [](std::string_view text) { std::fputs(std::string(text).c_str(), stderr); };
  io.pause = [&] { keyboard.waitForInput(std::chrono::milliseconds(20)); };
  io.startClock = [&] {
    std::string note;
    {
      // The sound libraries report each device they fail to open on standard
      // error; one line of ours says it better.
      QuietStandardError quiet;
      clock = platform::TickSource::start(scheduler, request, &note, tellAudioChange, options.device.has_value());
    }
    if (!clock->hasAudio()) {
      if (options.device) {
        std::fprintf(stderr, "ktrplay: %s (ktrplay --list-devices lists the outputs)\n", note.c_str());
        deviceRefused = true;
      } else {
        std::fprintf(stderr, "ktrplay: no audio device (%s); playing silently\n", note.c_str());
      }
    } else if (!note.empty()) {
      std::fprintf(stderr, "ktrplay: %s\n", note.c_str());
    }
    return !deviceRefused;
  };
  io.stopClock = [&] {
    if (clock) underruns = clock->underruns();
    clock.reset();
  };
  int status = runPlayer(options.songPath, player, io);
  keyboard.restore();
  if (underruns > 0) {
    std::fprintf(stderr, "ktrplay: the sound broke up %llu time%s (the device ran dry); a larger --buffer may help\n",
                 static_cast<unsigned long long>(underruns), underruns == 1 ? "" : "s");
  }
  if (deviceRefused) status = 1;
  return status;
}

// --info and --dump: the song as text, read as the tracker reads it (--info adds
// the play time of the walk and its type), or a bank's instruments.
int report(const PlayerOptions& options) {
  platform::PosixDos dos;
  std::string text;
  SongSources sources(platform::dataDirectoryNames());
  sources.rowsPerBeat = options.rowsPerBeat;
  if (!fileReport(dos, *options.songPath, options.action == PlayerAction::dump, text, sources)) {
    std::fprintf(stderr, "ktrplay: %s: %s.\n", options.songPath->c_str(), text.c_str());
    return 1;
  }
  std::fputs(text.c_str(), stdout);
  return 0;
}

// -o SONG.KTR / SONG.ROL / SONG.MID: the song read as the tracker loads it, written again.
int convert(const PlayerOptions& options) {
  platform::PosixDos dos;
  auto song = std::make_unique<Song>();
  std::string error;
  SongSources sources(platform::dataDirectoryNames());
  sources.rowsPerBeat = options.rowsPerBeat;
  std::vector<std::string> notes;
  if (!loadSongForPlayback(dos, *options.songPath, *song, error, sources, &notes)) {
    std::fprintf(stderr, "ktrplay: %s: %s.\n", options.songPath->c_str(), error.c_str());
    return 1;
  }
  std::fputs(noteLines(*options.songPath, notes).c_str(), stderr);
  notes.clear();
  if (const auto refused = refusedOutput(dos, outputFiles(options.outputPath, options.outputKind), options.force)) {
    std::fprintf(stderr, "ktrplay: %s\n", refused->c_str());
    return 1;
  }
  const std::string fourOperators = fourOperatorSlotList(song->instruments);
  if (options.outputKind == OutputKind::rol && !fourOperators.empty()) {
    if (!options.twoOperatorHalves) {
      std::fprintf(stderr,
                   "ktrplay: %s: instruments %s are four-operator voices, which ROL and BNK files cannot "
                   "hold; --two-op writes their first two operators\n",
                   options.outputPath.c_str(), fourOperators.c_str());
      return 1;
    }
    std::fprintf(stderr, "ktrplay: %s: instruments %s written as their first two operators\n",
                 options.outputPath.c_str(), fourOperators.c_str());
  }
  if (!writePlayerSong(dos, *song, options.outputPath, options.outputKind, error, options.rowsPerBeat, &notes)) {
    std::fprintf(stderr, "ktrplay: %s: %s.\n", options.outputPath.c_str(), error.c_str());
    return 1;
  }
  std::fputs(noteLines(options.outputPath, notes).c_str(), stderr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const ParsedOptions parsed = parsePlayerOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    std::fprintf(stderr, "ktrplay: %s\n%s", parsed.error.c_str(), playerOptionUsage().c_str());
    return exitBadOptions;
  }
  const PlayerOptions& options = *parsed.options;
  switch (options.action) {
    case PlayerAction::help:
      std::fputs(playerHelp().c_str(), stdout);
      return 0;
    case PlayerAction::version:
      std::fputs(playerVersion().c_str(), stdout);
      return 0;
    case PlayerAction::listDevices:
      return listDevices();
    case PlayerAction::render:
      // A render or conversion ended from outside leaves no temporary behind.
      platform::removeTemporariesOnEndSignals();
      if (options.outputKind == OutputKind::vgm || options.outputKind == OutputKind::vgz) {
        return renderToVgm(options, chipFor(options));
      }
      if (options.outputKind != OutputKind::wav) return convert(options);
      return renderToWav(options, chipFor(options));
    case PlayerAction::info:
    case PlayerAction::dump:
      return report(options);
    case PlayerAction::play:
      break;
  }
  return play(options);
}
