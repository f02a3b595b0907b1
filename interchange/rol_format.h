#pragma once
// The AdLib ROL song layout shared by the import and the export, and the tempo
// conversions between a ROL time base and the song's speed and tempo.
//
// A ROL file is a 201-byte header, the tempo section, then one voice section per
// track: note, timbre, volume and pitch tracks, each behind a 15-byte name.
#include <array>
#include <cstddef>
#include <cstdint>

namespace ktr {

namespace rol {
inline constexpr std::size_t headerSize = 201;
inline constexpr std::array<std::uint8_t, 4> versionBytes = {0, 0, 4, 0};
inline constexpr std::size_t signatureOffset = 4;
inline constexpr std::size_t signatureSize = 40;
inline constexpr std::size_t ticksPerBeatOffset = 44;
inline constexpr std::size_t beatsPerMeasureOffset = 46;
inline constexpr std::size_t verticalScaleOffset = 48;
inline constexpr std::size_t horizontalScaleOffset = 50;
inline constexpr std::size_t modeOffset = 53;
inline constexpr std::size_t basicTempoOffset = 197;
inline constexpr std::size_t trackNameSize = 15;
inline constexpr std::size_t timbreNameSize = 9;
inline constexpr std::size_t timbreFillerSize = 3;
// A signature text starting with this carries the song name from offset 7 on.
inline constexpr char ownSignature[] = "KTR";
inline constexpr std::size_t songNameOffset = signatureOffset + 3;
// One ROL tick is one row: 100 patterns of 64 rows.
inline constexpr int tickLimit = 6400;
}  // namespace rol

struct SpeedTempo {
  std::uint8_t speed = 6;
  std::uint8_t tempo = 125;
};

// The speed and tempo at which a row lasts one ROL tick of `ticksPerBeat` at
// `beatsPerMinute`, in single precision. Values the song can't hold are brought
// into speed 1-255 and tempo 50-255: too fast plays at tempo 255, too slow at the
// longest row, and a rate of zero, below zero or not a number at speed 255, tempo 50.
SpeedTempo speedTempoFromRol(std::uint16_t ticksPerBeat, float beatsPerMinute);

struct RolTimeBase {
  std::uint16_t ticksPerBeat = 1;
  float beatsPerMinute = 0;
};

// The header tempo of an export: ticks per beat × basic tempo = tempo × 24 / speed,
// the basic tempo halved (and the ticks doubled) until it is at most 200.
RolTimeBase rolTimeBaseFromSong(int speed, int tempo);

}  // namespace ktr
