#include "player/player_program.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "interchange/interchange_files.h"
#include "interchange/midi_import.h"
#include "kestrune/version.h"
#include "player/song_render.h"
#include "song/user_settings.h"

namespace ktr {

namespace {
// The run's messages break lines with CR LF, while the usage and help texts further down use a
// bare LF.
constexpr std::string_view crlf = "\r\n";
}  // namespace

std::string playerBanner() {
  std::string banner;
  banner += crlf;
  banner += "KTR Play   ";
  banner += playerCredit;
  banner += crlf;
  banner += crlf;
  return banner;
}

int runPlayer(const std::optional<std::string>& songPath, SongPlayer& player, PlayerIo& io) {
  io.print(playerBanner());
  if (!songPath) {
    io.print(std::string(playerUsage) + std::string(crlf));
    return 1;
  }
  player.initPlayer();
  player.setMasterVolume(100);
  std::string error;
  if (!player.loadSlotFromFile(0, *songPath, error)) {
    player.shutdownPlayer();
    io.print(std::string(crlf) + error + "." + std::string(crlf));
    return 1;
  }
  io.note(noteLines(*songPath, player.importNotes()));
  // The machine's clock (audio device or clock thread) runs only for a song.
  if (!io.startClock()) {
    player.unloadSlot(0);
    player.shutdownPlayer();
    io.stopClock();
    return 1;
  }
  io.print(playerPlaying);
  // A song that stops at an empty order entry lets its last notes release, as the
  // render does, and still waits for the key.
  LiveEndGate end(player.voices(), player.timer());
  player.setTickGate(&end);
  player.playSlot(0);

  while (!io.keyboard.keyAvailable()) io.pause();
  // The whole keystroke goes, extended keys included, so none of it reaches the shell.
  while (io.keyboard.keyAvailable()) io.keyboard.readKey();

  player.stopPlayer();
  player.setTickGate(nullptr);
  player.unloadSlot(0);
  player.shutdownPlayer();
  io.stopClock();
  io.print(std::string(crlf) + std::string(playerCompleted) + std::string(crlf));
  return 0;
}

// ---------------------------------------------------------------------------

namespace {

// Succeeds only if the number fills the whole text: "48k" stops at the k and fails, and so do an
// empty text, a leading blank or plus sign, and a value too large for int. A minus sign is
// accepted, so callers check the range themselves.
bool parseInt(std::string_view text, int& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

bool parseSeconds(std::string_view text, double& value) {
  // from_chars for double is in GCC 12's library.
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars also reads "inf" and "nan". A NaN would slip through the caller's range check,
  // because both of its comparisons are false for NaN, so it is refused here.
  return ec == std::errc() && ptr == end && !text.empty() && std::isfinite(value);
}

ParsedOptions failure(std::string message) { return ParsedOptions{std::nullopt, std::move(message)}; }

}  // namespace

ParsedOptions parsePlayerOptions(const std::vector<std::string>& args) {
  PlayerOptions options;
  bool render = false;
  bool info = false;
  bool dump = false;
  bool help = false;
  bool version = false;
  bool listDevices = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') {
      // Further arguments are ignored, as the DOS player did.
      if (!options.songPath) options.songPath = std::string(arg);
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string_view> inlineValue;
    if (arg.starts_with("--")) {
      if (const auto eq = arg.find('='); eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
      }
    }
    const auto takesValue = [&](std::string_view& value) -> bool {
      if (inlineValue) {
        value = *inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) return false;
      value = args[++i];
      return true;
    };
    const auto flag = [&](bool& target) -> bool {
      if (inlineValue) return false;
      target = true;
      return true;
    };
    std::string_view value;
    if (name == "-h" || name == "--help") {
      if (!flag(help)) return failure("--help takes no value");
    } else if (name == "--version") {
      if (!flag(version)) return failure("--version takes no value");
    } else if (name == "--list-devices") {
      if (!flag(listDevices)) return failure("--list-devices takes no value");
    } else if (name == "--device") {
      if (!takesValue(value)) return failure("--device needs the name of a sound output");
      options.device = std::string(value);
    } else if (name == "--buffer") {
      const auto frames = takesValue(value) ? parseAudioBufferFrames(value) : std::nullopt;
      if (!frames) {
        return failure("--buffer must be a power of two from " + std::to_string(minAudioBufferFrames) + " to " +
                       std::to_string(maxAudioBufferFrames) + " (frames)");
      }
      options.bufferFrames = *frames;
    } else if (name == "--info") {
      if (!flag(info)) return failure("--info takes no value");
    } else if (name == "--force") {
      if (!flag(options.force)) return failure("--force takes no value");
    } else if (name == "--dump") {
      if (!flag(dump)) return failure("--dump takes no value");
    } else if (name == "-o" || name == "--output") {
      if (!takesValue(value) || value.empty()) return failure("-o needs a file name");
      const std::optional<OutputKind> kind = outputKindFor(value);
      if (!kind) return failure("-o must name a .wav, .ktr, .rol, .mid, .vgm or .vgz file");
      options.outputPath = std::string(value);
      options.outputKind = *kind;
      render = true;
    } else if (name == "--rows-per-beat") {
      int rows = 0;
      if (!takesValue(value) || !parseInt(value, rows) || rows < minRowsPerBeat || rows > maxRowsPerBeat) {
        return failure("--rows-per-beat must be a whole number from " + std::to_string(minRowsPerBeat) + " to " +
                       std::to_string(maxRowsPerBeat));
      }
      options.rowsPerBeat = rows;
    } else if (name == "--samplerate") {
      int rate = 0;
      if (!takesValue(value) || !parseInt(value, rate) ||
          std::find(renderRates.begin(), renderRates.end(), rate) == renderRates.end()) {
        return failure("--samplerate must be 44100, 48000 or 49716");
      }
      options.sampleRate = rate;
    } else if (name == "--loops") {
      int loops = 0;
      if (!takesValue(value) || !parseInt(value, loops) || loops < 1 || loops > maxLoops) {
        return failure("--loops must be a whole number from 1 to " + std::to_string(maxLoops));
      }
      options.loops = loops;
    } else if (name == "--fade") {
      double seconds = 0;
      if (!takesValue(value) || !parseSeconds(value, seconds) || seconds < 0 ||
          seconds > maxFadeSeconds) {
        return failure("--fade must be a number of seconds from 0 to 600");
      }
      options.fadeSeconds = seconds;
    } else if (name == "--two-op") {
      if (!flag(options.twoOperatorHalves)) return failure("--two-op takes no value");
    } else if (name == "--stems") {
      if (!flag(options.stems)) return failure("--stems takes no value");
    } else if (name == "--no-dc-filter") {
      bool raw = false;
      if (!flag(raw)) return failure("--no-dc-filter takes no value");
      options.dcFilter = false;
    } else if (name == "--chip") {
      if (!takesValue(value)) return failure("--chip needs opl2 or opl3");
      if (value == "opl2") {
        options.chip = ChipOverride::opl2;
      } else if (value == "opl3") {
        options.chip = ChipOverride::opl3;
      } else {
        return failure("--chip must be opl2 or opl3");
      }
    } else {
      return failure("unknown option " + std::string(arg));
    }
  }
  if (help || version) {
    options.action = help ? PlayerAction::help : PlayerAction::version;
    return ParsedOptions{options, {}};
  }
  if (listDevices) {
    if (render || info || dump) return failure("--list-devices plays nothing and takes no -o, --info or --dump");
    options.action = PlayerAction::listDevices;
    return ParsedOptions{options, {}};
  }
  if (static_cast<int>(render) + static_cast<int>(info) + static_cast<int>(dump) > 1) {
    return failure("choose one of -o, --info and --dump");
  }
  if (info || dump) {
    if (!options.songPath) return failure(std::string(info ? "--info" : "--dump") + " needs a song file");
    if (dump && isBankFileName(*options.songPath)) return failure("--dump needs a song file (--info lists a bank)");
    options.action = info ? PlayerAction::info : PlayerAction::dump;
  } else if (options.stems && !render) {
    return failure("--stems needs -o with a .wav file");
  } else if (render) {
    if (!options.songPath) return failure("-o needs a song file to render");
    if (options.stems && options.outputKind != OutputKind::wav) return failure("--stems needs -o with a .wav file");
    options.action = PlayerAction::render;
  }
  return ParsedOptions{options, {}};
}

std::string playerOptionUsage() {
  return "usage: ktrplay [--device NAME] [--buffer FRAMES] [--chip opl2|opl3] [--no-dc-filter]\n"
         "               [--rows-per-beat N] SONG\n"
         "       ktrplay -o OUT.wav [--force] [--stems] [--samplerate HZ] [--loops N]\n"
         "               [--fade SECONDS] [--chip opl2|opl3] [--no-dc-filter] SONG\n"
         "       ktrplay -o OUT.vgm|OUT.vgz [--force] [--chip opl2|opl3] SONG\n"
         "       ktrplay -o OUT.ktr [--force] SONG | -o OUT.rol [--force] [--two-op] SONG\n"
         "       ktrplay -o OUT.mid [--force] [--rows-per-beat N] SONG\n"
         "       ktrplay --info SONG | --info BANK.BNK|.IBK|.SBI | --dump SONG\n"
         "       ktrplay --list-devices | --help | --version\n"
         "SONG is a Kestrune .KTR song, an AdLib .ROL song or a standard MIDI file\n"
         "(.MID); each output of a MIDI file also takes --rows-per-beat.\n";
}

std::string playerVersion() { return "ktrplay (Kestrune) " + std::string(kestruneVersion) + "\n"; }

std::string playerHelp() {
  return "ktrplay: plays a Kestrune .KTR song, an AdLib .ROL song or a standard MIDI\n"
         "file on the emulated FM chip, renders it, or converts it.\n"
         "\n" +
         playerOptionUsage() +
         "\n"
         "Without options the song plays through the audio device until a key is\n"
         "pressed (end of input counts as a key). It loops as the song says.\n"
         "When the sound breaks up (the device ran dry), how often is told at the end.\n"
         "When the device goes away while playing (the sound server ended), the song\n"
         "plays on in silence, keeping its time, until the device is back.\n"
         "\n"
         "A .ROL song (any letter case) is imported as the tracker imports it: its\n"
         "instruments come from the bank named like the song (SONG.BNK beside it),\n"
         "else from STANDARD.BNK beside it, in the current directory or in\n"
         "Kestrune's data directory, and without any of them from Kestrune's own\n"
         "patch library (KESTRUNE.BNK in the data directory).\n"
         "\n"
         "A standard MIDI file (.MID or .MIDI, or any file that starts as one, even\n"
         "when named .ROL, which ktrplay then says) is imported onto rows, 4 a beat\n"
         "unless --rows-per-beat says otherwise, with its instruments from the patch\n"
         "library by General MIDI program, its drums (channel 10) on the rhythm\n"
         "voices; what did not fit is counted on standard error. Any other name is\n"
         "read as a .KTR song.\n"
         "\n"
         "Options:\n"
         "  -o, --output FILE   write FILE instead of playing; its extension (any case)\n"
         "                      says what:\n"
         "                      .wav  render to a 16-bit stereo WAV file as fast as\n"
         "                            possible. A song that ends is rendered to its\n"
         "                            end plus the release of its last notes; a song\n"
         "                            that repeats plays --loops times, then fades out.\n"
         "                      .ktr  write the song as a Kestrune song file\n"
         "                      .vgm  write the chip's register writes as a VGM file\n"
         "                            (version 1.60, waits at 44100 Hz): a song that\n"
         "                            ends runs to the end of its release (one that\n"
         "                            never dies out fades over its last second); a\n"
         "                            song that repeats holds its first pass and, as\n"
         "                            the loop, its second, with a loop base of 1, so\n"
         "                            a player's loop count plays as many passes as\n"
         "                            --loops. The GD3 tag holds the song name\n"
         "                      .vgz  the same, gzip-compressed\n"
         "                      .rol  write the song as a ROL file and its instruments\n"
         "                            as a bank of the same name (OUT.BNK)\n"
         "                      .mid  write the song as a standard MIDI file (format\n"
         "                            1): notes with velocities, the tempo map, the\n"
         "                            library's General MIDI programs, the drums on\n"
         "                            channel 10; what it leaves out is named on\n"
         "                            standard error\n"
         "                      .KTR and .ROL names are DOS names: at most 12\n"
         "                      characters with a '.' (the directory before them\n"
         "                      may be longer). No existing file is replaced (the\n"
         "                      output, the bank of a .rol, a stem) without --force.\n"
         "  --two-op            with -o OUT.rol: write four-operator instruments, which\n"
         "                      ROL and BNK files cannot hold, as their first two\n"
         "                      operators (without it such a song is not written)\n"
         "  --force             let -o replace existing files; each is replaced only\n"
         "                      once the new one is written whole. Also lets a\n"
         "                      render or export make more than 24 hours of audio\n"
         "                      (a WAV file holds at most 4 GB, about 6 hours)\n"
         "  --rows-per-beat N   rows a beat (1-24, default 4) for a MIDI file read, and\n"
         "                      for a .mid written\n"
         "  --samplerate HZ     the WAV's rate: 48000 (default), 44100 or 49716 (the\n"
         "                      chip's own rate, no resampling)\n"
         "  --loops N           passes through a repeating song before the fade, the\n"
         "                      first from the start, later ones from where it jumps\n"
         "                      back to (1-100, default 1)\n"
         "  --fade SECONDS      length of the fade-out after the last pass (0-600,\n"
         "                      default 5); 0 stops there and lets the notes ring out\n"
         "  --chip opl2|opl3    the emulated chip; overrides KTR_CHIP (opl3 by default)\n"
         "                      (--samplerate, --loops, --fade and --chip do nothing\n"
         "                      for .ktr, .rol and .mid output, --samplerate, --loops and\n"
         "                      --fade nothing for .vgm)\n"
         "  --stems             with -o OUT.wav: also one WAV per track that has notes,\n"
         "                      OUT-01.wav ... (OUT-BD, -SD, -TO, -CY, -HH for the\n"
         "                      drums in percussion mode), each as long as the mix:\n"
         "                      the whole song plays and only that track is heard\n"
         "  --no-dc-filter      leave out the output's coupling high-pass (5 Hz, first\n"
         "                      order, as a sound card's output capacitor), for the\n"
         "                      chip's raw output with its DC\n"
         "  --info              print the song's name, mode, speed, tempo, sizes, its\n"
         "                      instruments (kind 4-op for four operators) and play\n"
         "                      time instead of playing it; for a .BNK or .IBK\n"
         "                      bank or an .SBI instrument, its usable instruments\n"
         "                      with their kinds, and their count (an IBK or SBI\n"
         "                      instrument that holds what a slot cannot, with why)\n"
         "  --dump              print the whole song as text instead of playing it\n"
         "  --list-devices      print the names of the sound outputs, one a line\n"
         "  --device NAME       play on the sound output of that name (as listed);\n"
         "                      one that cannot be opened is an error\n"
         "  --buffer FRAMES     frames per sound buffer, a power of two from 64 to\n"
         "                      4096 (default 256, 5.3 ms at 48000 Hz): smaller\n"
         "                      sounds sooner, larger breaks up less on a busy machine\n"
         "  -h, --help          this text\n"
         "  --version           the version of Kestrune this ktrplay belongs to\n"
         "\n"
         "While rendering, a progress line is shown on standard error when it is a\n"
         "terminal. Exit status: 0 on success, 1 when the song or bank cannot be read\n"
         "or the output cannot be written or exists without --force (and for a missing\n"
         "song file when playing),\n"
         "2 for a bad command line (an -o name without .wav, .ktr, .rol, .mid, .vgm or .vgz\n"
         "among them).\n"
         "\n"
         "Environment: KTR_CHIP = opl3 (default), opl2 or none; KTR_AUDIO_DEVICE and\n"
         "KTR_AUDIO_BUFFER stand for --device and --buffer when those are not given\n"
         "(SDL_AUDIODRIVER chooses SDL's sound driver).\n";
}

std::optional<std::string> refusedLength(const PlayerOptions& options, double seconds) {
  if (options.force || seconds <= longRenderSeconds) return std::nullopt;
  return options.outputPath + ": the song would make " + audioLengthText(seconds) +
         " of audio, more than 24 hours; --force " +
         (options.outputKind == OutputKind::wav ? "renders" : "exports") + " it anyway";
}

}  // namespace ktr
