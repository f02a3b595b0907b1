#include "interchange/bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "interchange/interchange_files.h"
#include "test_support.h"
#include "testing/fake_dos.h"
#include "testing/testdata.h"

namespace ktr {
namespace {

using testing::FakeDos;
using testing::Image;

// One name entry, stored as 12 bytes: two for the record number, one for the used flag and nine
// for the name.
struct Entry {
  std::uint16_t record;
  std::uint8_t used;
  std::string name;
};

using Record = std::array<std::uint8_t, 30>;

// After the two leading bytes come 13 for each of the two operators and two wave selects. These 28
// bytes count up from the seed and wrap at 256 without repeating, so a field read from the wrong
// offset shows up.
Record record(std::uint8_t percussive, std::uint8_t voice, std::uint8_t seed) {
  Record r{};
  r[0] = percussive;
  r[1] = voice;
  for (std::size_t i = 2; i < 30; ++i) r[i] = static_cast<std::uint8_t>(seed + i);
  return r;
}

// A bank the way real ones lie out: 8 filler bytes after the header, then the names,
// then the records.
std::vector<std::uint8_t> bankImage(const std::vector<Entry>& entries,
                                    const std::vector<Record>& records, std::uint16_t usedCount) {
  // The header takes 20 bytes and the filler 8. A reader that assumed the names follow the header
  // directly, instead of using the stored offset, would land in the filler.
  const std::uint32_t nameOffset = 28;
  const std::uint32_t dataOffset = nameOffset + 12 * static_cast<std::uint32_t>(entries.size());
  Image image;
  // The used count is passed in separately from the number of entries, so a test can make the
  // header promise fewer names than the file holds.
  image.u8(0)
      .u8(0)
      .text("ADLIB-", 6)
      .u16(usedCount)
      .u16(static_cast<std::uint16_t>(entries.size()));
  image.u32(nameOffset).u32(dataOffset).fill(8, 0xEE);
  for (const Entry& e : entries) image.u16(e.record).u8(e.used).text(e.name, 9);
  for (const Record& r : records) image.bytes.insert(image.bytes.end(), r.begin(), r.end());
  return image.bytes;
}

// Collects the names in slot order. The zeroed nine-byte buffer leaves room for eight characters
// and the terminating NUL that the conversion to a string relies on.
std::vector<std::string> names(BankSlots& banks, int slot) {
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < banks.bankNameCount(slot); ++i) {
    std::array<char, 9> name{};
    EXPECT_TRUE(banks.bankName(slot, i, name));
    out.emplace_back(name.data());
  }
  return out;
}

TEST(BankReader, DropsUnusedEmptyAndBlankEntriesAndReadsOnlyTheHeaderCount) {
  FakeDos dos;
  const std::vector<Entry> entries = {
      {0, 1, "piano1"}, {1, 0, "unused"}, {2, 1, ""},     {3, 1, "        "},
      {4, 1, "bass"},   {5, 1, " lead"},  {6, 1, "late"},  // 7th: beyond the header count
  };
  std::vector<Record> records;
  for (std::uint8_t i = 0; i < 7; ++i)
    records.push_back(record(0, 0, static_cast<std::uint8_t>(i * 30)));
  // The header count of 6 hides the seventh entry. Of the other six, one is unused, one empty and
  // one all blanks, which leaves three. The leading blank of " lead" is part of its name and
  // stays.
  dos.addFile("B.BNK", bankImage(entries, records, 6));

  BankSlots banks(dos);
  ASSERT_TRUE(banks.openBank(2, "B.BNK"));
  EXPECT_EQ(names(banks, 2), (std::vector<std::string>{"piano1", "bass", " lead"}));
  EXPECT_EQ(banks.bankNameCount(0), 0u);  // other slots stay closed

  // Entry 1 is "bass": its record is record 4, not record 1.
  BankInstrument out;
  ASSERT_TRUE(banks.readBankInstrument(2, 1, out));
  EXPECT_STREQ(out.name.data(), "bass");
  // Byte 2 of a record is the first operator field and byte 29 the last wave select, so these two
  // comparisons pin both ends of the record.
  EXPECT_EQ(out.timbre.operators[0].levelScaling, records[4][2]);
  EXPECT_EQ(out.timbre.waveSelect[1], records[4][29]);
  EXPECT_FALSE(banks.readBankInstrument(2, 3, out));
  std::array<char, 9> name{};
  EXPECT_FALSE(banks.bankName(2, 3, name));
}

TEST(BankReader, EmptyBankOpensWithNoNames) {
  FakeDos dos;
  dos.addFile("E.BNK", bankImage({}, {}, 0));
  BankSlots banks(dos);
  ASSERT_TRUE(banks.openBank(0, "E.BNK"));
  EXPECT_EQ(banks.bankNameCount(0), 0u);
  BankInstrument out;
  std::array<char, 9> name{};
  // With a count of 0 even index 0 is out of range, so both calls must refuse before touching the
  // file's missing tables.
  EXPECT_FALSE(banks.bankName(0, 0, name));
  EXPECT_FALSE(banks.readBankInstrument(0, 0, out));
}

TEST(BankReader, OnlySnareTomCymbalAndHiHatRecordsLoseTheirCarrier) {
  struct Case {
    std::uint8_t percussive, voice;
    bool carrierZero;
  };
  const Case cases[] = {{1, 7, true},  {1, 8, true},  {1, 9, true},  {1, 10, true},
                        {1, 6, false}, {2, 7, false}, {0, 7, false}, {0, 0, false}};
  // The carrier is dropped only when the percussive byte is exactly 1 and the voice is 7 to 10.
  // Voice 6, the bass drum, uses both operators, and a percussive byte of 2 does not count here.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.percussive) + "/" + std::to_string(c.voice));
    FakeDos dos;
    // Seed 1 makes every operator byte non-zero, so a cleared carrier cannot be confused with one
    // that was read.
    const Record r = record(c.percussive, c.voice, 1);
    dos.addFile("R.BNK", bankImage({{0, 1, "snare"}}, {r}, 1));
    BankSlots banks(dos);
    ASSERT_TRUE(banks.openBank(0, "R.BNK"));
    BankInstrument out;
    ASSERT_TRUE(banks.readBankInstrument(0, 0, out));
    EXPECT_EQ(out.percussive, c.percussive);
    EXPECT_EQ(out.voiceNumber, c.voice);
    // Comparing raw memory works only while the operator struct is 13 single-byte fields in file
    // order. The carrier starts at 2 + 13 = 15.
    EXPECT_EQ(std::memcmp(&out.timbre.operators[0], r.data() + 2, 13), 0);
    if (c.carrierZero) {
      EXPECT_EQ(out.timbre.operators[1], OperatorParams{});
    } else {
      EXPECT_EQ(std::memcmp(&out.timbre.operators[1], r.data() + 15, 13), 0);
    }
    EXPECT_EQ(out.timbre.waveSelect[0], r[28]);  // wave selects never change
    EXPECT_EQ(out.timbre.waveSelect[1], r[29]);
  }
}

TEST(BankReader, RefusesBadSlotsMissingFilesAndForeignFiles) {
  FakeDos dos;
  dos.addFile("B.BNK", bankImage({{0, 1, "a"}}, {record(0, 0, 0)}, 1));
  auto foreign = bankImage({{0, 1, "a"}}, {record(0, 0, 0)}, 1);
  // Byte 2 is the first letter of the signature, behind the two version bytes.
  foreign[2] = 'X';
  dos.addFile("F.BNK", foreign);
  dos.addFile("S.BNK", FakeDos::Bytes{0, 0, 'A', 'D', 'L', 'I', 'B', '-', 1});  // header cut short

  BankSlots banks(dos);
  EXPECT_FALSE(banks.openBank(5, "B.BNK"));
  EXPECT_FALSE(banks.openBank(-1, "B.BNK"));
  EXPECT_FALSE(banks.openBank(0, "MISSING.BNK"));
  EXPECT_FALSE(banks.openBank(0, "F.BNK"));
  EXPECT_FALSE(banks.openBank(0, "S.BNK"));
  // A failed open must leave the slot closed: it has no names and there is nothing to close.
  EXPECT_EQ(banks.bankNameCount(0), 0u);
  EXPECT_FALSE(banks.closeBank(0));

  ASSERT_TRUE(banks.openBank(4, "B.BNK"));
  // Opening an occupied slot is refused rather than replacing the bank in it, so a caller has to
  // close it first.
  EXPECT_FALSE(banks.openBank(4, "B.BNK"));  // already open
  EXPECT_EQ(banks.bankNameCount(4), 1u);
  EXPECT_TRUE(banks.closeBank(4));
  EXPECT_FALSE(banks.closeBank(4));
  EXPECT_EQ(banks.bankNameCount(4), 0u);
  EXPECT_TRUE(banks.openBank(4, "B.BNK"));  // the slot is free again
  EXPECT_EQ(banks.bankNameCount(9), 0u);
}

TEST(BankReader, RecordsTheFileDoesNotHoldWholeAreNotRead) {
  FakeDos dos;
  auto image = bankImage({{0, 1, "whole"}, {1, 1, "cut"}, {40, 1, "past"}},
                         {record(0, 0, 0), record(0, 0, 50)}, 3);
  // The file shrinks from 28 + 36 + 60 = 124 bytes to 119, while the second record spans 94 to
  // 124. Record 40 would start at 64 + 40 × 30 = 1264. Opening still accepts all three names,
  // because whether a record is complete is decided when it is read.
  image.resize(image.size() - 5);  // the second record loses its last bytes
  dos.addFile("B.BNK", image);
  BankSlots banks(dos);
  ASSERT_TRUE(banks.openBank(0, "B.BNK"));
  ASSERT_EQ(banks.bankNameCount(0), 3u);
  BankInstrument out;
  EXPECT_TRUE(banks.readBankInstrument(0, 0, out));
  // Resetting removes "whole", left by the successful read, so the empty name checked below can
  // only mean that the failed reads stored nothing.
  out = BankInstrument{};
  EXPECT_FALSE(banks.readBankInstrument(0, 1, out));
  EXPECT_FALSE(banks.readBankInstrument(0, 2, out));
  EXPECT_EQ(out.name[0], '\0');  // nothing handed out

  // A name list cut inside its third entry keeps the two whole ones.
  auto cutNames = bankImage({{0, 1, "one"}, {1, 1, "two"}, {2, 1, "three"}}, {}, 3);
  // Keeps the header, the filler, two full entries and half of the third: 28 + 24 + 6 bytes.
  cutNames.resize(28 + 12 * 2 + 6);
  dos.addFile("C.BNK", cutNames);
  ASSERT_TRUE(banks.openBank(1, "C.BNK"));
  EXPECT_EQ(names(banks, 1), (std::vector<std::string>{"one", "two"}));
}

TEST(BankRecordToInstrument, FollowsTheSlotRules) {
  struct Case {
    std::uint8_t percussive, voice;
    std::uint8_t kind, percussionVoice;
  };
  // A melodic record always plays as a two-operator melody instrument; a rhythm
  // record naming no rhythm voice becomes the bass drum.
  const Case cases[] = {{0, 0, 1, 6},   {0, 9, 1, 6}, {1, 6, 0, 6},  {1, 7, 0, 7},
                        {1, 10, 0, 10}, {1, 0, 0, 6}, {97, 49, 0, 6}};
  // Kind 1 is melodic and 0 rhythm. Any percussive byte other than 0 in these rows selects rhythm,
  // including 97, and a voice outside 6 to 10 falls back to 6.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.percussive) + "/" + std::to_string(c.voice));
    BankInstrument in;
    // Seven bytes copy the six letters and their NUL. The converted name comes out in lower case
    // and padded with blanks to eight characters.
    std::memcpy(in.name.data(), "PiAnO1", 7);
    in.percussive = c.percussive;
    in.voiceNumber = c.voice;
    in.timbre.operators[0].attackRate = 15;
    in.timbre.operators[1].outputLevel = 63;
    in.timbre.waveSelect = {7, 2};
    const Instrument out = instrumentFromBank(in);
    EXPECT_STREQ(out.name.data(), "piano1  ");
    EXPECT_EQ(out.voiceKind, c.kind);
    EXPECT_EQ(out.percussionVoice, c.percussionVoice);
    EXPECT_EQ(out.defaultVolume, 64);
    EXPECT_EQ(out.defaultPanning, 0);
    EXPECT_EQ(out.inUse, 1);
    EXPECT_EQ(out.operators[0].attackRate, 15);
    EXPECT_EQ(out.operators[1].outputLevel, 63);
    // Wave selects keep two bits, so 7 becomes 3 while 2 passes unchanged.
    EXPECT_EQ(out.waveSelect[0], 3);
    EXPECT_EQ(out.waveSelect[1], 2);
  }
}

TEST(BankRecordToInstrument, FeedbackKeepsItsThreeBits) {
  struct Case {
    std::uint8_t stored, kept;
  };
  // The result is the stored byte modulo 8: 193 is 0xC1 and leaves 1. The chip's feedback field
  // has three bits, and a larger value would spill into the neighbouring bits of its register.
  const Case cases[] = {{0, 0}, {7, 7}, {8, 0}, {193, 1}, {255, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    BankInstrument in;
    in.timbre.operators[0].modulationFeedback = c.stored;
    in.timbre.operators[1].modulationFeedback = c.stored;
    in.timbre.operators[0].attackRate = 15;
    const Instrument out = instrumentFromBank(in);
    EXPECT_EQ(out.operators[0].modulationFeedback, c.kept);
    EXPECT_EQ(out.operators[1].modulationFeedback, c.kept);
    EXPECT_EQ(out.operators[0].attackRate, 15);
  }
}

TEST(BankWriter, WritesInUseSlotsSortedByStoredName) {
  auto song = testing::freshSong();
  Instrument& piano = song->instruments.slots[3];
  testing::setText(piano.name, "piano");
  piano.inUse = 1;
  piano.operators[0].frequencyMultiplier = 1;
  piano.operators[1].frequencyMultiplier = 2;
  piano.waveSelect = {1, 2};
  Instrument& bass = song->instruments.slots[7];
  testing::setText(bass.name, "bass");
  bass.inUse = 1;
  bass.voiceKind = voiceKindRhythm;
  bass.percussionVoice = bassDrum;
  // A name alone does not make a slot count. Sorted first, "aaaa" would shift every offset below
  // if it were written.
  testing::setText(song->instruments.slots[1].name, "aaaa");  // not in use: left out

  FakeDos dos;
  ASSERT_TRUE(writeBank(dos, "SONG.BNK", song->instruments));
  const auto b = *dos.contents("SONG.BNK");
  // Header, two entries and two records make 20 + 24 + 60 = 104 bytes. The writer puts no filler
  // after the header, so names begin at 20 and records at 44.
  ASSERT_EQ(b.size(), 20u + 2 * 12 + 2 * 30);
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + 8),
            (std::vector<std::uint8_t>{1, 0, 'A', 'D', 'L', 'I', 'B', '-'}));
  EXPECT_EQ(testing::u16At(b, 8), 2);
  EXPECT_EQ(testing::u16At(b, 10), 2);
  EXPECT_EQ(testing::u32At(b, 12), 20u);
  EXPECT_EQ(testing::u32At(b, 16), 44u);
  // bass first, record 0; piano second, record 1; the NUL after the last letter.
  EXPECT_EQ(testing::u16At(b, 20), 0);
  EXPECT_EQ(b[22], 1);
  // Reading from a bare pointer stops at the first NUL, so this also proves that the name is
  // terminated inside its field instead of padded with blanks.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[23])), "bass");
  EXPECT_EQ(testing::u16At(b, 32), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[35])), "piano");
  EXPECT_EQ(b[44], 1);  // bass drum: percussive, voice 6
  EXPECT_EQ(b[45], 6);
  EXPECT_EQ(b[74], 0);  // piano: melodic, voice 6
  EXPECT_EQ(b[75], 6);
  // The second record starts at 74 and its operators at 76. The multiplier is the second field of
  // an operator, giving 77 and, 13 bytes on, 90. The wave selects sit at 74 + 28 = 102.
  EXPECT_EQ(b[76 + 1], 1);
  EXPECT_EQ(b[76 + 13 + 1], 2);
  EXPECT_EQ(b[102], 1);
  EXPECT_EQ(b[103], 2);

  // Read back: the same instrument comes out.
  BankSlots banks(dos);
  ASSERT_TRUE(banks.openBank(0, "SONG.BNK"));
  EXPECT_EQ(names(banks, 0), (std::vector<std::string>{"bass", "piano"}));
  BankInstrument out;
  ASSERT_TRUE(banks.readBankInstrument(0, 1, out));
  const Instrument back = instrumentFromBank(out);
  // The round trip is exact because the wave selects 1 and 2 fit the two bits that the conversion
  // keeps.
  EXPECT_EQ(back.operators, piano.operators);
  EXPECT_EQ(back.waveSelect, piano.waveSelect);
  EXPECT_EQ(back.voiceKind, voiceKindMelodic);
}

TEST(BankWriter, KeepsCapitalsAndSortsBlanksFirst) {
  auto song = testing::freshSong();
  // The slots are filled out of sorted order. Capitals come before small letters, so "ORGAN2"
  // precedes "Org" at its second letter, and "Org" precedes "Organ" because its padding blank is
  // lower than 'a'.
  const char* stored[] = {"Organ", "Org", "ORGAN2", "bass"};
  for (int i = 0; i < 4; ++i) {
    testing::setText(song->instruments.slots[static_cast<std::size_t>(10 + i)].name, stored[i]);
    song->instruments.slots[static_cast<std::size_t>(10 + i)].inUse = 1;
  }
  FakeDos dos;
  ASSERT_TRUE(writeBank(dos, "X.BNK", song->instruments));
  BankSlots banks(dos);
  ASSERT_TRUE(banks.openBank(0, "X.BNK"));
  // "ORGAN2  " < "Org     " < "Organ   " < "bass    ", byte by byte with the blanks.
  EXPECT_EQ(names(banks, 0), (std::vector<std::string>{"ORGAN2", "Org", "Organ", "bass"}));
}

TEST(BankWriter, EmptyBankAndFailuresLeaveTheOldFile) {
  auto song = testing::freshSong();
  FakeDos dos;
  ASSERT_TRUE(writeBank(dos, "E.BNK", song->instruments));
  const auto empty = *dos.contents("E.BNK");
  // With nothing in use the bank is the header alone, and the record offset equals the name
  // offset, 20.
  ASSERT_EQ(empty.size(), 20u);
  EXPECT_EQ(testing::u16At(empty, 8), 0);
  EXPECT_EQ(testing::u16At(empty, 10), 0);
  EXPECT_EQ(testing::u32At(empty, 16), 20u);

  song->instruments.slots[0].inUse = 1;
  dos.addFile("OLD.BNK", FakeDos::Bytes{1, 2, 3});
  dos.failCreate(true);
  EXPECT_FALSE(writeBank(dos, "OLD.BNK", song->instruments));
  // Without this the create failure would still be active and hide the second case. There a file
  // can be created but its first write fails, so creating the new bank must not already destroy
  // the old one.
  dos.clearFaults();
  dos.failWritesAfter(0);
  EXPECT_FALSE(writeBank(dos, "OLD.BNK", song->instruments));
  EXPECT_EQ(*dos.contents("OLD.BNK"), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(BankListing, ListsUsableInstrumentsWithTheirKinds) {
  FakeDos dos;
  // "gone" has a record but is flagged unused, and "lost" points at record 9 in a file with three.
  // The listing leaves both out, although opening a bank keeps a name whose record is absent.
  dos.addFile("L.BNK", bankImage({{0, 1, "PIANO"}, {1, 1, "snare"}, {2, 0, "gone"}, {9, 1, "lost"}},
                                 {record(0, 0, 0), record(1, 7, 0), record(0, 0, 0)}, 4));
  std::vector<BankListing> listing;
  ASSERT_TRUE(listBank(dos, "L.BNK", listing));
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[0].name, "piano");
  EXPECT_EQ(listing[0].kind, "Melody");
  EXPECT_EQ(listing[1].name, "snare");
  EXPECT_EQ(listing[1].kind, "Snare Drum");
  EXPECT_FALSE(listBank(dos, "NONE.BNK", listing));
}

// The real banks: the name count their own header and used flags give, and every
// kept record readable.
TEST(RealBanks, OpenWithTheNameCountTheirHeaderAndFlagsGive) {
  KTR_REQUIRE_TESTDATA(dir, "rol");
  struct Case {
    const char* file;
    std::uint32_t names;
  };
  // The largest list has 5480 names, which take at least 5480 × 12 = 65,760 bytes, so offsets into
  // the name table do not fit 16 bits. The bank with 0 names must still open.
  const Case cases[] = {{"STANDARD.BNK", 145},  {"COOL-YOU.BNK", 55}, {"STDKR1.BNK", 5480},
                        {"HYPER13P.BNK", 4161}, {"TWINBEE1.BNK", 22}, {"USAS-1.BNK", 15},
                        {"FRMELO.BNK", 128},    {"FRDRUM.BNK", 128},  {"CYMELO.BNK", 128},
                        {"TEMELO.BNK", 127},    {"NOMELO.BNK", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    FakeDos dos;
    dos.addFile(c.file, testing::readDiskFile(dir / c.file));
    BankSlots banks(dos);
    ASSERT_TRUE(banks.openBank(0, c.file));
    EXPECT_EQ(banks.bankNameCount(0), c.names);
    for (std::uint32_t i = 0; i < banks.bankNameCount(0); ++i) {
      // A fresh instrument for each index keeps a name from the previous read from satisfying the
      // check below.
      BankInstrument out;
      ASSERT_TRUE(banks.readBankInstrument(0, i, out)) << i;
      EXPECT_NE(out.name[0], '\0');
    }
    EXPECT_TRUE(banks.closeBank(0));
  }
}

TEST(BankWriter, FourOperatorSlotsKeepTheirUpperOperatorsOnlyInKestrunesSection) {
  auto song = testing::freshSong();
  Instrument& organ = song->instruments.slots[2];
  testing::setText(organ.name, "organ");
  organ.inUse = 1;
  organ.fourOperator = 1;
  organ.operators[0].connection = 0;
  organ.upperOperators[0].frequencyMultiplier = 3;
  organ.upperOperators[1].outputLevel = 17;
  organ.upperWaveSelect = {1, 2};
  Instrument& bass = song->instruments.slots[5];
  testing::setText(bass.name, "bass");
  bass.inUse = 1;

  FakeDos dos;
  ASSERT_TRUE(writeBank(dos, "HALF.BNK", song->instruments));
  ASSERT_TRUE(writeBank(dos, "FOUR.BNK", song->instruments, true));
  const auto half = *dos.contents("HALF.BNK");
  const auto four = *dos.contents("FOUR.BNK");
  EXPECT_EQ(half.size(), 20u + 2 * 12 + 2 * 30) << "an AdLib bank as ever";
  ASSERT_EQ(four.size(), half.size() + 12 + 2 + 30);
  EXPECT_TRUE(std::equal(half.begin(), half.end(), four.begin())) << "the records are the same";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&four[half.size()]), 12), "KESTRUNE-4OP");
  EXPECT_EQ(testing::u16At(four, half.size() + 12), 1);
  EXPECT_EQ(testing::u16At(four, half.size() + 14), 1) << "organ is record 1, after bass";

  for (const auto& [file, fourOperators] : {std::pair{"HALF.BNK", false}, std::pair{"FOUR.BNK", true}}) {
    BankSlots banks(dos);
    ASSERT_TRUE(banks.openBank(0, file));
    ASSERT_EQ(banks.bankNameCount(0), 2u);
    BankInstrument record;
    ASSERT_TRUE(banks.readBankInstrument(0, 1, record));
    const Instrument read = instrumentFromBankEntry(banks, 0, 1, record);
    EXPECT_EQ(read.isFourOperator(), fourOperators) << file;
    EXPECT_EQ(read.operators, organ.operators) << file << ": the first two operators either way";
    if (fourOperators) {
      EXPECT_EQ(read.fourOperatorVoice(), organ.fourOperatorVoice());
      EXPECT_EQ(instrumentKindName(read), "4-op Melody");
    }
    ASSERT_TRUE(banks.readBankInstrument(0, 0, record));
    EXPECT_FALSE(instrumentFromBankEntry(banks, 0, 0, record).isFourOperator());
    banks.closeBank(0);
  }
  // A section whose count runs past the file's end gives what it holds whole.
  dos.addFile("CUT.BNK", std::vector<std::uint8_t>(four.begin(), four.end() - 5));
  BankSlots banks(dos);
  ASSERT_TRUE(banks.openBank(0, "CUT.BNK"));
  BankInstrument record;
  ASSERT_TRUE(banks.readBankInstrument(0, 1, record));
  EXPECT_FALSE(instrumentFromBankEntry(banks, 0, 1, record).isFourOperator());
}

}  // namespace
}  // namespace ktr
