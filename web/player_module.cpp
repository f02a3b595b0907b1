// The player's WebAssembly module: a song from the module's file system played on the
// emulated PC and handed out in blocks at the output rate (the page's AudioWorklet
// pulls them), rendered whole into a WAV file as `ktrplay -o` makes it, or exported
// as VGM. One song at a time in each instance of the module.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/data_directories.h"
#include "platform/machine.h"
#include "platform/offline_renderer.h"
#include "platform/output_stage.h"
#include "platform/posix_dos.h"
#include "platform/tick_scheduler.h"
#include "player/scheduler_runner.h"
#include "player/song_player.h"
#include "player/song_render.h"
#include "player/vgm_export.h"

namespace {

using namespace ktr;

platform::ChipChoice chipOf(int chip) { return chip == 2 ? platform::ChipChoice::opl2 : platform::ChipChoice::opl3; }

std::string lastError;

// One song on its own machine, from load to the end of its output.
class Session {
 public:
  explicit Session(platform::ChipChoice chip)
      : machine_(platform::MachineConfig{chip}), scheduler_(machine_),
        player_(machine_.bus(), machine_.vectors(), machine_.line(), dos_), runner_(scheduler_) {
    player_.setDataDirectories(platform::dataDirectoryNames());
    player_.initPlayer();
    player_.setMasterVolume(100);
  }
  ~Session() {
    stream_.reset();
    player_.unloadSlot(0);
    player_.shutdownPlayer();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool load(const char* path, std::string& error) {
    if (!player_.loadSlotFromFile(0, path, error)) return false;
    // What the chip made while the card was set up is not part of the song.
    machine_.takeBusFrames(nullptr, SIZE_MAX);
    return true;
  }
  void start(const RenderSettings& settings) { stream_ = std::make_unique<SongRenderStream>(player_, runner_, settings); }
  RenderResult render(const RenderSettings& settings, const RenderSink& sink) {
    return renderSong(player_, runner_, settings, sink);
  }

  SongPlayer& player() { return player_; }
  SongRenderStream& stream() { return *stream_; }

 private:
  platform::Machine machine_;
  platform::TickScheduler scheduler_;
  platform::PosixDos dos_;
  SongPlayer player_;
  SchedulerRunner runner_;
  std::unique_ptr<SongRenderStream> stream_;
};

// The song being played out block by block.
struct Playback {
  std::unique_ptr<Session> session;
  std::unique_ptr<platform::OutputStage> stage;
  std::vector<std::int16_t> pending;  // output frames made and not yet handed out
  std::vector<std::int16_t> out;
  std::uint64_t handedOut = 0;
  int rate = 48000;
  bool ended = false;
};

std::unique_ptr<Playback> playback;

RenderSettings settingsFor(int loops, double fadeSeconds) {
  RenderSettings settings;
  // No loops: a song that repeats goes round until it is stopped.
  settings.loops = loops > 0 ? loops : INT_MAX / 4;
  settings.fadeSeconds = fadeSeconds;
  return settings;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* ktr_error() { return lastError.c_str(); }

// Opens the song for playing at `rate` Hz (chip 3 OPL3, 2 OPL2); false with
// ktr_error() saying why. `loops` 0 plays a repeating song for ever.
EMSCRIPTEN_KEEPALIVE int ktr_open(const char* path, int chip, int rate, int loops, double fadeSeconds, int dcFilter) {
  playback.reset();
  auto next = std::make_unique<Playback>();
  next->session = std::make_unique<Session>(chipOf(chip));
  lastError.clear();
  if (!next->session->load(path, lastError)) return 0;
  next->rate = rate;
  Playback* p = next.get();
  next->stage = std::make_unique<platform::OutputStage>(rate, dcFilter != 0,
                                                        [p](const std::int16_t* d, std::size_t n) {
                                                          p->pending.insert(p->pending.end(), d, d + 2 * n);
                                                          return true;
                                                        });
  next->session->start(settingsFor(loops, fadeSeconds));
  playback = std::move(next);
  return 1;
}

EMSCRIPTEN_KEEPALIVE void ktr_close() { playback.reset(); }

// Up to `frames` stereo frames into ktr_buffer(); fewer only at the song's end.
EMSCRIPTEN_KEEPALIVE int ktr_pull(int frames) {
  if (!playback || frames <= 0) return 0;
  Playback& p = *playback;
  const std::size_t wanted = 2 * static_cast<std::size_t>(frames);
  std::array<std::int16_t, 2 * SongRenderStream::blockFrames> block{};
  while (p.pending.size() < wanted && !p.ended) {
    const std::size_t made = p.session->stream().next(block.data());
    if (made == 0) {
      p.stage->finish();
      p.session->stream().finish();
      p.ended = true;
    } else {
      p.stage->write(block.data(), made);
    }
  }
  const std::size_t taken = std::min(wanted, p.pending.size());
  p.out.assign(p.pending.begin(), p.pending.begin() + static_cast<std::ptrdiff_t>(taken));
  p.pending.erase(p.pending.begin(), p.pending.begin() + static_cast<std::ptrdiff_t>(taken));
  p.handedOut += taken / 2;
  return static_cast<int>(taken / 2);
}

EMSCRIPTEN_KEEPALIVE const std::int16_t* ktr_buffer() { return playback ? playback->out.data() : nullptr; }

EMSCRIPTEN_KEEPALIVE const char* ktr_song_name() {
  static std::string name;
  name = playback ? std::string(playback->session->player().slot(0).name.data()) : std::string();
  name.erase(name.find_last_not_of(' ') + 1);
  return name.c_str();
}

EMSCRIPTEN_KEEPALIVE double ktr_play_time_ms() {
  return playback ? playback->session->stream().result().playTime.totalMs : 0.0;
}
EMSCRIPTEN_KEEPALIVE int ktr_repeats() {
  return playback && playback->session->stream().result().playTime.result == PlayTimeResult::repeat ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE int ktr_ended() { return playback && playback->ended && playback->pending.empty() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE double ktr_seconds() {
  return playback ? static_cast<double>(playback->handedOut) / playback->rate : 0.0;
}
// Where the song is: order entry, its pattern and the row; the passes completed.
EMSCRIPTEN_KEEPALIVE int ktr_order() {
  return playback ? playback->session->player().sequencer().state().orderIndex.load() : 0;
}
EMSCRIPTEN_KEEPALIVE int ktr_pattern() {
  if (!playback) return 0;
  const auto& sequencer = playback->session->player().sequencer();
  return sequencer.source().orderEntry(sequencer.state().orderIndex.load());
}
EMSCRIPTEN_KEEPALIVE int ktr_row() { return playback ? playback->session->player().sequencer().state().row.load() : 0; }
EMSCRIPTEN_KEEPALIVE int ktr_passes() { return playback ? playback->session->stream().gate().passes() : 0; }

// The song at `path` rendered into the WAV file `out` as `ktrplay -o` renders it.
EMSCRIPTEN_KEEPALIVE int ktr_render_wav(const char* path, const char* out, int chip, int rate, int loops,
                                        double fadeSeconds, int dcFilter) {
  lastError.clear();
  Session session(chipOf(chip));
  if (!session.load(path, lastError)) return 0;
  platform::WavWriter wav;
  if (!wav.open(out, rate, &lastError)) return 0;
  platform::OutputStage stage(rate, dcFilter != 0,
                              [&wav](const std::int16_t* d, std::size_t n) { return wav.write(d, n); });
  RenderSettings settings = settingsFor(loops, fadeSeconds);
  settings.loops = std::max(1, loops);
  bool written = true;
  const RenderResult result = session.render(settings, [&](const std::int16_t* d, std::size_t n) {
    std::vector<std::int16_t> copy(d, d + 2 * n);
    return stage.write(copy.data(), n);
  });
  written = !result.sinkFailed && stage.finish();
  if (!wav.finish(&lastError) || !written) {
    if (lastError.empty()) lastError = "cannot write the file";
    return 0;
  }
  return 1;
}

// The song at `path` exported as VGM into `out` (uncompressed: the page gzips .vgz
// itself), as `ktrplay -o` exports it.
EMSCRIPTEN_KEEPALIVE int ktr_export_vgm(const char* path, const char* out, int chip) {
  lastError.clear();
  const bool written = writeVgmFile(
      out, false, chipOf(chip), std::filesystem::path(path).stem().string(), "Kestrune ktrplay",
      [path](SongPlayer& player, std::string& why) { return player.loadSlotFromFile(0, path, why); }, {}, lastError);
  if (!written && lastError.empty()) lastError = "cannot write the file";
  return written ? 1 : 0;
}

}  // extern "C"
