// ktrplay, the command-line player. `--info FILE` and `--dump FILE` print the song
// as text instead of playing it.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/posix_dos.h"
#include "song/song_file.h"
#include "song/song_text.h"

int main(int argc, char** argv) {
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "--info" || first == "--dump") {
    if (argc < 3) {
      std::fprintf(stderr, "usage: ktrplay %s FILE\n", argv[1]);
      return 1;
    }
    ktr::platform::PosixDos dos;
    std::string text;
    const bool ok = ktr::songReport(dos, argv[2], first == "--dump", text);
    std::fputs(text.c_str(), ok ? stdout : stderr);
    if (!ok) std::fputc('\n', stderr);
    return ok ? 0 : 1;
  }

  std::printf("\r\nKTR Play   Kestrune FM song player\r\n\r\n");
  if (argc < 2) {
    std::printf("USAGE: KTRPLAY <.KTR>\r\n");
    return 1;
  }
  ktr::platform::PosixDos dos;
  auto slot = std::make_unique<ktr::SongSlot>();
  if (!ktr::readSongSlot(*slot, dos, argv[1])) {
    std::printf("\r\nKTR file open error.\r\n");
    return 1;
  }
  return 0;
}
