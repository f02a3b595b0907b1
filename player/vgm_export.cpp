#include "player/vgm_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/data_directories.h"
#include "platform/machine.h"
#include "platform/posix_dos.h"
#include "platform/replacing_file.h"
#include "platform/tick_scheduler.h"
#include "player/song_player.h"
#include "player/player_program.h"
#include "player/song_files.h"
#include "player/scheduler_runner.h"
#include "player/song_render.h"
#include "player/vgm_file.h"

namespace ktr {

namespace {

struct ChipTime {
  std::uint64_t frames = 0;
  std::uint64_t fraction = 0;
  // Compares in declaration order, frames before fraction, so {100, 999999999} comes before {101,
  // 0}; the loop and end tests rely on it.
  auto operator<=>(const ChipTime&) const = default;
};

struct Write {
  std::uint16_t reg;
  std::uint8_t value;
  ChipTime at;
};

// The card's writes on their way into the file. They wait until the chip has
// rendered past them: the writes of the player's stop, after the last frame, are
// not the song's.
class WriteLog final : public platform::RegisterWriteListener {
 public:
  void registerWritten(std::uint16_t reg, std::uint8_t value, std::uint64_t frames,
                       std::uint64_t fraction) override {
    if (!closed) pending.push_back({reg, value, {frames, fraction}});
  }
  std::vector<Write> pending;
  bool closed = false;
};

std::uint64_t sampleOf(const ChipTime& t) { return vgmSampleAt(t.frames, t.fraction, chipRate); }

class FileOutput final : public VgmOutput {
 public:
  explicit FileOutput(platform::ReplacingFile& file) : file_(file) {}
  bool append(const std::uint8_t* data, std::size_t size) override { return file_.write(data, size); }
  bool patch(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override {
    return file_.writeAt(offset, data, size);
  }

 private:
  platform::ReplacingFile& file_;
};

}  // namespace

bool exportVgm(VgmOutput& out, platform::ChipChoice chip, std::string_view fallbackTitle, std::string_view program,
               const SongLoader& load, const VgmProgress& progress, std::string& error) {
  error.clear();
  if (chip == platform::ChipChoice::none) {
    error = "a VGM file needs a chip (KTR_CHIP=none)";
    return false;
  }
  platform::Machine machine(platform::MachineConfig{chip});
  platform::TickScheduler scheduler(machine);
  platform::PosixDos dos;
  platform::OplCard& card = *machine.card();
  WriteLog log;
  card.setWriteListener(&log);
  SongPlayer player(machine.bus(), machine.vectors(), machine.line(), dos);
  player.setDataDirectories(platform::dataDirectoryNames());
  player.initPlayer();
  player.setMasterVolume(100);
  if (!load(player, error)) {
    player.shutdownPlayer();
    card.setWriteListener(nullptr);
    return false;
  }
  // As in the WAV render: the samples made while the card was set up lie behind
  // us on the chip's timeline, they are not the song's first.
  machine.takeBusFrames(nullptr, SIZE_MAX);
  const std::uint64_t songStart = card.framesMade();
  const PlayTime playTime = calculatePlayTime(player.slot(0), player.trackCount());
  const bool repeating = playTime.result == PlayTimeResult::repeat;

  VgmBuilder vgm(chip == platform::ChipChoice::opl2 ? VgmChip::ym3812 : VgmChip::ymf262, out);
  const auto pass = [&] {
    for (const Write& write : log.pending) vgm.write(write.reg, write.value, sampleOf(write.at));
    log.pending.clear();
  };
  std::optional<ChipTime> endAt;
  RenderSettings settings;
  settings.loops = repeating ? 2 : 1;
  settings.fadeSeconds = 0;
  // A release that never dies out fades as the WAV's does, but in the register
  // writes, and ends in silence rather than stopping dead.
  settings.fadeOnChip = true;
  settings.passEnded = [&](int passNumber) {
    if (!repeating) return;
    const ChipTime now{card.framesMade(), card.fractionMade()};
    pass();
    // The first pass holds the repeated part once already: a player's loop count of
    // 2 then plays two passes, as --loops 2 does, not the first pass and the loop twice.
    constexpr int firstPassLoops = 1;
    if (passNumber == 1) vgm.markLoop(sampleOf(now), firstPassLoops);
    if (passNumber == 2) {
      endAt = now;
      log.closed = true;
    }
  };
  bool cancelled = false;
  SchedulerRunner runner(scheduler);
  const RenderResult result = renderSong(
      player, runner, settings,
      [&](const std::int16_t*, std::size_t) {
        pass();
        return !cancelled;
      },
      progress ? RenderProgressSink([&](const RenderProgress& p) { cancelled = cancelled || !progress(p); })
               : RenderProgressSink());
  log.closed = true;
  log.pending.clear();
  if (!endAt) endAt = ChipTime{songStart + result.frames, 0};
  card.setWriteListener(nullptr);
  // A song without a name (a ROL file has none) goes by its file's.
  std::string title(player.slot(0).name.data());
  if (title.find_first_not_of(' ') == std::string::npos) title = std::string(fallbackTitle);
  player.unloadSlot(0);
  player.shutdownPlayer();
  if (cancelled) {
    error = "cancelled";
    return false;
  }
  VgmTags tags;
  tags.title = title;
  tags.program = std::string(program);
  if (!vgm.finish(sampleOf(*endAt), tags)) {
    error = "cannot write the file";
    return false;
  }
  return true;
}

bool exportSongVgm(VgmOutput& out, const Song& song, platform::ChipChoice chip, std::string_view program,
                   const VgmProgress& progress, std::string& error) {
  std::string fileName(song.info.fileName.data(),
                       std::find(song.info.fileName.begin(), song.info.fileName.end(), '\0'));
  fileName.erase(fileName.find_last_not_of(' ') + 1);
  const std::string title = std::filesystem::path(fileName).stem().string();
  return exportVgm(out, chip, title, program,
                   [&song](SongPlayer& player, std::string& why) {
                     if (player.loadSlot(0, song)) return true;
                     why = "the song does not load";
                     return false;
                   },
                   progress, error);
}

std::vector<std::uint8_t> songVgm(const Song& song, platform::ChipChoice chip, std::string_view program) {
  VgmMemory memory;
  std::string error;
  if (!exportSongVgm(memory, song, chip, program, {}, error)) return {};
  return std::move(memory.bytes);
}

bool writeVgmFile(const std::string& path, bool gzip, platform::ChipChoice chip, std::string_view fallbackTitle,
                  std::string_view program, const SongLoader& load, const VgmProgress& progress,
                  std::string& error) {
  std::unique_ptr<platform::ReplacingFile> file = platform::ReplacingFile::create(path, &error);
  if (!file) return false;
  if (!gzip) {
    FileOutput out(*file);
    return exportVgm(out, chip, fallbackTitle, program, load, progress, error) && file->commit(&error);
  }
  // The header is filled in last, so the plain file comes first, in a scratch file
  // beside the target (never kept), and is then compressed into the target.
  const std::string scratchPath = path + ".vgm";
  std::unique_ptr<platform::ReplacingFile> scratch = platform::ReplacingFile::create(scratchPath, &error);
  if (!scratch) return false;
  {
    FileOutput out(*scratch);
    if (!exportVgm(out, chip, fallbackTitle, program, load, progress, error)) return false;
  }
  if (!scratch->sync()) {
    error = "cannot write " + path;
    return false;
  }
  GzipStream compressed([&](const std::uint8_t* data, std::size_t size) { return file->write(data, size); });
  const int in = ::open(scratch->temporaryPath().c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = in >= 0;
  std::vector<std::uint8_t> buffer(1 << 16);
  while (ok) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = compressed.add(buffer.data(), static_cast<std::size_t>(n));
  }
  if (in >= 0) ::close(in);
  ok = ok && compressed.finish();
  if (!ok) {
    error = "cannot write " + path;
    return false;
  }
  return file->commit(&error);
}

int renderToVgm(const PlayerOptions& options, platform::ChipChoice chip) {
  if (chip == platform::ChipChoice::none) {
    std::fprintf(stderr, "ktrplay: %s: a VGM file needs a chip (KTR_CHIP=none)\n", options.outputPath.c_str());
    return 1;
  }
  platform::PosixDos dos;
  bool refused = false;
  std::string error;
  const bool written = writeVgmFile(
      options.outputPath, options.outputKind == OutputKind::vgz, chip,
      std::filesystem::path(*options.songPath).stem().string(), "Kestrune ktrplay",
      [&](SongPlayer& player, std::string& why) {
        player.setRowsPerBeat(options.rowsPerBeat);
        if (!player.loadSlotFromFile(0, *options.songPath, why)) return false;
        std::fputs(noteLines(*options.songPath, player.importNotes()).c_str(), stderr);
        const std::string halved =
            halvedFourOperatorTracks(player.slot(0), player.trackCount(), chip == platform::ChipChoice::opl3);
        if (!halved.empty()) {
          std::fprintf(stderr, "ktrplay: tracks %s play four-operator instruments with their first two operators\n",
                       halved.c_str());
        }
        // Checked once the song has loaded, as for the other outputs.
        std::optional<std::string> existing =
            refusedOutput(dos, outputFiles(options.outputPath, options.outputKind), options.force);
        if (!existing) {
          RenderSettings settings;
          settings.loops = 2;
          settings.fadeSeconds = 0;
          existing = refusedLength(options,
                                   renderSecondsAtMost(calculatePlayTime(player.slot(0), player.trackCount()), settings));
        }
        if (existing) {
          why = *existing;
          refused = true;
          return false;
        }
        return true;
      },
      {}, error);
  if (written) return 0;
  if (refused) {
    std::fprintf(stderr, "ktrplay: %s\n", error.c_str());
  } else if (error.find(options.outputPath) != std::string::npos) {
    std::fprintf(stderr, "ktrplay: %s\n", error.c_str());
  } else if (!error.empty() && error != "cannot write the file") {
    std::fprintf(stderr, "ktrplay: %s: %s.\n", options.songPath->c_str(), error.c_str());
  } else {
    std::fprintf(stderr, "ktrplay: %s: cannot write the file\n", options.outputPath.c_str());
  }
  return 1;
}

}  // namespace ktr
