// Any bytes as an SBI or IBK file (the signature picks which): open it in a bank
// slot, read every entry; what reads must write back to the same register bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/interchange/memory_dos.h"
#include "interchange/bank.h"
#include "interchange/instrument_file.h"
#include "interchange/interchange_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // BNK images have their own harness (and records no register bound holds).
  if (ktr::instrumentFileKind(data, size) == ktr::InstrumentFileKind::bnk) return 0;
  ktr::fuzzing::MemoryDos dos;
  const std::vector<std::uint8_t> image(data, data + size);
  dos.put("FUZZ.IBK", image);
  ktr::BankSlots banks(dos);
  if (banks.openBank(0, "FUZZ.IBK")) {
    const std::uint32_t count = banks.bankNameCount(0);
    if (count > ktr::ibkInstrumentCount) __builtin_trap();
    for (std::uint32_t i = 0; i <= count; ++i) {
      ktr::BankInstrument record;
      if (!banks.readBankInstrument(0, i, record)) continue;
      ktr::Instrument instrument = ktr::instrumentFromBank(record);
      instrument.defaultPanning = banks.bankPanning(0, i);
      std::array<std::uint8_t, ktr::instrumentBytes> bytes{};
      std::string problem;
      if (!ktr::instrumentBytesFrom(instrument, bytes, problem)) __builtin_trap();
      ktr::BankInstrument again;
      if (!ktr::recordFromInstrumentBytes(bytes.data(), again, problem)) __builtin_trap();
      if (again.timbre != record.timbre || again.voiceNumber != record.voiceNumber) __builtin_trap();
    }
    banks.closeBank(0);
  }
  std::vector<ktr::BankListing> listing;
  ktr::listBank(dos, "FUZZ.IBK", listing);
  return 0;
}
