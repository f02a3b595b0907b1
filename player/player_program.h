#pragma once
// KTRPLAY's program run and its command line.
//
// The run follows the DOS player: banner, usage, start-up, load into slot 0, play
// until a key, stop, shut-down. The command line adds what a modern player offers:
// rendering to a WAV file, the chip choice, and the song as text.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos.h"
#include "player/song_files.h"
#include "player/song_player.h"

namespace ktr {

inline constexpr std::string_view playerCredit = "Kestrune FM song player";
inline constexpr std::string_view playerUsage = "USAGE: KTRPLAY <.KTR>";
inline constexpr std::string_view playerOpenError = "KTR file open error.";
inline constexpr std::string_view playerPlaying = "Playing... ";
inline constexpr std::string_view playerCompleted = "Playing Completed.";

// CR LF, "KTR Play", three blanks, the credit, CR LF twice.
std::string playerBanner();

// What the run needs besides the player: standard output, the keyboard service,
// a pause between two polls of it (so the wait does not spin), and the machine's
// clock, started once a song is loaded and stopped after the hardware is shut down.
// A clock that cannot start (the sound output asked for is not there) ends the run
// with status 1 before anything plays; it has said why.
struct PlayerIo {
  std::function<void(std::string_view)> print;
  pc::KeyboardService& keyboard;
  std::function<void()> pause = [] {};
  std::function<bool()> startClock = [] { return true; };
  std::function<void()> stopClock = [] {};
  // Standard error: what a song's import had to say.
  std::function<void(std::string_view)> note = [](std::string_view) {};
};

// The program run; `songPath` is the first argument, none when absent. Returns the
// exit status: 1 for the usage line or a failed load, 0 after "Playing Completed.".
// A ROL song is imported with its bank; one that fails shows the import's message
// where a .KTR shows "KTR file open error.".
int runPlayer(const std::optional<std::string>& songPath, SongPlayer& player, PlayerIo& io);

// ---------------------------------------------------------------------------
// The command line.

enum class PlayerAction { play, render, info, dump, help, version, listDevices };
enum class ChipOverride { fromEnvironment, opl2, opl3 };

inline constexpr int defaultRenderRate = 48000;
inline constexpr std::array<int, 3> renderRates = {44100, 48000, 49716};
inline constexpr int maxLoops = 100;
inline constexpr double maxFadeSeconds = 600.0;

struct PlayerOptions {
  PlayerAction action = PlayerAction::play;
  std::optional<std::string> songPath;
  std::string outputPath;
  OutputKind outputKind = OutputKind::wav;  // by the extension of outputPath
  int sampleRate = defaultRenderRate;
  int loops = 1;
  double fadeSeconds = 5.0;
  ChipOverride chip = ChipOverride::fromEnvironment;
  // --stems: beside the .wav mix, one WAV per sounding track.
  bool stems = false;
  // The coupling high-pass on the rendered and played sound; --no-dc-filter clears it.
  bool dcFilter = true;
  bool force = false;  // -o may replace existing files
  // Rows a beat for a MIDI file read or written.
  int rowsPerBeat = 4;
  // --two-op: a .rol output takes the first two operators of four-operator voices.
  bool twoOperatorHalves = false;
  // The sound output and its buffer; none: from KTR_AUDIO_DEVICE / KTR_AUDIO_BUFFER,
  // else the default output and buffer.
  std::optional<std::string> device;
  std::optional<int> bufferFrames;
};

struct ParsedOptions {
  std::optional<PlayerOptions> options;  // none on a bad command line
  std::string error;                      // why, when none
};

ParsedOptions parsePlayerOptions(const std::vector<std::string>& args);

// Without --force, why a render or export of `seconds` of audio is not started:
// it would be longer than 24 hours. None when it may go on.
std::optional<std::string> refusedLength(const PlayerOptions& options, double seconds);

// The text of --help, naming every option.
std::string playerHelp();
// The line of --version.
std::string playerVersion();
// The short usage shown with a bad option (exit status 2).
std::string playerOptionUsage();

inline constexpr int exitBadOptions = 2;

}  // namespace ktr
