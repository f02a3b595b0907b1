#include "hw/voice_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "hw/opl_tables.h"
#include "scripted_card.h"
#include "testing/recording_bus.h"

namespace ktr {
namespace {

using testing::decodeRegisterWrites;
using testing::RecordingBus;
using testing::RegisterWrite;
using testing::ScriptedCard;
using Writes = std::vector<RegisterWrite>;

// A scripted card, the driver and the controller on one recording bus.
struct Rig {
  // The card hooks itself into the bus when constructed, so it has to exist before initChip starts
  // polling for a chip. Without it nothing on the bus imitates the timer flags.
  explicit Rig(ScriptedCard::Model model = ScriptedCard::Model::opl3, bool withCard = true) {
    if (withCard) card = std::make_unique<ScriptedCard>(bus, 0x388, model);
  }
  // The base port is asked for on each call, so the log is decoded for the port the driver holds
  // at that moment, not the one it started with.
  Writes writes() const { return decodeRegisterWrites(bus.log(), driver.basePort()); }
  // Later writes overwrite earlier ones in the map. It sees only what was logged since the last
  // clearing, so a register written before that is absent, not stale.
  std::map<int, std::uint8_t> lastValues() const {
    std::map<int, std::uint8_t> last;
    for (const RegisterWrite& w : writes()) last[w.reg] = w.value;
    return last;
  }
  // Only the log is cleared. Keys, levels and bends set earlier stay in force in the controller,
  // and the card keeps its state.
  Writes writesSince(auto&& action) {
    bus.clearLog();
    action();
    return writes();
  }

  RecordingBus bus;
  std::unique_ptr<ScriptedCard> card;
  pc::InterruptLine line;
  OplDriver driver{bus, line};
  VoiceController voices{driver};
};

// Output level is an attenuation: 0 is loudest and 63 silent. Connection is stored the opposite
// way round to the chip's bit: 1 means FM and leaves bit 0 of 0xC0 clear, while 0 means additive
// and sets it.
OperatorParams op(std::uint8_t outputLevel, std::uint8_t connection, std::uint8_t levelScaling = 0,
                  std::uint8_t feedback = 0) {
  OperatorParams p;
  p.outputLevel = outputLevel;
  p.connection = connection;
  p.levelScaling = levelScaling;
  p.modulationFeedback = feedback;
  return p;
}

TEST(VoiceController, InitChipOnOpl3EndsWithModeVoiceResetAndWaveSelect) {
  Rig rig;
  rig.voices.initChip();
  const Writes w = rig.writes();
  // The write that turns on OPL3 mode splits the sequence, and the voice reset is expected
  // directly behind it.
  const auto mode = std::find(w.begin(), w.end(), RegisterWrite{0x105, 0x01});
  ASSERT_NE(mode, w.end());
  EXPECT_TRUE(rig.driver.isOpl3());

  // Voice state reset: nine key-offs (melodic layout still), then rhythm mode on
  // tunes the tom-tom (key 24) and the snare drum (key 31).
  Writes head{{0xB0, 0}, {0xB1, 0}, {0xB2, 0}, {0xB3, 0}, {0xB4, 0}, {0xB5, 0}, {0xB6, 0},
              {0xB7, 0}, {0xB8, 0}, {0xA8, 0x57}, {0xB8, 0x09}, {0xA7, 0x02}, {0xB7, 0x0A}};
  // The slice below would run past the end of the vector if fewer writes followed the mode switch.
  // Key 24 appears as F-number 0x157 in block 2, giving 0x57 and 2 × 4 + 1 = 0x09. The key-on bit
  // 0x20 stays clear, so tuning the drums starts no note.
  ASSERT_GT(w.end() - mode, static_cast<long>(head.size()));
  EXPECT_EQ(Writes(mode + 1, mode + 1 + static_cast<long>(head.size())), head);

  // 0xBD ends at 0x20, rhythm mode with no drum keyed. The wave registers are all set to 0 before
  // the last write, 0x20 to register 0x01, enables wave selection.
  Writes tail{{0xBD, 0x20}, {0xBD, 0x20}, {0x08, 0x00}};
  for (std::uint8_t offset : oplmap::slotOffset) tail.push_back({0xE0 + offset, 0});
  tail.push_back({0x01, 0x20});
  EXPECT_EQ(Writes(w.end() - static_cast<long>(tail.size()), w.end()), tail);
}

TEST(VoiceController, InitChipLoadsDefaultAndRhythmOperators) {
  Rig rig;
  rig.voices.initChip();
  const auto last = rig.lastValues();
  struct Case {
    int reg;
    std::uint8_t value;
  };
  const Case cases[] = {
      // operator 0: default modulator (FM, so its level is not scaled)
      {0x20, 0x01}, {0x40, 0x4F}, {0x60, 0xF1}, {0x80, 0x53}, {0xC0, 0x06},
      // operator 3: default carrier at voice level 127
      {0x23, 0x11}, {0x43, 0x00}, {0x63, 0xF2}, {0x83, 0x74},
      // operators 12, 15: bass drum
      {0x30, 0x00}, {0x50, 0x0B}, {0x70, 0xA8}, {0x90, 0x4C}, {0xC6, 0x00},
      {0x33, 0x00}, {0x53, 0x00}, {0x73, 0xD6}, {0x93, 0x4F},
      // 16 snare, 14 tom-tom, 17 cymbal, 13 hi-hat
      {0x34, 0x0C}, {0x54, 0x00}, {0x74, 0xF8}, {0x94, 0xB5},
      {0x32, 0x04}, {0x52, 0x00}, {0x72, 0xF7}, {0x92, 0xB5}, {0xC8, 0x01},
      {0x35, 0x01}, {0x75, 0xF5}, {0x95, 0xB5},
      {0x31, 0x01}, {0x51, 0x00}, {0x71, 0xF7}, {0xC7, 0x01},
  };
  for (const Case& c : cases) {
    // Stopping on a missing register keeps the at() below from throwing, and names the register in
    // the failure message.
    ASSERT_TRUE(last.contains(c.reg)) << std::hex << c.reg;
    EXPECT_EQ(last.at(c.reg), c.value) << std::hex << "register " << c.reg;
  }
}

TEST(VoiceController, InitChipSilencesEveryVoiceBeforeTheOpl3Test) {
  Rig rig;
  rig.voices.initChip();
  const Writes w = rig.writes();
  // Between the cleared registers and the OPL3 mode: every operator at full
  // attenuation and every voice keyed off, nothing else.
  const auto cleared = std::find(w.begin(), w.end(), RegisterWrite{0x04, 0x06});
  const auto mode = std::find(w.begin(), w.end(), RegisterWrite{0x105, 0x01});
  ASSERT_NE(cleared, w.end());
  ASSERT_NE(mode, w.end());
  std::map<int, std::uint8_t> silenced;
  // Starts after the first 0x06 written to register 0x04 and stops before the mode switch. Keeping
  // the last value per register means a voice silenced and then raised again inside this window
  // would still fail.
  for (auto it = cleared + 1; it != mode; ++it) {
    const bool level = it->reg >= 0x40 && it->reg <= 0x55;
    const bool keyBlock = it->reg >= 0xB0 && it->reg <= 0xB8;
    EXPECT_TRUE(level || keyBlock) << std::hex << "register " << it->reg;
    silenced[it->reg] = it->value;
  }
  for (std::uint8_t offset : oplmap::slotOffset) {
    ASSERT_TRUE(silenced.contains(0x40 + offset)) << std::hex << "operator at " << int{offset};
    // The low six bits hold the attenuation. The mask ignores the two key scaling bits above them,
    // which do not affect whether the operator is fully turned down.
    EXPECT_EQ(silenced.at(0x40 + offset) & 0x3F, 0x3F) << std::hex << "operator at " << int{offset};
  }
  for (int voice = 0; voice < 9; ++voice) {
    ASSERT_TRUE(silenced.contains(0xB0 + voice)) << "voice " << voice;
    EXPECT_EQ(silenced.at(0xB0 + voice) & 0x20, 0) << "voice " << voice;
  }
}

TEST(VoiceController, LoadOperatorWritesEveryRegisterInOrder) {
  // Voice 0 in rhythm mode with the hi-hat keyed, so the rewritten 0xBD keeps a drum
  // bit; on an OPL2 nothing follows for the output bits.
  struct Case {
    const char* what;
    std::uint8_t am, vib, sustain, ksr, multiplier, wave;
    std::uint8_t character, waveRegister;
  };
  const Case cases[] = {
      {"nothing set", 0, 0, 0, 0, 0, 0, 0x00, 0},
      {"tremolo only", 1, 0, 0, 0, 3, 1, 0x83, 1},
      {"vibrato only", 0, 1, 0, 0, 5, 2, 0x45, 2},
      {"both, with sustain and scaling", 1, 1, 1, 1, 15, 3, 0xFF, 3},
      {"sustain and scaling only", 0, 0, 1, 1, 1, 7, 0x31, 3},
      {"wave beyond two bits", 0, 0, 0, 0, 0, 6, 0x00, 2},
      {"wave four masks to zero", 1, 0, 0, 1, 0, 4, 0x90, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(ScriptedCard::Model::opl2);
    rig.voices.initChip();
    // Sets bit 0 of 0xBD, so the expected rewrites carry 0x20 + 0x01 = 0x21. A load that rebuilt
    // the register from scratch would drop the keyed drum and show 0x20.
    rig.voices.voiceKeyOn(hiHat, 60);
    OperatorParams modulator = op(0, 1, 0, 5);
    modulator.amplitudeVibrato = c.am;
    modulator.pitchVibrato = c.vib;
    modulator.sustainingSound = c.sustain;
    modulator.envelopeScaling = c.ksr;
    modulator.frequencyMultiplier = c.multiplier;
    modulator.attackRate = 12;
    modulator.decayRate = 3;
    modulator.sustainLevel = 9;
    modulator.releaseRate = 4;
    // The carrier carries the other of the two vibrato bits, so a swap shows.
    OperatorParams carrier = op(0, 1);
    carrier.amplitudeVibrato = c.vib;
    carrier.pitchVibrato = c.am;
    // Follows the crossed assignment above: the carrier's tremolo bit 0x80 comes from the row's
    // vib and its vibrato bit 0x40 from the row's am. Its other character fields stay 0.
    const std::uint8_t carrierCharacter = static_cast<std::uint8_t>((c.vib ? 0x80 : 0) | (c.am ? 0x40 : 0));
    const Writes w = rig.writesSince([&] {
      rig.voices.loadVoiceInstrument(0, VoiceData{{modulator, carrier}, {c.wave, c.wave}});
    });
    // Tremolo is 0x80, vibrato 0x40, sustain 0x20 and scaling 0x10, with the multiplier below, so
    // tremolo with multiplier 3 gives 0x83. Attack 12 and decay 3 pack to 0xC3, sustain level 9
    // and release 4 to 0x94. Feedback 5 shifts to 0x0A and is written once, with the modulator,
    // because 0xC0 belongs to the whole channel. Waves keep two bits: 7 becomes 3, and 4 becomes
    // 0.
    EXPECT_EQ(w, (Writes{{0x20, c.character}, {0x40, 0x00}, {0x60, 0xC3}, {0x80, 0x94}, {0xBD, 0x21},
                         {0xC0, 0x0A}, {0xE0, c.waveRegister},
                         {0x23, carrierCharacter}, {0x43, 0x00}, {0x63, 0x00}, {0x83, 0x00}, {0xBD, 0x21},
                         {0xE3, c.waveRegister}}));
  }
}

TEST(VoiceController, NoChipMeansNothingAfterTheTimerTests) {
  Rig rig(ScriptedCard::Model::opl3, /*withCard=*/false);
  rig.voices.initChip();
  for (std::uint16_t base : candidatePorts) {
    EXPECT_EQ(decodeRegisterWrites(rig.bus.log(), base), (Writes{{0x04, 0x60}, {0x04, 0x80}}));
  }
  // A register write takes two port writes, address then data, so two registers per candidate port
  // make four. The total also catches writes to ports outside the candidate list, which the
  // decoding above would not show.
  EXPECT_EQ(rig.bus.writes().size(), 4 * candidatePorts.size());
}

TEST(VoiceController, KeyOnClampsKeyNumbersAndWritesFNumberAndBlock) {
  Rig rig;
  rig.voices.initChip();
  struct Case {
    int key;
    int keyNumber;
    std::uint8_t a0;
    std::uint8_t b0;
  };
  const Case cases[] = {
      {0, 0, 0x57, 0x21},   {12, 0, 0x57, 0x21},  {13, 1, 0x6B, 0x21},
      {69, 57, 0x41, 0x32},  // F-number 577 = 0x241, block 4, key on
      {107, 95, 0x87, 0x3E}, {108, 95, 0x87, 0x3E}, {120, 95, 0x87, 0x3E},
  };
  // The key number is the key minus 12, held within 0 to 95; its quotient by 12 is the block and
  // its remainder the note. Key 69 gives 57, block 4, note 9, so 0xB0 receives 0x20 for key on, 4
  // × 4 for the block and 2 for the high F-number bits: 0x32.
  for (const Case& c : cases) {
    const Writes w = rig.writesSince([&] { rig.voices.voiceKeyOn(0, c.key); });
    EXPECT_EQ(w, (Writes{{0xA0, c.a0}, {0xB0, c.b0}})) << "key " << c.key;
    EXPECT_EQ(rig.voices.voiceKeyNumber(0), c.keyNumber);
  }
  // Key-off clears only bit 0x20 and keeps block and F-number (0x3E becomes 0x1E), so the note's
  // release sounds at its own pitch.
  EXPECT_EQ(rig.writesSince([&] { rig.voices.voiceKeyOff(0); }), (Writes{{0xB0, 0x1E}}));
}

TEST(VoiceController, BendMovesTheFNumberWithinOneSemitone) {
  Rig rig;
  rig.voices.initChip();
  struct Case {
    int keyNumber;
    int bend;
    std::uint8_t a0;
    std::uint8_t b0;
  };
  const Case cases[] = {
      {57, 8192, 0x41, 0x32},
      {11, 16128, 0xAC, 0x22},  // g = 343 doubled to 686: f = 684, block 0
      {0, 16383, 0x6A, 0x21},   // C up towards C#: 362
      {23, 16383, 0xAD, 0x26},  // B up into the next block's C, kept in block 1
      {95, 16383, 0xAD, 0x3E},
      {57, 30000, 0x62, 0x32},  // taken as 16383
      {12, 0, 0x86, 0x22},      // C of block 1 down to B: 646 in block 0
      {0, 4096, 0x4D, 0x21},    // lowest C half-way down: 333 in block 0
      {0, 0, 0x43, 0x21},       // lowest C down a semitone: 323, still block 0
  };
  // 8192 is no bend, and either end of the range is one semitone away. From C at 343 to C# at 363,
  // bend 16383 gives 343 + 20 × 8191 / 8192, cut to 362. Downwards, the B below the lowest C is
  // 647 halved, 323. For key number 12 the expected 646 in block 0 is twice that 323, the same
  // pitch as 323 in block 1.
  for (const Case& c : cases) {
    // Adding 12 cancels the 12 that voiceKeyOn takes off, so the table can speak in key numbers.
    rig.voices.voiceKeyOn(0, c.keyNumber + 12);
    const Writes w = rig.writesSince([&] { rig.voices.setVoiceBend(0, c.bend); });
    EXPECT_EQ(w, (Writes{{0xA0, c.a0}, {0xB0, c.b0}})) << "key number " << c.keyNumber << " bend " << c.bend;
    // Recentring lets every row start from an unbent voice, whatever the row before it did.
    rig.voices.setVoiceBend(0, bendCentre);
  }
}

// Level scales the distance from silence, not the attenuation itself. For an operator at 10, level
// 64 turns 63 − 10 = 53 into 27, and 63 − 27 = 36 is 0x24. Key scaling stays in the top bits: 2 ×
// 64 + 20 is 0x94. An FM modulator shapes timbre rather than loudness, so it keeps its own level.
// A drum with one operator is heard directly and is scaled even when its connection says FM.
TEST(VoiceController, LevelByteScalesOnlyAudibleOperators) {
  struct Case {
    const char* what;
    bool rhythm;
    int voice;
    OperatorParams first;
    OperatorParams second;
    int level;
    int levelRegister;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {"carrier at level 64", false, 0, op(0, 1), op(0, 1), 64, 0x43, 0x1F},
      {"carrier keeps its scaling bits", false, 0, op(0, 1), op(20, 1, 2), 127, 0x43, 0x94},
      {"FM modulator unscaled", false, 0, op(10, 1), op(0, 1), 0, 0x40, 0x0A},
      {"additive modulator scaled to silence", false, 0, op(10, 0), op(0, 1), 0, 0x40, 0x3F},
      {"additive modulator at level 64", false, 0, op(10, 0), op(0, 1), 64, 0x40, 0x24},
      {"level above 127 taken as 127", false, 0, op(0, 1), op(20, 1), 500, 0x43, 0x14},
      {"hi-hat's one operator scaled", true, 10, op(10, 1), op(0, 1), 0, 0x51, 0x3F},
      {"tom-tom's one operator scaled", true, 8, op(10, 1), op(0, 1), 0, 0x52, 0x3F},
      {"bass drum modulator unscaled", true, 6, op(10, 1), op(0, 1), 0, 0x50, 0x0A},
      {"bass drum carrier scaled", true, 6, op(10, 1), op(10, 1), 0, 0x53, 0x3F},
      {"snare drum scaled", true, 7, op(10, 1), op(0, 1), 0, 0x54, 0x3F},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.voices.initChip();
    // The mode goes first because it decides which operators a voice owns: voice 7 in rhythm mode
    // is the single operator at 0x54.
    rig.voices.setRhythmMode(c.rhythm);
    rig.voices.loadVoiceInstrument(c.voice, VoiceData{{c.first, c.second}, {0, 0}});
    rig.voices.setVoiceLevel(c.voice, c.level);
    const auto last = rig.lastValues();
    EXPECT_EQ(last.at(c.levelRegister), c.expected) << c.what;
  }
}

// The steps share one rig and must run in this order, since each expected 0xBD includes the drums
// keyed before it. The bits are 0x10 bass drum, 0x08 snare, 0x04 tom-tom, 0x02 cymbal and 0x01
// hi-hat above the mode bit 0x20. Releasing the tom-tom therefore turns 0x3F into 0x3B. The snare
// follows seven semitones above the tom-tom, and drums are keyed only through 0xBD, so their
// 0xB0-range registers never get bit 0x20.
TEST(VoiceController, RhythmKeysCoupleTomTomAndSnareDrum) {
  Rig rig;
  rig.voices.initChip();
  ASSERT_TRUE(rig.voices.rhythmMode());
  auto& v = rig.voices;
  struct Step {
    const char* what;
    std::function<void()> action;
    Writes expected;
  };
  const Step steps[] = {
      {"tom-tom key 30 retunes the snare drum to 37",
       [&] { v.voiceKeyOn(tomTom, 42); },
       {{0xA8, 0xE5}, {0xB8, 0x09}, {0xA7, 0x6B}, {0xB7, 0x0D}, {0xBD, 0x24}}},
      {"same tom-tom key: only its key bit", [&] { v.voiceKeyOn(tomTom, 42); }, {{0xBD, 0x24}}},
      {"snare drum: no frequency", [&] { v.voiceKeyOn(snareDrum, 60); }, {{0xBD, 0x2C}}},
      {"bass drum: frequency without key-on bit",
       [&] { v.voiceKeyOn(bassDrum, 36); },
       {{0xA6, 0x57}, {0xB6, 0x09}, {0xBD, 0x3C}}},
      {"cymbal", [&] { v.voiceKeyOn(cymbal, 1); }, {{0xBD, 0x3E}}},
      {"hi-hat", [&] { v.voiceKeyOn(hiHat, 1); }, {{0xBD, 0x3F}}},
      {"tom-tom off", [&] { v.voiceKeyOff(tomTom); }, {{0xBD, 0x3B}}},
      {"one-operator drums take no bend", [&] { v.setVoiceBend(snareDrum, 0); v.setVoiceBend(hiHat, 0); }, {}},
      {"bass drum takes a bend", [&] { v.setVoiceBend(bassDrum, 16383); }, {{0xA6, 0x6A}, {0xB6, 0x09}}},
  };
  for (const Step& s : steps) EXPECT_EQ(rig.writesSince(s.action), s.expected) << s.what;
}

TEST(VoiceController, MelodicLayoutIgnoresVoicesNineAndTen) {
  Rig rig;
  rig.voices.initChip();
  rig.voices.setRhythmMode(false);
  const Writes w = rig.writesSince([&] {
    // -1 and 11 lie outside both layouts, while 9 and 10 exist only in rhythm mode. Each entry
    // point has to check the range itself, as any of them may be called first.
    for (int voice : {-1, 9, 10, 11}) {
      rig.voices.voiceKeyOn(voice, 50);
      rig.voices.voiceKeyOff(voice);
      rig.voices.setVoiceLevel(voice, 100);
      rig.voices.setVoiceBend(voice, 100);
      rig.voices.setVoicePanning(voice, panLeft);
      rig.voices.loadVoiceInstrument(voice, VoiceData{});
    }
  });
  EXPECT_TRUE(w.empty());
  // Voice 8 is melodic now: keyed through its own 0xB8 bit.
  EXPECT_EQ(rig.writesSince([&] { rig.voices.voiceKeyOn(8, 36); }), (Writes{{0xA8, 0x57}, {0xB8, 0x29}}));
}

TEST(VoiceController, PanningOnOpl3AndNotOnOpl2) {
  const VoiceData data{{op(0, 0, 0, 5), op(0, 1)}, {0, 0}};  // feedback 5, additive: 0x0B
  {
    Rig rig(ScriptedCard::Model::opl3);
    rig.voices.initChip();
    Writes c0;
    for (const RegisterWrite& w : rig.writesSince([&] { rig.voices.loadVoiceInstrument(0, data); })) {
      if (w.reg == 0xC0) c0.push_back(w);
    }
    // On an OPL3, bits 0x10 and 0x20 of this register switch the left and right outputs. The
    // operator load writes the plain 0x0B, and the second write adds both outputs for a centred
    // voice: 0x0B + 0x30 = 0x3B.
    EXPECT_EQ(c0, (Writes{{0xC0, 0x0B}, {0xC0, 0x3B}}));
    EXPECT_EQ(rig.writesSince([&] { rig.voices.setVoicePanning(0, panLeft); }), (Writes{{0xC0, 0x1B}}));
    // The cymbal shares channel 8 with the tom-tom; the last voice written decides.
    EXPECT_EQ(rig.writesSince([&] { rig.voices.setVoicePanning(cymbal, panRight); }), (Writes{{0xC8, 0x21}}));
    EXPECT_EQ(rig.writesSince([&] { rig.voices.setVoicePanning(hiHat, panLeft); }), (Writes{{0xC7, 0x11}}));
  }
  {
    Rig rig(ScriptedCard::Model::opl2);
    rig.voices.initChip();
    EXPECT_FALSE(rig.driver.isOpl3());
    // An OPL2 has no output bits, so panning must write nothing, and the load below ends with the
    // plain 0x0B.
    EXPECT_TRUE(rig.writesSince([&] { rig.voices.setVoicePanning(0, panLeft); }).empty());
    Writes c0;
    for (const RegisterWrite& w : rig.writesSince([&] { rig.voices.loadVoiceInstrument(0, data); })) {
      if (w.reg == 0xC0) c0.push_back(w);
    }
    EXPECT_EQ(c0, (Writes{{0xC0, 0x0B}}));
  }
}

// Released at once: each operator the voice sounds on, two or (paired) four, gets the
// fastest release rate with its sustain level kept, and the key goes off.
TEST(VoiceController, ReleaseNowSetsTheFastestReleaseOnEveryOperatorOfTheVoice) {
  Rig rig;
  rig.voices.initChip();
  rig.voices.setRhythmMode(false);
  OperatorParams held = op(0, 1);
  held.sustainLevel = 5;
  held.sustainingSound = 1;
  FourOperatorVoice four;
  four.operators.fill(held);
  ASSERT_TRUE(rig.voices.loadFourOperatorVoice(0, four));
  rig.voices.loadVoiceInstrument(4, VoiceData{{held, held}, {0, 0}});
  for (const int voice : {0, 4}) {
    SCOPED_TRACE(voice);
    rig.voices.voiceKeyOn(voice, 60);
    const Writes w = rig.writesSince([&] { rig.voices.releaseNow(voice); });
    int released = 0;
    bool keyedOff = false;
    for (const RegisterWrite& write : w) {
      const int reg = write.reg & 0xFF;
      if (reg >= 0x80 && reg <= 0x95) {
        EXPECT_EQ(write.value, 0x5F) << write;
        EXPECT_EQ(write.reg > 0xFF, voice == 0) << "a paired voice's operators are in the second set";
        ++released;
      }
      if (reg >= 0xB0 && reg <= 0xB8) keyedOff = (write.value & 0x20) == 0;
    }
    EXPECT_EQ(released, voice == 0 ? 4 : 2);
    EXPECT_TRUE(keyedOff);
  }
}

TEST(VoiceController, ShutdownSilencesAndLeavesOpl3Mode) {
  Rig rig;
  rig.voices.initChip();
  rig.voices.voiceKeyOn(0, 60);
  rig.voices.voiceKeyOn(hiHat, 60);
  const Writes w = rig.writesSince([&] { rig.voices.shutdownChip(); });
  // Guards the back() below, which is undefined on an empty vector.
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(w.back(), (RegisterWrite{0x105, 0x00}));
  for (const RegisterWrite& write : w) {
    if (write.reg >= 0xB0 && write.reg <= 0xB8) {
      EXPECT_EQ(write.value & 0x20, 0) << std::hex << write.reg;
    }
  }
  // The log was cleared just before the shutdown, so these are values the shutdown wrote itself.
  // The drums need the separate look at 0xBD because their keys do not show in the 0xB0 range:
  // 0x20 means rhythm mode with every drum released.
  const auto last = rig.lastValues();
  EXPECT_EQ(last.at(0xBD), 0x20);
  EXPECT_EQ(last.at(0x43), 0x3F);  // carrier of voice 0 at level 0
  EXPECT_EQ(last.at(0x40), 0x4F);  // FM modulator keeps its level
}

}  // namespace
}  // namespace ktr
