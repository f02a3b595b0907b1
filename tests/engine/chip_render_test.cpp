// The engine through the real VoiceController, OplDriver and chip: the effects as
// register traffic, and a deterministic render of a song that uses every letter.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "hw/opl_driver.h"
#include "hw/opl_tables.h"
#include "hw/tick_timer.h"
#include "hw/voice_controller.h"
#include "opl/chip.h"
#include "platform/machine.h"
#include "platform/offline_renderer.h"
#include "platform/tick_scheduler.h"
#include "testing/fake_dos.h"
#include "tests/engine/engine_rig.h"
#include "tests/opl/serial_model.h"

namespace ktr {
namespace {

using testing::fx;
using testing::note;

constexpr std::uint16_t cardBase = 0x388;

// A stand-in OPL card for the register checks: the chip at 0x388-0x38B, each bus access
// one microsecond of chip time so that the driver's timer test finds it. It keeps
// the last value written to each register for the checks.
class ChipCard final : public pc::PortBus {
 public:
  explicit ChipCard(opl::ChipModel model) : chip(model) {}

  std::uint8_t in8(std::uint16_t port) override {
    chip.advanceTime(1000);
    return port == cardBase ? chip.readStatus() : 0xFF;
  }
  void out8(std::uint16_t port, std::uint8_t value) override {
    chip.advanceTime(1000);
    if (port == cardBase) address_ = value;
    if (port == cardBase + 2) address_ = static_cast<std::uint16_t>(0x100 | value);
    if (port == cardBase + 1 || port == cardBase + 3) {
      chip.writeRegister(address_, value);
      lastWritten[address_] = value;
      written.emplace_back(address_, value);
    }
  }

  opl::Chip chip;
  std::array<std::uint8_t, 0x200> lastWritten{};
  std::vector<std::pair<std::uint16_t, std::uint8_t>> written;

 private:
  std::uint16_t address_ = 0;
};

Instrument pianoLike() {
  Instrument instrument;
  instrument.inUse = 1;
  instrument.defaultVolume = 48;
  OperatorParams& modulator = instrument.operators[0];
  modulator.frequencyMultiplier = 1;
  modulator.attackRate = 15;
  modulator.decayRate = 3;
  modulator.sustainLevel = 4;
  modulator.releaseRate = 6;
  modulator.outputLevel = 20;
  modulator.modulationFeedback = 3;
  modulator.connection = 1;
  OperatorParams& carrier = instrument.operators[1];
  carrier.frequencyMultiplier = 1;
  carrier.attackRate = 14;
  carrier.decayRate = 2;
  carrier.sustainLevel = 3;
  carrier.releaseRate = 5;
  carrier.sustainingSound = 1;
  return instrument;
}

struct ChipRig {
  explicit ChipRig(std::uint8_t mode, opl::ChipModel model = opl::ChipModel::opl3)
      : song(testing::makeSong(mode)), card(model) {
    song->instruments.slots[0] = pianoLike();
    voices.initChip();
  }

  void ticks(int n) {
    for (int i = 0; i < n; ++i) sequencer.sequencerTick();
  }
  std::uint8_t reg(int r) const { return card.lastWritten[static_cast<std::size_t>(r)]; }

  std::unique_ptr<Song> song;
  ChipCard card;
  pc::InterruptLine line;
  OplDriver driver{card, line};
  VoiceController voices{driver};
  testing::RecordingTimer timer;
  Sequencer sequencer{TrackerSongSource(*song), voices, timer, line};
};

TEST(EngineOnTheChip, FinePitchNoteAndLevelReachTheRegisters) {
  struct Case {
    PatternCell cell;
    std::uint8_t a0;
    std::uint8_t b0;
    std::uint8_t level;  // carrier of voice 0
  };
  const Case cases[] = {
      {note(49, 1, 40, 'F', 0x20), 0x57, 0x31, 0x0C},  // C-4 in tune: F-number 343, block 4
      {note(49, 1, 40, 'F', 0x00), 0x86, 0x2E, 0x0C},  // a semitone flat: 646, block 3
      {note(49, 1, 0), 0x57, 0x31, 0x3F},              // volume 0 silences the carrier
      {note(49, 1, 40, 'V', 0x00), 0x57, 0x31, 0x3F},  // and so does global volume 0
  };
  for (const Case& c : cases) {
    ChipRig rig(modeMelodic);
    rig.song->patterns.cell(0, 0, 0) = c.cell;
    rig.sequencer.playPattern(0, 0);
    rig.ticks(1);
    EXPECT_EQ(rig.reg(0xA0), c.a0);
    EXPECT_EQ(rig.reg(0xB0), c.b0);
    EXPECT_EQ(rig.reg(0x43) & 0x3F, c.level);
  }
}

TEST(EngineOnTheChip, PanningEffectSetsTheOutputBitsOnAnOpl3) {
  ChipRig rig(modeMelodic);
  rig.song->patterns.cell(0, 0, 0) = note(49, 1, 40, 'P', 0x10);
  rig.song->patterns.cell(0, 0, 1) = note(49, 1, 40);
  rig.song->info.initialSpeed = 1;
  rig.sequencer.playPattern(0, 0);
  rig.ticks(1);
  EXPECT_EQ(rig.reg(0xC0) & 0x30, 0x10);
  rig.ticks(1);
  EXPECT_EQ(rig.reg(0xC0) & 0x30, 0x30);  // the instrument's side again
}

TEST(EngineOnTheChip, PercussionPitchEffectsKeyRhythmVoicesAndRetuneOnlyTheTomTom) {
  // Tracks 7, 9 and 10: keyed off, then E01 keys them on again; no frequency moves.
  {
    ChipRig rig(modePercussion);
    for (int t : {7, 9, 10}) {
      rig.song->patterns.cell(0, t, 0) = note(49, 1, 40);
      rig.song->patterns.cell(0, t, 1) = note(noteKeyOff);
      rig.song->patterns.cell(0, t, 2) = fx('E', 0x01);
    }
    rig.song->info.initialSpeed = 1;
    rig.sequencer.playPattern(0, 0);
    rig.ticks(2);
    EXPECT_EQ(rig.reg(0xBD), 0x20);
    const std::uint8_t frequencies[] = {rig.reg(0xA7), rig.reg(0xB7), rig.reg(0xA8), rig.reg(0xB8)};
    rig.ticks(3);
    EXPECT_EQ(rig.reg(0xBD), 0x20 | 0x08 | 0x02 | 0x01);
    const std::uint8_t after[] = {rig.reg(0xA7), rig.reg(0xB7), rig.reg(0xA8), rig.reg(0xB8)};
    EXPECT_TRUE(std::equal(std::begin(frequencies), std::end(frequencies), std::begin(after)));
  }
  // Track 8: E10 lifts C-4 to C#-4 in a whole semitone; the snare follows at G#-4.
  {
    ChipRig rig(modePercussion);
    rig.song->patterns.cell(0, 8, 0) = note(49, 1, 40);
    rig.song->patterns.cell(0, 8, 1) = fx('E', 0x10);
    rig.song->info.initialSpeed = 1;
    rig.sequencer.playPattern(0, 0);
    rig.ticks(1);
    EXPECT_EQ(rig.voices.voiceKeyNumber(8), 48);
    EXPECT_EQ(rig.reg(0xA8), 0x57);  // C, F-number 343
    EXPECT_EQ(rig.reg(0xA7), 0x02);  // G, 514
    rig.ticks(1);
    EXPECT_EQ(rig.voices.voiceKeyNumber(8), 49);
    EXPECT_EQ(rig.voices.voiceKeyNumber(7), 56);
    EXPECT_EQ(rig.reg(0xA8), 0x6B);  // C#, 363
    EXPECT_EQ(rig.reg(0xB8), 0x11);
    EXPECT_EQ(rig.reg(0xA7), 0x20);  // G#, 544
    EXPECT_EQ(rig.reg(0xB7), 0x12);
    EXPECT_EQ(rig.reg(0xBD) & 0x04, 0x04);
  }
}

// Four operators of distinct output levels, joined by `algorithm`; feedback 5 on the first.
Instrument fourOperatorLike(int algorithm) {
  Instrument instrument = pianoLike();
  instrument.fourOperator = 1;
  instrument.defaultPanning = 1;
  instrument.upperOperators = {instrument.operators[0], instrument.operators[1]};
  instrument.upperWaveSelect = {1, 2};
  instrument.operators[0].modulationFeedback = 5;
  instrument.upperOperators[0].modulationFeedback = 7;  // the chip has none there
  const std::uint8_t levels[] = {10, 20, 30, 40};
  instrument.operators[0].outputLevel = levels[0];
  instrument.operators[1].outputLevel = levels[1];
  instrument.upperOperators[0].outputLevel = levels[2];
  instrument.upperOperators[1].outputLevel = levels[3];
  setAlgorithm(instrument.operators[0], instrument.upperOperators[0], algorithm);
  return instrument;
}

TEST(EngineOnTheChip, FourOperatorAlgorithmsJoinThePairAndScaleTheirCarriers) {
  // Track 2 (voice 1) plays on the second set's channels 1 and 4 (chip channels 10
  // and 13), joined by bit 4 of 0x104; at volume 1 (level 64) an operator heard in the algorithm drops from its
  // output level L to 63 - ((63 - L) * 64 + 64 >> 7), the others keep theirs.
  struct Case {
    int algorithm;
    std::uint8_t firstC0, secondC0;  // connection bits
    std::array<std::uint8_t, 4> levels;
  };
  const Case cases[] = {
      {0, 0, 0, {10, 20, 30, 51}},  // 1>2>3>4
      {1, 0, 1, {10, 41, 30, 51}},  // (1>2)+(3>4)
      {2, 1, 0, {36, 20, 30, 51}},  // 1+(2>3>4)
      {3, 1, 1, {36, 20, 46, 51}},  // 1+(2>3)+4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.algorithm);
    ChipRig rig(modeMelodic);
    rig.song->instruments.slots[0] = fourOperatorLike(c.algorithm);
    rig.song->patterns.cell(0, 1, 0) = note(49, 1, 1);
    rig.sequencer.playPattern(0, 0);
    rig.ticks(1);
    EXPECT_EQ(rig.reg(0x104), 0x10);
    EXPECT_EQ(rig.reg(0x1C1), 0x10 | 5 << 1 | c.firstC0) << "left, feedback 5";
    EXPECT_EQ(rig.reg(0x1C4), 0x10 | c.secondC0);
    const int levelRegs[] = {0x141, 0x144, 0x149, 0x14C};
    for (int op = 0; op < 4; ++op) EXPECT_EQ(rig.reg(levelRegs[op]) & 0x3F, c.levels[static_cast<std::size_t>(op)]) << op;
    EXPECT_EQ(rig.reg(0x1E9), 1);
    EXPECT_EQ(rig.reg(0x1EC), 2);
    EXPECT_EQ(rig.reg(0x1A1), 0x57);
    EXPECT_EQ(rig.reg(0x1B1), 0x31) << "C-4 keyed on the pair's first channel";
    EXPECT_EQ(rig.reg(0xB1) & 0x20, 0) << "the track's own channel stays off";
    EXPECT_EQ(rig.sequencer.state().trackHalved[1], 0);
  }
}

TEST(EngineOnTheChip, FourOperatorVoicesFollowKeysPitchAndVolumeAndLeaveThePair) {
  ChipRig rig(modePercussion);
  rig.song->instruments.slots[0] = fourOperatorLike(1);
  rig.song->instruments.slots[1] = pianoLike();
  rig.song->info.initialSpeed = 1;
  PatternStore& p = rig.song->patterns;
  p.cell(0, 0, 0) = note(49, 1, 1);
  p.cell(0, 0, 1) = fx('E', 0x20);          // pitch up two 32nds
  p.cell(0, 0, 2) = fx('D', 0x0F);          // volume down 15 a tick
  p.cell(0, 0, 3) = note(noteKeyOff);
  p.cell(0, 0, 4) = note(49, 2, 64);        // a two-operator instrument
  rig.sequencer.playPattern(0, 0);
  rig.ticks(1);
  const std::uint8_t a0 = rig.reg(0x1A0);
  rig.ticks(1);
  EXPECT_GT(rig.reg(0x1A0), a0) << "the slide moves the pair's frequency";
  EXPECT_EQ(rig.reg(0xA0), 0) << "not the track's own channel";
  const std::uint8_t quiet = rig.reg(0x14B);
  rig.ticks(1);
  EXPECT_GT(rig.reg(0x14B) & 0x3F, quiet & 0x3F) << "the fourth operator is a carrier: attenuated";
  rig.ticks(1);
  EXPECT_EQ(rig.reg(0x1B0) & 0x20, 0) << "key off on the pair";
  rig.ticks(1);
  EXPECT_EQ(rig.reg(0xB0) & 0x20, 0x20) << "the two-operator note on the track's own channel";
  EXPECT_EQ(rig.reg(0x1B0) & 0x20, 0);
  rig.sequencer.stopPlayback();
  EXPECT_EQ(rig.reg(0x1B0) & 0x20, 0);
}

TEST(EngineOnTheChip, WithoutAPairAFourOperatorInstrumentPlaysItsFirstTwoOperators) {
  struct Case {
    const char* what;
    opl::ChipModel model;
    std::uint8_t mode;
    int track;
  };
  const Case cases[] = {
      {"track 4 has no pair", opl::ChipModel::opl3, modeMelodic, 3},
      {"the bass drum keeps its channel", opl::ChipModel::opl3, modePercussion, 6},
      {"an OPL2 has no pairs", opl::ChipModel::opl2, modeMelodic, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChipRig rig(c.mode, c.model);
    rig.song->instruments.slots[0] = fourOperatorLike(2);
    rig.song->patterns.cell(0, c.track, 0) = note(49, 1, 1);
    rig.sequencer.playPattern(0, 0);
    rig.ticks(1);
    EXPECT_EQ(rig.sequencer.state().trackHalved[static_cast<std::size_t>(c.track)], 1);
    for (const auto& [reg, value] : rig.card.written) {
      EXPECT_LT(reg, 0x100 + (reg == 0x105 ? 6 : 0)) << "nothing in the second set but its mode";
    }
    // The first two operators as a two-operator voice, additive (algorithm 2's 1+2).
    const auto& slots = c.mode == modePercussion ? oplmap::voiceSlotsRhythm : oplmap::voiceSlotsMelodic;
    const int first = slots[static_cast<std::size_t>(c.track)][0];
    EXPECT_EQ(rig.reg(0x40 + oplmap::slotOffset[static_cast<std::size_t>(first)]) & 0x3F, 36);
    EXPECT_EQ(rig.reg(0xC0 + oplmap::slotVoiceMelodic[static_cast<std::size_t>(first)]) & 0x0F, 5 << 1 | 1);
    rig.sequencer.stopPlayback();
    EXPECT_EQ(rig.sequencer.state().trackHalved[static_cast<std::size_t>(c.track)], 0);
  }
}

TEST(EngineOnTheChip, AFourOperatorNoteRendersAsTheSerialModelHasIt) {
  for (int algorithm = 0; algorithm < fourOperatorAlgorithms; ++algorithm) {
    SCOPED_TRACE(algorithm);
    ChipRig rig(modeMelodic);
    rig.song->instruments.slots[0] = fourOperatorLike(algorithm);
    rig.song->patterns.cell(0, 2, 0) = note(37, 1, 64);
    rig.song->patterns.cell(0, 2, 8) = note(noteKeyOff);
    rig.sequencer.playPattern(0, 0);
    opl::Chip chip(opl::ChipModel::opl3);
    opl::SerialModel model(true);
    std::vector<std::int16_t> ours, theirs;
    std::size_t written = 0;
    int loudest = 0;
    // A tick's writes, then a tick's samples (50 ticks a second), through the release.
    for (int tick = 0; tick < 80; ++tick) {
      rig.ticks(1);
      for (; written < rig.card.written.size(); ++written) {
        const auto [reg, value] = rig.card.written[written];
        if (reg == 0x02 || reg == 0x03 || reg == 0x04) continue;  // timers: the model has none
        chip.writeRegister(reg, value);
        model.write(reg, value);
      }
      const std::size_t frames = opl::chipSampleRate / 50;
      ours.resize(2 * frames);
      theirs.resize(2 * frames);
      chip.generate(ours.data(), frames);
      model.generate(theirs.data(), frames);
      ASSERT_TRUE(ours == theirs) << "tick " << tick;
      for (std::int16_t s : ours) loudest = std::max(loudest, std::abs(static_cast<int>(s)));
    }
    // Silent pairs give at most the 18 of the waves at rest; the chain's carrier at
    // output level 40 about 130.
    EXPECT_GT(loudest, 100);
  }
}

// Every effect letter somewhere in three short passes, looping back with B00.
void everyLetter(Song& song) {
  song.info.initialSpeed = 2;
  song.info.initialTempo = 240;
  for (std::size_t e = 0; e < 3; ++e) song.order.entries[e] = static_cast<std::uint8_t>(e);
  updateOrderLength(song);
  PatternStore& p = song.patterns;
  const std::uint8_t scale[] = {49, 51, 53, 54, 56, 58, 60, 61};
  for (int r = 0; r < 32; r += 4) {
    p.cell(0, 0, r) = note(scale[(r / 4) % 8], 1, 50);
    p.cell(0, 1, r + 2) = note(static_cast<std::uint8_t>(scale[(r / 4 + 2) % 8] - 12), 1);
    p.cell(1, 0, r) = note(scale[(r / 4 + 3) % 8], 1, 44);
  }
  p.cell(0, 0, 1) = fx('E', 0x02);
  p.cell(0, 0, 5) = fx('E', 0xF4);
  p.cell(0, 0, 9) = note(56, 1, volumeNone, 'F', 0x10);
  p.cell(0, 0, 13) = note(61, 0, volumeNone, 'G', 0x08);
  p.cell(0, 0, 14) = fx('L', 0x01);
  p.cell(0, 0, 17) = fx('H', 0x24);
  p.cell(0, 0, 18) = fx('K', 0x02);
  p.cell(0, 0, 21) = fx('D', 0x04);
  p.cell(0, 0, 25) = fx('Q', 0x92);
  p.cell(0, 0, 29) = fx('R', 0x34);
  p.cell(0, 2, 0) = note(37, 1, 60, 'P', 0x10);
  p.cell(0, 3, 0) = note(44, 1, 60, 'P', 0x01);
  p.cell(0, 4, 31) = fx('C', 0x00);
  p.cell(0, 6, 0) = note(37, 1, 60);  // bass drum in percussion mode
  p.cell(0, 7, 8) = note(49, 1, 60);  // snare
  p.cell(1, 1, 0) = fx('A', 3);
  p.cell(1, 1, 4) = fx('T', 0x13);
  p.cell(1, 1, 8) = fx('T', 0x04);
  p.cell(1, 2, 12) = fx('V', 0x40);
  p.cell(1, 2, 16) = fx('W', 0x10);
  p.cell(1, 3, 20) = fx('W', 0xF4);
  p.cell(1, 4, 24) = fx('B', 2);
  p.cell(2, 0, 0) = note(49, 1, 64, 'D', 0xF0);
  p.cell(2, 0, 8) = note(noteKeyOff);
  p.cell(2, 5, 10) = fx('B', 0);
}

// The whole machine as the programs wire it: the tick timer owns vector 8 and calls
// the Sequencer from the interrupt that the tick path raises at the PIT rate.
struct MachineRig {
  explicit MachineRig(std::uint8_t mode) : song(testing::makeSong(mode)) {
    song->instruments.slots[0] = pianoLike();
    voices.initChip();
    playing = &sequencer;
    timer.installTickTimer();
  }
  ~MachineRig() {
    sequencer.stopPlayback();
    timer.removeTickTimer();
    voices.shutdownChip();
  }

  std::unique_ptr<Song> song;
  platform::Machine machine{{platform::ChipChoice::opl3}};
  OplDriver driver{machine.bus(), machine.line()};
  VoiceController voices{driver};
  testing::FakeDos dos;
  Sequencer* playing = nullptr;
  TickTimer timer{machine.bus(), machine.vectors(), machine.line(), dos,
                  [this] { return playing->sequencerTick(); }};
  Sequencer sequencer{TrackerSongSource(*song), voices, timer, machine.line()};
  platform::TickScheduler scheduler{machine};
  platform::OfflineRenderer renderer{scheduler};
};

TEST(EngineOnTheMachine, TheTimerInterruptStepsRowsAtTheSongsRate) {
  auto rig = std::make_unique<MachineRig>(modeMelodic);
  rig->song->patterns.cell(0, 0, 0) = note(49, 1, 40);
  rig->sequencer.playPattern(0, 0);  // speed 6, tempo 125: 50 ticks a second
  rig->renderer.render(opl::chipSampleRate);
  const std::uint64_t interrupts = rig->scheduler.interruptsRaised();
  EXPECT_NEAR(static_cast<double>(interrupts), 50.0, 1.0);
  EXPECT_EQ(rig->sequencer.state().row, (interrupts - 1) / 6);
  EXPECT_EQ(rig->timer.timerDivisor(), 23863u);
}

std::vector<std::int16_t> renderOnTheMachine(std::size_t frames) {
  auto rig = std::make_unique<MachineRig>(modePercussion);
  everyLetter(*rig->song);
  rig->sequencer.playSong(0, 0);
  return rig->renderer.render(frames);
}

TEST(EngineOnTheMachine, ASongWithEveryLetterRendersTheSameThroughTheTickPath) {
  // About two seconds: every letter and the loop back to the start.
  const std::vector<std::int16_t> first = renderOnTheMachine(2 * opl::chipSampleRate);
  const std::vector<std::int16_t> second = renderOnTheMachine(2 * opl::chipSampleRate);
  EXPECT_TRUE(first == second);
  int loudest = 0;
  for (std::int16_t s : first) loudest = std::max(loudest, std::abs(static_cast<int>(s)));
  EXPECT_GT(loudest, 1000);

  auto song = testing::makeSong(modePercussion);
  everyLetter(*song);
  const PlayTime time = calculatePlayTime(*song);
  EXPECT_EQ(time.result, PlayTimeResult::repeat);
  // Tempo 240 (96 ticks/s), then T13 to 243 (97), T04 to 239 (95); A03 from entry 1.
  EXPECT_NEAR(time.totalMs, 32 * 2 * (1000.0 / 96) + 4 * 3 * (1000.0 / 96) + 4 * 3 * (1000.0 / 97) +
                                17 * 3 * (1000.0 / 95) + 11 * 3 * (1000.0 / 95),
              1e-6);
}

}  // namespace
}  // namespace ktr
