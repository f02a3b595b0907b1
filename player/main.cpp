// ktrplay, the command-line player: plays a .KTR song until a key is pressed,
// renders it to a WAV file, or prints it as text (--info, --dump). The program run itself is in player_program.cpp; this
// file wires it to the emulated PC, the terminal and the audio device.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/sequencer.h"
#include "platform/machine.h"
#include "platform/offline_renderer.h"
#include "platform/posix_dos.h"
#include "platform/resampler.h"
#include "platform/sdl/tick_source.h"
#include "platform/terminal_keyboard.h"
#include "platform/tick_scheduler.h"
#include "player/player_program.h"
#include "player/song_player.h"
#include "player/song_render.h"
#include "song/file_ui.h"
#include "song/song_file.h"
#include "song/song_text.h"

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

class NoKeyboard final : public pc::KeyboardService {
 public:
  bool keyAvailable() override { return true; }
  int readKey() override { return 0; }
};

int play(const PlayerOptions& options) {
  platform::Machine machine(platform::MachineConfig{chipFor(options)});
  platform::TickScheduler scheduler(machine);
  platform::PosixDos dos;
  SongPlayer player(machine.bus(), machine.vectors(), machine.line(), dos);
  if (!options.songPath) {
    NoKeyboard none;
    PlayerIo io{printOut, none};
    return runPlayer(std::nullopt, player, io);
  }
  platform::TerminalKeyboard keyboard;
  std::unique_ptr<platform::TickSource> clock;
  PlayerIo io{printOut, keyboard};
  io.pause = [&] { keyboard.waitForInput(std::chrono::milliseconds(20)); };
  io.startClock = [&] {
    std::string note;  // no audio device: the clock thread runs silently
    clock = platform::TickSource::start(scheduler, &note);
  };
  io.stopClock = [&] { clock.reset(); };
  const int status = runPlayer(options.songPath, player, io);
  keyboard.restore();
  return status;
}

// ---------------------------------------------------------------------------

class SchedulerRunner final : public ChipRunner {
 public:
  explicit SchedulerRunner(platform::TickScheduler& scheduler) : scheduler_(scheduler) {}
  void run(std::int16_t* interleaved, std::size_t frames) override { scheduler_.run(interleaved, frames); }

 private:
  platform::TickScheduler& scheduler_;
};

std::string clockText(double seconds) {
  const auto whole = static_cast<long>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

// Chip frames in, frames at the output rate to the WAV file.
class WavOutput {
 public:
  WavOutput(platform::WavWriter& wav, int rate) : wav_(wav), rate_(rate) {
    if (rate != chipRate) resampler_ = std::make_unique<platform::Resampler>(chipRate, rate);
  }
  bool write(const std::int16_t* interleaved, std::size_t frames) {
    chipFrames_ += frames;
    if (!resampler_) return wav_.write(interleaved, frames);
    resampler_->push(interleaved, frames);
    return drain(resampler_->available());
  }
  // The output frames that the chip frames make, the last ones through the filter.
  bool finish() {
    if (!resampler_) return true;
    const std::uint64_t wanted = chipFrames_ * static_cast<std::uint64_t>(rate_) / chipRate;
    std::vector<std::int16_t> zeros(2 * platform::Resampler::halfTaps * 2, 0);
    while (made_ < wanted) {
      if (resampler_->available() == 0) resampler_->push(zeros.data(), zeros.size() / 2);
      if (!drain(std::min<std::uint64_t>(resampler_->available(), wanted - made_))) return false;
    }
    return true;
  }

 private:
  bool drain(std::size_t frames) {
    while (frames > 0) {
      const std::size_t got = resampler_->pull(buffer_.data(), std::min(frames, buffer_.size() / 2));
      if (got == 0) break;
      if (!wav_.write(buffer_.data(), got)) return false;
      made_ += got;
      frames -= got;
    }
    return true;
  }

  platform::WavWriter& wav_;
  int rate_;
  std::unique_ptr<platform::Resampler> resampler_;
  std::array<std::int16_t, 2 * 2048> buffer_{};
  std::uint64_t chipFrames_ = 0;
  std::uint64_t made_ = 0;
};

int render(const PlayerOptions& options) {
  platform::Machine machine(platform::MachineConfig{chipFor(options)});
  platform::TickScheduler scheduler(machine);
  platform::PosixDos dos;
  SongPlayer player(machine.bus(), machine.vectors(), machine.line(), dos);
  player.initPlayer();
  player.setMasterVolume(100);
  if (!player.loadSlot(0, *options.songPath)) {
    player.shutdownPlayer();
    std::fprintf(stderr, "ktrplay: %s: %s\n", options.songPath->c_str(), std::string(playerOpenError).c_str());
    return 1;
  }

  // Written beside the target and renamed at the end, so a failure leaves no half file.
  const std::string partPath = options.outputPath + ".part";
  platform::WavWriter wav;
  std::string error;
  if (!wav.open(partPath, options.sampleRate, &error)) {
    std::fprintf(stderr, "ktrplay: %s\n", error.c_str());
    return 1;
  }
  WavOutput output(wav, options.sampleRate);
  SchedulerRunner runner(scheduler);

  const bool showProgress = isatty(STDERR_FILENO) != 0;
  auto lastShown = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  const auto progress = [&](const RenderProgress& p) {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastShown < std::chrono::milliseconds(100)) return;
    lastShown = now;
    const double percent = p.totalSeconds > 0 ? std::min(100.0, 100.0 * p.seconds / p.totalSeconds) : 100.0;
    std::fprintf(stderr, "\rRendering %s / %s  %3d%%", clockText(p.seconds).c_str(),
                 clockText(p.totalSeconds).c_str(), static_cast<int>(percent));
    std::fflush(stderr);
  };
  RenderSettings settings;
  settings.loops = options.loops;
  settings.fadeSeconds = options.fadeSeconds;
  const RenderResult result = renderSong(
      player, runner, settings, [&](const std::int16_t* d, std::size_t n) { return output.write(d, n); },
      showProgress ? RenderProgressSink(progress) : RenderProgressSink());
  player.unloadSlot(0);
  player.shutdownPlayer();

  const bool written = !result.sinkFailed && output.finish() && wav.finish(&error);
  if (showProgress) std::fprintf(stderr, "\r\033[K");
  if (!written || std::rename(partPath.c_str(), options.outputPath.c_str()) != 0) {
    std::remove(partPath.c_str());
    std::fprintf(stderr, "ktrplay: cannot write %s\n", options.outputPath.c_str());
    return 1;
  }
  if (showProgress) {
    std::fprintf(stderr, "ktrplay: %s: %s, %s type\n", options.outputPath.c_str(),
                 clockText(static_cast<double>(result.frames) / chipRate).c_str(),
                 result.playTime.result == PlayTimeResult::repeat ? "Repeat" : "Ending");
  }
  return 0;
}

// --info and --dump: the song as text, read with the tracker's reader; --info adds
// the play time of the walk and its type.
int report(const PlayerOptions& options) {
  platform::PosixDos dos;
  std::string text;
  const bool dump = options.action == PlayerAction::dump;
  if (!songReport(dos, *options.songPath, dump, text)) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return 1;
  }
  if (!dump) {
    auto song = std::make_unique<Song>();
    NoNewSongHooks hooks;
    newSong(*song, hooks);
    SilentFileUi ui;
    if (loadSongFile(*song, dos, ui, *options.songPath)) {
      song->deriveTrackCount();
      updateOrderLength(*song);
      const PlayTime time = calculatePlayTime(*song);
      const std::uint32_t s = time.seconds();
      char line[64];
      std::snprintf(line, sizeof line, "play time    %u:%02u:%02u %s\n", s / 3600, (s % 3600) / 60, s % 60,
                    time.result == PlayTimeResult::repeat ? "Repeat" : "Ending");
      text += line;
    }
  }
  std::fputs(text.c_str(), stdout);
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
    case PlayerAction::render:
      return render(options);
    case PlayerAction::info:
    case PlayerAction::dump:
      return report(options);
    case PlayerAction::play:
      break;
  }
  return play(options);
}
