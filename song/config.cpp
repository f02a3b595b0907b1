#include "song/config.h"

namespace ktr {

void readConfig(Song& song, pc::DosServices& dos) {
  SongInfo& info = song.info;
  if (const std::unique_ptr<pc::DosFile> file = dos.openRead(configFileName)) {
    // Each field takes what the file holds of it; a short file leaves the rest.
    if (file->read(&info.mode, 1) == 1 &&
        file->read(info.musicDirectory.data(), info.musicDirectory.size()) == info.musicDirectory.size()) {
      file->read(info.instrumentDirectory.data(), info.instrumentDirectory.size());
    }
    // A damaged file must not leave a directory without its end.
    info.musicDirectory.back() = '\0';
    info.instrumentDirectory.back() = '\0';
  } else {
    info.mode = modePercussion;
    fillBlank(info.musicDirectory);
    fillBlank(info.instrumentDirectory);
  }
  song.deriveTrackCount();
}

bool writeConfig(const Song& song, pc::DosServices& dos) {
  const std::unique_ptr<pc::DosFile> file = dos.createOwn(configFileName, pc::OwnFile::replacing);
  if (!file) return false;
  const SongInfo& info = song.info;
  static_assert(1 + sizeof(info.musicDirectory) + sizeof(info.instrumentDirectory) == configFileSize);
  return file->write(&info.mode, 1) == 1 &&
         file->write(info.musicDirectory.data(), info.musicDirectory.size()) == info.musicDirectory.size() &&
         file->write(info.instrumentDirectory.data(), info.instrumentDirectory.size()) ==
             info.instrumentDirectory.size() &&
         file->commit();
}

}  // namespace ktr
