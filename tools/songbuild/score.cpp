#include "tools/songbuild/score.h"

#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <sstream>
#include <vector>

namespace ktr::songbuild {

namespace {

constexpr std::array<const char*, 12> semitoneNames = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                       "F#", "G-", "G#", "A-", "A#", "B-"};

// Splits at blanks and tabs, but a word that starts with a quote runs to the closing quote, blanks
// included, and keeps both quotes for quoted() to check. Words are never empty.
std::vector<std::string> split(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::size_t j = i;
    if (line[i] == '"') {
      j = line.find('"', i + 1);
      // Without a closing quote the word takes the rest of the line; quoted() then turns it down
      // unless it happens to end in a quote.
      j = j == std::string_view::npos ? line.size() : j + 1;
    } else {
      while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    }
    words.emplace_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

// Accepts text only if all of it is a number within low to high. "12x" fails because the
// conversion stops before the end. The range is tested after the conversion, so value may have
// changed even when the result is false.
bool number(std::string_view text, int& value, int low, int high, int base = 10) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  return ec == std::errc() && ptr == end && !text.empty() && value >= low && value <= high;
}

// Returns the cell's note value, or nothing if the text is no note. The name must fill two
// characters, so naturals are written with a dash, and the octave is a single digit from 0 to 7.
std::optional<std::uint8_t> parseNote(std::string_view text) {
  if (text == "^" || text == "^^^") return noteKeyOff;
  if (text.size() != 3) return std::nullopt;
  for (int s = 0; s < 12; ++s) {
    if (text.substr(0, 2) == semitoneNames[static_cast<std::size_t>(s)] && text[2] >= '0' && text[2] <= '7') {
      // Notes count from 1 in semitones: C-0 is 1, C-4 is 4 * 12 + 0 + 1 = 49 and B-7 is 7 * 12 +
      // 11 + 1 = 96.
      return static_cast<std::uint8_t>((text[2] - '0') * 12 + s + 1);
    }
  }
  return std::nullopt;
}

// Values from a track line's header, given to each note in that line that does not name its own.
struct TrackDefaults {
  std::uint8_t instrument = 0;
  std::uint8_t volume = volumeNone;
};

// Parses one row, such as "C-4:v32:A0F": a note, '^' for key off or '.' for no note, then optional
// parts split at colons. The cell is reset first, so whatever the token leaves out stays as in
// emptyCell.
bool parseToken(std::string_view token, const TrackDefaults& defaults, PatternCell& cell,
                std::string& error) {
  cell = emptyCell;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto colon = token.find(':', start);
    parts.push_back(token.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts[0] != ".") {
    const auto note = parseNote(parts[0]);
    if (!note) {
      error = "bad note '" + std::string(parts[0]) + "'";
      return false;
    }
    cell.note = *note;
    // Key-off rows and '.' rows take no defaults; only a real note brings in the header's
    // instrument and volume.
    if (*note != noteKeyOff) {
      cell.instrument = defaults.instrument;
      cell.volume = defaults.volume;
    }
  }
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    int value = 0;
    // Parts are applied left to right over the defaults, so a later part of the same kind wins.
    // Lower-case v and i cannot clash with effects, which start with a capital.
    if (part.size() >= 2 && part[0] == 'v' && number(part.substr(1), value, 0, 64)) {
      cell.volume = static_cast<std::uint8_t>(value);
    } else if (part.size() >= 2 && part[0] == 'i' && number(part.substr(1), value, 1, maxInstruments)) {
      cell.instrument = static_cast<std::uint8_t>(value);
    } else if (part.size() == 3 && part[0] >= 'A' && part[0] <= 'Z' && number(part.substr(1), value, 0, 255, 16)) {
      // An effect is its letter and two hex digits: "A0F" stores 'A' and the parameter 15.
      cell.effect = static_cast<std::uint8_t>(part[0]);
      cell.effectParam = static_cast<std::uint8_t>(value);
    } else {
      error = "bad cell part '" + std::string(part) + "' in '" + std::string(token) + "'";
      return false;
    }
  }
  return true;
}

// "[C-3" and "G-2]*4" written without blanks become "[", "C-3" and "G-2", "]*4".
std::vector<std::string> separateBrackets(const std::vector<std::string>& words, std::size_t from) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < words.size(); ++i) {
    std::string w = words[i];
    // Peels one '[' at a time, so "[[C-3" gives "[", "[" and "C-3". A lone '[' has size 1 and is
    // left whole for the push below.
    while (w.size() > 1 && w[0] == '[') {
      out.emplace_back("[");
      w.erase(0, 1);
    }
    // "G-2]*4]*2": the token, then each closing with its count.
    std::size_t close = w.find(']');
    if (close == std::string::npos) {
      out.push_back(w);
      continue;
    }
    if (close > 0) out.push_back(w.substr(0, close));
    while (close != std::string::npos) {
      const std::size_t next = w.find(']', close + 1);
      // Each piece runs from one ']' up to the next, so in "G-2]*4]*2" the closings become "]*4"
      // and "]*2", inner group first.
      out.push_back(w.substr(close, next == std::string::npos ? std::string::npos : next - close));
      close = next;
    }
  }
  return out;
}

// Expands [ ... ]*N groups and drops bar lines.
bool expand(const std::vector<std::string>& words, std::size_t& i, std::vector<std::string>& out,
            std::string& error, int depth) {
  // i is shared by all nesting levels. A nested call returns true with i still on the closing
  // word, which the caller reads for the count and then steps over. At depth 0 a true return means
  // all words were used.
  while (i < words.size()) {
    const std::string& w = words[i];
    if (w == "|") {
      ++i;
    } else if (w == "[") {
      ++i;
      std::vector<std::string> group;
      // The group is expanded in full before it is repeated, so counts multiply: "[ [ C-3 . ]*2 ^
      // ]*3" gives (2 * 2 + 1) * 3 = 15 tokens.
      if (!expand(words, i, group, error, depth + 1)) return false;
      if (i >= words.size() || words[i].rfind("]", 0) != 0) {
        error = "'[' without ']*N'";
        return false;
      }
      int count = 1;
      const std::string& close = words[i];
      // A plain "]" keeps the count of 1. Otherwise the word must be "]*" and a number from 1 to
      // 64; the size test keeps close[1] and substr(2) in range.
      if (close != "]" && (close.size() < 3 || close[1] != '*' || !number(std::string_view(close).substr(2), count, 1, 64))) {
        error = "bad repeat '" + close + "'";
        return false;
      }
      ++i;
      for (int n = 0; n < count; ++n) out.insert(out.end(), group.begin(), group.end());
    } else if (w.rfind("]", 0) == 0) {
      if (depth == 0) {
        error = "']' without '['";
        return false;
      }
      return true;
    } else {
      out.push_back(w);
      ++i;
    }
  }
  if (depth > 0) {
    error = "'[' without ']*N'";
    return false;
  }
  return true;
}

// The drum names stand for fixed tracks 6 to 10. The result is only known to be below
// tracksPerPattern; whether the song's mode has that track is for the caller to check.
std::optional<int> trackNumber(std::string_view name) {
  static constexpr std::array<std::pair<const char*, int>, 5> drums = {
      {{"bd", 6}, {"sd", 7}, {"tom", 8}, {"cy", 9}, {"hh", 10}}};
  for (const auto& [alias, track] : drums) {
    if (name == alias) return track;
  }
  int track = 0;
  if (name.size() >= 2 && name[0] == 't' && number(name.substr(1), track, 0, tracksPerPattern - 1)) return track;
  return std::nullopt;
}

// Reads the 14 numbers after the key word: 13 operator parameters and the wave. On failure op is
// untouched, since it is filled only once every value has passed.
bool operatorRow(const std::vector<std::string>& words, OperatorParams& op, std::uint8_t& wave,
                 std::string& error) {
  // Upper limit for each number in the order written; the last one is for the wave. Its order must
  // match that of the fields in OperatorParams.
  static constexpr std::array<int, 14> highest = {3, 15, 7, 15, 15, 1, 15, 15, 63, 1, 1, 1, 1, 3};
  if (words.size() != 15) {
    error = "an operator needs 13 parameters and a wave";
    return false;
  }
  std::array<std::uint8_t, 13> values{};
  for (std::size_t k = 0; k < 14; ++k) {
    int v = 0;
    if (!number(words[k + 1], v, 0, highest[k])) {
      error = "operator value " + std::to_string(k + 1) + " '" + words[k + 1] + "' is out of range";
      return false;
    }
    if (k < 13) values[k] = static_cast<std::uint8_t>(v);
    else wave = static_cast<std::uint8_t>(v);
  }
  // The bytes are copied over the struct as they stand, so OperatorParams must be plain bytes, no
  // more than 13 of them, in the order of the score line.
  std::memcpy(&op, values.data(), sizeof op);
  return true;
}

// Strips the quotes that split() left on. The size test stops a single '"' from passing as both
// the opening and the closing quote.
bool quoted(const std::string& word, std::string& text) {
  if (word.size() < 2 || word.front() != '"' || word.back() != '"') return false;
  text = word.substr(1, word.size() - 2);
  return true;
}

// A comment starts with a '#' that begins a word (F#4 is a note) outside quotes.
void stripComment(std::string& line) {
  bool inQuotes = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') inQuotes = !inQuotes;
    if (!inQuotes && line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
      line.erase(i);
      return;
    }
  }
}

}  // namespace

bool parseScore(std::string_view text, Song& song, std::string& error) {
  std::istringstream in{std::string(text)};
  std::string line;
  int lineNumber = 0;
  Instrument* instrument = nullptr;
  int pattern = -1;
  std::array<bool, maxPatterns> defined{};
  const auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNumber;
    stripComment(line);
    // A line ending in '|' goes on in the next one.
    while (true) {
      const auto last = line.find_last_not_of(" \t\r");
      if (last == std::string::npos || line[last] != '|') break;
      std::string next;
      if (!std::getline(in, next)) break;
      ++lineNumber;
      stripComment(next);
      line += " " + next;
    }
    const std::vector<std::string> words = split(line);
    if (words.empty()) continue;
    const std::string& key = words[0];
    int value = 0;
    std::string name;

    if (key == "name") {
      if (words.size() != 2 || !quoted(words[1], name) || name.size() > 30) return fail("name \"...\" of up to 30 characters");
      song.info.name.fill(' ');
      song.info.name[30] = '\0';
      std::memcpy(song.info.name.data(), name.data(), name.size());
    } else if (key == "mode") {
      if (words.size() != 2 || (words[1] != "melody" && words[1] != "percussion")) return fail("mode melody or percussion");
      song.info.mode = words[1] == "melody" ? modeMelodic : modePercussion;
      song.deriveTrackCount();
    } else if (key == "speed" || key == "tempo") {
      const int low = key == "speed" ? 1 : 50;
      if (words.size() != 2 || !number(words[1], value, low, 255)) return fail(key + " out of range");
      if (key == "speed") song.info.speed = song.info.initialSpeed = static_cast<std::uint8_t>(value);
      else song.info.tempo = song.info.initialTempo = static_cast<std::uint8_t>(value);
    } else if (key == "order") {
      if (words.size() < 2 || words.size() > orderCapacity + 1) return fail("order needs 1-256 patterns");
      for (std::size_t k = 1; k < words.size(); ++k) {
        if (!number(words[k], value, 0, maxPatterns - 1)) return fail("bad pattern number '" + words[k] + "'");
        song.order.entries[k - 1] = static_cast<std::uint8_t>(value);
      }
    } else if (key == "instrument") {
      if (words.size() != 3 || !number(words[1], value, 1, maxInstruments) || !quoted(words[2], name) || name.size() > 8) {
        return fail("instrument NN \"name\" (1-99, up to 8 characters)");
      }
      instrument = &song.instruments.slots[static_cast<std::size_t>(value - 1)];
      *instrument = Instrument{};
      instrument->name.fill(' ');
      instrument->name[8] = '\0';
      std::memcpy(instrument->name.data(), name.data(), name.size());
      instrument->inUse = 1;
      pattern = -1;
    } else if (key == "kind" || key == "volume" || key == "pan" || key == "mod" || key == "car" || key == "mod2" ||
               key == "car2") {
      if (instrument == nullptr) return fail(key + " outside an instrument");
      if (key == "kind") {
        // "4op" (-1) is a melodic four-operator voice.
        static constexpr std::array<std::pair<const char*, int>, 7> kinds = {{{"melody", 0},
                                                                              {"4op", -1},
                                                                              {"bass", bassDrum},
                                                                              {"snare", snareDrum},
                                                                              {"tom", tomTom},
                                                                              {"cymbal", cymbal},
                                                                              {"hihat", hiHat}}};
        bool found = false;
        for (const auto& [word, voice] : kinds) {
          if (words.size() == 2 && words[1] == word) {
            const bool melodic = voice <= 0;
            instrument->voiceKind = melodic ? voiceKindMelodic : voiceKindRhythm;
            instrument->percussionVoice = static_cast<std::uint8_t>(melodic ? int{bassDrum} : voice);
            instrument->fourOperator = voice < 0 ? 1 : 0;
            found = true;
          }
        }
        if (!found) return fail("kind melody, 4op, bass, snare, tom, cymbal or hihat");
      } else if (key == "volume") {
        if (words.size() != 2 || !number(words[1], value, 0, 64)) return fail("volume 0-64");
        instrument->defaultVolume = static_cast<std::uint8_t>(value);
      } else if (key == "pan") {
        if (words.size() != 2) return fail("pan middle, left or right");
        if (words[1] == "middle") instrument->defaultPanning = 0;
        else if (words[1] == "left") instrument->defaultPanning = 1;
        else if (words[1] == "right") instrument->defaultPanning = 2;
        else return fail("pan middle, left or right");
      } else {
        const bool upper = key == "mod2" || key == "car2";
        if (upper && instrument->fourOperator == 0) return fail(key + " belongs to a 4op instrument");
        const auto which = static_cast<std::size_t>(key == "mod" || key == "mod2" ? 0 : 1);
        std::string why;
        if (!operatorRow(words, upper ? instrument->upperOperators[which] : instrument->operators[which],
                         upper ? instrument->upperWaveSelect[which] : instrument->waveSelect[which], why)) {
          return fail(why);
        }
      }
    } else if (key == "pattern") {
      if (words.size() != 2 || !number(words[1], value, 0, maxPatterns - 1)) return fail("pattern 0-99");
      if (defined[static_cast<std::size_t>(value)]) return fail("pattern " + words[1] + " given twice");
      defined[static_cast<std::size_t>(value)] = true;
      pattern = value;
      instrument = nullptr;
    } else if (key.back() == ':' || (words.size() > 1 && trackNumber(key))) {
      if (pattern < 0) return fail("a track line outside a pattern");
      // Header: track [iNN] [vNN] ending with ':'.
      std::size_t k = 0;
      TrackDefaults defaults;
      std::optional<int> track;
      bool headerDone = false;
      while (k < words.size() && !headerDone) {
        std::string word = words[k++];
        if (!word.empty() && word.back() == ':') {
          word.pop_back();
          headerDone = true;
        }
        if (word.empty()) continue;
        if (!track) {
          track = trackNumber(word);
          if (!track) return fail("unknown track '" + word + "'");
        } else if (word[0] == 'i' && number(std::string_view(word).substr(1), value, 1, maxInstruments)) {
          defaults.instrument = static_cast<std::uint8_t>(value);
        } else if (word[0] == 'v' && number(std::string_view(word).substr(1), value, 0, 64)) {
          defaults.volume = static_cast<std::uint8_t>(value);
        } else {
          return fail("bad track header word '" + word + "'");
        }
      }
      if (!headerDone || !track) return fail("a track line starts with 'tN [iNN] [vNN]:'");
      if (*track >= song.trackCount) return fail("track " + std::to_string(*track) + " is not in this mode");
      std::vector<std::string> tokens;
      std::string why;
      const std::vector<std::string> rowWords = separateBrackets(words, k);
      std::size_t at = 0;
      if (!expand(rowWords, at, tokens, why, 0)) return fail(why);
      if (tokens.size() != rowsPerTrack) {
        return fail("track " + std::to_string(*track) + " has " + std::to_string(tokens.size()) + " rows, not 64");
      }
      for (int row = 0; row < rowsPerTrack; ++row) {
        PatternCell cell;
        if (!parseToken(tokens[static_cast<std::size_t>(row)], defaults, cell, why)) {
          return fail("row " + std::to_string(row) + ": " + why);
        }
        song.patterns.cell(pattern, *track, row) = cell;
      }
    } else {
      return fail("unknown statement '" + key + "'");
    }
  }
  for (int k = 0; k < orderCapacity && song.order.entries[static_cast<std::size_t>(k)] != orderEmpty; ++k) {
    if (!defined[song.order.entries[static_cast<std::size_t>(k)]]) {
      error = "order entry " + std::to_string(k) + " names pattern " +
              std::to_string(song.order.entries[static_cast<std::size_t>(k)]) + ", which is not given";
      return false;
    }
  }
  return true;
}

}  // namespace ktr::songbuild
