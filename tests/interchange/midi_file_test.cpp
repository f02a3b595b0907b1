#include "interchange/midi_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "midi_support.h"

namespace ktr {
namespace {

using testing::Bytes;
using testing::putBe32;
using testing::putChunk;
using testing::smf;
using testing::smfHeader;
using testing::SmfTrack;

MidiFile read(const Bytes& bytes) {
  MidiFile file;
  std::string error;
  EXPECT_TRUE(readMidiFile(bytes, file, error)) << error;
  return file;
}

TEST(MidiFileReader, KeepsEveryKindOfEventWithItsTime) {
  SmfTrack t;
  t.name("Tune");
  t.on(0, 0, 60, 100);
  t.delta(10).raw({62, 90});                    // running status
  t.delta(5).raw({0xF0, 3, 0x7E, 0x09, 0xF7});  // SysEx
  t.delta(0).raw({64, 80});                     // running status kept over it
  t.delta(1).raw({0xF7, 2, 0xF8, 0xF8});        // SysEx escape
  t.delta(200).raw({0xFF, 0x7F, 2, 1, 2});      // a sequencer's own meta event
  t.delta(0).raw({0xE0, 0x00, 0x50});           // pitch bend
  t.delta(0).raw({0xC3, 17});                   // program change: one data byte
  t.delta(0).raw({0xD3, 40}).raw({0});          // channel pressure, then one by running status...
  t.raw({50});                                  // ... (a delta of 0 and the value 50)
  t.delta(0).raw({0xF8});                       // timing clock
  t.end(16384);                                 // a two-byte delta
  Bytes bytes = smfHeader(0, 1, 96);
  putChunk(bytes, "XFIH", {1, 2, 3});  // an unknown chunk before the track
  putChunk(bytes, "MTrk", t.bytes);
  const MidiFile file = read(bytes);
  ASSERT_EQ(file.tracks.size(), 1u);
  const std::vector<MidiEvent>& e = file.tracks[0].events;
  struct Expected {
    std::uint64_t tick;
    int status, data1, data2;
  };
  const Expected expected[] = {
      {0, 0xFF, 0x03, 0},   {0, 0x90, 60, 100}, {10, 0x90, 62, 90}, {15, 0xF0, 0, 0},  {15, 0x90, 64, 80},
      {16, 0xF7, 0, 0},     {216, 0xFF, 0x7F, 0}, {216, 0xE0, 0x00, 0x50}, {216, 0xC3, 17, 0},
      {216, 0xD3, 40, 0},   {216, 0xD3, 50, 0},  {216, 0xF8, 0, 0},
  };
  ASSERT_EQ(e.size(), std::size(expected));
  for (std::size_t i = 0; i < e.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(e[i].tick, expected[i].tick);
    EXPECT_EQ(e[i].status, expected[i].status);
    EXPECT_EQ(e[i].data1, expected[i].data1);
    EXPECT_EQ(e[i].data2, expected[i].data2);
  }
  EXPECT_EQ(std::string(e[0].data.begin(), e[0].data.end()), "Tune");
  EXPECT_EQ(e[3].sysExLength, 3u);
  EXPECT_EQ(file.tracks[0].endTick, 216u + 16384u);
  EXPECT_EQ(file.format, 0);
  EXPECT_EQ(file.ticksPerBeat, 96);
}

TEST(MidiFileReader, TakesTimeDivisionsHeadersAndWrappersAsTheyCome) {
  SmfTrack t;
  t.on(0, 9, 36, 100).off(48, 9, 36).end();
  {
    // SMPTE: 25 frames a second, 40 ticks a frame.
    const MidiFile file = read(smf(1, 0xE728, {t}));
    EXPECT_TRUE(file.smpte);
    EXPECT_EQ(file.framesPerSecond, 25);
    EXPECT_EQ(file.ticksPerBeat, 40);
  }
  {
    // A longer header than six bytes; the rest of it is skipped.
    Bytes bytes;
    putChunk(bytes, "MThd", {0, 1, 0, 1, 0, 96, 9, 9});
    putChunk(bytes, "MTrk", t.bytes);
    EXPECT_EQ(read(bytes).tracks.size(), 1u);
  }
  {
    // A RIFF RMID file holds the SMF in its "data" chunk.
    const Bytes inner = smf(0, 96, {t});
    Bytes riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'L', 'I', 'S', 'T', 1, 0, 0, 0, 0, 0};
    riff.insert(riff.end(), {'d', 'a', 't', 'a'});
    for (int shift = 0; shift < 32; shift += 8) riff.push_back(static_cast<std::uint8_t>(inner.size() >> shift));
    riff.insert(riff.end(), inner.begin(), inner.end());
    const MidiFile file = read(riff);
    ASSERT_EQ(file.tracks.size(), 1u);
    EXPECT_EQ(file.tracks[0].events.size(), 2u);
  }
  {
    // A track without its End of Track ends with its chunk; bytes after the last
    // declared track are not read.
    SmfTrack open;
    open.on(0, 0, 60, 1).off(7, 0, 60);
    Bytes bytes = smf(1, 96, {open});
    bytes.insert(bytes.end(), {'j', 'u', 'n', 'k'});
    const MidiFile file = read(bytes);
    EXPECT_EQ(file.tracks[0].endTick, 7u);
  }
  {
    // A chunk that claims more than the file holds reads when its End of Track is
    // there.
    Bytes bytes = smf(0, 96, {t});
    bytes[21] += 50;
    EXPECT_EQ(read(bytes).tracks[0].events.size(), 2u);
  }
}

TEST(MidiFileReader, DropsAMessageBrokenOffByTheNextStatusAndCountsIt) {
  // A note-on with no data bytes, cut off by a controller: the controller and the
  // notes after it stand.
  SmfTrack t;
  t.delta(0).raw({0x99, 0xBA, 0, 0}).on(0, 9, 51, 65).off(4, 9, 51).end();
  const MidiFile file = read(smf(0, 96, {t}));
  const std::vector<MidiEvent>& e = file.tracks[0].events;
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].status, 0xBA);
  EXPECT_EQ(e[1].status, 0x99);
  EXPECT_EQ(e[1].data1, 51);
  EXPECT_EQ(e[2].tick, 4u);
  EXPECT_EQ(file.tracks[0].brokenEvents, 1);
}

TEST(MidiFileReader, RefusesDamagedFilesSayingWhatIsWrong) {
  SmfTrack good;
  good.on(0, 0, 60, 100).off(96, 0, 60).end();
  const Bytes whole = smf(1, 96, {good});
  const auto track = [](std::initializer_list<int> events) {
    SmfTrack t;
    t.raw(events);
    return smf(0, 96, {t});
  };
  const auto cut = [&](std::size_t size) { return Bytes(whole.begin(), whole.begin() + static_cast<long>(size)); };
  Bytes declaresTwo = whole;
  declaresTwo[11] = 2;
  Bytes shortTrack = smfHeader(0, 1, 96);
  putChunk(shortTrack, "MTrk", {0, 0x90, 60});  // ends inside the note-on
  Bytes shortHeader = {'M', 'T', 'h', 'd'};
  putBe32(shortHeader, 4);
  shortHeader.insert(shortHeader.end(), {0, 1, 0, 1, 0, 0});
  struct Case {
    std::string what;
    Bytes bytes;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"empty", {}, "Not a MIDI file"},
      {"a ROL song", {0, 0, 4, 0, 'K', 'T', 'R'}, "Not a MIDI file"},
      {"header cut", cut(10), "MIDI header is cut short"},
      {"header too short", shortHeader, "MIDI header is damaged"},
      {"format 3", [&] { Bytes b = whole; b[9] = 3; return b; }(), "MIDI format 3 is unknown"},
      {"no tracks", smf(1, 96, {}), "MIDI file holds no tracks"},
      {"division 0", [&] { Bytes b = whole; b[12] = b[13] = 0; return b; }(), "MIDI file counts 0 ticks a beat"},
      {"SMPTE 31 frames", [&] { Bytes b = whole; b[12] = 0xE1; return b; }(), "MIDI time division is damaged"},
      {"track cut", cut(whole.size() - 2), "MIDI track 1 is cut short"},
      {"a track missing", declaresTwo, "MIDI file is cut short: 1 of 2 tracks"},
      {"only a header", cut(14), "MIDI file is cut short: 0 of 1 tracks"},
      {"event cut inside a whole chunk", shortTrack, "MIDI track 1: event cut at byte 25"},
      {"data with no status", track({0, 60, 100}), "MIDI track 1: no status at byte 23"},
      {"unknown status", track({0, 0xF4, 0, 0xFF, 0x2F, 0}), "MIDI track 1: unknown status F4h at byte 23"},
      {"five-byte delta", track({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1}),
       "MIDI track 1: number too long at byte 22"},
      {"meta longer than its track", track({0, 0xFF, 0x03, 9, 'a'}), "MIDI track 1: event cut at byte 26"},
      {"SysEx longer than its track", track({0, 0xF0, 0x7F, 1}), "MIDI track 1: event cut at byte 25"},
      {"too big", Bytes(midi::maxFileSize + 1, 0), "MIDI file is too big"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MidiFile file;
    std::string error;
    EXPECT_FALSE(readMidiFile(c.bytes, file, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(MidiFileWriter, WritesWhatTheReaderReadsBack) {
  std::mt19937 random(7);
  MidiFile file;
  file.format = 1;
  file.ticksPerBeat = 480;
  for (int t = 0; t < 3; ++t) {
    MidiTrack track;
    std::uint64_t tick = 0;
    for (int i = 0; i < 200; ++i) {
      MidiEvent e;
      // Now and then a wait longer than a delta holds.
      tick += i == 100 ? 0x12345678 : random() % 300;
      e.tick = tick;
      const int kind = static_cast<int>(random() % 4);
      e.status = static_cast<std::uint8_t>((kind == 3 ? 0xC0 : 0x90) | (random() % 16));
      e.data1 = static_cast<std::uint8_t>(random() % 128);
      e.data2 = kind == 3 ? 0 : static_cast<std::uint8_t>(random() % 128);
      if (kind == 2) {
        e.status = midi::meta;
        e.data1 = midi::metaTempo;
        e.data2 = 0;
        e.data = {7, 0xA1, 0x20};
      }
      track.events.push_back(e);
    }
    track.endTick = tick + 5;
    file.tracks.push_back(track);
  }
  const MidiFile back = read(midiFileBytes(file));
  EXPECT_EQ(back.format, 1);
  EXPECT_EQ(back.ticksPerBeat, 480);
  ASSERT_EQ(back.tracks.size(), file.tracks.size());
  for (std::size_t t = 0; t < file.tracks.size(); ++t) {
    // The long wait comes back as empty text events: the rest is as written.
    std::vector<MidiEvent> events;
    for (const MidiEvent& e : back.tracks[t].events) {
      if (!e.isMeta(midi::metaText)) events.push_back(e);
    }
    ASSERT_EQ(events.size(), file.tracks[t].events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
      const MidiEvent& a = file.tracks[t].events[i];
      const MidiEvent& b = events[i];
      EXPECT_EQ(b.tick, a.tick) << i;
      EXPECT_EQ(b.status, a.status) << i;
      EXPECT_EQ(b.data1, a.data1) << i;
      EXPECT_EQ(b.data2, a.data2) << i;
      EXPECT_EQ(b.data, a.data) << i;
    }
    EXPECT_EQ(back.tracks[t].endTick, file.tracks[t].endTick);
  }
}

}  // namespace
}  // namespace ktr
