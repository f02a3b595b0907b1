// Notes from a MIDI keyboard in the whole tracker: entered as typed notes are, chords
// over tracks, recording into the playing row, the pedal, program changes, and the
// instrument editor's audition.
#include <gtest/gtest.h>

#include <deque>

#include "song/midi_units.h"
#include "tests/tracker/tracker_rig.h"
#include "tracker/frame/midi_notes.h"

namespace ktr {
namespace {

using testing::TrackerRig;

constexpr int f2 = 60, f3 = 61, f6 = 64, keyM = 50;

class FakeMidi final : public pc::MidiInput {
 public:
  bool takeMessage(pc::MidiMessage& message) override {
    if (queue.empty()) return false;
    message = queue.front();
    queue.pop_front();
    return true;
  }
  std::uint64_t now() const override { return clock; }
  std::vector<std::string> sources() override { return names; }
  bool connectSource(std::string_view name, std::string& error) override {
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
      error = "no such source";
      return false;
    }
    connected = name;
    return true;
  }
  std::string connectedSource() const override { return connected; }
  std::string unavailableReason() const override { return reason; }

  void send(std::uint8_t status, std::uint8_t a, std::uint8_t b, std::uint64_t age = 0) {
    queue.push_back(pc::MidiMessage{status, a, b, clock - age});
  }
  void noteOn(int note, int velocity) { send(0x90, static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(velocity)); }
  void noteOff(int note) { send(0x80, static_cast<std::uint8_t>(note), 0); }

  std::deque<pc::MidiMessage> queue;
  std::uint64_t clock = 10'000'000'000;
  std::vector<std::string> names;
  std::string connected;
  std::string reason;
};

struct MidiRig : TrackerRig {
  MidiRig() { devices.midi = &midi; }
  // A step that hands messages to the program, which takes them with the next key.
  void play(std::function<void()> send) {
    step([this, send = std::move(send)] { send(); });
    idle();
  }
  const PatternCell& cell(int track, int row) { return song().patterns.cell(song().patterns.currentPattern, track, row); }
  bool keyedOn(int channel) { return (driver.shadow(static_cast<std::uint16_t>(0xB0 + channel)) & 0x20) != 0; }
  FakeMidi midi;
};

TEST(MidiIn, ANoteIsEnteredAsATypedNoteAtItsOwnPitchWithTheVelocityAsVolume) {
  MidiRig rig;
  rig.passLogo();
  rig.tap(f2);
  rig.check([&] { rig.song().patterns.currentInstrument = 1; });
  rig.play([&] { rig.midi.noteOn(60, 127); });
  rig.check([&] {
    EXPECT_EQ(rig.cell(0, 0).note, 49) << "MIDI 60 is C-4";
    EXPECT_EQ(rig.cell(0, 0).instrument, 1);
    EXPECT_EQ(rig.cell(0, 0).volume, 64);
    EXPECT_EQ(rig.song().patterns.cursorRow, 1) << "the cursor steps as for a typed note";
    EXPECT_TRUE(rig.keyedOn(0)) << "auditioned on the cursor's track";
  });
  rig.play([&] { rig.midi.noteOff(60); });
  rig.check([&] {
    EXPECT_FALSE(rig.keyedOn(0)) << "the release ends the audition";
    EXPECT_EQ(rig.cell(0, 1).note, noteNone) << "no key off without the option";
  });
  rig.play([&] {
    rig.midi.noteOn(61, 64);
    rig.midi.noteOff(61);
    rig.midi.noteOn(5, 100);  // below C-0
  });
  rig.check([&] {
    EXPECT_EQ(rig.cell(0, 1).note, 50);
    EXPECT_EQ(rig.cell(0, 1).volume, volumeForVelocity(64));
    EXPECT_EQ(rig.song().patterns.cursorRow, 2);
    EXPECT_EQ(rig.text(14, 25, 31), "MIDI note 5 is outside C-0..B-7");
  });
  rig.ctrl(44);  // Ctrl+Z: one MIDI note, one step
  rig.check([&] { EXPECT_EQ(rig.cell(0, 1).note, noteNone); });
  rig.run();
}

TEST(MidiIn, KeysHeldTogetherFillTracksToTheRightWrappingAndStepOnce) {
  MidiRig rig;
  rig.passLogo();
  rig.tap(f2);
  int last = 0;
  rig.check([&] {
    last = rig.song().trackCount - 1;
    rig.song().patterns.currentTrack = static_cast<std::uint8_t>(last - 1);
  });
  rig.play([&] {
    rig.midi.noteOn(60, 127);
    rig.midi.noteOn(64, 127);
    rig.midi.noteOn(67, 127);
  });
  rig.check([&] {
    EXPECT_EQ(rig.cell(last - 1, 0).note, 49);
    EXPECT_EQ(rig.cell(last, 0).note, 53);
    EXPECT_EQ(rig.cell(0, 0).note, 56) << "wrapped to the first track";
    EXPECT_EQ(rig.song().patterns.cursorRow, 1);
    EXPECT_EQ(rig.sequencer().state().trackNote[0], 56) << "one audition voice each";
    EXPECT_EQ(rig.sequencer().state().trackNote[static_cast<std::size_t>(last)], 53);
  });
  rig.play([&] {
    rig.midi.noteOff(64);
    rig.midi.noteOn(65, 127);  // joins the chord still held, on the freed track
  });
  rig.check([&] {
    EXPECT_EQ(rig.cell(last, 0).note, 54);
    EXPECT_EQ(rig.song().patterns.cursorRow, 1);
  });
  rig.play([&] {
    for (int n : {60, 65, 67}) rig.midi.noteOff(n);
    rig.midi.noteOn(72, 127);  // all up: a new chord on the next row
  });
  rig.check([&] { EXPECT_EQ(rig.cell(last - 1, 1).note, 61); });
  rig.run();
}

TEST(MidiIn, ThePedalHoldsTheAuditionAndTheOptionEntersKeyOffs) {
  MidiRig rig;
  rig.dos.addFile("/HOME/KTR.INI", std::string_view("midi_key_off=on\n"));
  rig.passLogo();
  rig.tap(f2);
  rig.play([&] {
    rig.midi.send(0xB0, 64, 127);
    rig.midi.noteOn(60, 127);
    rig.midi.noteOff(60);
  });
  rig.check([&] {
    EXPECT_TRUE(rig.keyedOn(0)) << "the pedal keeps it sounding";
    EXPECT_EQ(rig.cell(0, 1).note, noteNone);
  });
  rig.play([&] { rig.midi.send(0xB0, 64, 0); });
  rig.check([&] {
    EXPECT_FALSE(rig.keyedOn(0));
    EXPECT_EQ(rig.cell(0, 1).note, noteKeyOff) << "entered where the cursor stood when it ended";
  });
  rig.run();
}

TEST(MidiIn, RecordingWhilePlayingLandsOnTheRowPlayingAtArrival) {
  MidiRig rig;
  rig.passLogo();
  rig.tap(f2);
  rig.ctrl(33);  // Ctrl+F: follow on
  rig.tap(f6);   // play the pattern
  rig.check([&] {
    for (int i = 0; i < 6 * 10 + 5; ++i) rig.timerInterrupt();  // speed 6: row 10, tick 5
  });
  rig.play([&] {
    const int tickRate = tickRateForTempo(rig.song().info.tempo);
    rig.midi.noteOn(60, 127);  // just now: row 10 is nearly over, so row 11
    // Four ticks ago: row 10, tick 1.
    rig.midi.send(0x90, 62, 100, static_cast<std::uint64_t>(4e9 / tickRate));
    // Nine ticks ago: row 9, tick 2.
    rig.midi.send(0x90, 64, 90, static_cast<std::uint64_t>(9e9 / tickRate));
  });
  rig.check([&] {
    EXPECT_EQ(rig.cell(0, 11).note, 49);
    EXPECT_EQ(rig.cell(1, 10).note, 51);
    EXPECT_EQ(rig.cell(2, 9).note, 53);
    EXPECT_EQ(rig.cell(2, 9).volume, volumeForVelocity(90));
  });
  rig.run();
}

TEST(MidiIn, ProgramChangePicksTheSlotAndTheInstrumentEditorAuditions) {
  MidiRig rig;
  rig.passLogo();
  rig.tap(f3);
  rig.play([&] { rig.midi.send(0xC0, 4, 0); });
  rig.check([&] {
    EXPECT_EQ(rig.song().instruments.currentSlot, 4);
    rig.song().instruments.slots[4].inUse = 1;
    rig.song().instruments.slots[4].defaultVolume = 64;
  });
  rig.play([&] { rig.midi.noteOn(60, 127); });
  rig.check([&] {
    EXPECT_EQ(rig.sequencer().state().trackInstrument[6], 5) << "the slot sounds on its voice";
    EXPECT_EQ(rig.sequencer().state().trackNote[6], 49);
  });
  rig.play([&] { rig.midi.send(0xC0, 120, 0); });
  rig.check([&] {
    EXPECT_EQ(rig.song().instruments.currentSlot, 4) << "no slot 121";
    EXPECT_NE(rig.text(14, 0, 80).find("MIDI program 121 has no instrument slot"), std::string::npos);
  });
  rig.run();
}

TEST(MidiIn, TheSourceDialogConnectsAndRemembersOrSaysWhyThereIsNone) {
  MidiRig rig;
  rig.midi.names = {"Keys:Port 1", "Pads:Port 1"};
  rig.passLogo();
  rig.tap(f2);
  rig.ctrl(keyM);
  rig.check([&] { EXPECT_NE(rig.dump(12, 20).find("MIDI Input"), std::string::npos) << rig.dump(10, 20); });
  rig.taps({ui::scan::down, ui::scan::down, ui::scan::enter});
  rig.check([&] {
    EXPECT_EQ(rig.midi.connected, "Pads:Port 1");
    const auto file = rig.dos.contents("/HOME/KTR.INI");
    ASSERT_TRUE(file.has_value());
    EXPECT_NE(std::string(file->begin(), file->end()).find("midi_source=Pads:Port 1"), std::string::npos);
  });
  rig.run();

  MidiRig again;
  again.dos.addFile("/HOME/KTR.INI", std::string_view("midi_source=Keys:Port 1\n"));
  again.midi.names = {"Keys:Port 1"};
  again.passLogo();
  again.check([&] { EXPECT_EQ(again.midi.connected, "Keys:Port 1") << "connected again at start"; });
  again.run();

  MidiRig none;
  none.midi.reason = "no ALSA sequencer device (/dev/snd/seq), no JACK server running";
  none.passLogo();
  none.ctrl(keyM);
  none.check([&] {
    const std::string shown = none.dump(12, 40);
    EXPECT_NE(shown.find("No MIDI sources:"), std::string::npos);
    EXPECT_NE(shown.find("JACK server"), std::string::npos) << shown;
  });
  none.run();
}

TEST(MidiNotes, ArrivalRoundsToTheNearestRowOfThePattern) {
  constexpr std::uint64_t tick = 1'000'000'000 / 60;
  EXPECT_EQ(tracker::rowAtArrival(10, 0, 6, 60, 0, 63), 10);
  EXPECT_EQ(tracker::rowAtArrival(10, 2, 6, 60, 0, 63), 10);
  EXPECT_EQ(tracker::rowAtArrival(10, 3, 6, 60, 0, 63), 11);
  EXPECT_EQ(tracker::rowAtArrival(10, 0, 6, 60, 4 * tick, 63), 9);
  EXPECT_EQ(tracker::rowAtArrival(0, 0, 6, 60, 20 * tick, 63), 0) << "not before the pattern";
  EXPECT_EQ(tracker::rowAtArrival(63, 5, 6, 60, 0, 63), 63) << "not past it";
}

}  // namespace
}  // namespace ktr
