// The tracker's .KTR reader on arbitrary bytes: it must stay inside the song and
// leave every cell valid; a file it accepts must survive a save and reload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "song/song_file.h"
#include "testing/fake_dos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ktr::testing::FakeDos dos;
  dos.addFile("FUZZ.KTR", ktr::testing::FakeDos::Bytes(data, data + size));
  static auto song = std::make_unique<ktr::Song>();
  ktr::NoNewSongHooks hooks;
  song->info.mode = size > 0 ? data[0] & 1 : 0;
  ktr::newSong(*song, hooks);
  song->deriveTrackCount();
  ktr::SilentFileUi ui;
  if (!ktr::loadSongFile(*song, dos, ui, "FUZZ.KTR")) return 0;
  if (song->patterns.patternCount > ktr::maxPatterns) std::abort();

  // What was read writes and reads back to the same bytes.
  if (!ktr::saveSongFile(*song, dos, ui, "COPY.KTR", false)) std::abort();
  const auto first = dos.contents("COPY.KTR");
  static auto again = std::make_unique<ktr::Song>();
  ktr::newSong(*again, hooks);
  if (!ktr::loadSongFile(*again, dos, ui, "COPY.KTR")) std::abort();
  if (!ktr::saveSongFile(*again, dos, ui, "COPY2.KTR", false)) std::abort();
  if (dos.contents("COPY2.KTR") != first) std::abort();
  return 0;
}
