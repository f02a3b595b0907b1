#pragma once
// Standard MIDI files (SMF, formats 0, 1 and 2): the reader, which takes a file image
// apart into tracks of timed events and names what is wrong with a damaged one, and
// the writer of the same structure.
//
// The reader keeps every event a track holds: channel messages (running status
// resolved), meta events with their data, SysEx (F0 and F7) by their length, and the
// system messages a few files carry. Unknown chunks are skipped, a RIFF RMID wrapper
// is taken off. Nothing after a track's End of Track is read. A message broken off
// by the next status byte is dropped and counted.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ktr {

namespace midi {
// Status bytes and meta types the import and export use.
inline constexpr std::uint8_t noteOff = 0x80;
inline constexpr std::uint8_t noteOn = 0x90;
inline constexpr std::uint8_t controlChange = 0xB0;
inline constexpr std::uint8_t programChange = 0xC0;
inline constexpr std::uint8_t pitchBend = 0xE0;
inline constexpr std::uint8_t sysEx = 0xF0;
inline constexpr std::uint8_t sysExEscape = 0xF7;
inline constexpr std::uint8_t meta = 0xFF;

inline constexpr std::uint8_t metaText = 0x01;
inline constexpr std::uint8_t metaTrackName = 0x03;
inline constexpr std::uint8_t metaEndOfTrack = 0x2F;
inline constexpr std::uint8_t metaTempo = 0x51;
inline constexpr std::uint8_t metaTimeSignature = 0x58;

inline constexpr std::uint8_t controllerVolume = 7;
inline constexpr std::uint8_t controllerExpression = 11;
inline constexpr std::uint8_t controllerSustain = 64;

// Channel 10, counted from 1, holds General MIDI's drums.
inline constexpr int drumChannel = 9;
// 120 beats a minute, when a file names no tempo.
inline constexpr std::uint32_t defaultMicrosecondsPerBeat = 500000;
// The largest file the reader takes in.
inline constexpr std::size_t maxFileSize = 8 * 1024 * 1024;
}  // namespace midi

struct MidiEvent {
  std::uint64_t tick = 0;  // from the start of its track
  // 80h-EFh a channel message (channel in the low nibble), F0h or F7h SysEx, FFh a
  // meta event, F1h-FEh another system message.
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;  // key, controller or program; for a meta event its type
  std::uint8_t data2 = 0;  // velocity or value
  // A meta event's data; a SysEx keeps only its length in `sysExLength`.
  std::vector<std::uint8_t> data;
  std::uint32_t sysExLength = 0;

  int channel() const { return status & 0x0F; }
  int kind() const { return status < 0xF0 ? status & 0xF0 : status; }
  bool isMeta(std::uint8_t type) const { return status == midi::meta && data1 == type; }
};

struct MidiTrack {
  std::vector<MidiEvent> events;  // in file order, ticks never falling
  std::uint64_t endTick = 0;      // of its End of Track, or its last event
  // Messages cut off by the status of the next (such a file plays, less these).
  int brokenEvents = 0;
};

struct MidiFile {
  int format = 1;
  // Ticks a beat (quarter note), or with `smpte` ticks a frame at `framesPerSecond`.
  int ticksPerBeat = 96;
  bool smpte = false;
  int framesPerSecond = 0;
  std::vector<MidiTrack> tracks;
};

// False with `error` naming what is wrong (without a final "."): not a MIDI file,
// a header or track cut short, a data byte where a status belongs, and so on.
bool readMidiFile(std::span<const std::uint8_t> bytes, MidiFile& out, std::string& error);

// The file image of `file`: the header and one MTrk per track, deltas from the
// events' ticks (which must not fall), running status used, each track ended by
// one End of Track at max(endTick, last event). Meta events go out with their data,
// SysEx events are left out.
std::vector<std::uint8_t> midiFileBytes(const MidiFile& file);

}  // namespace ktr
