// Any bytes as a bank file: open it, read every name and record, list it.
#include <cstddef>
#include <cstdint>

#include "fuzz/interchange/memory_dos.h"
#include "interchange/bank.h"
#include "interchange/interchange_files.h"

// Stores the input as FUZZ.BNK in a MemoryDos and reads it two ways: record by record through bank
// slot 1, and through listBank, which runs even when the open fails.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ktr::fuzzing::MemoryDos dos;
  dos.put("FUZZ.BNK", std::vector<std::uint8_t>(data, data + size));
  ktr::BankSlots banks(dos);
  if (banks.openBank(1, "FUZZ.BNK")) {
    const std::uint32_t count = banks.bankNameCount(1);
    // Includes count itself, so an empty bank still gets one read, at index 0.
    for (std::uint32_t i = 0; i <= count; ++i) {
      std::array<char, 9> name{};
      const bool named = banks.bankName(1, i, name);
      ktr::BankInstrument record;
      if (banks.readBankInstrument(1, i, record)) {
        const ktr::Instrument instrument = ktr::instrumentFromBank(record);
        // A record that reads must also have a name, a wave select of 0..3 and a terminated
        // instrument name.
        if (instrument.waveSelect[0] > 3 || instrument.name[8] != '\0' || !named) __builtin_trap();
      }
    }
    banks.closeBank(1);
  }
  std::vector<ktr::BankListing> listing;
  ktr::listBank(dos, "FUZZ.BNK", listing);
  return 0;
}
