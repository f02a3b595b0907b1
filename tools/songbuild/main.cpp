// songbuild: turns a score (see score.h) into a .KTR song file.
//   songbuild SCORE.txt OUT.KTR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/posix_dos.h"
#include "song/file_ui.h"
#include "song/song.h"
#include "song/song_file.h"
#include "tools/songbuild/score.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: songbuild SCORE.txt OUT.KTR\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "songbuild: cannot read %s\n", argv[1]);
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();

  auto song = std::make_unique<ktr::Song>();
  ktr::NoNewSongHooks hooks;
  // The mode is set before newSong and the track count derived after it, because parseScore checks
  // track numbers against trackCount even when the score has no mode line.
  song->info.mode = ktr::modeMelodic;
  ktr::newSong(*song, hooks);
  song->deriveTrackCount();
  std::string error;
  if (!ktr::songbuild::parseScore(text.str(), *song, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  // parseScore fills in cells and order entries but sets neither count, so both updates have to
  // follow it and precede the save.
  ktr::updatePatternCount(*song);
  ktr::updateOrderLength(*song);

  // The song file names a DOS file in the current directory: save there.
  const std::filesystem::path out = std::filesystem::absolute(argv[2]);
  // The path was made absolute first because a bare OUT.KTR has an empty parent path. If the
  // directory change fails, the save is not tried.
  ktr::platform::PosixDos dos;
  ktr::SilentFileUi ui;
  if (!dos.changeDirectory(out.parent_path().string()) ||
      !ktr::saveSongFile(*song, dos, ui, out.filename().string(), false)) {
    std::fprintf(stderr, "songbuild: cannot write %s (a DOS 8.3 name is needed)\n", argv[2]);
    return 1;
  }
  return 0;
}
