#include "interchange/midi_file.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace ktr {

namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16) |
         (static_cast<std::uint32_t>(p[3]) << 24);
}

bool hasId(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view id) {
  return at + id.size() <= bytes.size() && std::memcmp(bytes.data() + at, id.data(), id.size()) == 0;
}

std::string hexByte(std::uint8_t b) {
  static constexpr char digits[] = "0123456789ABCDEF";
  return {digits[b >> 4], digits[b & 15], 'h'};
}

// Data bytes after a status: the channel messages by their kind, the system ones by
// their own; -1 for a status no MIDI stream holds.
int dataBytesAfter(std::uint8_t status) {
  if (status < 0xF0) {
    const int kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
  }
  switch (status) {
    case 0xF1:
    case 0xF3:
      return 1;
    case 0xF2:
      return 2;
    case 0xF6:
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
      return 0;
    default:
      return -1;
  }
}

// One MTrk chunk's data. `data` may be shorter than the chunk claims (`cut`), when
// the file ends inside it; `fileOffset` is where the data starts in the file.
class TrackReader {
 public:
  TrackReader(std::span<const std::uint8_t> data, std::size_t fileOffset, int number, bool cut)
      : data_(data), fileOffset_(fileOffset), number_(number), cut_(cut) {}

  bool read(MidiTrack& track, std::string& error) {
    std::uint8_t running = 0;
    std::uint64_t tick = 0;
    bool timed = false;  // the next event follows a broken one, at its time
    while (at_ < data_.size()) {
      if (!timed) {
        std::uint32_t delta = 0;
        if (!number(delta, error)) return false;
        tick += delta;
        if (at_ >= data_.size()) return endsInsideEvent(error);
      }
      timed = false;
      const std::size_t eventStart = at_;
      MidiEvent event;
      event.tick = tick;
      std::uint8_t first = data_[at_];
      if (first < 0x80) {
        if (running == 0) {
          error = where("no status", eventStart);
          return false;
        }
        event.status = running;
      } else {
        event.status = first;
        ++at_;
        if (first < 0xF0) running = first;
      }
      if (event.status == midi::meta) {
        if (at_ >= data_.size()) return endsInsideEvent(error);
        event.data1 = data_[at_++];
        std::uint32_t length = 0;
        if (!number(length, error)) return false;
        if (length > data_.size() - at_) return endsInsideEvent(error);
        event.data.assign(data_.begin() + static_cast<std::ptrdiff_t>(at_),
                          data_.begin() + static_cast<std::ptrdiff_t>(at_ + length));
        at_ += length;
        if (event.data1 == midi::metaEndOfTrack) {
          track.endTick = tick;
          return true;
        }
      } else if (event.status == midi::sysEx || event.status == midi::sysExEscape) {
        if (!number(event.sysExLength, error)) return false;
        if (event.sysExLength > data_.size() - at_) return endsInsideEvent(error);
        at_ += event.sysExLength;
      } else {
        const int count = dataBytesAfter(event.status);
        if (count < 0) {
          error = where("unknown status " + hexByte(event.status), eventStart);
          return false;
        }
        std::uint8_t values[2] = {0, 0};
        for (int i = 0; i < count && !timed; ++i) {
          if (at_ >= data_.size()) return endsInsideEvent(error);
          // A status byte inside a message breaks it off, as on a MIDI cable: the
          // broken message is dropped and the status starts the next one.
          if (data_[at_] >= 0x80) {
            ++track.brokenEvents;
            timed = true;
          } else {
            values[i] = data_[at_++];
          }
        }
        if (timed) continue;
        event.data1 = values[0];
        event.data2 = values[1];
      }
      track.events.push_back(std::move(event));
      track.endTick = tick;
    }
    if (cut_) {
      error = "MIDI track " + std::to_string(number_) + " is cut short";
      return false;
    }
    return true;
  }

 private:
  std::string where(const std::string& what, std::size_t at) const {
    return "MIDI track " + std::to_string(number_) + ": " + what + " at byte " +
           std::to_string(fileOffset_ + at);
  }

  bool endsInsideEvent(std::string& error) const {
    error = cut_ ? "MIDI track " + std::to_string(number_) + " is cut short"
                 : where("event cut", at_);
    return false;
  }

  // A variable-length number: seven bits a byte, at most four bytes.
  bool number(std::uint32_t& value, std::string& error) {
    value = 0;
    const std::size_t start = at_;
    for (int i = 0; i < 4; ++i) {
      if (at_ >= data_.size()) return endsInsideEvent(error);
      const std::uint8_t b = data_[at_++];
      value = (value << 7) | (b & 0x7F);
      if ((b & 0x80) == 0) return true;
    }
    error = where("number too long", start);
    return false;
  }

  std::span<const std::uint8_t> data_;
  std::size_t fileOffset_;
  int number_;
  bool cut_;
  std::size_t at_ = 0;
};

// The SMF inside a RIFF RMID file: its "data" chunk. Empty when there is none.
std::span<const std::uint8_t> riffMidiData(std::span<const std::uint8_t> bytes) {
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::uint32_t size = le32(bytes.data() + at + 4);
    if (hasId(bytes, at, "data")) {
      const std::size_t room = bytes.size() - at - 8;
      return bytes.subspan(at + 8, std::min<std::size_t>(size, room));
    }
    at += 8 + static_cast<std::size_t>(size) + (size & 1);
  }
  return {};
}

}  // namespace

bool readMidiFile(std::span<const std::uint8_t> bytes, MidiFile& out, std::string& error) {
  out = MidiFile{};
  if (bytes.size() > midi::maxFileSize) {
    error = "MIDI file is too big";
    return false;
  }
  if (hasId(bytes, 0, "RIFF") && hasId(bytes, 8, "RMID")) {
    bytes = riffMidiData(bytes);
    if (bytes.empty()) {
      error = "RIFF MIDI file holds no MIDI data";
      return false;
    }
  }
  if (!hasId(bytes, 0, "MThd")) {
    error = "Not a MIDI file";
    return false;
  }
  if (bytes.size() < 14) {
    error = "MIDI header is cut short";
    return false;
  }
  const std::uint32_t headerLength = be32(bytes.data() + 4);
  if (headerLength < 6) {
    error = "MIDI header is damaged";
    return false;
  }
  if (headerLength > bytes.size() - 8) {
    error = "MIDI header is cut short";
    return false;
  }
  out.format = be16(bytes.data() + 8);
  const int declaredTracks = be16(bytes.data() + 10);
  const std::uint16_t division = be16(bytes.data() + 12);
  if (out.format > 2) {
    error = "MIDI format " + std::to_string(out.format) + " is unknown";
    return false;
  }
  if (declaredTracks == 0) {
    error = "MIDI file holds no tracks";
    return false;
  }
  if ((division & 0x8000) != 0) {
    out.smpte = true;
    out.framesPerSecond = -static_cast<std::int8_t>(division >> 8);
    out.ticksPerBeat = division & 0xFF;
    const int fps = out.framesPerSecond;
    if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || out.ticksPerBeat == 0) {
      error = "MIDI time division is damaged";
      return false;
    }
  } else {
    out.ticksPerBeat = division;
    if (division == 0) {
      error = "MIDI file counts 0 ticks a beat";
      return false;
    }
  }

  std::size_t at = 8 + static_cast<std::size_t>(headerLength);
  while (static_cast<int>(out.tracks.size()) < declaredTracks) {
    if (at > bytes.size() || bytes.size() - at < 8) {
      error = "MIDI file is cut short: " + std::to_string(out.tracks.size()) + " of " +
              std::to_string(declaredTracks) + " tracks";
      return false;
    }
    const std::uint32_t length = be32(bytes.data() + at + 4);
    const std::size_t dataStart = at + 8;
    const std::size_t room = bytes.size() - dataStart;
    if (hasId(bytes, at, "MTrk")) {
      const bool cut = length > room;
      TrackReader reader(bytes.subspan(dataStart, cut ? room : length), dataStart,
                         static_cast<int>(out.tracks.size()) + 1, cut);
      MidiTrack track;
      if (!reader.read(track, error)) return false;
      out.tracks.push_back(std::move(track));
    }
    at = dataStart + static_cast<std::size_t>(length);
  }
  return true;
}

namespace {

class ByteSink {
 public:
  void u8(std::uint8_t v) { bytes.push_back(v); }
  void be16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v >> 8));
    u8(static_cast<std::uint8_t>(v));
  }
  void be32(std::uint32_t v) {
    be16(static_cast<std::uint16_t>(v >> 16));
    be16(static_cast<std::uint16_t>(v));
  }
  void number(std::uint32_t v) {
    std::uint8_t groups[5];
    int n = 0;
    do {
      groups[n++] = static_cast<std::uint8_t>(v & 0x7F);
      v >>= 7;
    } while (v != 0 && n < 5);
    while (n > 1) u8(static_cast<std::uint8_t>(groups[--n] | 0x80));
    u8(groups[0]);
  }
  void text(std::string_view s) {
    for (char c : s) u8(static_cast<std::uint8_t>(c));
  }
  std::vector<std::uint8_t> bytes;
};

// Deltas are at most 28 bits; a longer wait is split by empty text events.
constexpr std::uint32_t maxDelta = 0x0FFFFFFF;

void writeTrack(ByteSink& out, const MidiTrack& track) {
  ByteSink body;
  std::uint64_t now = 0;
  std::uint8_t running = 0;
  const auto waitUntil = [&](std::uint64_t tick) {
    while (tick - now > maxDelta) {
      body.number(maxDelta);
      body.u8(midi::meta);
      body.u8(midi::metaText);
      body.number(0);
      running = 0;
      now += maxDelta;
    }
    body.number(static_cast<std::uint32_t>(tick - now));
    now = tick;
  };
  for (const MidiEvent& event : track.events) {
    const bool channelMessage = event.status >= 0x80 && event.status < 0xF0;
    const bool metaEvent = event.status == midi::meta && event.data1 != midi::metaEndOfTrack;
    if (!channelMessage && !metaEvent) continue;
    waitUntil(std::max(event.tick, now));
    if (metaEvent) {
      body.u8(midi::meta);
      body.u8(event.data1);
      body.number(static_cast<std::uint32_t>(event.data.size()));
      for (std::uint8_t b : event.data) body.u8(b);
      running = 0;
      continue;
    }
    if (event.status != running) body.u8(event.status);
    running = event.status;
    body.u8(event.data1 & 0x7F);
    if (dataBytesAfter(event.status) == 2) body.u8(event.data2 & 0x7F);
  }
  waitUntil(std::max(track.endTick, now));
  body.u8(midi::meta);
  body.u8(midi::metaEndOfTrack);
  body.u8(0);
  out.text("MTrk");
  out.be32(static_cast<std::uint32_t>(body.bytes.size()));
  out.bytes.insert(out.bytes.end(), body.bytes.begin(), body.bytes.end());
}

}  // namespace

std::vector<std::uint8_t> midiFileBytes(const MidiFile& file) {
  ByteSink out;
  out.text("MThd");
  out.be32(6);
  out.be16(static_cast<std::uint16_t>(file.format));
  out.be16(static_cast<std::uint16_t>(file.tracks.size()));
  if (file.smpte) {
    out.u8(static_cast<std::uint8_t>(-file.framesPerSecond));
    out.u8(static_cast<std::uint8_t>(file.ticksPerBeat));
  } else {
    out.be16(static_cast<std::uint16_t>(file.ticksPerBeat));
  }
  for (const MidiTrack& track : file.tracks) writeTrack(out, track);
  return std::move(out.bytes);
}

}  // namespace ktr
