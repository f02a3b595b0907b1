// KTR.CFG on arbitrary bytes: the directories must always end inside their fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "song/config.h"
#include "testing/fake_dos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ktr::testing::FakeDos dos;
  dos.addFile("KTR.CFG", ktr::testing::FakeDos::Bytes(data, data + size));
  // Made once and not reset here, so each input is read over the state the previous one left.
  static auto song = std::make_unique<ktr::Song>();
  ktr::readConfig(*song, dos);
  // The search is bounded by the field, so a NUL beyond it does not count.
  if (std::memchr(song->info.musicDirectory.data(), 0, song->info.musicDirectory.size()) == nullptr) std::abort();
  if (std::memchr(song->info.instrumentDirectory.data(), 0, song->info.instrumentDirectory.size()) == nullptr) {
    std::abort();
  }
  // Must hold whether or not the bytes changed the mode.
  if (song->trackCount != ktr::trackCountForMode(song->info.mode)) std::abort();
  return 0;
}
