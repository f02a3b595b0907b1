#include "interchange/midi_export.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <set>

#include "hw/timer_control.h"
#include "interchange/gm_table.h"
#include "interchange/song_walk.h"
#include "song/midi_units.h"

namespace ktr {

namespace {

// MIDI ticks a row: rows start on whole ticks at any rows a beat.
constexpr int ticksPerRowOut = 24;
constexpr std::uint32_t longestBeat = 0xFFFFFF;  // µs, the most a tempo event holds

std::string trimmed(std::string_view text) {
  const std::size_t end = text.find('\0');
  text = text.substr(0, end);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return std::string(text);
}

MidiEvent metaEvent(std::uint64_t tick, std::uint8_t type, std::vector<std::uint8_t> data) {
  MidiEvent e;
  e.tick = tick;
  e.status = midi::meta;
  e.data1 = type;
  e.data = std::move(data);
  return e;
}

MidiEvent textEvent(std::uint64_t tick, std::uint8_t type, std::string_view text) {
  return metaEvent(tick, type, std::vector<std::uint8_t>(text.begin(), text.end()));
}

MidiEvent channelEvent(std::uint64_t tick, std::uint8_t kind, int channel, int data1, int data2 = 0) {
  MidiEvent e;
  e.tick = tick;
  e.status = static_cast<std::uint8_t>(kind | channel);
  e.data1 = static_cast<std::uint8_t>(data1);
  e.data2 = static_cast<std::uint8_t>(data2);
  return e;
}

const Instrument* slotOf(const Song& song, int instrument) {
  if (instrument < 1 || instrument > maxInstruments) return nullptr;
  return &song.instruments.slots[static_cast<std::size_t>(instrument - 1)];
}

class Exporter {
 public:
  Exporter(const Song& song, const MidiExportOptions& options, MidiExportReport& report)
      : song_(song),
        report_(report),
        walk_(walkSong(song)),
        rowsPerBeat_(std::clamp(options.rowsPerBeat, minRowsPerBeat, maxRowsPerBeat)),
        trackCount_(trackCountForMode(song.info.mode)),
        table_(gmTable()) {}

  MidiFile build() {
    MidiFile file;
    file.format = 1;
    file.ticksPerBeat = rowsPerBeat_ * ticksPerRowOut;
    file.tracks.push_back(conductor());
    for (int t = 0; t < trackCount_; ++t) file.tracks.push_back(track(t));
    report_.instrumentsWithoutProgram = static_cast<int>(unmapped_.size());
    for (char letter : leftOut_) report_.effectLetters += letter;
    return file;
  }

 private:
  std::uint64_t tickOf(std::size_t row) const { return row * ticksPerRowOut; }
  std::uint64_t endTick() const { return tickOf(walk_.size()); }
  const PatternCell& cell(std::size_t row, int track) const {
    return song_.patterns.cell(walk_[row].pattern, track, walk_[row].row);
  }
  bool isRhythmTrack(int track) const { return song_.info.mode == modePercussion && track >= bassDrum; }

  // Speed and tempo as playback changes them, as a tempo event wherever the length
  // of a beat changes.
  MidiTrack conductor() {
    MidiTrack out;
    if (const std::string name = trimmed(std::string_view(song_.info.name.data(), 30)); !name.empty()) {
      out.events.push_back(textEvent(0, midi::metaTrackName, name));
    }
    out.events.push_back(metaEvent(0, midi::metaTimeSignature, {4, 2, 24, 8}));
    int speed = ticksPerRow(song_.info.initialSpeed);
    int tempo = song_.info.initialTempo;
    std::array<std::uint8_t, tracksPerPattern> tempoMemory{};
    std::uint32_t last = 0;
    const auto emit = [&](std::uint64_t tick) {
      const double us = rowsPerBeat_ * speed * 2.5e6 / std::max(tempo, lowestTimerTempo);
      std::uint32_t beat = static_cast<std::uint32_t>(std::lround(us));
      if (beat > longestBeat) {
        beat = longestBeat;
        ++report_.tempoClamped;
      }
      if (beat == last) return;
      last = beat;
      out.events.push_back(metaEvent(tick, midi::metaTempo,
                                     {static_cast<std::uint8_t>(beat >> 16), static_cast<std::uint8_t>(beat >> 8),
                                      static_cast<std::uint8_t>(beat)}));
    };
    emit(0);
    for (std::size_t row = 0; row < walk_.size(); ++row) {
      for (int t = 0; t < trackCount_; ++t) {
        const PatternCell& c = cell(row, t);
        if (c.effect == 'A' && c.effectParam != 0) {
          speed = c.effectParam;
        } else if (c.effect == 'T') {
          std::uint8_t& memory = tempoMemory[static_cast<std::size_t>(t)];
          const int param = c.effectParam != 0 ? c.effectParam : memory;
          memory = static_cast<std::uint8_t>(param);
          if (param >> 4 == 0) {
            tempo = std::max(tempo - (param & 15), 50);
          } else if (param >> 4 == 1) {
            tempo = std::min(tempo + (param & 15), 255);
          } else if (param >= 50) {
            tempo = param;
          }
        }
      }
      emit(tickOf(row));
    }
    out.endTick = endTick();
    return out;
  }

  void countEffect(const PatternCell& c) {
    switch (c.effect) {
      case 0:
      case 'A':
      case 'T':
      case 'B':
      case 'C':
        return;
      case 'G':
      case 'L':
        if (c.note != noteNone && c.note != noteKeyOff) {
          ++report_.portamentos;
          return;
        }
        break;
      default:
        break;
    }
    leftOut_.insert(static_cast<char>(c.effect));
    ++report_.effectCells;
  }

  MidiTrack track(int t) {
    MidiTrack out;
    const bool rhythm = isRhythmTrack(t);
    const int channel = rhythm ? midi::drumChannel : t;
    const std::string name =
        rhythm ? trimmed(percussionDisplayNames[static_cast<std::size_t>(t - bassDrum)]) : "Track " + std::to_string(t + 1);
    out.events.push_back(textEvent(0, midi::metaTrackName, name));
    int sounding = -1;
    int program = -1;
    int volume = 0;      // the level the voice plays at, as a volume
    int instrument = 0;  // the last loaded
    const auto noteOff = [&](std::uint64_t tick) {
      if (sounding < 0) return;
      out.events.push_back(channelEvent(tick, midi::noteOff, channel, sounding, 0));
      sounding = -1;
    };
    for (std::size_t row = 0; row < walk_.size(); ++row) {
      const PatternCell& c = cell(row, t);
      const std::uint64_t tick = tickOf(row);
      countEffect(c);
      if (c.note == noteKeyOff) {
        noteOff(tick);
        continue;
      }
      if (c.note == noteNone) {
        if (c.volume != volumeNone) {
          if (sounding >= 0) ++report_.volumeChanges;
          volume = c.volume;
        }
        continue;
      }
      noteOff(tick);
      const Instrument* slot = slotOf(song_, c.instrument);
      if (slot != nullptr) instrument = c.instrument;
      if (c.volume != volumeNone) {
        volume = c.volume;
      } else if (slot != nullptr) {
        volume = slot->defaultVolume;
      }
      const Instrument* sound = slotOf(song_, instrument);
      const std::string patch = sound != nullptr ? trimmed(std::string_view(sound->name.data(), 8)) : "";
      const int midiNote = midiNoteForCellNote(std::min<int>(c.note, 96));
      int key = midiNote;
      if (rhythm) {
        key = gmDrumKeyFor(table_, static_cast<std::uint8_t>(t), patch, midiNote);
      } else if (slot != nullptr) {
        const std::optional<int> gm = gmProgramForPatch(table_, patch);
        if (!gm) {
          unmapped_.insert(c.instrument);
        } else if (*gm != program) {
          program = *gm;
          out.events.push_back(channelEvent(tick, midi::programChange, channel, program));
        }
      }
      out.events.push_back(channelEvent(tick, midi::noteOn, channel, key, velocityForVolume(volume)));
      sounding = key;
      ++report_.notes;
    }
    noteOff(endTick());
    out.endTick = endTick();
    return out;
  }

  const Song& song_;
  MidiExportReport& report_;
  const std::vector<WalkedRow> walk_;
  const int rowsPerBeat_;
  const int trackCount_;
  const GmTable& table_;
  std::set<char> leftOut_;
  std::set<int> unmapped_;
};

std::string plural(int n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

MidiFile midiFromSong(const Song& song, const MidiExportOptions& options, MidiExportReport& report) {
  report = MidiExportReport{};
  return Exporter(song, options, report).build();
}

std::vector<std::string> midiExportSummary(const MidiExportReport& r) {
  std::vector<std::string> lines;
  lines.push_back(plural(r.notes, "note", "notes") + " written");
  if (r.effectCells > 0) {
    std::string letters;
    for (char c : r.effectLetters) {
      if (!letters.empty()) letters += ' ';
      letters += c;
    }
    lines.push_back("effects left out: " + letters + " (" + plural(r.effectCells, "cell", "cells") + ")");
  }
  if (r.portamentos > 0) {
    lines.push_back(plural(r.portamentos, "portamento", "portamentos") + " written as plain notes");
  }
  if (r.volumeChanges > 0) {
    lines.push_back(plural(r.volumeChanges, "volume change", "volume changes") + " within notes left out");
  }
  if (r.instrumentsWithoutProgram > 0) {
    lines.push_back(plural(r.instrumentsWithoutProgram, "instrument has", "instruments have") +
                    " no General MIDI program (not a patch of the library)");
  }
  if (r.tempoClamped > 0) {
    lines.push_back(plural(r.tempoClamped, "row", "rows") + " slower than a MIDI tempo holds, written faster");
  }
  return lines;
}

bool exportMidi(const Song& song, std::string_view fileName, bool confirmOverwrite, pc::DosServices& dos,
                FileUi& ui, const MidiExportOptions& options, MidiExportReport* report) {
  if (fileName.empty()) {
    ui.showError("MIDI file create error");
    return false;
  }
  if (confirmOverwrite && dos.exists(fileName)) {
    const bool replace = ui.confirmOverwrite("");
    ui.repaint();
    if (!replace) return false;
  }
  ui.showBusy("Saving Music to MIDI file");
  MidiExportReport local;
  const std::vector<std::uint8_t> bytes = midiFileBytes(midiFromSong(song, options, report ? *report : local));
  std::unique_ptr<pc::DosFile> file = dos.create(fileName);
  if (!file || file->write(bytes.data(), bytes.size()) != bytes.size() || !file->commit()) {
    ui.showError("MIDI file create error");
    return false;
  }
  ui.repaint();
  return true;
}

}  // namespace ktr
