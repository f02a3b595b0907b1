#include "interchange/midi_import.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "interchange/gm_table.h"
#include "song/midi_units.h"

namespace ktr {

namespace {

constexpr int songRows = maxPatterns * rowsPerTrack;
constexpr int centreBend = 8192;
constexpr int maxControl = 127;
constexpr int controlAllSoundOff = 120;
constexpr int controlResetAll = 121;
constexpr int controlAllNotesOff = 123;
constexpr int lowestTempo = 50;
constexpr int highestTempo = 255;
constexpr int preferredSpeed = 6;
// Beyond this many ticks every time lies past the song's last row.
constexpr std::uint64_t tickCap = std::uint64_t{1} << 40;

// File ticks to rows: rows = tick × rowsPerBeat × den / num, rounded to the nearest,
// with num / den the ticks of a beat.
struct Grid {
  std::uint64_t num = 96;
  std::uint64_t den = 1;
  int rowsPerBeat = defaultRowsPerBeat;

  int rowOf(std::uint64_t tick) const {
    tick = std::min(tick, tickCap);
    const std::uint64_t scaled = tick * static_cast<std::uint64_t>(rowsPerBeat) * den;
    const std::uint64_t row = (2 * scaled + num) / (2 * num);
    return row > static_cast<std::uint64_t>(INT_MAX / 2) ? INT_MAX / 2 : static_cast<int>(row);
  }
};

// Speed and tempo for a row of the given length, as near as the song's bytes hold
// it: tempo / speed = rows a beat × beats a minute / 24. Among equally near ones,
// the speed nearest 6, the one most songs use.
struct RowTiming {
  std::uint8_t speed = 6;
  std::uint8_t tempo = 125;
  bool inRange = true;
  bool operator==(const RowTiming& o) const { return speed == o.speed && tempo == o.tempo; }
};

RowTiming timingFor(int rowsPerBeat, std::uint32_t microsecondsPerBeat) {
  const double ratio = rowsPerBeat * 2.5e6 / microsecondsPerBeat;
  RowTiming best;
  double bestError = -1;
  for (int speed = 1; speed <= 255; ++speed) {
    const double tempo = std::round(ratio * speed);
    if (tempo < lowestTempo || tempo > highestTempo) continue;
    const double error = std::fabs(tempo / speed - ratio) / ratio;
    const bool nearer = bestError < 0 || error < bestError - 1e-12 ||
                        (error <= bestError + 1e-12 &&
                         std::abs(speed - preferredSpeed) < std::abs(best.speed - preferredSpeed));
    if (!nearer) continue;
    bestError = error;
    best.speed = static_cast<std::uint8_t>(speed);
    best.tempo = static_cast<std::uint8_t>(tempo);
  }
  if (bestError < 0) {
    best.inRange = false;
    best.speed = ratio > highestTempo ? 1 : 255;
    best.tempo = ratio > highestTempo ? highestTempo : lowestTempo;
  }
  return best;
}

struct Note {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  int channel = 0;
  int key = 0;
  int velocity = 0;     // as played
  int volumeScale = 0;  // channel volume × expression at the start, 0..127²
  int program = 0;
};

struct VolumeChange {
  std::uint64_t tick = 0;
  int scale = 0;
};

int scaledVelocity(int velocity, int scale) {
  constexpr int full = maxControl * maxControl;
  return (velocity * scale + full / 2) / full;
}

// What the file's events say, merged over its tracks in time order.
struct Performance {
  std::vector<Note> notes;
  std::array<std::vector<VolumeChange>, 16> volumeChanges;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> tempos;  // tick, µs a beat
  std::uint64_t endTick = 0;
  int pitchBends = 0;
};

class EventPlayer {
 public:
  explicit EventPlayer(Performance& out) : out_(out) {}

  void play(const MidiEvent& event) {
    if (event.status == midi::meta) {
      if (event.data1 == midi::metaTempo && event.data.size() == 3) {
        const std::uint32_t us = (static_cast<std::uint32_t>(event.data[0]) << 16) |
                                 (static_cast<std::uint32_t>(event.data[1]) << 8) | event.data[2];
        if (us != 0) out_.tempos.emplace_back(event.tick, us);
      }
      return;
    }
    if (event.status < 0x80 || event.status >= 0xF0) return;
    Channel& ch = channels_[static_cast<std::size_t>(event.channel())];
    const int c = event.channel();
    switch (event.kind()) {
      case midi::noteOn:
        if (event.data2 != 0) {
          start(ch, c, event.data1, event.data2, event.tick);
          break;
        }
        [[fallthrough]];
      case midi::noteOff:
        release(ch, c, event.data1, event.tick);
        break;
      case midi::controlChange:
        control(ch, c, event.data1, event.data2, event.tick);
        break;
      case midi::programChange:
        ch.program = event.data1;
        break;
      case midi::pitchBend:
        if ((event.data1 | (event.data2 << 7)) != centreBend) ++out_.pitchBends;
        break;
      default:
        break;
    }
  }

  // Notes still sounding end with the file.
  void finish(std::uint64_t endTick) {
    for (int c = 0; c < 16; ++c) {
      for (int key = 0; key < 128; ++key) end(channels_[static_cast<std::size_t>(c)], c, key, endTick);
    }
  }

 private:
  struct Open {
    std::uint64_t start = 0;
    int velocity = 0;
    int scale = 0;
    int program = 0;
    bool pedalHeld = false;
  };
  struct Channel {
    int program = 0;
    int volume = maxControl;
    int expression = maxControl;
    bool sustain = false;
    std::array<std::optional<Open>, 128> open;
  };

  void start(Channel& ch, int c, int key, int velocity, std::uint64_t tick) {
    // A key struck again while it sounds ends its note there.
    end(ch, c, key, tick);
    ch.open[static_cast<std::size_t>(key)] = Open{tick, velocity, ch.volume * ch.expression, ch.program, false};
  }

  void release(Channel& ch, int c, int key, std::uint64_t tick) {
    std::optional<Open>& open = ch.open[static_cast<std::size_t>(key & 0x7F)];
    if (!open) return;
    if (ch.sustain) {
      open->pedalHeld = true;
      return;
    }
    end(ch, c, key, tick);
  }

  void end(Channel& ch, int c, int key, std::uint64_t tick) {
    std::optional<Open>& open = ch.open[static_cast<std::size_t>(key & 0x7F)];
    if (!open) return;
    out_.notes.push_back(Note{open->start, std::max(tick, open->start), c, key & 0x7F, open->velocity,
                              open->scale, open->program});
    open.reset();
  }

  void control(Channel& ch, int c, int controller, int value, std::uint64_t tick) {
    switch (controller) {
      case midi::controllerVolume:
      case midi::controllerExpression:
        (controller == midi::controllerVolume ? ch.volume : ch.expression) = value;
        out_.volumeChanges[static_cast<std::size_t>(c)].push_back({tick, ch.volume * ch.expression});
        break;
      case midi::controllerSustain: {
        const bool down = value >= 64;
        if (ch.sustain && !down) endHeld(ch, c, tick);
        ch.sustain = down;
        break;
      }
      case controlResetAll:
        ch.expression = maxControl;
        if (ch.sustain) endHeld(ch, c, tick);
        ch.sustain = false;
        break;
      case controlAllSoundOff:
      case controlAllNotesOff:
        for (int key = 0; key < 128; ++key) end(ch, c, key, tick);
        break;
      default:
        break;
    }
  }

  void endHeld(Channel& ch, int c, std::uint64_t tick) {
    for (int key = 0; key < 128; ++key) {
      const std::optional<Open>& open = ch.open[static_cast<std::size_t>(key)];
      if (open && open->pedalHeld) end(ch, c, key, tick);
    }
  }

  Performance& out_;
  std::array<Channel, 16> channels_;
};

Performance perform(const MidiFile& file) {
  struct Merged {
    std::uint64_t tick;
    const MidiEvent* event;
  };
  std::vector<Merged> merged;
  Performance out;
  for (const MidiTrack& track : file.tracks) {
    for (const MidiEvent& event : track.events) merged.push_back({event.tick, &event});
    out.endTick = std::max(out.endTick, track.endTick);
  }
  // Tracks in file order where their events meet at one tick.
  std::stable_sort(merged.begin(), merged.end(), [](const Merged& a, const Merged& b) { return a.tick < b.tick; });
  EventPlayer player(out);
  for (const Merged& m : merged) player.play(*m.event);
  player.finish(out.endTick);
  if (file.smpte) out.tempos.clear();
  return out;
}

void takeSongName(const MidiFile& file, Song& song) {
  const std::string name = midiSongName(file);
  if (name.empty()) return;
  fillBlank(song.info.name);
  std::copy(name.begin(), name.end(), song.info.name.begin());
}

class SongBuilder {
 public:
  SongBuilder(Song& song, MidiImportReport& report, const Grid& grid)
      : song_(song), report_(report), grid_(grid), table_(gmTable()) {}

  void build(const Performance& perf) {
    bool drums = false;
    std::array<bool, 16> channelUsed{};
    for (const Note& n : perf.notes) {
      channelUsed[static_cast<std::size_t>(n.channel)] = true;
      if (n.channel == midi::drumChannel) drums = true;
    }
    report_.percussion = drums;
    report_.pitchBends = perf.pitchBends;
    song_.info.mode = drums ? modePercussion : modeMelodic;
    song_.deriveTrackCount();
    melodicTracks_ = drums ? bassDrum : melodicTrackCount;
    for (int t = 0; t < melodicTracks_; ++t) {
      homeTaken_[static_cast<std::size_t>(t)] = channelUsed[static_cast<std::size_t>(homeChannelOf(t))];
    }

    songEnd_ = std::min(songRows, grid_.rowOf(perf.endTick));
    placeMelodic(perf);
    placeDrums(perf);
    songEnd_ = std::min(songEnd_, songRows);
    writeKeyOffs();
    writeTimings(perf);
    endTheSong();

    std::array<bool, tracksPerPattern> used{};
    for (const Placed& p : placed_) used[static_cast<std::size_t>(p.track)] = true;
    report_.tracksUsed = static_cast<int>(std::count(used.begin(), used.end(), true));
  }

 private:
  struct Placed {
    int start = 0;
    int end = 0;
    int track = 0;
  };

  PatternCell& cellAt(int row, int track) {
    return song_.patterns.cell(row / rowsPerTrack, track, row % rowsPerTrack);
  }

  // Channel t is track t's own, in the melodic tracks.
  int homeChannelOf(int track) const { return track; }
  bool isHome(int track, int channel) const { return track == channel && channel != midi::drumChannel; }

  // A free melodic track for a note of `channel` at `row`: the one that channel
  // played last, its own, one no channel of the file calls its own, any unused one,
  // else the one free the longest. -1 when all are sounding.
  int chooseTrack(int channel, int row) const {
    int best = -1;
    int bestRank = INT_MAX;
    for (int t = 0; t < melodicTracks_; ++t) {
      const auto i = static_cast<std::size_t>(t);
      if (busyUntil_[i] > row) continue;
      int rank = 0;
      if (lastChannel_[i] == channel) {
        rank = 0;
      } else if (lastChannel_[i] < 0 && isHome(t, channel)) {
        rank = 1;
      } else if (lastChannel_[i] < 0 && !homeTaken_[i]) {
        rank = 2;
      } else if (lastChannel_[i] < 0) {
        rank = 3;
      } else {
        rank = 4 + busyUntil_[i];
      }
      if (rank < bestRank) {
        bestRank = rank;
        best = t;
      }
    }
    return best;
  }

  // The slot of a library patch, registered on first use; 0 when all are taken.
  std::uint8_t slotFor(const std::string& patch) {
    for (int m = 0; m < registered_; ++m) {
      if (slotPatches_[static_cast<std::size_t>(m)] == patch) return static_cast<std::uint8_t>(m + 1);
    }
    if (registered_ >= maxInstruments) return 0;
    Instrument& slot = song_.instruments.slots[static_cast<std::size_t>(registered_)];
    fillBlank(slot.name);
    std::copy_n(patch.begin(), std::min<std::size_t>(patch.size(), 8), slot.name.begin());
    slotPatches_[static_cast<std::size_t>(registered_)] = patch;
    return static_cast<std::uint8_t>(++registered_);
  }

  std::uint8_t cellNoteFor(int key) {
    std::uint8_t note = cellNoteForMidiNote(key);
    if (note != 0) return note;
    ++report_.movedByOctaves;
    while (key < lowestMidiCellNote) key += 12;
    while (key > highestMidiCellNote) key -= 12;
    return cellNoteForMidiNote(key);
  }

  void write(int row, int track, std::uint8_t note, std::uint8_t instrument, std::uint8_t volume) {
    PatternCell& cell = cellAt(row, track);
    cell.note = note;
    cell.instrument = instrument;
    cell.volume = volume;
    ++report_.notes;
  }

  void placeMelodic(const Performance& perf) {
    struct Pending {
      const Note* note;
      int start;
      int end;
    };
    std::vector<Pending> pending;
    for (const Note& n : perf.notes) {
      if (n.channel == midi::drumChannel) continue;
      const int start = grid_.rowOf(n.start);
      pending.push_back({&n, start, std::max(grid_.rowOf(n.end), start + 1)});
    }
    // By row, then by channel, the highest key of a chord first (to the channel's own track).
    std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
      if (a.start != b.start) return a.start < b.start;
      if (a.note->channel != b.note->channel) return a.note->channel < b.note->channel;
      return a.note->key > b.note->key;
    });
    for (std::size_t i = 0; i < pending.size(); ++i) {
      const Pending& p = pending[i];
      const Note& n = *p.note;
      if (p.start >= songRows) {
        ++report_.pastLastRow;
        continue;
      }
      if (i > 0 && pending[i - 1].start == p.start && pending[i - 1].note->channel == n.channel &&
          pending[i - 1].note->key == n.key) {
        ++report_.sameRow;
        continue;
      }
      const int track = chooseTrack(n.channel, p.start);
      if (track < 0) {
        ++report_.tooManyNotes;
        continue;
      }
      const std::uint8_t instrument = slotFor(table_.programs[static_cast<std::size_t>(n.program)]);
      if (instrument == 0) {
        ++report_.noSlotLeft;
        continue;
      }
      const int end = std::min(p.end, songRows);
      const auto t = static_cast<std::size_t>(track);
      busyUntil_[t] = end;
      lastChannel_[t] = n.channel;
      write(p.start, track, cellNoteFor(n.key), instrument,
            volumeForVelocity(scaledVelocity(n.velocity, n.volumeScale)));
      placed_.push_back({p.start, end, track});
      songEnd_ = std::max(songEnd_, end);
      writeVolumeChanges(perf.volumeChanges[static_cast<std::size_t>(n.channel)], n, p.start, end, track);
    }
  }

  // The channel's volume and expression moving while the note sounds: a volume
  // alone on the track's rows.
  void writeVolumeChanges(const std::vector<VolumeChange>& changes, const Note& n, int start, int end, int track) {
    auto it = std::upper_bound(changes.begin(), changes.end(), n.start,
                               [](std::uint64_t tick, const VolumeChange& c) { return tick < c.tick; });
    for (; it != changes.end() && it->tick < n.end; ++it) {
      const int row = grid_.rowOf(it->tick);
      if (row <= start || row >= end) continue;
      cellAt(row, track).volume = volumeForVelocity(scaledVelocity(n.velocity, it->scale));
    }
  }

  void placeDrums(const Performance& perf) {
    struct Pending {
      const Note* note;
      int start;
    };
    std::vector<Pending> pending;
    for (const Note& n : perf.notes) {
      if (n.channel == midi::drumChannel) pending.push_back({&n, grid_.rowOf(n.start)});
    }
    // The loudest of a row's drums takes its voice.
    std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
      if (a.start != b.start) return a.start < b.start;
      if (a.note->velocity != b.note->velocity) return a.note->velocity > b.note->velocity;
      return a.note->key < b.note->key;
    });
    std::array<int, tracksPerPattern> lastRow{};
    std::array<int, tracksPerPattern> lastKey{};
    lastRow.fill(-1);
    for (const Pending& p : pending) {
      const Note& n = *p.note;
      if (p.start >= songRows) {
        ++report_.pastLastRow;
        continue;
      }
      const GmDrum& drum = gmDrumForKey(table_, n.key);
      if (drum.voice == 0) {
        ++report_.drumsWithoutVoice;
        continue;
      }
      const auto v = static_cast<std::size_t>(drum.voice);
      if (lastRow[v] == p.start) {
        ++(lastKey[v] == drum.key ? report_.sameRow : report_.drumVoiceTaken);
        continue;
      }
      const std::uint8_t instrument = slotFor(drum.patch);
      if (instrument == 0) {
        ++report_.noSlotLeft;
        continue;
      }
      lastRow[v] = p.start;
      lastKey[v] = drum.key;
      write(p.start, drum.voice, cellNoteForMidiNote(drum.key), instrument,
            volumeForVelocity(scaledVelocity(n.velocity, n.volumeScale)));
      placed_.push_back({p.start, p.start + 1, drum.voice});
      songEnd_ = std::max(songEnd_, p.start + 1);
    }
  }

  // A melodic note ends with a key off where no note of its track follows at once.
  // One that lasts to the song's end is keyed off on the first row, where the song
  // starts over (nothing sounds there the first time).
  void writeKeyOffs() {
    std::array<std::vector<Placed>, tracksPerPattern> byTrack;
    for (const Placed& p : placed_) {
      if (p.track < melodicTracks_) byTrack[static_cast<std::size_t>(p.track)].push_back(p);
    }
    for (int t = 0; t < melodicTracks_; ++t) {
      const std::vector<Placed>& notes = byTrack[static_cast<std::size_t>(t)];
      for (std::size_t i = 0; i < notes.size(); ++i) {
        const int end = notes[i].end;
        if (i + 1 < notes.size() && notes[i + 1].start <= end) continue;
        const int row = end < songEnd_ ? end : 0;
        PatternCell& cell = cellAt(row, t);
        if (cell.note == noteNone) cell.note = noteKeyOff;
      }
    }
  }

  void writeTimings(const Performance& perf) {
    const int rpb = grid_.rowsPerBeat;
    RowTiming first = timingFor(rpb, midi::defaultMicrosecondsPerBeat);
    std::map<int, std::uint32_t> byRow;  // the last tempo of each row
    for (const auto& [tick, us] : perf.tempos) {
      const int row = grid_.rowOf(tick);
      if (row < std::max(songEnd_, 1)) byRow[row] = us;
    }
    std::vector<std::pair<int, RowTiming>> changes;
    for (const auto& [row, us] : byRow) {
      const RowTiming timing = timingFor(rpb, us);
      if (!timing.inRange) ++report_.tempoOutOfRange;
      if (row == 0) {
        first = timing;
      } else if (!(timing == (changes.empty() ? first : changes.back().second))) {
        changes.emplace_back(row, timing);
      }
    }
    song_.info.speed = song_.info.initialSpeed = first.speed;
    song_.info.tempo = song_.info.initialTempo = first.tempo;
    if (changes.empty()) return;
    // The first row sets them again for the song's next pass.
    setTiming(0, first, nullptr);
    const RowTiming* previous = &first;
    for (const auto& [row, timing] : changes) {
      setTiming(row, timing, previous);
      previous = &timing;
    }
  }

  void setTiming(int row, const RowTiming& timing, const RowTiming* previous) {
    if (previous == nullptr || previous->speed != timing.speed) {
      PatternCell& cell = cellAt(row, 0);
      cell.effect = 'A';
      cell.effectParam = timing.speed;
    }
    if (previous == nullptr || previous->tempo != timing.tempo) {
      PatternCell& cell = cellAt(row, 1);
      cell.effect = 'T';
      cell.effectParam = timing.tempo;
    }
  }

  // The song plays its last row and starts over, not the rest of the last pattern.
  void endTheSong() {
    const int patterns = songEnd_ / rowsPerTrack + (songEnd_ % rowsPerTrack != 0 ? 1 : 0);
    for (int p = 0; p < patterns; ++p) song_.order.entries[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(p);
    song_.order.length = static_cast<std::uint16_t>(patterns);
    if (songEnd_ % rowsPerTrack == 0) return;
    for (int t = song_.trackCount - 1; t >= 0; --t) {
      PatternCell& cell = cellAt(songEnd_ - 1, t);
      if (cell.effect != 0) continue;
      cell.effect = 'C';
      cell.effectParam = 0;
      return;
    }
  }

  Song& song_;
  MidiImportReport& report_;
  const Grid& grid_;
  const GmTable& table_;
  int melodicTracks_ = melodicTrackCount;
  int songEnd_ = 0;
  int registered_ = 0;
  std::array<std::string, maxInstruments> slotPatches_;
  std::array<int, tracksPerPattern> busyUntil_{};
  std::array<int, tracksPerPattern> lastChannel_ = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::array<bool, tracksPerPattern> homeTaken_{};
  std::vector<Placed> placed_;
};

Grid gridFor(const MidiFile& file, int rowsPerBeat) {
  Grid grid;
  grid.rowsPerBeat = std::clamp(rowsPerBeat, minRowsPerBeat, maxRowsPerBeat);
  if (!file.smpte) {
    grid.num = static_cast<std::uint64_t>(std::max(file.ticksPerBeat, 1));
    return grid;
  }
  // Time in seconds: a beat is half a second, 120 beats a minute. 29 stands for
  // 29.97 frames a second.
  const std::uint64_t frameNum = file.framesPerSecond == 29 ? 2997 : static_cast<std::uint64_t>(file.framesPerSecond) * 100;
  grid.num = frameNum * static_cast<std::uint64_t>(file.ticksPerBeat);
  grid.den = 200;
  return grid;
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string plural(int n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

bool songFromMidi(const MidiFile& file, int rowsPerBeat, Song& song, MidiImportReport& report,
                  std::string& error) {
  report = MidiImportReport{};
  report.format = file.format;
  report.fileTracks = static_cast<int>(file.tracks.size());
  for (const MidiTrack& track : file.tracks) report.brokenEvents += track.brokenEvents;
  if (file.format == 2) {
    error = "MIDI format 2 is not supported";
    return false;
  }
  const Grid grid = gridFor(file, rowsPerBeat);
  const Performance perf = perform(file);
  takeSongName(file, song);
  SongBuilder builder(song, report, grid);
  builder.build(perf);
  song.instruments.currentSlot = 0;
  return true;
}

std::vector<std::string> midiImportSummary(const MidiImportReport& r) {
  std::vector<std::string> lines;
  lines.push_back(plural(r.notes, "note", "notes") + " on " + plural(r.tracksUsed, "track", "tracks") + " (" +
                  (r.percussion ? "percussion mode, drums from channel 10" : "melodic mode") + ")");
  const auto add = [&](int n, std::string_view one, std::string_view many) {
    if (n > 0) lines.push_back(plural(n, one, many));
  };
  add(r.tooManyNotes, "note left out: more at once than free tracks",
      "notes left out: more at once than free tracks");
  add(r.drumsWithoutVoice, "drum note left out: no rhythm voice plays its sound",
      "drum notes left out: no rhythm voice plays their sound");
  add(r.drumVoiceTaken, "drum note left out: its rhythm voice already played on that row",
      "drum notes left out: their rhythm voice already played on that row");
  add(r.sameRow, "note left out: its key struck again on the same row",
      "notes left out: their key struck again on the same row");
  add(r.pastLastRow, "note left out: after the last row of pattern 99",
      "notes left out: after the last row of pattern 99");
  add(r.noSlotLeft, "note left out: no instrument slot left for its sound",
      "notes left out: no instrument slot left for their sound");
  add(r.pitchBends, "pitch bend left out", "pitch bends left out");
  add(r.brokenEvents, "broken MIDI message left out (cut off by the next)",
      "broken MIDI messages left out (cut off by the next)");
  add(r.movedByOctaves, "note moved by octaves into C-0..B-7", "notes moved by octaves into C-0..B-7");
  add(r.tempoOutOfRange, "tempo beyond speed and tempo, clamped", "tempos beyond speed and tempo, clamped");
  add(r.missingPatches, "instrument not in the patch library (silent)",
      "instruments not in the patch library (silent)");
  return lines;
}

std::string midiSongName(const MidiFile& file) {
  if (file.tracks.empty()) return {};
  for (const MidiEvent& event : file.tracks.front().events) {
    if (!event.isMeta(midi::metaTrackName)) continue;
    std::string name;
    for (std::uint8_t b : event.data) {
      if (b >= 32 && b < 127) name += static_cast<char>(b);
    }
    const std::size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    name = name.substr(first, 30);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
  }
  return {};
}

bool looksLikeMidi(pc::DosServices& dos, std::string_view fileName) {
  std::unique_ptr<pc::DosFile> file = dos.openRead(fileName);
  if (!file) return false;
  std::array<std::uint8_t, 12> head{};
  const std::size_t got = file->read(head.data(), head.size());
  if (got >= 4 && std::memcmp(head.data(), "MThd", 4) == 0) return true;
  return got == 12 && std::memcmp(head.data(), "RIFF", 4) == 0 && std::memcmp(head.data() + 8, "RMID", 4) == 0;
}

bool importMidi(Song& song, std::string_view fileName, pc::DosServices& dos, BankSlots& banks,
                FileUi& ui, const MidiImportOptions& options, MidiImportReport& report) {
  report = MidiImportReport{};
  ui.showBusy("Loading Music from MIDI file");
  std::vector<std::uint8_t> bytes;
  {
    std::unique_ptr<pc::DosFile> file = dos.openRead(fileName);
    if (!file) {
      ui.showError("MIDI file open error");
      return false;
    }
    if (file->size() > midi::maxFileSize) {
      ui.showError("MIDI file is too big");
      return false;
    }
    bytes.resize(file->size());
    std::size_t got = 0;
    while (got < bytes.size()) {
      const std::size_t n = file->read(bytes.data() + got, bytes.size() - got);
      if (n == 0) break;
      got += n;
    }
    bytes.resize(got);
  }
  MidiFile midiFile;
  std::string error;
  if (!readMidiFile(bytes, midiFile, error)) {
    ui.showError(error);
    return false;
  }
  // Built on a copy: a failure leaves the Song as it was.
  auto work = std::make_unique<Song>(song);
  if (!songFromMidi(midiFile, options.rowsPerBeat, *work, report, error)) {
    ui.showError(error);
    return false;
  }
  bool opened = false;
  for (std::size_t i = 0; !opened && i < options.libraryBanks.size(); ++i) {
    opened = banks.openBank(0, options.libraryBanks[i]);
  }
  if (!opened) {
    ui.showError("Instrument load error from BNK file");
    return false;
  }
  const std::uint32_t names = banks.bankNameCount(0);
  for (Instrument& slot : work->instruments.slots) {
    if (slot.name[0] == '\0' || slot.name[0] == ' ') continue;
    std::string wanted(slot.name.data(), 8);
    while (!wanted.empty() && wanted.back() == ' ') wanted.pop_back();
    bool found = false;
    for (std::uint32_t i = 0; i < names && !found; ++i) {
      std::array<char, 9> name{};
      if (!banks.bankName(0, i, name)) break;
      if (!sameNameIgnoringCase(name.data(), wanted)) continue;
      BankInstrument record;
      if (!banks.readBankInstrument(0, i, record)) break;
      slot = instrumentFromBank(record);
      found = true;
    }
    if (!found) ++report.missingPatches;
  }
  banks.closeBank(0);
  song = *work;
  ui.repaint();
  return true;
}

}  // namespace ktr
