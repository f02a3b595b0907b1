#pragma once
// The mains' exporter for Save Music's .VGM, on the player's VGM export. Header only:
// for the programs, which link the export (the tracker's library does not).
#include <cstddef>
#include <cstdint>
#include <string>

#include "pc/dos.h"
#include "platform/opl_card.h"
#include "player/vgm_export.h"
#include "player/vgm_file.h"
#include "tracker/files/song_exporter.h"

namespace ktr::tracker {

// Save Music's .VGM: the song rendered on a machine of its own with the tracker's
// chip, written into the file as it goes.
class VgmExporter final : public SongExporter {
 public:
  explicit VgmExporter(platform::ChipChoice chip) : chip_(chip) {}
  bool vgm(const Song& song, pc::DosFile& file, const ExportProgress& progress) override {
    FileOutput out(file);
    std::string error;
    return exportSongVgm(out, song, chip_, "Kestrune",
                         [&](const RenderProgress& p) { return progress(p.seconds, p.totalSeconds); }, error);
  }

 private:
  // Appended at the end; the header written over its place last.
  class FileOutput final : public VgmOutput {
   public:
    explicit FileOutput(pc::DosFile& file) : file_(file) {}
    bool append(const std::uint8_t* data, std::size_t size) override {
      if (file_.write(data, size) != size) return false;
      end_ += size;
      return true;
    }
    bool patch(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override {
      if (offset + size > end_) return false;
      const bool ok = file_.seek(static_cast<std::uint32_t>(offset)) && file_.write(data, size) == size;
      return file_.seek(static_cast<std::uint32_t>(end_)) && ok;
    }

   private:
    pc::DosFile& file_;
    std::uint64_t end_ = 0;
  };

  platform::ChipChoice chip_;
};

}  // namespace ktr::tracker
