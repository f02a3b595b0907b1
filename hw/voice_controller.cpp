#include "hw/voice_controller.h"

#include <algorithm>

#include "hw/opl_tables.h"

namespace ktr {
namespace {

using namespace oplmap;

constexpr int maxLevel = 127;
constexpr int maxBend = 16383;
constexpr int lowestKeyNumber = 0;
constexpr int highestKeyNumber = 95;
constexpr int lowestFNumber = 343;  // C of a block; below it the block steps down
// The chip's F-number has ten bits; a larger value has to be halved and moved up a block.
constexpr int highestFNumber = 1023;

std::uint8_t lowByte(int value) { return static_cast<std::uint8_t>(value & 0xFF); }
std::size_t at(int index) { return static_cast<std::size_t>(index); }

}  // namespace

VoiceController::VoiceController(OplDriver& driver) : driver_(driver) {}

bool VoiceController::voiceExists(int voice) const {
  return voice >= 0 && voice < (rhythmMode_ ? voiceCount : channelCount);
}

bool VoiceController::isRhythmVoice(int voice) const {
  return rhythmMode_ && voice >= firstRhythmVoice && voice < voiceCount;
}

// The second entry may be noOperator, for drums made of a single operator, so callers test it
// before using it as a slot. The voice must already have passed voiceExists, as the table is
// indexed unchecked.
const std::array<int, 2>& VoiceController::operatorsOf(int voice) const {
  return rhythmMode_ ? voiceSlotsRhythm[at(voice)] : voiceSlotsMelodic[at(voice)];
}

// Scales from the stored parameters each time, so repeated level changes never accumulate
// rounding. The register holds attenuation (0 loudest), hence the two subtractions from 63.
void VoiceController::writeLevel(int slot) {
  const OperatorParams& p = operators_[at(slot)].params;
  const int voice = rhythmMode_ ? slotVoiceRhythm[at(slot)] : slotVoiceMelodic[at(slot)];
  int loudness = 63 - (p.outputLevel & 63);
  // The voice level may only touch operators that are heard directly: carriers, both operators
  // when connection is 0, and the one-operator drums. Scaling a modulator that feeds a carrier
  // would change the timbre instead of the volume. The bass drum has two operators, so it follows
  // the connection rule.
  const bool audible = slotIsCarrier[at(slot)] == 1 || p.connection == 0 ||
                       (rhythmMode_ && voice > firstRhythmVoice);
  // Rounds to nearest: stored attenuation 16 gives loudness 47, and level 64 makes it (47 * 64 +
  // 64) >> 7 = 24, written as attenuation 39. Level 127 leaves the loudness unchanged.
  if (audible) loudness = (loudness * voices_[at(voice)].level + 64) >> 7;
  driver_.writeRegister(regLevel + slotOffset[at(slot)], lowByte((63 - loudness) | (p.levelScaling << 6)));
}

void VoiceController::writePairLevel(int voice, int op) {
  const PairState& pair = paired_[at(voice)];
  const OperatorParams& p = pair.params[at(op)];
  int loudness = 63 - (p.outputLevel & 63);
  // Every operator the algorithm lets be heard follows the voice level, as the
  // carrier of a two-operator voice does.
  if ((algorithmCarriers(pair.algorithm) >> op & 1) != 0) loudness = (loudness * voices_[at(voice)].level + 64) >> 7;
  driver_.writeSecondSet(regLevel + pairSlotOffsets[at(voice)][at(op)],
                         lowByte((63 - loudness) | (p.levelScaling << 6)));
}

void VoiceController::writePairOutputBits(int voice) {
  // Both channels carry the sides: chips differ in which of the two routes the pair.
  for (const int channel : {voice, voice + pairSecondChannel}) {
    const int reg = regFeedback + channel;
    driver_.writeSecondSet(
        reg, static_cast<std::uint8_t>((driver_.secondSetShadow(reg) & 0xCF) | voices_[at(voice)].panBits));
  }
}

void VoiceController::unpair(int voice) {
  if (!voicePaired(voice)) return;
  VoiceState& v = voices_[at(voice)];
  v.keyOn = 0;
  driver_.writeSecondSet(regKeyBlock + voice, v.blockByte);
  paired_[at(voice)].on = false;
}

void VoiceController::loadOperator(int slot, const OperatorParams& p, std::uint8_t wave) {
  // Must precede writeLevel, which reads the parameters back from here and applies the voice's
  // current level, so a new instrument keeps the volume already set.
  operators_[at(slot)] = OperatorState{p, static_cast<std::uint8_t>(wave & 3)};
  const int offset = slotOffset[at(slot)];
  driver_.writeRegister(regCharacter + offset,
                        lowByte((p.amplitudeVibrato ? 0x80 : 0) | (p.pitchVibrato ? 0x40 : 0) |
                                (p.sustainingSound ? 0x20 : 0) | (p.envelopeScaling ? 0x10 : 0) |
                                (p.frequencyMultiplier & 0x0F)));
  writeLevel(slot);
  driver_.writeRegister(regAttackDecay + offset, lowByte((p.attackRate << 4) | (p.decayRate & 0x0F)));
  driver_.writeRegister(regSustainRelease + offset,
                        lowByte((p.sustainLevel << 4) | (p.releaseRate & 0x0F)));
  writeRhythmRegister();
  // Feedback and connection belong to the channel, so only the modulator's load writes them. The
  // chip's connection bit is the inverse of the stored field. With feedback in 0..7 this write
  // leaves the output bits zero, which is why loadVoiceInstrument calls writeOutputBits afterwards
  // on an OPL3.
  if (slotIsCarrier[at(slot)] == 0) {
    // The melodic table names the physical channel in both layouts.
    driver_.writeRegister(regFeedback + slotVoiceMelodic[at(slot)],
                          lowByte((p.modulationFeedback << 1) | (p.connection == 0 ? 1 : 0)));
  }
  driver_.writeRegister(regWaveSelect + offset, static_cast<std::uint8_t>(wave & 3));
}

void VoiceController::loadDefaultOperators() {
  for (int slot = 0; slot < operatorCount; ++slot) {
    loadOperator(slot, slotIsCarrier[at(slot)] == 1 ? defaultCarrier : defaultModulator, 0);
  }
  if (!rhythmMode_) return;
  // Runs after the general loop because it replaces defaults that loop has just put in the drum
  // slots.
  for (const RhythmDefault& drum : rhythmDefaults) loadOperator(drum.slot, *drum.params, 0);
}

void VoiceController::writeOutputBits(int voice) {
  if (voicePaired(voice)) {
    writePairOutputBits(voice);
    return;
  }
  // Cymbal and hi-hat share the channels of the tom-tom and the snare drum.
  const int channel = voice < channelCount ? voice : 17 - voice;
  const int reg = regFeedback + channel;
  driver_.writeRegister(reg, static_cast<std::uint8_t>((driver_.shadow(reg) & 0xCF) | voices_[at(voice)].panBits));
}

void VoiceController::writeRhythmRegister() {
  driver_.writeRegister(regRhythm, static_cast<std::uint8_t>((rhythmMode_ ? rhythmModeBit : 0) | rhythmBits_));
}

void VoiceController::updateFrequency(int voice) {
  VoiceState& v = voices_[at(voice)];
  const int n = v.keyNumber;
  const int semitone = n % 12;
  int block = n / 12;
  int f = fNumberTable[at(semitone)];
  if (v.bend > bendCentre) {
    int g = fNumberTable[at((semitone + 1) % 12)];
    if (g < f) g *= 2;
    f += ((v.bend - bendCentre) * (g - f)) >> 13;
    while (f > highestFNumber) {
      f >>= 1;
      ++block;
    }
  } else if (v.bend < bendCentre) {
    // The semitone below C is B of the block below (index 11, not -1).
    int g = fNumberTable[at((semitone + 11) % 12)];
    if (g > f) g /= 2;
    f -= ((bendCentre - v.bend) * (f - g)) >> 13;
    // Block 0 has no block below: its F-number then goes under C's, which the chip
    // plays at the exact lower pitch instead of wrapping round to block 7.
    while (f < lowestFNumber && block > 0) {
      f <<= 1;
      --block;
    }
  }
  block &= 7;
  v.blockByte = static_cast<std::uint8_t>((block << 2) | ((f >> 8) & 3));
  if (voicePaired(voice)) {
    driver_.writeSecondSet(regFNumberLow + voice, lowByte(f));
    driver_.writeSecondSet(regKeyBlock + voice, static_cast<std::uint8_t>(v.blockByte | v.keyOn));
    return;
  }
  driver_.writeRegister(regFNumberLow + voice, lowByte(f));
  driver_.writeRegister(regKeyBlock + voice, static_cast<std::uint8_t>(v.blockByte | v.keyOn));
}

void VoiceController::setRhythmMode(bool on) {
  pc::InterruptLock lock(driver_.line());
  rhythmMode_ = on;
  if (on) {
    voices_[tomTom].keyNumber = 24;
    voices_[tomTom].bend = bendCentre;
    updateFrequency(tomTom);
    voices_[snareDrum].keyNumber = 31;
    voices_[snareDrum].bend = bendCentre;
    updateFrequency(snareDrum);
  }
  rhythmBits_ = 0;
  for (int voice = 0; voice < fourOperatorVoiceCount; ++voice) unpair(voice);
  loadDefaultOperators();
  writeRhythmRegister();
}

void VoiceController::loadVoiceInstrument(int voice, const VoiceData& data) {
  pc::InterruptLock lock(driver_.line());
  if (!voiceExists(voice)) return;
  unpair(voice);
  loadTwoOperators(voice, data);
}

void VoiceController::loadTwoOperators(int voice, const VoiceData& data) {
  const auto& slots = operatorsOf(voice);
  loadOperator(slots[0], data.operators[0], data.waveSelect[0]);
  if (slots[1] != noOperator) loadOperator(slots[1], data.operators[1], data.waveSelect[1]);
  if (driver_.isOpl3()) writeOutputBits(voice);
}

bool VoiceController::loadFourOperatorVoice(int voice, const FourOperatorVoice& data) {
  pc::InterruptLock lock(driver_.line());
  if (!voiceExists(voice)) return false;
  if (!driver_.isOpl3() || !voiceTakesFourOperators(voice)) {
    unpair(voice);
    loadTwoOperators(voice, data.firstHalf());
    return false;
  }
  VoiceState& v = voices_[at(voice)];
  PairState& pair = paired_[at(voice)];
  if (!pair.on) {
    // The voice leaves its own channel (keyed off, it releases there) for the pair.
    v.keyOn = 0;
    driver_.writeRegister(regKeyBlock + voice, v.blockByte);
    pair.on = true;
  }
  const auto bit = static_cast<std::uint8_t>(1 << (voice + secondSetFirstPairBit));
  if ((fourOperatorBits_ & bit) == 0) {
    fourOperatorBits_ = static_cast<std::uint8_t>(fourOperatorBits_ | bit);
    driver_.writeSecondSet(regFourOperatorEnable, fourOperatorBits_);
  }
  pair.params = data.operators;
  pair.algorithm = data.algorithm();
  for (int op = 0; op < 4; ++op) {
    const OperatorParams& p = data.operators[at(op)];
    const int offset = pairSlotOffsets[at(voice)][at(op)];
    driver_.writeSecondSet(regCharacter + offset,
                           lowByte((p.amplitudeVibrato ? 0x80 : 0) | (p.pitchVibrato ? 0x40 : 0) |
                                   (p.sustainingSound ? 0x20 : 0) | (p.envelopeScaling ? 0x10 : 0) |
                                   (p.frequencyMultiplier & 0x0F)));
    writePairLevel(voice, op);
    driver_.writeSecondSet(regAttackDecay + offset, lowByte((p.attackRate << 4) | (p.decayRate & 0x0F)));
    driver_.writeSecondSet(regSustainRelease + offset, lowByte((p.sustainLevel << 4) | (p.releaseRate & 0x0F)));
    driver_.writeSecondSet(regWaveSelect + offset, static_cast<std::uint8_t>(data.waveSelect[at(op)] & 3));
  }
  // Feedback reaches operator 1 only; the second channel's C0 carries its connection.
  const OperatorParams& first = data.operators[0];
  const OperatorParams& third = data.operators[2];
  driver_.writeSecondSet(regFeedback + voice,
                         lowByte(((first.modulationFeedback & 7) << 1) | (first.connection == 0 ? 1 : 0) | v.panBits));
  driver_.writeSecondSet(regFeedback + voice + pairSecondChannel,
                         static_cast<std::uint8_t>((third.connection == 0 ? 1 : 0) | v.panBits));
  return true;
}

void VoiceController::setVoicePanning(int voice, std::uint8_t bits) {
  pc::InterruptLock lock(driver_.line());
  if (!driver_.isOpl3() || !voiceExists(voice)) return;
  voices_[at(voice)].panBits = bits;
  writeOutputBits(voice);
}

void VoiceController::setVoiceLevel(int voice, int level) {
  pc::InterruptLock lock(driver_.line());
  if (!voiceExists(voice)) return;
  voices_[at(voice)].level = std::clamp(level, 0, maxLevel);
  if (voicePaired(voice)) {
    for (int op = 0; op < 4; ++op) writePairLevel(voice, op);
    return;
  }
  for (int slot : operatorsOf(voice)) {
    if (slot != noOperator) writeLevel(slot);
  }
}

void VoiceController::setVoiceBend(int voice, int bend) {
  pc::InterruptLock lock(driver_.line());
  // In rhythm mode the voices above the bass drum take their pitch from the tom-tom's key, so they
  // accept no bend.
  const int lastBendable = rhythmMode_ ? bassDrum : channelCount - 1;
  if (voice < 0 || voice > lastBendable) return;
  voices_[at(voice)].bend = std::clamp(bend, 0, maxBend);
  updateFrequency(voice);
}

void VoiceController::voiceKeyOn(int voice, int key) {
  pc::InterruptLock lock(driver_.line());
  if (!voiceExists(voice)) return;
  // Key 12 and below become 0, 60 becomes 48 (block 4, semitone 0), and 108 and above become 95,
  // the last semitone of block 7.
  const int k = key <= 12 ? lowestKeyNumber : key > 107 ? highestKeyNumber : key - 12;
  if (!isRhythmVoice(voice)) {
    voices_[at(voice)].keyNumber = k;
    voices_[at(voice)].keyOn = keyOnBit;
    updateFrequency(voice);
    return;
  }
  if (voice == bassDrum) {
    voices_[bassDrum].keyNumber = k;
    updateFrequency(bassDrum);
  } else if (voice == tomTom && k != voices_[tomTom].keyNumber) {
    // The snare drum shares the tom-tom's pitch, seven semitones up.
    voices_[tomTom].keyNumber = k;
    voices_[snareDrum].keyNumber = k + 7;
    updateFrequency(tomTom);
    updateFrequency(snareDrum);
  }
  // The chip starts a drum when its bit rises, so one whose bit is still set needs a voiceKeyOff
  // before it can be struck again.
  rhythmBits_ |= rhythmKeyMask[at(voice - firstRhythmVoice)];
  writeRhythmRegister();
}

void VoiceController::voiceKeyOff(int voice) {
  pc::InterruptLock lock(driver_.line());
  if (!voiceExists(voice)) return;
  if (isRhythmVoice(voice)) {
    rhythmBits_ &= static_cast<std::uint8_t>(~rhythmKeyMask[at(voice - firstRhythmVoice)]);
    writeRhythmRegister();
    return;
  }
  VoiceState& v = voices_[at(voice)];
  v.keyOn = 0;
  if (voicePaired(voice)) {
    driver_.writeSecondSet(regKeyBlock + voice, v.blockByte);
    return;
  }
  driver_.writeRegister(regKeyBlock + voice, v.blockByte);
}

void VoiceController::releaseNow(int voice) {
  pc::InterruptLock lock(driver_.line());
  if (!voiceExists(voice)) return;
  voiceKeyOff(voice);
  constexpr int fastestRelease = 0x0F;
  if (voicePaired(voice)) {
    const PairState& pair = paired_[at(voice)];
    for (int op = 0; op < 4; ++op) {
      driver_.writeSecondSet(regSustainRelease + pairSlotOffsets[at(voice)][at(op)],
                             lowByte((pair.params[at(op)].sustainLevel << 4) | fastestRelease));
    }
    return;
  }
  for (int slot : operatorsOf(voice)) {
    if (slot == noOperator) continue;
    const OperatorParams& p = operators_[at(slot)].params;
    driver_.writeRegister(regSustainRelease + slotOffset[at(slot)], lowByte((p.sustainLevel << 4) | fastestRelease));
  }
}

void VoiceController::silenceAll() {
  // Covers both layouts; in melodic mode the two highest numbers fail voiceExists and do nothing.
  for (int voice = 0; voice < voiceCount; ++voice) {
    setVoiceLevel(voice, 0);
    voiceKeyOff(voice);
  }
}

void VoiceController::initChip() {
  pc::InterruptLock lock(driver_.line());
  paired_.fill(PairState{});
  fourOperatorBits_ = 0;
  if (!driver_.findChip()) return;
  driver_.clearRegisters();
  silenceAll();
  driver_.detectOpl3();
  driver_.setOpl3Mode(driver_.isOpl3());
  for (int voice = 0; voice < voiceCount; ++voice) {
    VoiceState& v = voices_[at(voice)];
    v.bend = bendCentre;
    v.keyOn = 0;
    v.keyNumber = 0;
    v.level = maxLevel;
    voiceKeyOff(voice);
  }
  setRhythmMode(true);
  // Tremolo and vibrato depth stay 0 in 0xBD, note-select 0 in register 8.
  writeRhythmRegister();
  driver_.writeRegister(regNoteSelect, 0);
  driver_.enableWaveSelect(true);
}

void VoiceController::shutdownChip() {
  pc::InterruptLock lock(driver_.line());
  silenceAll();
  if (fourOperatorBits_ != 0) {
    fourOperatorBits_ = 0;
    driver_.writeSecondSet(regFourOperatorEnable, 0);
  }
  driver_.setOpl3Mode(false);
}

}  // namespace ktr
