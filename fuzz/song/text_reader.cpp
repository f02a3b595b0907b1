// The song text reader (the notation of `ktrplay --dump`) on arbitrary text: a text
// it accepts dumps and reads back to the same dump.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "song/song_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static auto song = std::make_unique<ktr::Song>();
  static auto again = std::make_unique<ktr::Song>();
  ktr::NoNewSongHooks hooks;
  ktr::newSong(*song, hooks);
  song->deriveTrackCount();
  std::string error;
  if (!ktr::parseSongText(text, *song, error)) return 0;
  const std::string dump = ktr::songDumpText(*song);
  ktr::newSong(*again, hooks);
  again->deriveTrackCount();
  if (!ktr::parseSongText(dump, *again, error)) std::abort();
  if (ktr::songDumpText(*again) != dump) std::abort();
  return 0;
}
