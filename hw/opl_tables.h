#pragma once
// The fixed tables of the FM layer, written once as data so they can be compared
// with the chip's register map: operator offsets and roles, the voice-to-operator
// layouts of both modes, rhythm key bits, F-numbers and the default operators.
#include <array>
#include <cstdint>

#include "song/song.h"

namespace ktr::oplmap {

inline constexpr int operatorCount = 18;
inline constexpr int channelCount = 9;
inline constexpr int voiceCount = 11;
inline constexpr int noOperator = -1;

// Register groups of the first set; the operator groups add slotOffset, the channel
// groups add the channel number.
inline constexpr int regTest = 0x01;
inline constexpr int regTimer1 = 0x02;
inline constexpr int regTimerControl = 0x04;
inline constexpr int regOpl3Mode = 0x05;  // second set
inline constexpr int regNoteSelect = 0x08;
inline constexpr int regCharacter = 0x20;
inline constexpr int regLevel = 0x40;
inline constexpr int regAttackDecay = 0x60;
inline constexpr int regSustainRelease = 0x80;
inline constexpr int regFNumberLow = 0xA0;
inline constexpr int regKeyBlock = 0xB0;
inline constexpr int regRhythm = 0xBD;
inline constexpr int regFeedback = 0xC0;
inline constexpr int regWaveSelect = 0xE0;

// Indexed by operator 0..17.
inline constexpr std::array<std::uint8_t, operatorCount> slotOffset = {
    0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21};
inline constexpr std::array<std::uint8_t, operatorCount> slotIsCarrier = {
    0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1};
inline constexpr std::array<std::uint8_t, operatorCount> slotVoiceMelodic = {
    0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 7, 8, 6, 7, 8};
inline constexpr std::array<std::uint8_t, operatorCount> slotVoiceRhythm = {
    0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 10, 8, 6, 7, 9};

// Indexed by voice 0..10: first and second operator.
using OperatorPair = std::array<int, 2>;
inline constexpr std::array<OperatorPair, voiceCount> voiceSlotsMelodic = {{
    {0, 3}, {1, 4}, {2, 5}, {6, 9}, {7, 10}, {8, 11}, {12, 15}, {13, 16}, {14, 17},
    {noOperator, noOperator}, {noOperator, noOperator}}};
inline constexpr std::array<OperatorPair, voiceCount> voiceSlotsRhythm = {{
    {0, 3}, {1, 4}, {2, 5}, {6, 9}, {7, 10}, {8, 11}, {12, 15}, {16, noOperator},
    {14, noOperator}, {17, noOperator}, {13, noOperator}}};

// Four-operator pairs, in the second register set (registers written there without
// the 0x100): register 0x104 joins its channels c and c + 3 by bit 3 + c (bits 0-2
// join the first set's), and pair c's four operators have these offsets, first
// channel's modulator and carrier, then the second channel's.
inline constexpr int regFourOperatorEnable = 0x04;
inline constexpr int secondSetFirstPairBit = 3;
inline constexpr int pairSecondChannel = 3;
inline constexpr std::array<std::array<std::uint8_t, 4>, 3> pairSlotOffsets = {{
    {0, 3, 8, 11}, {1, 4, 9, 12}, {2, 5, 10, 13}}};

// Register 0xBD key bits of the rhythm voices 6..10.
inline constexpr int firstRhythmVoice = 6;
inline constexpr std::array<std::uint8_t, 5> rhythmKeyMask = {0x10, 0x08, 0x04, 0x02, 0x01};
inline constexpr std::uint8_t rhythmModeBit = 0x20;
inline constexpr std::uint8_t keyOnBit = 0x20;

// F-numbers of C, C#, ... B within one block (index = key number mod 12).
inline constexpr std::array<int, 12> fNumberTable = {343, 363, 385, 408, 432, 458,
                                                     485, 514, 544, 577, 611, 647};

// Default operators, in OperatorParams order: levelScaling, frequencyMultiplier,
// modulationFeedback, attackRate, sustainLevel, sustainingSound, decayRate,
// releaseRate, outputLevel, amplitudeVibrato, pitchVibrato, envelopeScaling,
// connection.
inline constexpr OperatorParams defaultModulator{1, 1, 3, 15, 5, 0, 1, 3, 15, 0, 0, 0, 1};
inline constexpr OperatorParams defaultCarrier{0, 1, 1, 15, 7, 0, 2, 4, 0, 0, 0, 1, 0};
inline constexpr OperatorParams bassDrumModulator{0, 0, 0, 10, 4, 0, 8, 12, 11, 0, 0, 0, 1};
inline constexpr OperatorParams bassDrumCarrier{0, 0, 0, 13, 4, 0, 6, 15, 0, 0, 0, 0, 1};
inline constexpr OperatorParams snareDrumOperator{0, 12, 0, 15, 11, 0, 8, 5, 0, 0, 0, 0, 0};
inline constexpr OperatorParams tomTomOperator{0, 4, 0, 15, 11, 0, 7, 5, 0, 0, 0, 0, 0};
inline constexpr OperatorParams cymbalOperator{0, 1, 0, 15, 11, 0, 5, 5, 0, 0, 0, 0, 0};
inline constexpr OperatorParams hiHatOperator{0, 1, 0, 15, 11, 0, 7, 5, 0, 0, 0, 0, 0};

// The rhythm operators loaded after the defaults in rhythm mode, in this order.
struct RhythmDefault {
  int slot;
  const OperatorParams* params;
};
inline constexpr std::array<RhythmDefault, 6> rhythmDefaults = {{
    {12, &bassDrumModulator},
    {15, &bassDrumCarrier},
    {16, &snareDrumOperator},
    {14, &tomTomOperator},
    {17, &cymbalOperator},
    {13, &hiHatOperator},
}};

}  // namespace ktr::oplmap
