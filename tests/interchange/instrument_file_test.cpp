// SBI and IBK instrument files: their register bytes against the slot's fields in
// both directions, the bank slots opening them, and damaged files.
#include "interchange/instrument_file.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "interchange/bank.h"
#include "interchange/interchange_files.h"
#include "testing/fake_dos.h"

namespace ktr {
namespace {

using testing::FakeDos;
using Bytes16 = std::array<std::uint8_t, instrumentBytes>;

// Lays out signature, zero-filled name field and sixteen register bytes in file order. The name is
// copied into space already sized, so it must not be longer than sbiNameSize; a shorter one keeps
// zeros behind it.
std::vector<std::uint8_t> sbiImage(const std::string& name, const Bytes16& bytes) {
  std::vector<std::uint8_t> image = {'S', 'B', 'I', 0x1A};
  image.resize(4 + sbiNameSize, 0);
  std::copy(name.begin(), name.end(), image.begin() + 4);
  image.insert(image.end(), bytes.begin(), bytes.end());
  return image;
}

// Entry i puts its registers at 4 + 16 * i and its name at 2052 + 9 * i, because all 128 register
// records come before the first name. Entry 2, for example, lies at 36 with its name at 2070.
// Names of up to 8 characters keep a closing zero.
std::vector<std::uint8_t> ibkImage(const std::vector<std::pair<std::string, Bytes16>>& entries) {
  std::vector<std::uint8_t> image = {'I', 'B', 'K', 0x1A};
  // Sizing the whole image first leaves unused entries zero, so their names are empty.
  image.resize(ibkFileSize, 0);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::copy(entries[i].second.begin(), entries[i].second.end(), image.begin() + 4 + 16 * static_cast<long>(i));
    const std::string& name = entries[i].first;
    std::copy(name.begin(), name.end(), image.begin() + 4 + 16 * 128 + 9 * static_cast<long>(i));
  }
  return image;
}

// An instrument with every field away from its neighbours' values.
Instrument sample(std::uint8_t kind, std::uint8_t voice, std::uint8_t panning) {
  Instrument in;
  in.name = {'b', 'r', 'a', 's', 's', ' ', ' ', ' ', '\0'};
  // Side 0 is the modulator and side 1 the carrier. Nearly every field differs between them, so
  // swapped operators show up in the comparisons.
  for (int side = 0; side < 2; ++side) {
    OperatorParams& p = in.operators[static_cast<std::size_t>(side)];
    p.levelScaling = static_cast<std::uint8_t>(2 + side);
    p.frequencyMultiplier = static_cast<std::uint8_t>(5 + 9 * side);
    // Feedback is stored once for both operators, in byte 10, so only the modulator carries a
    // value here.
    p.modulationFeedback = static_cast<std::uint8_t>(side == 0 ? 6 : 0);
    p.attackRate = static_cast<std::uint8_t>(15 - side);
    p.sustainLevel = static_cast<std::uint8_t>(3 + side);
    p.sustainingSound = static_cast<std::uint8_t>(side);
    p.decayRate = static_cast<std::uint8_t>(7 + side);
    p.releaseRate = static_cast<std::uint8_t>(9 - side);
    p.outputLevel = static_cast<std::uint8_t>(side == 0 ? 41 : 63);
    p.amplitudeVibrato = static_cast<std::uint8_t>(1 - side);
    p.pitchVibrato = static_cast<std::uint8_t>(side);
    p.envelopeScaling = 1;
    // The expected byte 10 has its low bit set for this 0: field and register bit run in opposite
    // senses.
    p.connection = 0;
  }
  in.waveSelect = {3, 1};
  in.voiceKind = kind;
  in.percussionVoice = voice;
  in.defaultVolume = 64;
  in.defaultPanning = panning;
  in.inUse = 1;
  return in;
}

// Through the bank slots, as the tracker's dialog and --info read a file.
Instrument readBack(FakeDos& dos, const std::string& file, std::uint32_t entry = 0) {
  // The expectations don't stop the helper, so a refused file is reported with the slot's own
  // problem text and an instrument still comes back to the caller.
  BankSlots banks(dos);
  EXPECT_TRUE(banks.openBank(2, file)) << banks.problem();
  BankInstrument record;
  EXPECT_TRUE(banks.readBankInstrument(2, entry, record)) << banks.problem();
  Instrument out = instrumentFromBank(record);
  // Panning is asked of the bank slot separately and put in after the conversion; without this
  // step the panning comparisons would not see the file's value.
  out.defaultPanning = banks.bankPanning(2, entry);
  return out;
}

// Packs one melodic sample and compares all sixteen bytes, then repacks rhythm samples and looks
// only at the bytes for voice and outputs.
TEST(InstrumentBytes, EachRegisterFieldLandsInItsBits) {
  const Instrument in = sample(voiceKindMelodic, bassDrum, 1);
  Bytes16 b{};
  std::string problem;
  ASSERT_TRUE(instrumentBytesFrom(in, b, problem)) << problem;
  // 20h: AM VIB EGT KSR MULT; 40h: KSL TL; 60h: AR DR; 80h: SL RR; E0h; C0h: outputs FB CNT.
  const Bytes16 expected = {0x80 | 0x10 | 5, 0x40 | 0x20 | 0x10 | 14, 2 << 6 | 41, 3 << 6 | 63, 0xF7, 0xE8, 0x39, 0x48,
                            3, 1, 0x10 | 6 << 1 | 1, 0, 0, 0, 0, 0};
  // Operator registers come in pairs, modulator first. Attack 15 and decay 7 give F7h, the
  // carrier's 14 and 8 give E8h; sustain 3 and release 9 give 39h, the carrier's 4 and 8 give 48h.
  // Panning 1 sets only 10h of the two output bits.
  EXPECT_EQ(b, expected);
  // A bass drum and a hi-hat carry their rhythm voice; a melodic slot 0.
  ASSERT_TRUE(instrumentBytesFrom(sample(voiceKindRhythm, bassDrum, 0), b, problem));
  EXPECT_EQ(b[11], 6);
  // Panning 0 turns on both output bits, and panning 2 below only 20h.
  EXPECT_EQ(b[10] & 0x30, 0x30);
  ASSERT_TRUE(instrumentBytesFrom(sample(voiceKindRhythm, hiHat, 2), b, problem));
  EXPECT_EQ(b[11], 10);
  EXPECT_EQ(b[10] & 0x30, 0x20);
}

// Each sample goes through writeSbi and then readBack. The melodic ones name bassDrum because a
// melodic file stores 0 for its voice, and the percussionVoice comparison needs that 0 to read
// back as the same value.
TEST(SbiFile, ASavedSlotLoadsBackAsItWas) {
  for (const Instrument& in : {sample(voiceKindMelodic, bassDrum, 0), sample(voiceKindMelodic, bassDrum, 2),
                               sample(voiceKindRhythm, bassDrum, 1), sample(voiceKindRhythm, snareDrum, 0),
                               sample(voiceKindRhythm, cymbal, 2)}) {
    FakeDos dos;
    std::string problem;
    ASSERT_TRUE(writeSbi(dos, "BRASS.SBI", in, problem)) << problem;
    const std::vector<std::uint8_t> image = *dos.contents("BRASS.SBI");
    ASSERT_EQ(image.size(), sbiFileSize);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "SBI\x1A");
    // The slot's name is padded with spaces to eight characters. The file holds it without them,
    // ended by a zero, and loading pads it again.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + 4)), "brass");
    const Instrument out = readBack(dos, "BRASS.SBI");
    EXPECT_EQ(out.operators, in.operators);
    EXPECT_EQ(out.waveSelect, in.waveSelect);
    EXPECT_EQ(out.voiceKind, in.voiceKind);
    EXPECT_EQ(out.percussionVoice, in.percussionVoice);
    EXPECT_EQ(out.defaultPanning, in.defaultPanning);
    EXPECT_EQ(std::string(out.name.data(), 8), "brass   ");
  }
}

TEST(SbiFile, ANamelessFileTakesItsFileNameAndPaddingAfterTheBytesIsAllowed) {
  FakeDos dos;
  Bytes16 b{};
  // Byte 1 is the carrier's 20h register; its low four bits are the multiplier 1 checked at the
  // end.
  b[1] = 0x21;
  std::vector<std::uint8_t> image = sbiImage("", b);
  image.resize(image.size() + 12, 0);  // some writers pad to 64 bytes
  dos.addFile("DIR/ORGAN2.SBI", image);
  std::vector<BankListing> listing;
  ASSERT_TRUE(listBank(dos, "DIR/ORGAN2.SBI", listing));
  ASSERT_EQ(listing.size(), 1u);
  // With an empty name field the listing falls back on the file name, without directory and
  // extension and in lower case.
  EXPECT_EQ(listing[0].name, "organ2");
  EXPECT_EQ(listing[0].kind, "Melody");
  EXPECT_EQ(readBack(dos, "DIR/ORGAN2.SBI").operators[1].frequencyMultiplier, 1);
}

TEST(IbkFile, NamedEntriesInFileOrderAndWhatASlotCannotHoldIsNamed) {
  Bytes16 piano{};
  piano[0] = 0x01;
  Bytes16 snare{};
  snare[11] = 7;
  Bytes16 wide = piano;
  wide[9] = 6;  // an OPL3 wave
  Bytes16 transposed = piano;
  // The transpose byte is signed: F4h is 244, and 244 - 256 = -12, the number in the problem text
  // below.
  transposed[12] = 0xF4;
  FakeDos dos;
  dos.addFile("SET.IBK", ibkImage({{"PIANO", piano}, {"", piano}, {"SNARE", snare}, {"WIDE", wide},
                                   {"LOW", transposed}}));
  BankSlots banks(dos);
  ASSERT_TRUE(banks.openBank(0, "SET.IBK"));
  // Five entries go in and four are counted, since the nameless one is skipped. Indexes run over
  // the named entries, so SNARE is 1 although it is record 2 in the file.
  ASSERT_EQ(banks.bankNameCount(0), 4u);
  std::array<char, 9> name{};
  ASSERT_TRUE(banks.bankName(0, 1, name));
  EXPECT_EQ(std::string(name.data()), "SNARE");
  BankInstrument record;
  ASSERT_TRUE(banks.readBankInstrument(0, 1, record));
  EXPECT_EQ(instrumentFromBank(record).percussionVoice, snareDrum);
  // An entry the slot can't hold fails when it is read, not when the bank is opened, so its
  // neighbours stay usable.
  EXPECT_FALSE(banks.readBankInstrument(0, 2, record));
  EXPECT_EQ(banks.problem(), "carrier wave 6 not held");
  EXPECT_FALSE(banks.readBankInstrument(0, 3, record));
  EXPECT_EQ(banks.problem(), "transpose -12 not held");
  banks.closeBank(0);

  std::vector<BankListing> listing;
  ASSERT_TRUE(listBank(dos, "SET.IBK", listing));
  ASSERT_EQ(listing.size(), 4u);
  EXPECT_TRUE(listing[1].usable);
  EXPECT_EQ(listing[1].kind, "Snare Drum");
  // The listing keeps an unusable entry in its place and gives the reason where the kind would
  // stand.
  EXPECT_FALSE(listing[2].usable);
  EXPECT_EQ(listing[2].name, "wide");
  EXPECT_EQ(listing[2].kind, "carrier wave 6 not held");
}

TEST(InstrumentFiles, DamagedFilesAreRefusedAndLoseNothing) {
  Bytes16 b{};
  struct Case {
    const char* file;
    std::vector<std::uint8_t> image;
    std::string problem;
  };
  std::vector<std::uint8_t> cutSbi = sbiImage("x", b);
  // Name field and signature take 36 bytes, so a cut at 40 leaves 4 of the 16 register bytes.
  cutSbi.resize(40);
  std::vector<std::uint8_t> cutIbk = ibkImage({{"A", b}});
  // The names begin at 2052, so 3000 bytes still hold every register record and the cut falls
  // among the names.
  cutIbk.resize(3000);
  Bytes16 badVoice{};
  badVoice[11] = 3;
  Bytes16 badOutputs{};
  // Bit 40h lies above the two output bits 10h and 20h; the message gives the upper half of the
  // byte, 4.
  badOutputs[10] = 0x40;
  // A file without the right signature is refused with an empty problem text; only a recognised
  // file that is too short gets a message.
  const Case cases[] = {{"CUT.SBI", cutSbi, "SBI file cut short"},
                        {"CUT.IBK", cutIbk, "IBK file cut short"},
                        {"EMPTY.SBI", {}, ""},
                        {"SIG.SBI", {'S', 'B', 'X', 0x1A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    FakeDos dos;
    dos.addFile(c.file, c.image);
    BankSlots banks(dos);
    EXPECT_FALSE(banks.openBank(0, c.file));
    EXPECT_EQ(banks.problem(), c.problem);
    EXPECT_EQ(banks.bankNameCount(0), 0u);
    std::vector<BankListing> listing;
    EXPECT_FALSE(listBank(dos, c.file, listing));
  }
  // These bytes go straight to the converter, with no file around them, so the refusal comes from
  // the register values alone.
  for (const auto& [bytes, problem] : {std::pair{badVoice, "rhythm voice 3 not held"},
                                       std::pair{badOutputs, "output bits 4 not held"}}) {
    BankInstrument record;
    std::string said;
    EXPECT_FALSE(recordFromInstrumentBytes(bytes.data(), record, said));
    EXPECT_EQ(said, problem);
  }
}

TEST(SbiWriter, RefusesAFieldBeyondItsBitsAndFailuresLeaveTheOldFile) {
  FakeDos dos;
  dos.addFile("OLD.SBI", FakeDos::Bytes{1, 2, 3});
  Instrument bad = sample(voiceKindMelodic, bassDrum, 0);
  // Attack rate has four bits, so 15 is the largest value that fits and 16 the first to be
  // refused.
  bad.operators[1].attackRate = 16;
  std::string problem;
  EXPECT_FALSE(writeSbi(dos, "OLD.SBI", bad, problem));
  EXPECT_EQ(problem, "carrier attack rate 16 too large");
  // From here the instrument is valid and the failing write is the only thing that can stop the
  // save. Both attempts aim at the same file, so the one check of its old bytes covers them both.
  dos.failWritesAfter(0);
  EXPECT_FALSE(writeSbi(dos, "OLD.SBI", sample(voiceKindMelodic, bassDrum, 0), problem));
  EXPECT_EQ(problem, "SBI file save error");
  EXPECT_EQ(*dos.contents("OLD.SBI"), (std::vector<std::uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace ktr
