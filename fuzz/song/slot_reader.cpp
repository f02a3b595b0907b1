// The player's .KTR reader into a song slot on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "song/song_file.h"
#include "testing/fake_dos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ktr::testing::FakeDos dos;
  dos.addFile("FUZZ.KTR", ktr::testing::FakeDos::Bytes(data, data + size));
  static auto slot = std::make_unique<ktr::SongSlot>();
  slot->loaded = 0;
  ktr::readSongSlot(*slot, dos, "FUZZ.KTR");
  return 0;
}
