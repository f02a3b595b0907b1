#include "player/wav_render.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "hw/opl_tables.h"
#include "platform/data_directories.h"
#include "platform/machine.h"
#include "platform/offline_renderer.h"
#include "platform/posix_dos.h"
#include "platform/output_stage.h"
#include "platform/tick_scheduler.h"
#include "player/song_files.h"
#include "player/song_player.h"
#include "player/scheduler_runner.h"
#include "player/song_render.h"

namespace ktr {

namespace {

// Chip frames in, frames at the output rate to the WAV file.
class WavOutput {
 public:
  WavOutput(platform::WavWriter& wav, int rate, bool dcFilter)
      : stage_(rate, dcFilter, [&wav](const std::int16_t* d, std::size_t n) { return wav.write(d, n); }) {}
  bool write(std::int16_t* interleaved, std::size_t frames) { return stage_.write(interleaved, frames); }
  bool finish() { return stage_.finish(); }

 private:
  platform::OutputStage stage_;
};

// Resampling and writing on a thread of their own, beside the chip: the chip hands
// over batches of frames through a short queue.
class BackgroundWriter {
 public:
  static constexpr std::size_t batchFrames = 8192;
  // About 4 * 8192 = 32768 frames can wait; a chip that outruns the writer then blocks in handOver
  // instead of filling memory.
  static constexpr std::size_t queueLimit = 4;

  explicit BackgroundWriter(WavOutput& output) : output_(output), thread_([this] { loop(); }) {
    batch_.reserve(2 * batchFrames);
  }
  // Joins the thread on an early exit too; destroying a joinable std::thread would terminate the
  // program.
  ~BackgroundWriter() { finish(); }
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // False once a write has failed.
  bool write(const std::int16_t* interleaved, std::size_t frames) {
    batch_.insert(batch_.end(), interleaved, interleaved + 2 * frames);
    if (batch_.size() >= 2 * batchFrames) handOver();
    // The writing happens later on the other thread, so a failure may show here some batches after
    // the frames that caused it.
    std::lock_guard lock(mutex_);
    return !failed_;
  }
  // The rest, then the end of the output; true when everything was written.
  bool finish() {
    // No longer joinable on a second call, so the destructor after an explicit finish does nothing
    // more.
    if (thread_.joinable()) {
      if (!batch_.empty()) handOver();
      {
        std::lock_guard lock(mutex_);
        // Set after the last batch is queued, since loop ends on an empty queue once this is true,
        // and set under the lock so that the wake-up cannot slip between loop's test and its
        // sleep.
        closing_ = true;
      }
      wake_.notify_all();
      thread_.join();
      // After the join no other thread touches output_ or failed_, so neither needs the lock here.
      if (!failed_ && !output_.finish()) failed_ = true;
    }
    return !failed_;
  }

 private:
  void handOver() {
    std::unique_lock lock(mutex_);
    // failed_ ends the wait too, because after a failure no thread is left to empty the queue.
    spaceFree_.wait(lock, [this] { return queue_.size() < queueLimit || failed_; });
    queue_.push_back(std::move(batch_));
    batch_ = {};
    batch_.reserve(2 * batchFrames);
    lock.unlock();
    wake_.notify_all();
  }
  void loop() {
    while (true) {
      std::vector<std::int16_t> frames;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !queue_.empty() || closing_; });
        // An empty queue here means closing_ is set; batches still queued at closing are written
        // first.
        if (queue_.empty()) return;
        // Moved out under the lock and written without it, so the chip can go on queueing during a
        // slow write.
        frames = std::move(queue_.front());
        queue_.pop_front();
      }
      spaceFree_.notify_all();
      const bool ok = output_.write(frames.data(), frames.size() / 2);
      if (!ok) {
        std::lock_guard lock(mutex_);
        failed_ = true;
        queue_.clear();
        spaceFree_.notify_all();
        return;
      }
    }
  }

  WavOutput& output_;
  std::vector<std::int16_t> batch_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable spaceFree_;
  std::deque<std::vector<std::int16_t>> queue_;
  bool closing_ = false;
  bool failed_ = false;
  // Declared last so that the thread starts after the queue, mutex and flags it uses have been
  // constructed.
  std::thread thread_;
};

std::string clockText(double seconds) {
  // Seconds are cut, not rounded, and minutes run on past an hour: 125.9 gives 2:05 and 3725 gives
  // 62:05.
  const auto whole = static_cast<long>(seconds);
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%ld:%02ld", whole / 60, whole % 60);
  return text.data();
}

}  // namespace

namespace {

// One render into `path`: of the chip's operators, those set in `audible` reach
// the output (all for the mix); `exactFrames` (nonzero) fixes its length. False with a message shown.
bool renderOne(const PlayerOptions& options, platform::ChipChoice chip, const std::string& path,
               std::uint64_t audible, std::uint64_t exactFrames,
               RenderResult& result) {
  platform::Machine machine(platform::MachineConfig{chip});
  platform::TickScheduler scheduler(machine);
  platform::PosixDos dos;
  SongPlayer player(machine.bus(), machine.vectors(), machine.line(), dos);
  player.setDataDirectories(platform::dataDirectoryNames());
  player.setRowsPerBeat(options.rowsPerBeat);
  player.initPlayer();
  player.setMasterVolume(100);
  std::string loadError;
  if (!player.loadSlotFromFile(0, *options.songPath, loadError)) {
    player.shutdownPlayer();
    std::fprintf(stderr, "ktrplay: %s: %s.\n", options.songPath->c_str(), loadError.c_str());
    return false;
  }
  if (machine.card() != nullptr) machine.card()->chip().setAudibleOperators(audible);

  // The recording starts with the song: what the chip made while the card was being
  // set up is not part of it.
  machine.takeBusFrames(nullptr, SIZE_MAX);

  // A temporary beside the target that takes its name when whole.
  platform::WavWriter wav;
  std::string error;
  if (!wav.open(path, options.sampleRate, &error)) {
    player.shutdownPlayer();
    std::fprintf(stderr, "ktrplay: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  WavOutput output(wav, options.sampleRate, options.dcFilter);
  bool written = false;
  const bool showProgress = isatty(STDERR_FILENO) != 0;
  {
    BackgroundWriter writer(output);
    SchedulerRunner runner(scheduler);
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
    settings.exactFrames = exactFrames;
    result = renderSong(
        player, runner, settings, [&](const std::int16_t* d, std::size_t n) { return writer.write(d, n); },
        showProgress ? RenderProgressSink(progress) : RenderProgressSink());
    written = writer.finish() && !result.sinkFailed;
  }
  player.unloadSlot(0);
  player.shutdownPlayer();

  written = wav.finish(&error) && written;
  if (showProgress) std::fprintf(stderr, "\r\033[K");
  if (!written) {
    std::fprintf(stderr, "ktrplay: %s\n", error.empty() ? ("cannot write " + path).c_str() : error.c_str());
    return false;
  }
  if (showProgress) {
    std::fprintf(stderr, "ktrplay: %s: %s, %s type\n", path.c_str(),
                 clockText(static_cast<double>(result.frames) / chipRate).c_str(),
                 result.playTime.result == PlayTimeResult::repeat ? "Repeat" : "Ending");
  }
  return true;
}

}  // namespace

std::string stemPath(const std::string& mixPath, int track, bool percussion) {
  // The tracker's labels of the tracks.
  std::string label;
  if (percussion && track >= bassDrum) {
    label = percussionShortNames[static_cast<std::size_t>(track - bassDrum)];
  } else {
    label = (track + 1 < 10 ? "0" : "") + std::to_string(track + 1);
  }
  const std::size_t slash = mixPath.find_last_of('/');
  const std::size_t dot = mixPath.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string base = hasExtension ? mixPath.substr(0, dot) : mixPath;
  const std::string extension = hasExtension ? mixPath.substr(dot) : std::string();
  return base + "-" + label + extension;
}

std::array<bool, tracksPerPattern> soundingTracks(const SongSlot& slot, int trackCount) {
  std::array<bool, tracksPerPattern> sounding{};
  for (std::size_t entry = 0; entry < slot.orderEntries.size(); ++entry) {
    const unsigned pattern = slot.orderEntries[entry];
    // The first entry that names no pattern ends the list; patterns behind it do not count, even
    // if they hold notes.
    if (!namesPattern(pattern)) break;
    for (int track = 0; track < trackCount; ++track) {
      for (const PatternCell& cell : slot.patterns[pattern].tracks[static_cast<std::size_t>(track)].rows) {
        if (cell.note >= 1 && cell.note <= 96) sounding[static_cast<std::size_t>(track)] = true;
      }
    }
  }
  return sounding;
}

int renderToWav(const PlayerOptions& options, platform::ChipChoice chip) {
  // Which tracks sound, read from the song as the player loads it; then no file is
  // written while any of them, the mix or a stem, exists without --force.
  std::array<bool, tracksPerPattern> sounding{};
  int trackCount = 0;
  bool percussion = false;
  double seconds = 0;
  platform::PosixDos dos;
  {
    platform::Machine machine(platform::MachineConfig{platform::ChipChoice::none});
    SongPlayer player(machine.bus(), machine.vectors(), machine.line(), dos);
    player.setDataDirectories(platform::dataDirectoryNames());
    player.setRowsPerBeat(options.rowsPerBeat);
    std::string error;
    if (!player.loadSlotFromFile(0, *options.songPath, error)) {
      std::fprintf(stderr, "ktrplay: %s: %s.\n", options.songPath->c_str(), error.c_str());
      return 1;
    }
    std::fputs(noteLines(*options.songPath, player.importNotes()).c_str(), stderr);
    trackCount = player.trackCount();
    percussion = player.slot(0).mode == modePercussion;
    sounding = soundingTracks(player.slot(0), trackCount);
    const std::string halved =
        halvedFourOperatorTracks(player.slot(0), trackCount, chip == platform::ChipChoice::opl3);
    if (!halved.empty()) {
      std::fprintf(stderr, "ktrplay: tracks %s play four-operator instruments with their first two operators\n",
                   halved.c_str());
    }
    RenderSettings settings;
    settings.loops = options.loops;
    settings.fadeSeconds = options.fadeSeconds;
    seconds = renderSecondsAtMost(calculatePlayTime(player.slot(0), trackCount), settings);
  }
  // Told before a minute of rendering, not after it: what a WAV file cannot hold,
  // and what takes hours.
  const double outputFrames = seconds * options.sampleRate;
  if (outputFrames > static_cast<double>(platform::maxWavFrames)) {
    std::fprintf(stderr, "ktrplay: %s: %s of audio would be %s\n", options.outputPath.c_str(),
                 audioLengthText(seconds).c_str(), platform::wavTooLongReason);
    return 1;
  }
  if (const auto refused = refusedLength(options, seconds)) {
    std::fprintf(stderr, "ktrplay: %s\n", refused->c_str());
    return 1;
  }
  std::vector<std::string> files = outputFiles(options.outputPath, OutputKind::wav);
  if (options.stems) {
    for (int track = 0; track < trackCount; ++track) {
      if (sounding[static_cast<std::size_t>(track)]) files.push_back(stemPath(options.outputPath, track, percussion));
    }
  }
  if (const auto refused = refusedOutput(dos, files, options.force)) {
    std::fprintf(stderr, "ktrplay: %s\n", refused->c_str());
    return 1;
  }

  RenderResult mix;
  if (!renderOne(options, chip, options.outputPath, ~std::uint64_t{0}, 0, mix)) return 1;
  if (!options.stems) return 0;
  for (int track = 0; track < trackCount; ++track) {
    if (!sounding[static_cast<std::size_t>(track)]) continue;
    // The song plays whole, every register write as in the mix; only the track's
    // operators are heard. (Muting the others through their level would leave
    // each at -47 dB, the quietest a level byte gets.)
    const auto& slots = percussion ? oplmap::voiceSlotsRhythm : oplmap::voiceSlotsMelodic;
    std::uint64_t audible = 0;
    for (const int slot : slots[static_cast<std::size_t>(track)]) {
      if (slot != oplmap::noOperator) audible |= std::uint64_t{1} << slot;
    }
    // A four-operator voice of the track sounds on its pair in the second set
    // (operators 18-35 there, by the same offsets' order).
    if (voiceTakesFourOperators(track)) {
      for (const int offset : oplmap::pairSlotOffsets[static_cast<std::size_t>(track)]) {
        const auto at = std::find(oplmap::slotOffset.begin(), oplmap::slotOffset.end(), offset);
        audible |= std::uint64_t{1} << (oplmap::operatorCount + (at - oplmap::slotOffset.begin()));
      }
    }
    RenderResult stem;
    if (!renderOne(options, chip, stemPath(options.outputPath, track, percussion), audible, mix.frames, stem)) {
      return 1;
    }
  }
  return 0;
}

}  // namespace ktr
