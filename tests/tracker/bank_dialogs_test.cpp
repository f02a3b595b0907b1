// The bank file browser and the instrument picker, from Enter in the instrument editor.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "golden.h"
#include "interchange/bank.h"
#include "interchange/instrument_file.h"
#include "testing/testdata.h"
#include "tracker_rig.h"

namespace ktr::testing {
namespace {

// Keys are PC scan codes: the bare code is the press, and the code with 0x80 set is the release.
constexpr int f2 = 60, f3 = 61, f6 = 64;
constexpr int enter = 28, esc = 1, down = 80, pgDn = 81, alt = 56;
constexpr int keyB = 48, keyS = 31, keyZ = 44, keyP = 25, keyT = 20, keyI = 23, keyG = 34, keyM = 50, keyN = 49,
              keyE = 18, keyK = 37;
// Digit keys by digit.
constexpr int digit(int d) { return d == 0 ? 11 : d + 1; }

// The marker tells records apart after a load: it goes into operator 0's attack rate and, except
// for a snare, operator 1's output level. Attack rate is a four-bit field on the OPL2, so keep
// markers at 15 or below. A snare sounds with one operator, so its second operator and wave stay
// zero.
Instrument bankInstrument(const char* name, int voiceKind, int voice, std::uint8_t marker) {
  Instrument in;
  std::snprintf(in.name.data(), in.name.size(), "%-8s", name);
  in.inUse = 1;
  in.voiceKind = static_cast<std::uint8_t>(voiceKind);
  in.percussionVoice = static_cast<std::uint8_t>(voice);
  in.operators[0].attackRate = marker;
  in.operators[0].connection = 1;
  in.operators[1].outputLevel = voice == snareDrum ? 0 : marker;
  in.waveSelect = {2, voice == snareDrum ? std::uint8_t{0} : std::uint8_t{1}};
  return in;
}

// A bank of "Piano", "Bass" and a snare drum "Snare1", written sorted by name.
void addBank(FakeDos& dos, const std::string& path) {
  // The slots are filled out of name order, so a picker that shows bass first proves the sorting.
  InstrumentBank bank;
  bank.slots[0] = bankInstrument("Piano", voiceKindMelodic, bassDrum, 11);
  bank.slots[1] = bankInstrument("Bass", voiceKindMelodic, bassDrum, 12);
  bank.slots[2] = bankInstrument("Snare1", voiceKindRhythm, snareDrum, 13);
  ASSERT_TRUE(writeBank(dos, path, bank));
}

// A tree under /HOME/INST: subdirectories, banks and other files.
void addTree(FakeDos& dos) {
  // Names are added out of order to exercise the sorting. SONG.KTR has to stay out of the list,
  // and BASS.BNK is listed but fails to open. EMPTY.BNK is a bare 20-byte header with both counts
  // 0 and both offsets 20, so it opens but holds no records.
  dos.addDirectory("/HOME/INST/ZETA");
  dos.addDirectory("/HOME/INST/ALPHA");
  addBank(dos, "/HOME/INST/STANDARD.BNK");
  addBank(dos, "/HOME/INST/BRASS.BNK");
  dos.addFile("/HOME/INST/BASS.BNK", std::string("not a bank"));
  dos.addFile("/HOME/INST/SONG.KTR", std::string("x"));
  dos.addFile("/HOME/INST/EMPTY.BNK", std::vector<std::uint8_t>{0, 0, 'A', 'D', 'L', 'I', 'B', '-', 0, 0, 0, 0,
                                                               20, 0, 0, 0, 20, 0, 0, 0});
}

// A browser row as shown: name, extension, ">" for a directory (the names without a
// dot here are directories).
std::string row(const std::string& name) {
  // A row is 13 columns, 9 for the name, 3 for the extension and 1 for the mark; an empty name
  // stands for a blank list row.
  if (name.empty()) return std::string(13, ' ');
  const std::size_t dot = name.find('.');
  // A dot at position 0 covers "..", which would otherwise be split into an empty name and an
  // extension.
  const bool directory = dot == std::string::npos || dot == 0;
  const std::string base = directory ? name : name.substr(0, dot);
  const std::string ext = directory ? "" : name.substr(dot + 1);
  char text[16];
  std::snprintf(text, sizeof text, "%-9s%-3s%c", base.c_str(), ext.c_str(), directory ? '>' : ' ');
  return text;
}

// Brings up the instrument editor with the unused instrument 3 current and /HOME/INST as the
// instrument directory. The operator side starts at 1 so that a load setting it back to 0 can be
// seen.
struct BankRig : TrackerRig {
  BankRig() {
    addTree(dos);
    passLogo();
    check([this] {
      fillBlank(song().info.instrumentDirectory);
      // The field holds 60 characters padded with spaces and then a NUL, hence the size of 61.
      std::snprintf(song().info.instrumentDirectory.data(), 61, "%-60s", "/HOME/INST");
      song().patterns.currentInstrument = 3;
      song().instruments.operatorSide = 1;
      song().instruments.editorCursor = 0;
    });
    tap(f3);
  }
  // Esc pressed and let go, as the error box waits for it.
  void escape() {
    press(esc);
    release(esc);
  }
  // Alt down, key down and key up go in as one step and Alt is let go only afterwards, so the key
  // is read with Alt held. Z goes in as 44 and then 172.
  void withAlt(int code) {
    step([this, code] { bytes({alt, static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code | 0x80)}); });
    release(alt);
  }
  // currentInstrument counts from 1, so instrument 3 is slots[2].
  const Instrument& slot() { return song().instruments.slots[2]; }
};

TEST(BankBrowser, ListsDirectoriesThenBanksAndMatchesTheGoldenDump) {
  BankRig rig;
  rig.tap(enter);
  rig.check([&] {
    expectGolden("bank_browser", rig.dump(14, 48));
    const char* shown[] = {"..", "ALPHA", "ZETA", "BASS.BNK", "BRASS.BNK", "EMPTY.BNK", "STANDARD.BNK", ""};
    // text takes row then column, attr column then row; the list starts at row 17, column 33. The
    // blank eighth row shows that SONG.KTR is left out.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rig.text(17 + i, 33, 13), row(shown[i])) << shown[i];
    // Selecting swaps the colour nibbles: a directory goes from 0x0C to 0xC0 and a file from 0x07
    // to 0x70, the value the later tests look for.
    EXPECT_EQ(rig.attr(33, 17), 0xC0) << "the selection, reversed";
    EXPECT_EQ(rig.attr(33, 18), 0x0C);
    EXPECT_EQ(rig.attr(33, 20), 0x07);
    EXPECT_EQ(rig.cursorShape(), std::make_pair(32, 0));
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(BankBrowser, InitialsSelectFilesAndEnterWalksDirectories) {
  BankRig rig;
  rig.tap(enter);
  // BASS.BNK is on row 20, after "..", ALPHA and ZETA on rows 17 to 19.
  rig.tap(keyB);  // BASS.BNK, not a directory
  rig.check([&] { EXPECT_EQ(rig.attr(33, 20), 0x70); });
  rig.tap(keyZ);  // only the directory ZETA starts with Z: nothing moves
  rig.check([&] { EXPECT_EQ(rig.attr(33, 20), 0x70); });
  rig.taps({keyS, esc});
  rig.check([&] {
    EXPECT_EQ(rig.song().instruments.slots[2].inUse, 0) << "Esc changes nothing";
    EXPECT_EQ(rig.text(16, 23, 10), "  Melody  ") << "the editor is shown again";
  });
  rig.tap(enter);
  // The reopened browser starts on "..", so two Downs reach ZETA.
  rig.taps({down, down, enter});  // into ZETA: ".." alone
  rig.check([&] {
    EXPECT_EQ(rig.text(17, 33, 13), row(".."));
    EXPECT_EQ(rig.text(18, 33, 13), row(""));
  });
  rig.tap(enter);  // back up
  rig.check([&] { EXPECT_EQ(rig.text(18, 33, 13), row("ALPHA")); });
  rig.tap(down);
  rig.tap(enter);
  rig.tap(esc);
  rig.check([&] {
    // Esc leaves the slot alone, but the directory walked to stays, both as the DOS current
    // directory and in the song. The stored path ends right after its text, without the padding
    // the rig wrote.
    EXPECT_EQ(rig.dos.currentDirectory(), "/HOME/INST/ALPHA");
    EXPECT_EQ(std::string(rig.song().info.instrumentDirectory.data()), "/HOME/INST/ALPHA");  // and its NUL
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// F2 works from inside the browser with no Esc first: it loads nothing and lands in the pattern
// editor.
TEST(BankBrowser, AScreenKeyEndsItAndSwitches) {
  BankRig rig;
  rig.tap(enter);
  rig.tap(f2);
  rig.check([&] {
    EXPECT_EQ(rig.song().instruments.slots[2].inUse, 0);
    EXPECT_EQ(rig.text(14, 2, 16), " Pattern Editor ");
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// Boxes that repaint the screen while the browser runs leave it open and drawn.
TEST(BankBrowser, HelpAndTheCloseButtonLeaveItOpen) {
  constexpr int f1 = 59, right = 77;
  BankRig rig;
  rig.tap(enter);
  rig.tap(keyB);
  rig.tap(f1);
  rig.check([&] { EXPECT_NE(rig.text(17, 33, 13), row("..")) << "the help covers it"; });
  rig.tap(esc);
  rig.check([&] {
    EXPECT_EQ(rig.text(17, 33, 13), row(".."));
    EXPECT_EQ(rig.text(15, 34, 11), " BNK  File ");
    EXPECT_EQ(rig.attr(33, 20), 0x70) << "the selection is kept";
    EXPECT_EQ(rig.cursorShape(), std::make_pair(32, 0));
  });
  // The flag stands in for a click on the window's close button. Right then Enter picks Cancel,
  // and the browser carries on.
  rig.check([&] { rig.display.closeRequested = true; });
  rig.taps({right, enter});  // Cancel
  rig.check([&] {
    EXPECT_EQ(rig.text(20, 33, 13), row("BASS.BNK"));
  });
  // The load error proves that Enter still reaches the browser and that BASS.BNK, which is no
  // bank, is still the selected file.
  rig.tap(enter);
  rig.check([&] { EXPECT_EQ(rig.text(27, 31, 20), "BNK file load error."); });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(BankPicker, LoadsTheChosenRecordIntoTheCurrentSlot) {
  BankRig rig;
  // The first Enter opens the browser, S selects STANDARD.BNK and the second Enter opens it in the
  // picker. Names show in lower case there, though the bank was written with "Piano".
  rig.taps({enter, keyS, enter});
  rig.check([&] {
    expectGolden("bank_picker", rig.dump(14, 48));
    EXPECT_EQ(rig.text(17, 35, 8), "bass    ");
    EXPECT_EQ(rig.text(18, 35, 8), "piano   ");
    EXPECT_EQ(rig.text(19, 35, 8), "snare1  ");
    EXPECT_EQ(rig.attr(35, 17), 0x70);
  });
  rig.taps({keyP, enter});
  rig.check([&] {
    const Instrument& in = rig.slot();
    EXPECT_STREQ(in.name.data(), "piano   ");
    EXPECT_EQ(in.inUse, 1);
    EXPECT_EQ(in.voiceKind, voiceKindMelodic);
    EXPECT_EQ(in.percussionVoice, bassDrum);
    EXPECT_EQ(in.defaultVolume, 64);
    EXPECT_EQ(in.operators[0].attackRate, 11);
    EXPECT_EQ(in.operators[1].outputLevel, 11);
    EXPECT_EQ(in.waveSelect[0], 2);
    EXPECT_EQ(rig.song().instruments.operatorSide, 0);
    EXPECT_EQ(rig.text(18, 4, 8), "piano   ") << "the editor shows the new slot";
  });
  // The first S is STANDARD.BNK in the browser, the second snare1 in the picker. The snare goes
  // over the piano just loaded, so the piano's second operator has to be cleared, not left behind.
  rig.taps({enter, keyS, enter, keyS, enter});
  rig.check([&] {
    const Instrument& in = rig.slot();
    EXPECT_STREQ(in.name.data(), "snare1  ");
    EXPECT_EQ(in.voiceKind, voiceKindRhythm);
    EXPECT_EQ(in.percussionVoice, snareDrum);
    EXPECT_EQ(in.operators[1], OperatorParams{});
    EXPECT_EQ(rig.text(24, 44, 2), "  ") << "no right column for a snare";
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// A bank instrument loaded is one step: Ctrl+Z gives the slot back as it was.
TEST(BankPicker, UndoTakesTheLoadedInstrumentBackAndRedoLoadsItAgain) {
  BankRig rig;
  constexpr int keyY = 21;
  Instrument before{};
  rig.check([&] { before = rig.slot(); });
  rig.taps({enter, keyS, enter, keyP, enter});
  Instrument loaded{};
  rig.check([&] {
    loaded = rig.slot();
    EXPECT_STREQ(loaded.name.data(), "piano   ");
  });
  rig.ctrl(keyZ);
  rig.check([&] {
    // memcmp covers the whole slot, beyond the fields the editor shows. The message counts
    // instruments from 1, so slot 2 is 03.
    EXPECT_EQ(std::memcmp(&rig.slot(), &before, sizeof before), 0);
    EXPECT_EQ(rig.text(14, 25, 22), "Undone: instrument 03 ");
  });
  rig.ctrl(keyY);
  rig.check([&] { EXPECT_EQ(std::memcmp(&rig.slot(), &loaded, sizeof loaded), 0); });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(BankPicker, AltAuditionsTheSelectionAndStopsTheSong) {
  BankRig rig;
  // The song is started first so that the stop made by the audition can be seen; opening the two
  // dialogs leaves it playing.
  rig.tap(f6);
  rig.taps({enter, keyS, enter});
  rig.check([&] { EXPECT_NE(rig.sequencer().state().playMode.load(), playStopped); });
  rig.withAlt(keyZ);  // bass, melodic: voice 6 at the C of octave 4
  rig.check([&] {
    const SequencerState& play = rig.sequencer().state();
    EXPECT_EQ(play.playMode.load(), playStopped);
    // 49 is 4 * 12 + 0 + 1, as Z adds no semitones.
    EXPECT_EQ(play.trackNote[6].load(), 49);
    EXPECT_EQ(play.trackVolume[6].load(), 64);
    EXPECT_EQ(rig.slot().inUse, 0) << "the audition leaves the slot alone";
  });
  rig.taps({down, down});
  rig.withAlt(keyT);  // snare1 on its rhythm voice
  // T lies 19 semitones above Z, which makes note 68. The snare sounds on track 7, not on the
  // track 6 used for melodic records.
  rig.check([&] { EXPECT_EQ(rig.sequencer().state().trackNote[7].load(), 48 + 19 + 1); });
  rig.tap(esc);
  rig.check([&] { EXPECT_EQ(rig.slot().inUse, 0); });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(BankPicker, FailuresReportAndChangeNothing) {
  BankRig rig;
  // Not a bank.
  rig.taps({enter, keyB, enter});
  rig.check([&] { EXPECT_EQ(rig.text(27, 31, 20), "BNK file load error."); });
  rig.escape();
  // An empty bank: an empty picker, then Enter has nothing to load.
  rig.taps({enter, keyB, down, down, enter});
  // B lands on BASS.BNK, and two Downs pass BRASS.BNK to reach EMPTY.BNK.
  rig.check([&] { EXPECT_EQ(rig.text(17, 35, 8), "        "); });
  rig.tap(enter);
  rig.check([&] { EXPECT_EQ(rig.text(27, 30, 22), "Instrument not loaded."); });
  rig.escape();
  // The bank was closed: the next one opens.
  rig.taps({enter, keyS, enter, enter});
  rig.check([&] {
    EXPECT_STREQ(rig.slot().name.data(), "bass    ");
    // The failed loads came first, so a bank file left open by either of them would show in this
    // count.
    EXPECT_EQ(rig.dos.openFileCount(), 0);
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// Ctrl+W writes the slot as an SBI named after it; the browser lists it beside the
// banks and the picker loads it back as it was. An IBK entry the slot can't hold
// is named.
TEST(SbiFiles, TheEditorSavesASlotThatLoadsBackIdentically) {
  constexpr int ctrl = 29, keyW = 17, keyO = 24, keyW2 = 17;
  BankRig rig;
  Instrument saved = bankInstrument("organ", voiceKindMelodic, bassDrum, 9);
  // Panning is set away from 0 so that the round trip shows the SBI file carries it.
  saved.defaultPanning = 2;
  saved.defaultVolume = 64;
  rig.check([&] { rig.song().instruments.slots[2] = saved; });
  const auto ctrlW = [&] {
    rig.step([&] { rig.bytes({ctrl, keyW, keyW | 0x80}); });
    rig.release(ctrl);
  };
  ctrlW();
  std::vector<std::uint8_t> written;
  rig.check([&] {
    ASSERT_TRUE(rig.dos.hasFile("/HOME/INST/ORGAN.SBI"));
    written = *rig.dos.contents("/HOME/INST/ORGAN.SBI");
  });

  // Asked before replacing: Esc keeps the file.
  rig.check([&] { rig.song().instruments.slots[2].operators[0].attackRate = 3; });
  ctrlW();
  rig.escape();
  rig.check([&] { EXPECT_EQ(*rig.dos.contents("/HOME/INST/ORGAN.SBI"), written); });

  // The slot is emptied so that what is found after the load can only have come from the file.
  rig.check([&] { rig.song().instruments.slots[2] = Instrument{}; });
  rig.taps({enter, keyO, enter});
  rig.check([&] { EXPECT_EQ(rig.text(17, 35, 8), "organ   "); });
  rig.tap(enter);
  rig.check([&] {
    const Instrument& in = rig.slot();
    EXPECT_EQ(in.name, saved.name);
    EXPECT_EQ(in.operators, saved.operators);
    EXPECT_EQ(in.waveSelect, saved.waveSelect);
    EXPECT_EQ(in.voiceKind, saved.voiceKind);
    EXPECT_EQ(in.percussionVoice, saved.percussionVoice);
    EXPECT_EQ(in.defaultPanning, saved.defaultPanning);
    EXPECT_EQ(in.defaultVolume, saved.defaultVolume);
    EXPECT_EQ(in.inUse, 1);
  });

  std::vector<std::uint8_t> ibk = {'I', 'B', 'K', 0x1A};
  ibk.resize(ibkFileSize, 0);
  // Offset 13 is byte 9 of the first 16-byte record after the 4-byte signature. The OPL2 has waves
  // 0 to 3, so 6 makes the load fail with a message naming the field and its value.
  ibk[4 + 9] = 6;  // the carrier's wave, beyond an OPL2's four
  // The names follow the 128 records, so the first one starts at 4 + 2048 = 2052.
  std::copy_n("WIDE", 4, ibk.begin() + 4 + 16 * 128);
  rig.dos.addFile("/HOME/INST/WIDE.IBK", ibk);
  rig.taps({enter, keyW2, enter, enter});
  rig.check([&] { EXPECT_EQ(rig.text(27, 29, 24), "carrier wave 6 not held."); });
  rig.escape();
  rig.check([&] { EXPECT_EQ(rig.slot().name, saved.name) << "the slot is kept"; });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// A real bank through both dialogs: its first record lands in the slot as the bank
// reader hands it out.
TEST(BankPicker, RealStandardBank) {
  KTR_REQUIRE_TESTDATA(dir, "rol");
  const std::filesystem::path path = dir / "STANDARD.BNK";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
  // A plain TrackerRig has neither the tree nor an instrument directory set by BankRig; the bank
  // is found in /HOME and the record lands in slot 0.
  TrackerRig rig;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::vector<std::uint8_t> bytes;
  // c stays an int until it has been compared with EOF; narrowed to a byte first, a 0xFF in the
  // bank could not be told from the end of the file.
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) bytes.push_back(static_cast<std::uint8_t>(c));
  std::fclose(file);
  rig.dos.addFile("/HOME/STANDARD.BNK", bytes);
  // The expected record comes from the same reader and instrumentFromBank, so this test checks the
  // path through the dialogs and not the decoding itself.
  BankSlots banks(rig.dos);
  ASSERT_TRUE(banks.openBank(0, "/HOME/STANDARD.BNK"));
  BankInstrument first;
  ASSERT_TRUE(banks.readBankInstrument(0, 0, first));
  banks.closeBank(0);
  rig.passLogo();
  rig.tap(f3);
  rig.taps({enter, keyS, enter, enter});
  rig.check([&] {
    const Instrument want = instrumentFromBank(first);
    const Instrument& got = rig.song().instruments.slots[0];
    EXPECT_STREQ(got.name.data(), want.name.data());
    EXPECT_EQ(got.operators, want.operators);
    EXPECT_EQ(got.waveSelect, want.waveSelect);
    EXPECT_EQ(got.percussionVoice, want.percussionVoice);
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// The names of a bank on the rig's disk, in list order.
std::vector<std::string> bankNames(FakeDos& dos, const std::string& path) {
  // A bank that can't be opened gives an empty list, so a missing file shows up as a mismatch with
  // the expected names. Names come back in the case they were written in, unlike in the picker.
  std::vector<std::string> names;
  BankSlots banks(dos);
  if (!banks.openBank(0, path)) return names;
  for (std::uint32_t i = 0; i < banks.bankNameCount(0); ++i) {
    std::array<char, 9> name{};
    if (banks.bankName(0, i, name)) names.emplace_back(name.data());
  }
  banks.closeBank(0);
  return names;
}

TEST(SaveToBank, WritesTheMarkedSlotsOrAllInUseAndAsksBeforeReplacing) {
  BankRig rig;
  rig.check([&] {
    auto& slots = rig.song().instruments.slots;
    slots[0] = bankInstrument("Oboe", voiceKindMelodic, bassDrum, 1);
    slots[1] = bankInstrument("Bell", voiceKindMelodic, bassDrum, 2);
    slots[2] = bankInstrument("Kick", voiceKindRhythm, bassDrum, 3);
  });
  // Nothing marked: every slot in use, under a typed name with .BNK added.
  rig.ctrl(keyB);
  rig.check([&] { EXPECT_EQ(rig.text(28, 27, 14), " 3 instruments"); });
  rig.taps({keyM, keyI, keyN, keyE, enter});
  rig.check([&] {
    EXPECT_EQ(bankNames(rig.dos, "/HOME/INST/MINE.BNK"), (std::vector<std::string>{"Bell", "Kick", "Oboe"}));
  });
  // Slots 2 and 0 marked; the same name again: the question, and Esc keeps the file.
  rig.ctrl(keyK);
  rig.taps({ui::scan::up, ui::scan::up});
  rig.ctrl(keyK);
  rig.check([&] { EXPECT_EQ(rig.text(16, 12, 1), "*") << "a marked slot shows it"; });
  rig.ctrl(keyB);
  rig.taps({enter, esc});
  rig.check([&] { EXPECT_EQ(bankNames(rig.dos, "/HOME/INST/MINE.BNK").size(), 3u); });
  rig.ctrl(keyB);
  rig.taps({enter, enter});
  rig.check([&] { EXPECT_EQ(bankNames(rig.dos, "/HOME/INST/MINE.BNK").size(), 3u) << "the question opens on Cancel"; });
  rig.ctrl(keyB);
  rig.taps({enter, ui::scan::left, enter});
  rig.check([&] {
    EXPECT_EQ(bankNames(rig.dos, "/HOME/INST/MINE.BNK"), (std::vector<std::string>{"Kick", "Oboe"}));
  });
  // The bank dialogs list the new bank and load from it.
  rig.taps({enter, keyM, enter, keyK, enter});
  rig.check([&] {
    const Instrument& in = rig.song().instruments.slots[0];
    EXPECT_STREQ(in.name.data(), "kick    ");
    EXPECT_EQ(in.percussionVoice, bassDrum);
    EXPECT_EQ(in.voiceKind, voiceKindRhythm);
    EXPECT_EQ(in.operators[0].attackRate, 3);
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// Whether the text shows anywhere on rows 14-48.
bool onScreen(const TrackerRig& rig, const std::string& text) {
  for (int r = 14; r <= 48; ++r) {
    if (rig.text(r, 0, 80).find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(SaveToBank, RefusesAnEmptySetAndANameThatIsNoBank) {
  constexpr int dot = 52, keyR = 19;
  BankRig rig;
  rig.ctrl(keyB);
  rig.check([&] { EXPECT_TRUE(onScreen(rig, "No instrument in use to save")); });
  rig.escape();
  rig.check([&] { rig.song().instruments.slots[0] = bankInstrument("Oboe", voiceKindMelodic, bassDrum, 1); });
  rig.ctrl(keyB);
  // Types M.KTR. The foreign extension is refused: it is neither taken as typed nor given .BNK on
  // top, so neither file may exist afterwards.
  rig.taps({keyM, dot, keyK, keyT, keyR, enter});
  rig.check([&] { EXPECT_TRUE(onScreen(rig, "Give a bank name such as MYBANK.BNK")); });
  rig.escape();
  // The Esc before this closed the error box; this one closes the name entry behind it.
  rig.tap(esc);
  rig.check([&] {
    EXPECT_FALSE(rig.dos.hasFile("/HOME/INST/M.KTR"));
    EXPECT_FALSE(rig.dos.hasFile("/HOME/INST/M.KTR.BNK"));
    EXPECT_EQ(rig.song().instruments.slots[0].inUse, 1);
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// A bank of `count` melodic records named p00000, p00001, ..., already in order.
std::vector<std::uint8_t> bigBank(int count) {
  // Header layout: two counts at offsets 8 and 10, the start of the name list at 12 and of the
  // records at 16, low byte first. The counts are 16 bits wide, so count must not exceed 65535.
  std::vector<std::uint8_t> bytes = {1, 0, 'A', 'D', 'L', 'I', 'B', '-'};
  const auto u16 = [&bytes](std::uint32_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  const auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  u16(static_cast<std::uint32_t>(count));
  u16(static_cast<std::uint32_t>(count));
  u32(20);
  // Each name entry takes 12 bytes: a 16-bit record index, a used flag and 9 bytes of name. With
  // 15838 names the records start at 20 + 190056 = 190076, more than 16 bits can hold.
  u32(20 + 12 * static_cast<std::uint32_t>(count));
  for (int i = 0; i < count; ++i) {
    u16(static_cast<std::uint32_t>(i));
    bytes.push_back(1);
    char name[16] = {};
    std::snprintf(name, sizeof name, "p%05d", i % 100000);
    bytes.insert(bytes.end(), name, name + 9);
  }
  for (int i = 0; i < count; ++i) {
    // A record is 30 bytes: mode, voice, 13 parameters for each operator from offsets 2 and 15,
    // then the two waves at 28 and 29.
    std::vector<std::uint8_t> record(30, 0);
    record[1] = static_cast<std::uint8_t>(bassDrum);
    record[2 + 3] = 15;   // operator 0 attack rate
    record[2 + 12] = 1;   // operator 0 connection
    record[15 + 8] = static_cast<std::uint8_t>(i % 64);  // operator 1 output level: which record
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

TEST(BankPicker, LettersTypedInARowFindANameDeepInABigBank) {
  constexpr int count = 15838;
  BankRig rig;
  rig.check([&] { rig.dos.addFile("/HOME/INST/BIG.BNK", bigBank(count)); });
  rig.taps({enter, keyB, keyI, keyG, enter});  // BI: past BASS.BNK and BRASS.BNK
  // The keys build up p1523, and the first name in order that starts so is p15230.
  rig.taps({keyP, digit(1), digit(5), digit(2), digit(3)});
  rig.check([&] {
    EXPECT_EQ(rig.text(17, 35, 8), "p15230  ") << "the window follows the selection";
    EXPECT_EQ(rig.attr(35, 17), 0x70);
  });
  // After a pause a letter starts afresh; the last name is reached too.
  rig.check([&] { rig.dos.setTimeOfDay({1, 0, 0, 0}); });
  rig.tap(keyP);
  // The clock moves only a little here, so the digits still join the P instead of each starting a
  // new search.
  rig.check([&] { rig.dos.setTimeOfDay({1, 0, 0, 10}); });
  rig.taps({digit(1), digit(5), digit(8), digit(3), digit(7), enter});
  rig.check([&] {
    const Instrument& in = rig.song().instruments.slots[2];
    // Names count from 0, so the last of 15838 is p15837. Its output level, 15837 % 64 = 29, shows
    // that the record matching the name was read.
    EXPECT_STREQ(in.name.data(), "p15837  ");
    EXPECT_EQ(in.operators[1].outputLevel, 15837 % 64);
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(BankBrowser, OpensOnThePatchLibraryWhenNoInstrumentDirectoryIsSet) {
  TrackerRig rig;
  addTree(rig.dos);
  rig.dos.addDirectory("/DATA/KESTRUNE");
  rig.dos.addFile("/DATA/KESTRUNE/AAA.BNK", std::string("x"));
  addBank(rig.dos, "/DATA/KESTRUNE/KESTRUNE.BNK");
  rig.devices.dataDirectories = {"/DATA/KESTRUNE"};
  rig.passLogo();
  rig.check([&] {
    rig.song().instruments.slots[0] = bankInstrument("Oboe", voiceKindMelodic, bassDrum, 1);
    fillBlank(rig.song().info.instrumentDirectory);
    std::snprintf(rig.song().info.musicDirectory.data(), 61, "%-60s", "/HOME");
  });
  rig.tap(f3);
  rig.tap(enter);
  rig.check([&] {
    // Rows 17 and 18 hold ".." and AAA.BNK, so the selection has passed over the first bank in the
    // list to reach the library.
    EXPECT_EQ(rig.text(19, 33, 13), row("KESTRUNE.BNK"));
    EXPECT_EQ(rig.attr(33, 19), 0x70) << "the library is selected";
  });
  rig.taps({enter, keyP, enter});
  rig.check([&] { EXPECT_STREQ(rig.song().instruments.slots[0].name.data(), "piano   "); });
  rig.tap(enter);  // the instrument directory is the library's now: on the library again
  rig.check([&] { EXPECT_EQ(rig.attr(33, 19), 0x70); });
  rig.tap(esc);
  // One's own bank is not written into the library's directory.
  rig.ctrl(keyB);
  // The instrument directory is the library's by now, so the new bank goes to the music directory,
  // /HOME, instead.
  rig.taps({keyM, keyI, keyN, keyE, enter});
  rig.check([&] {
    EXPECT_FALSE(rig.dos.hasFile("/DATA/KESTRUNE/MINE.BNK"));
    EXPECT_TRUE(rig.dos.hasFile("/HOME/MINE.BNK"));
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

}  // namespace
}  // namespace ktr::testing
