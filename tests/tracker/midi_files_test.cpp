// MIDI files in the tracker: listed with their names by Load Music, imported after
// the rows-a-beat question with the report shown, written by Save Music as an
// export, and never written over by Ctrl+S.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interchange/bank.h"
#include "interchange/midi_file.h"
#include "tracker_rig.h"

namespace ktr::testing {
namespace {

constexpr int keyEight = 9, keyOne = 2, keyFive = 6, keyS = 31, keyDot = 52, keyM = 50, keyI = 23, keyD = 32,
              keyX = 45;

void putVlq(std::vector<std::uint8_t>& out, std::uint32_t v) {
  if (v >= 128) out.push_back(static_cast<std::uint8_t>(0x80 | (v >> 7)));
  out.push_back(static_cast<std::uint8_t>(v & 0x7F));
}

// A format 0 file named "Midi Tune": C-4 on beat 1, E-4 on beat 2, a bass drum on
// beat 1, at 96 ticks a beat.
std::vector<std::uint8_t> tune() {
  std::vector<std::uint8_t> t;
  const auto event = [&](std::uint32_t delta, std::initializer_list<int> bytes) {
    putVlq(t, delta);
    for (int b : bytes) t.push_back(static_cast<std::uint8_t>(b));
  };
  event(0, {0xFF, 0x03, 9, 'M', 'i', 'd', 'i', ' ', 'T', 'u', 'n', 'e'});
  event(0, {0x90, 60, 127});
  event(0, {0x99, 36, 127});
  event(96, {0x80, 60, 0});
  event(0, {0x90, 64, 127});
  event(96, {0x80, 64, 0});
  event(96, {0xFF, 0x2F, 0});
  std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
  for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(t.size() >> shift));
  file.insert(file.end(), t.begin(), t.end());
  return file;
}

void addLibrary(TrackerRig& rig) {
  std::vector<Instrument> patches(2, defaultInstrument());
  std::memcpy(patches[0].name.data(), "piano1  ", 8);
  std::memcpy(patches[1].name.data(), "bdrum1  ", 8);
  for (Instrument& p : patches) p.inUse = 1;
  rig.dos.addDirectory("/DATA");
  ASSERT_TRUE(writeBank(rig.dos, "/DATA/KESTRUNE.BNK", patches));
  rig.devices.dataDirectories = {"/DATA"};
}

std::string trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The list rows 18.. as "name|ext|song name".
std::string listRow(const TrackerRig& rig, int row) {
  return rig.text(row, 17, 9) + "|" + rig.text(row, 26, 3) + "|" + trimmed(rig.text(row, 32, 30));
}

TEST(MidiFiles, LoadMusicAsksRowsABeatImportsAndSaysWhatCameIn) {
  TrackerRig rig;
  addLibrary(rig);
  rig.dos.addFile("/HOME/TUNE.MID", tune());
  rig.dos.addFile("/HOME/FAKE.ROL", tune());  // a MIDI file by another name
  const std::vector<std::uint8_t> whole = tune();
  rig.dos.addFile("/HOME/CUT.MID", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 30));
  rig.passLogo();
  rig.idle(6);  // the song names are read
  rig.check([&] {
    EXPECT_EQ(listRow(rig, 19), "FAKE     |ROL|Midi Tune");
    EXPECT_EQ(listRow(rig, 20), "CUT      |MID|");
    EXPECT_EQ(listRow(rig, 21), "TUNE     |MID|Midi Tune");
    EXPECT_EQ(rig.attr(17, 20), 0x08);  // not readable: dark grey
    EXPECT_EQ(rig.attr(17, 21), 0x07);
  });

  // Esc at the question keeps the song as it is.
  rig.taps({ui::scan::down, ui::scan::down, ui::scan::down, ui::scan::enter});
  rig.check([&] {
    EXPECT_EQ(rig.text(26, 25, 30), "   MIDI file: rows a beat ?   ");
    EXPECT_EQ(rig.text(28, 37, 6), "<  4 >");
  });
  rig.tap(ui::scan::esc);
  rig.check([&] {
    EXPECT_EQ(std::string(rig.song().info.fileName.data()), "            ");
    EXPECT_EQ(listRow(rig, 21), "TUNE     |MID|Midi Tune");  // still in Load Music
  });

  // Up twice, then 8 typed: eight rows a beat.
  rig.taps({ui::scan::enter, ui::scan::up, ui::scan::up});
  rig.check([&] { EXPECT_EQ(rig.text(28, 37, 6), "<  6 >"); });
  rig.taps({keyOne, keyFive});
  rig.check([&] { EXPECT_EQ(rig.text(28, 37, 6), "< 15 >"); });
  rig.taps({keyEight, ui::scan::enter});
  rig.check([&] {
    bool found = false;
    for (int row = 18; row < 32; ++row) {
      found = found || rig.text(row, 5, 70).find("3 notes on 2 tracks (percussion mode, drums from channel 10)") !=
                           std::string::npos;
    }
    EXPECT_TRUE(found);
  });
  rig.press(ui::scan::space);
  rig.release(ui::scan::space);
  rig.check([&] {
    const Song& song = rig.song();
    EXPECT_EQ(std::string(song.info.fileName.data()), "TUNE.MID    ");
    EXPECT_EQ(trimmed(song.info.name.data()), "Midi Tune");
    EXPECT_EQ(song.info.mode, modePercussion);
    EXPECT_EQ(song.patterns.cell(0, 0, 0).note, 49);
    EXPECT_EQ(song.patterns.cell(0, 0, 8).note, 53);  // beat 2 at eight rows a beat
    EXPECT_EQ(song.patterns.cell(0, 0, 16).note, noteKeyOff);
    EXPECT_EQ(song.patterns.cell(0, bassDrum, 0).note, 25);
    EXPECT_STREQ(song.instruments.slots[1].name.data(), "bdrum1  ");
    EXPECT_EQ(song.instruments.slots[1].inUse, 1);
  });

  // The .ROL that is a MIDI file, at the rows a beat chosen last; the report says so.
  rig.ctrl(38);  // Ctrl+L
  rig.taps({ui::scan::down, ui::scan::enter});
  rig.check([&] { EXPECT_EQ(rig.text(28, 37, 6), "<  8 >"); });
  rig.tap(ui::scan::enter);
  rig.check([&] {
    bool said = false;
    for (int row = 18; row < 32; ++row) {
      said = said || rig.text(row, 5, 50).find("FAKE.ROL is a MIDI file: imported as MIDI") != std::string::npos;
    }
    EXPECT_TRUE(said);
  });
  rig.press(ui::scan::space);
  rig.release(ui::scan::space);
  rig.check([&] { EXPECT_EQ(std::string(rig.song().info.fileName.data()), "FAKE.ROL    "); });

  // A damaged file: its error, and the song that was there stays.
  rig.ctrl(38);
  rig.taps({ui::scan::down, ui::scan::down, ui::scan::enter, ui::scan::enter});
  rig.check([&] {
    EXPECT_NE(rig.text(27, 18, 44).find("MIDI track 1 is cut short."), std::string::npos) << rig.text(27, 18, 44);
  });
  rig.press(ui::scan::esc);
  rig.release(ui::scan::esc);
  rig.check([&] { EXPECT_EQ(std::string(rig.song().info.fileName.data()), "FAKE.ROL    "); });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(MidiFiles, SaveMusicExportsAMidiFileAndCtrlSNeverWritesOverOne) {
  TrackerRig rig;
  addLibrary(rig);
  rig.dos.addFile("/HOME/TUNE.MID", tune());
  rig.passLogo();
  rig.idle(4);
  rig.taps({ui::scan::down, ui::scan::enter, ui::scan::enter});
  rig.press(ui::scan::space);
  rig.release(ui::scan::space);
  // Ctrl+S on the imported song opens Save Music with its name; the file stays.
  rig.ctrl(keyS);
  rig.check([&] {
    EXPECT_EQ(rig.text(16, 64, 9), "File Name");
    EXPECT_EQ(rig.text(18, 64, 12), "TUNE.MID    ");
    EXPECT_EQ(rig.dos.contents("/HOME/TUNE.MID"), tune());
  });
  // Another name: the MIDI export, the song keeps its own name.
  for (int i = 0; i < 8; ++i) rig.tap(ui::scan::del);
  rig.taps({keyX, keyDot, keyM, keyI, keyD, ui::scan::enter});
  rig.check([&] {
    const auto written = rig.dos.contents("/HOME/X.MID");
    ASSERT_TRUE(written.has_value());
    MidiFile file;
    std::string error;
    ASSERT_TRUE(readMidiFile(*written, file, error)) << error;
    EXPECT_EQ(file.tracks.size(), 12u);
    EXPECT_EQ(std::string(rig.song().info.fileName.data()), "TUNE.MID    ");
    EXPECT_EQ(rig.dos.contents("/HOME/TUNE.MID"), tune());
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

}  // namespace
}  // namespace ktr::testing
