// Any bytes as a ROL song beside a small STANDARD.BNK: import it, and when that
// works export it and import the export again.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/interchange/memory_dos.h"
#include "interchange/bank.h"
#include "interchange/interchange_files.h"

namespace {

// Gets the bytes of a three-instrument bank by having writeBank store it in dos and reading it
// back, so the layout is the one the program itself writes.
std::vector<std::uint8_t> standardBank(ktr::fuzzing::MemoryDos& dos) {
  auto song = std::make_unique<ktr::Song>();
  ktr::NoNewSongHooks hooks;
  ktr::newSong(*song, hooks);
  const char* names[] = {"piano1  ", "bass    ", "snare   "};
  for (int i = 0; i < 3; ++i) {
    ktr::Instrument& slot = song->instruments.slots[static_cast<std::size_t>(i)];
    // Exactly eight characters are copied, blanks included and without the literal's NUL.
    std::copy_n(names[i], 8, slot.name.begin());
    slot.inUse = 1;
  }
  song->instruments.slots[2].voiceKind = ktr::voiceKindRhythm;
  song->instruments.slots[2].percussionVoice = ktr::snareDrum;
  ktr::writeBank(dos, "STANDARD.BNK", song->instruments);
  std::vector<std::uint8_t> bytes;
  auto file = dos.openRead("STANDARD.BNK");
  bytes.resize(file->size());
  file->read(bytes.data(), bytes.size());
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Both statics are built on the first input and then reused; bankSource comes first because
  // building the bank writes into it.
  static ktr::fuzzing::MemoryDos bankSource;
  static const std::vector<std::uint8_t> bank = standardBank(bankSource);

  // A fresh disk for each input keeps an earlier BACK.ROL out of this run.
  ktr::fuzzing::MemoryDos dos;
  dos.put("STANDARD.BNK", bank);
  dos.put("FUZZ.ROL", std::vector<std::uint8_t>(data, data + size));
  ktr::SilentFileUi ui;
  auto song = std::make_unique<ktr::Song>();
  if (!ktr::importRolFile(*song, "FUZZ.ROL", dos, ui)) return 0;
  if (song->order.length > 100) __builtin_trap();
  // Once an import has succeeded, a failed export or second import counts as a crash; the two
  // songs are not compared.
  if (!ktr::exportRolFile(*song, "BACK.ROL", dos, ui)) __builtin_trap();
  auto back = std::make_unique<ktr::Song>();
  if (!ktr::importRolFile(*back, "BACK.ROL", dos, ui)) __builtin_trap();
  return 0;
}
