#include "player/vgm_export.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/data_directories.h"
#include "platform/machine.h"
#include "platform/posix_dos.h"
#include "platform/tick_scheduler.h"
#include "player/song_player.h"
#include "player/song_files.h"
#include "player/scheduler_runner.h"
#include "player/song_render.h"
#include "player/vgm_file.h"

namespace ktr {

namespace {

struct ChipTime {
  std::uint64_t frames = 0;
  std::uint64_t fraction = 0;
  auto operator<=>(const ChipTime&) const = default;
};

struct Write {
  std::uint16_t reg;
  std::uint8_t value;
  ChipTime at;
};

class WriteLog final : public platform::RegisterWriteListener {
 public:
  void registerWritten(std::uint16_t reg, std::uint8_t value, std::uint64_t frames,
                       std::uint64_t fraction) override {
    writes.push_back({reg, value, {frames, fraction}});
  }
  std::vector<Write> writes;
};

std::uint64_t sampleOf(const ChipTime& t) { return vgmSampleAt(t.frames, t.fraction, chipRate); }

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // Written beside the target and renamed at the end, so a failure leaves no half file.
  const std::string partPath = path + ".part";
  std::FILE* file = std::fopen(partPath.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = std::fclose(file) == 0 && ok;
  if (!ok || std::rename(partPath.c_str(), path.c_str()) != 0) {
    std::remove(partPath.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::uint8_t> songVgm(platform::ChipChoice chip, bool gzip, std::string_view fallbackTitle,
                                  std::string_view program, const SongLoader& load, std::string& error) {
  error.clear();
  if (chip == platform::ChipChoice::none) {
    error = "a VGM file needs a chip (KTR_CHIP=none)";
    return {};
  }
  platform::Machine machine(platform::MachineConfig{chip});
  platform::TickScheduler scheduler(machine);
  platform::PosixDos dos;
  platform::OplCard& card = *machine.card();
  WriteLog log;
  card.setWriteListener(&log);
  SongPlayer player(machine.bus(), machine.vectors(), machine.line(), dos);
  std::vector<std::string> dataDirectories;
  for (const auto& directory : platform::dataDirectories()) dataDirectories.push_back(directory.string());
  player.setDataDirectories(std::move(dataDirectories));
  player.initPlayer();
  player.setMasterVolume(100);
  if (!load(player, error)) {
    player.shutdownPlayer();
    card.setWriteListener(nullptr);
    return {};
  }
  // As in the WAV render: the samples made while the card was set up lie behind
  // us on the chip's timeline, they are not the song's first.
  machine.takeBusFrames(nullptr, SIZE_MAX);
  const std::uint64_t songStart = card.framesMade();
  const PlayTime playTime = calculatePlayTime(player.slot(0), player.trackCount());
  const bool repeating = playTime.result == PlayTimeResult::repeat;

  std::optional<ChipTime> loopAt;
  std::optional<ChipTime> endAt;
  RenderSettings settings;
  settings.loops = repeating ? 2 : 1;
  settings.fadeSeconds = 0;
  settings.passEnded = [&](int pass) {
    const ChipTime now{card.framesMade(), card.fractionMade()};
    if (!repeating) return;
    if (pass == 1) loopAt = now;
    if (pass == 2) endAt = now;
  };
  SchedulerRunner runner(scheduler);
  const RenderResult result =
      renderSong(player, runner, settings, [](const std::int16_t*, std::size_t) { return true; });
  if (!endAt) endAt = ChipTime{songStart + result.frames, 0};
  card.setWriteListener(nullptr);
  // A song without a name (a ROL file has none) goes by its file's.
  std::string title(player.slot(0).name.data());
  if (title.find_first_not_of(' ') == std::string::npos) title = std::string(fallbackTitle);
  player.unloadSlot(0);
  player.shutdownPlayer();

  VgmBuilder vgm(chip == platform::ChipChoice::opl2 ? VgmChip::ym3812 : VgmChip::ymf262);
  bool loopMarked = false;
  for (const Write& write : log.writes) {
    if (write.at >= *endAt) break;
    if (loopAt && !loopMarked && write.at >= *loopAt) {
      vgm.markLoop(sampleOf(*loopAt));
      loopMarked = true;
    }
    vgm.write(write.reg, write.value, sampleOf(write.at));
  }
  if (loopAt && !loopMarked) vgm.markLoop(sampleOf(*loopAt));
  VgmTags tags;
  tags.title = title;
  tags.program = std::string(program);
  std::vector<std::uint8_t> bytes = vgm.finish(sampleOf(*endAt), tags);
  if (gzip) bytes = gzipBytes(bytes);
  return bytes;
}

std::vector<std::uint8_t> songVgm(const Song& song, platform::ChipChoice chip, std::string_view program) {
  std::string error;
  std::string fileName(song.info.fileName.data(),
                       std::find(song.info.fileName.begin(), song.info.fileName.end(), '\0'));
  fileName.erase(fileName.find_last_not_of(' ') + 1);
  const std::string title = std::filesystem::path(fileName).stem().string();
  return songVgm(chip, false, title, program,
                 [&song](SongPlayer& player, std::string& why) {
                   if (player.loadSlot(0, song)) return true;
                   why = "the song does not load";
                   return false;
                 },
                 error);
}

int renderToVgm(const PlayerOptions& options, platform::ChipChoice chip) {
  if (chip == platform::ChipChoice::none) {
    std::fprintf(stderr, "ktrplay: %s: a VGM file needs a chip (KTR_CHIP=none)\n", options.outputPath.c_str());
    return 1;
  }
  platform::PosixDos dos;
  bool refused = false;
  std::string error;
  const std::vector<std::uint8_t> bytes = songVgm(
      chip, options.outputKind == OutputKind::vgz, std::filesystem::path(*options.songPath).stem().string(),
      "Kestrune ktrplay",
      [&](SongPlayer& player, std::string& why) {
        player.setRowsPerBeat(options.rowsPerBeat);
        if (!player.loadSlotFromFile(0, *options.songPath, why)) return false;
        std::fputs(noteLines(*options.songPath, player.importNotes()).c_str(), stderr);
        // Checked once the song has loaded, as for the other outputs.
        if (const auto existing = refusedOutput(dos, outputFiles(options.outputPath, options.outputKind),
                                                options.force)) {
          why = *existing;
          refused = true;
          return false;
        }
        return true;
      },
      error);
  if (refused) {
    std::fprintf(stderr, "ktrplay: %s\n", error.c_str());
    return 1;
  }
  if (!error.empty()) {
    std::fprintf(stderr, "ktrplay: %s: %s.\n", options.songPath->c_str(), error.c_str());
    return 1;
  }
  if (bytes.empty() || !writeFile(options.outputPath, bytes)) {
    std::fprintf(stderr, "ktrplay: %s: cannot write the file\n", options.outputPath.c_str());
    return 1;
  }
  return 0;
}

}  // namespace ktr
