#include "song/song_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <memory>
#include <vector>

#include "song/file_ui.h"
#include "song/song_file.h"

namespace ktr {

namespace {

// Note bytes count semitones from 1, so 96 is the twelfth semitone of octave digit 7: 7 * 12 + 11
// + 1.
constexpr int highestNote = 96;

// Ties a field's name in the text to the member that holds it. The dump and the parser walk the
// same table, so renaming an entry also stops older dumps from being read.
struct OperatorField {
  const char* name;
  std::uint8_t OperatorParams::*member;
};
// In the order of the AdLib instrument format.
constexpr std::array<OperatorField, 13> operatorFields = {{
    {"levelScaling", &OperatorParams::levelScaling},
    {"frequencyMultiplier", &OperatorParams::frequencyMultiplier},
    {"modulationFeedback", &OperatorParams::modulationFeedback},
    {"attackRate", &OperatorParams::attackRate},
    {"sustainLevel", &OperatorParams::sustainLevel},
    {"sustainingSound", &OperatorParams::sustainingSound},
    {"decayRate", &OperatorParams::decayRate},
    {"releaseRate", &OperatorParams::releaseRate},
    {"outputLevel", &OperatorParams::outputLevel},
    {"amplitudeVibrato", &OperatorParams::amplitudeVibrato},
    {"pitchVibrato", &OperatorParams::pitchVibrato},
    {"envelopeScaling", &OperatorParams::envelopeScaling},
    {"connection", &OperatorParams::connection},
}};

struct InstrumentField {
  const char* name;
  std::uint8_t Instrument::*member;
};
// Written only for a four-operator instrument, so two-operator songs dump as ever.
constexpr std::string_view fourOperatorField = "fourOperator";
// The dump writes the fields in this order; the parser accepts them in any order, and any of them
// may open the line.
constexpr std::array<InstrumentField, 4> instrumentFields = {{
    {"voiceKind", &Instrument::voiceKind},
    {"percussionVoice", &Instrument::percussionVoice},
    {"defaultVolume", &Instrument::defaultVolume},
    {"defaultPanning", &Instrument::defaultPanning},
}};

// The buffer holds 15 characters and snprintf cuts off what exceeds them, so this suits short
// patterns with a single int argument.
std::string format(const char* pattern, int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

// Two digits are a minimum, not a limit: 5 gives "05" and 120 gives "120". The reader therefore
// splits at spaces rather than at fixed columns.
std::string twoDigits(int value) { return format("%02d", value); }

// Up to the first NUL; `also` is escaped with a backslash like the backslash itself.
std::string escaped(std::string_view text, char also) {
  std::string result;
  for (const char byte : text) {
    // Going through unsigned char keeps bytes from 0x80 up positive where char is signed;
    // otherwise the range tests and the hex output would see a negative int.
    const auto c = static_cast<unsigned char>(byte);
    if (c == '\0') break;
    // With `also` as NUL no extra character is escaped, which is how visibleText leaves double
    // quotes alone.
    if (c == '\\' || (also != '\0' && byte == also)) {
      result += '\\';
      result += byte;
    } else if (c < 0x20 || c > 0x7E) {
      result += format("\\x%02X", c);
    } else {
      result += byte;
    }
  }
  return result;
}

// Escaping the double quote lets `words` find the real end of the token. `size` bounds the read
// even if the field holds no NUL.
std::string quoted(const char* text, std::size_t size) {
  return "\"" + escaped(std::string_view(text, size), '"') + "\"";
}

// A mode byte without a word is written in decimal, a form that Parser::mode accepts as well, so
// it survives a dump and a read.
std::string modeWord(std::uint8_t mode) {
  if (mode == modePercussion) return "Percussion";
  if (mode == modeMelodic) return "Melody";
  return std::to_string(mode);
}

// "Melody", a rhythm voice's name, "4-op Melody" for a four-operator voice.
std::string kindWord(const Instrument& instrument) {
  std::string word = "Melody";
  if (instrument.voiceKind != voiceKindMelodic) {
    const int voice = std::clamp<int>(instrument.percussionVoice, bassDrum, hiHat);
    std::string_view name = percussionDisplayNames[static_cast<std::size_t>(voice - bassDrum)];
    name.remove_prefix(name.find_first_not_of(' '));
    word = std::string(name.substr(0, name.find_last_not_of(' ') + 1));
  }
  return instrument.isFourOperator() ? "4-op " + word : word;
}

// In percussion mode the tracks from index 6 on take the names in percussionDisplayNames, trimmed
// of spaces at both ends. Such a name needs at least one character that isn't a space, because
// remove_prefix must not be given npos.
std::string trackTitle(const Song& song, int track) {
  if (song.info.mode != modePercussion || track < 6) return "Channel " + twoDigits(track + 1);
  std::string_view name = percussionDisplayNames[static_cast<std::size_t>(track - 6)];
  name.remove_prefix(name.find_first_not_of(' '));
  return std::string(name.substr(0, name.find_last_not_of(' ') + 1));
}

// ---- reading ----

std::optional<int> parseNumber(std::string_view text, int base = 10) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole token has to be consumed, so "12x" fails, as do an empty token and a value too large
  // for int. A leading minus does parse, which is why callers check the lower bound too.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Parsing as int first lets 256 or -1 be rejected instead of wrapping round to a valid byte.
std::optional<std::uint8_t> parseByte(std::string_view text, int base = 10) {
  const auto value = parseNumber(text, base);
  if (!value || *value < 0 || *value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

std::optional<std::uint8_t> parseNote(std::string_view text) {
  if (text == "===") return noteNone;
  if (text == "^^^") return noteKeyOff;
  if (text.size() != 3) return std::nullopt;
  // "?HH" carries a raw note byte in hex, the form formatCell uses for bytes that have no note
  // name.
  if (text[0] == '?') return parseByte(text.substr(1), 16);
  const auto name = std::find_if(semitoneNames.begin(), semitoneNames.end(),
                                 [&](const char* n) { return text.substr(0, 2) == n; });
  if (name == semitoneNames.end() || text[2] < '0' || text[2] > '9') return std::nullopt;
  // Inverse of the arithmetic in formatCell: octave digit 4 with the first semitone name gives 4 *
  // 12 + 0 + 1 = 49.
  const int note = (text[2] - '0') * 12 + static_cast<int>(name - semitoneNames.begin()) + 1;
  // Digits 8 and 9 pass the character test above but start at note 97, beyond the named range.
  if (note > highestNote) return std::nullopt;
  return static_cast<std::uint8_t>(note);
}

// Splits at spaces, tabs and carriage returns, so lines ending in CR LF need no special care. A
// token that opens with a double quote runs to its closing quote, spaces included, and keeps both
// quotes for `unquote` to check.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> result;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
    if (i >= text.size()) break;
    std::size_t end = i;
    if (text[i] == '"') {
      ++end;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      // A backslash at the very end can push `end` past the text, and an unclosed quote stops at
      // its end; the clamp covers both.
      end = std::min(end + 1, text.size());
    } else {
      while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\r') ++end;
    }
    result.push_back(text.substr(i, end - i));
    i = end;
  }
  return result;
}

// Undoes `quoted`. An unquoted token, an unknown escape or one cut short gives no value.
std::optional<std::string> unquote(std::string_view token) {
  if (token.size() < 2 || token.front() != '"' || token.back() != '"') return std::nullopt;
  std::string result;
  for (std::size_t i = 1; i + 1 < token.size(); ++i) {
    if (token[i] != '\\') {
      result += token[i];
      continue;
    }
    // The bound keeps the closing quote from serving as the escaped character: in a token that
    // ends with a backslash and one quote, that quote is both, so the token is rejected.
    if (i + 2 < token.size() && (token[i + 1] == '"' || token[i + 1] == '\\')) {
      result += token[++i];
    } else if (i + 4 < token.size() && token[i + 1] == 'x') {
      const auto value = parseByte(token.substr(i + 2, 2), 16);
      if (!value) return std::nullopt;
      result += static_cast<char>(*value);
      // With the loop's own increment this steps over all four characters of \xHH.
      i += 3;
    } else {
      return std::nullopt;
    }
  }
  return result;
}

// Stores a quoted string in a fixed field, leaving the field untouched on failure. At least one
// NUL remains at the end, so an array of 9 takes up to 8 characters; text that is too long is
// refused, not cut.
template <std::size_t N>
bool setText(std::array<char, N>& field, std::string_view token) {
  const auto text = unquote(token);
  if (!text || text->size() > N - 1) return false;
  // Clears what a longer previous text would leave behind the new one.
  field.fill('\0');
  std::copy(text->begin(), text->end(), field.begin());
  return true;
}

class Parser {
 public:
  Parser(Song& song, std::string& error) : song_(song), error_(error) {}

  bool line(int number, std::string_view text) {
    number_ = number;
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos || text[first] == '#') return true;
    if (text.find('|') != std::string_view::npos) return row(text);
    const std::vector<std::string_view> w = words(text);
    const std::string_view key = w[0];
    if (key == "name") return w.size() == 2 && setText(song_.info.name, w[1]) ? true : fail("bad song name");
    if (key == "mode") return mode(w);
    if (key == "speed" || key == "tempo") return speedOrTempo(w);
    if (key == "patterns") return patternCount(w);
    if (key == "order") return order(w);
    if (key == "instrument") return instrument(w);
    if (key == "operator") return operatorLine(w);
    if (key == "pattern") return pattern(w);
    if (key == fourOperatorField || std::any_of(instrumentFields.begin(), instrumentFields.end(),
                                                [&](const InstrumentField& f) { return key == f.name; })) {
      return instrumentFieldsLine(w);
    }
    return fail("unknown statement \"" + std::string(key) + "\"");
  }

 private:
  // Returns false so that a caller can report and leave in one statement.
  bool fail(const std::string& why) {
    error_ = "line " + std::to_string(number_) + ": " + why;
    return false;
  }

  bool mode(const std::vector<std::string_view>& w) {
    if (w.size() != 2) return fail("mode takes one value");
    if (w[1] == "Percussion") {
      song_.info.mode = modePercussion;
    } else if (w[1] == "Melody") {
      song_.info.mode = modeMelodic;
    } else if (const auto value = parseByte(w[1])) {
      song_.info.mode = *value;
    } else {
      return fail("mode is Percussion, Melody or a byte");
    }
    // `row` compares its cell count with trackCount, so the count has to follow the mode before
    // any row is read.
    song_.deriveTrackCount();
    return true;
  }

  bool speedOrTempo(const std::vector<std::string_view>& w) {
    const auto value = w.size() == 2 ? parseByte(w[1]) : std::nullopt;
    if (!value) return fail(std::string(w[0]) + " takes a byte");
    SongInfo& info = song_.info;
    if (w[0] == "speed") {
      // The dump writes the initial value; the current one is set along with it so that the two
      // agree after reading.
      info.speed = info.initialSpeed = *value;
    } else {
      info.tempo = info.initialTempo = *value;
    }
    return true;
  }

  // Sets the stored count directly. A `pattern` statement doesn't raise it, so a hand-written text
  // has to give a count that covers its patterns.
  bool patternCount(const std::vector<std::string_view>& w) {
    const auto value = w.size() == 2 ? parseNumber(w[1]) : std::nullopt;
    if (!value || *value < 0 || *value > maxPatterns) return fail("patterns takes a count of 0-100");
    song_.patterns.patternCount = static_cast<std::uint8_t>(*value);
    return true;
  }

  // Fills the list from entry 0. Entries beyond the last one given keep their value, and a bare
  // "order" changes nothing.
  bool order(const std::vector<std::string_view>& w) {
    if (w.size() - 1 > orderCapacity) return fail("more than 256 order entries");
    for (std::size_t i = 1; i < w.size(); ++i) {
      const auto value = w[i] == "--" ? std::optional<std::uint8_t>(orderEmpty) : parseByte(w[i]);
      if (!value) return fail("bad order entry \"" + std::string(w[i]) + "\"");
      song_.order.entries[i - 1] = *value;
    }
    return true;
  }

  bool instrument(const std::vector<std::string_view>& w) {
    const auto number = w.size() >= 2 ? parseNumber(w[1]) : std::nullopt;
    if (!number || *number < 1 || *number > maxInstruments) return fail("instrument takes a number 01-99");
    // Numbers in the text start at 1 and slots at 0: instrument 01 is slot 0. The pointer stays
    // current for the field and operator lines that follow, until the next instrument statement.
    instrument_ = &song_.instruments.slots[static_cast<std::size_t>(*number - 1)];
    instrument_->inUse = 1;
    if (w.size() == 3 && !setText(instrument_->name, w[2])) return fail("bad instrument name");
    if (w.size() > 3) return fail("instrument takes a number and a name");
    return true;
  }

  bool instrumentFieldsLine(const std::vector<std::string_view>& w) {
    if (instrument_ == nullptr) return fail("instrument fields before any instrument");
    if (w.size() % 2 != 0) return fail("fields come in name and value pairs");
    for (std::size_t i = 0; i < w.size(); i += 2) {
      const auto value = parseByte(w[i + 1]);
      if (w[i] == fourOperatorField) {
        if (!value || *value > 1) return fail("fourOperator is 0 or 1");
        instrument_->fourOperator = *value;
        continue;
      }
      const auto field = std::find_if(instrumentFields.begin(), instrumentFields.end(),
                                      [&](const InstrumentField& f) { return w[i] == f.name; });
      if (field == instrumentFields.end()) return fail("unknown instrument field \"" + std::string(w[i]) + "\"");
      if (!value) return fail("bad value for " + std::string(w[i]));
      instrument_->*(field->member) = *value;
    }
    return true;
  }

  bool operatorLine(const std::vector<std::string_view>& w) {
    if (instrument_ == nullptr) return fail("operator before any instrument");
    const auto side = w.size() >= 2 ? parseNumber(w[1]) : std::nullopt;
    if (!side || *side < 0 || *side > 3) return fail("operator is 0, 1, 2 or 3");
    if (w.size() % 2 != 0) return fail("fields come in name and value pairs");
    const auto pairSide = static_cast<std::size_t>(*side % 2);
    const bool upper = *side >= 2;
    OperatorParams& params = upper ? instrument_->upperOperators[pairSide] : instrument_->operators[pairSide];
    std::uint8_t& wave = upper ? instrument_->upperWaveSelect[pairSide] : instrument_->waveSelect[pairSide];
    for (std::size_t i = 2; i < w.size(); i += 2) {
      const auto value = parseByte(w[i + 1]);
      if (!value) return fail("bad value for " + std::string(w[i]));
      if (w[i] == "waveSelect") {
        wave = *value;
        continue;
      }
      const auto field = std::find_if(operatorFields.begin(), operatorFields.end(),
                                      [&](const OperatorField& f) { return w[i] == f.name; });
      if (field == operatorFields.end()) return fail("unknown operator field \"" + std::string(w[i]) + "\"");
      params.*(field->member) = *value;
    }
    return true;
  }

  bool pattern(const std::vector<std::string_view>& w) {
    const auto number = w.size() == 2 ? parseNumber(w[1]) : std::nullopt;
    if (!number || *number < 0 || *number >= maxPatterns) return fail("pattern takes a number 00-99");
    // Selects the pattern for the rows that follow; cells already in it stay until a row
    // overwrites them.
    pattern_ = *number;
    return true;
  }

  // Part 0 is the row number and part t is the cell of track t - 1. A row may give fewer cells
  // than the song has tracks, and the remaining tracks are left alone.
  bool row(std::string_view text) {
    if (pattern_ < 0) return fail("row before any pattern");
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
      const std::size_t bar = text.find('|', start);
      // The text after the last bar becomes a part too, even when it is empty.
      parts.push_back(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
      if (bar == std::string_view::npos) break;
      start = bar + 1;
    }
    const std::vector<std::string_view> rowWords = words(parts[0]);
    const auto rowNumber = rowWords.size() == 1 ? parseNumber(rowWords[0]) : std::nullopt;
    if (!rowNumber || *rowNumber < 0 || *rowNumber >= rowsPerTrack) return fail("a row starts with its number 00-63");
    // A closing bar after the last cell is allowed.
    if (parts.size() > 1 && words(parts.back()).empty()) parts.pop_back();
    if (static_cast<int>(parts.size()) - 1 > song_.trackCount) return fail("more cells than the song has tracks");
    for (std::size_t t = 1; t < parts.size(); ++t) {
      const auto cell = parseCell(parts[t]);
      if (!cell) return fail("bad cell \"" + std::string(parts[t]) + "\" in track " + std::to_string(t));
      // Cells are stored one by one, so when a cell is bad those to its left are already in the
      // song.
      song_.patterns.cell(pattern_, static_cast<int>(t - 1), *rowNumber) = *cell;
    }
    return true;
  }

  Song& song_;
  std::string& error_;
  int number_ = 0;
  // Null until the first instrument statement, which the field and operator lines check for.
  Instrument* instrument_ = nullptr;
  // -1 means that no pattern statement has been read yet.
  int pattern_ = -1;
};

}  // namespace

std::string visibleText(std::string_view text) { return escaped(text, '\0'); }

std::string formatCell(const PatternCell& cell) {
  std::string text;
  if (cell.note == noteKeyOff) {
    text = "^^^";
  } else if (cell.note == noteNone) {
    text = "===";
  } else if (cell.note <= highestNote) {
    // Note 49 gives n = 48: semitone index 0 and octave digit 4.
    const int n = cell.note - 1;
    text = std::string(semitoneNames[static_cast<std::size_t>(n % 12)]) + static_cast<char>('0' + n / 12);
  } else {
    text = format("?%02X", cell.note);
  }
  text += cell.instrument == 0 ? " ==" : " " + twoDigits(cell.instrument);
  text += cell.volume == volumeNone ? " ==" : " " + twoDigits(cell.volume);
  // Effects take three forms: '.' for none, which still shows its parameter, a plain letter, and
  // "?EEPP" for any other byte. Effect 'A' with parameter 6 becomes "A06", effect 0x1B with 0x20
  // becomes "?1B20".
  if (cell.effect == 0) {
    text += format(" .%02X", cell.effectParam);
  } else if (cell.effect >= 'A' && cell.effect <= 'Z') {
    text += " " + std::string(1, static_cast<char>(cell.effect)) + format("%02X", cell.effectParam);
  } else {
    text += format(" ?%02X", cell.effect) + format("%02X", cell.effectParam);
  }
  return text;
}

// Takes exactly four words separated by blanks, so padding around a cell does no harm. No cell is
// returned unless all four are valid.
std::optional<PatternCell> parseCell(std::string_view text) {
  const std::vector<std::string_view> w = words(text);
  if (w.size() != 4) return std::nullopt;
  PatternCell cell;
  const auto note = parseNote(w[0]);
  const auto instrument = w[1] == "==" ? std::optional<std::uint8_t>(0) : parseByte(w[1]);
  const auto volume = w[2] == "==" ? std::optional<std::uint8_t>(volumeNone) : parseByte(w[2]);
  if (!note || !instrument || !volume) return std::nullopt;
  cell.note = *note;
  cell.instrument = *instrument;
  cell.volume = *volume;
  const std::string_view effect = w[3];
  // The length tells the forms apart: three characters for '.' or a letter with its parameter,
  // five for '?' with two hex bytes.
  if (effect.size() == 3 && (effect[0] == '.' || (effect[0] >= 'A' && effect[0] <= 'Z'))) {
    const auto param = parseByte(effect.substr(1), 16);
    if (!param) return std::nullopt;
    cell.effect = effect[0] == '.' ? 0 : static_cast<std::uint8_t>(effect[0]);
    cell.effectParam = *param;
  } else if (effect.size() == 5 && effect[0] == '?') {
    const auto letter = parseByte(effect.substr(1, 2), 16);
    const auto param = parseByte(effect.substr(3, 2), 16);
    if (!letter || !param) return std::nullopt;
    cell.effect = *letter;
    cell.effectParam = *param;
  } else {
    return std::nullopt;
  }
  return cell;
}

std::string songInfoText(const Song& song) {
  const SongInfo& info = song.info;
  std::string text;
  text += "name         " + quoted(info.name.data(), info.name.size() - 1) + "\n";
  text += "mode         " + modeWord(info.mode) + " (" + std::to_string(trackCountForMode(info.mode)) + " tracks)\n";
  text += "speed        " + std::to_string(info.initialSpeed) + "\n";
  text += "tempo        " + std::to_string(info.initialTempo) + "\n";
  std::string slots;
  int inUse = 0;
  for (int i = 0; i < maxInstruments; ++i) {
    if (song.instruments.slots[static_cast<std::size_t>(i)].inUse == 0) continue;
    ++inUse;
    slots += " " + twoDigits(i + 1);
  }
  text += "instruments  " + std::to_string(inUse) + (inUse > 0 ? " in use:" + slots : std::string(" in use")) + "\n";
  for (int i = 0; i < maxInstruments; ++i) {
    const Instrument& instrument = song.instruments.slots[static_cast<std::size_t>(i)];
    if (instrument.inUse == 0) continue;
    std::string name = visibleText(std::string_view(instrument.name.data(), instrument.name.size() - 1));
    if (name.size() < 8) name.resize(8, ' ');
    text += "   " + twoDigits(i + 1) + " " + name + " " + kindWord(instrument) + "\n";
  }
  text += "patterns     " + std::to_string(song.patterns.patternCount) + "\n";
  int length = 0;
  while (length < orderCapacity && song.order.entries[static_cast<std::size_t>(length)] != orderEmpty) ++length;
  text += "order length " + std::to_string(length) + "\n";
  return text;
}

std::string songDumpText(const Song& song) {
  const SongInfo& info = song.info;
  std::string text = "# Kestrune song\n";
  text += "name " + quoted(info.name.data(), info.name.size() - 1) + "\n";
  text += "mode " + modeWord(info.mode) + "\n";
  text += "speed " + std::to_string(info.initialSpeed) + "\n";
  text += "tempo " + std::to_string(info.initialTempo) + "\n";
  text += "patterns " + std::to_string(song.patterns.patternCount) + "\n";

  int lastUsed = orderCapacity - 1;
  while (lastUsed >= 0 && song.order.entries[static_cast<std::size_t>(lastUsed)] == orderEmpty) --lastUsed;
  text += "order";
  for (int i = 0; i <= lastUsed; ++i) {
    const std::uint8_t entry = song.order.entries[static_cast<std::size_t>(i)];
    text += entry == orderEmpty ? " --" : " " + twoDigits(entry);
  }
  text += "\n";

  for (int slot = 0; slot < maxInstruments; ++slot) {
    const Instrument& instrument = song.instruments.slots[static_cast<std::size_t>(slot)];
    if (instrument.inUse == 0) continue;
    text += "\ninstrument " + twoDigits(slot + 1) + " " + quoted(instrument.name.data(), instrument.name.size() - 1) +
            "\n ";
    for (const InstrumentField& field : instrumentFields) {
      text += " " + std::string(field.name) + " " + std::to_string(instrument.*(field.member));
    }
    const bool four = instrument.isFourOperator();
    if (four) text += " " + std::string(fourOperatorField) + " 1";
    text += "\n";
    for (std::size_t side = 0; side < (four ? 4u : 2u); ++side) {
      const OperatorParams& params = side < 2 ? instrument.operators[side] : instrument.upperOperators[side - 2];
      const std::uint8_t wave = side < 2 ? instrument.waveSelect[side] : instrument.upperWaveSelect[side - 2];
      text += "  operator " + std::to_string(side);
      for (const OperatorField& field : operatorFields) {
        text += " " + std::string(field.name) + " " + std::to_string(params.*(field.member));
      }
      text += " waveSelect " + std::to_string(wave) + "\n";
    }
  }

  const int trackCount = trackCountForMode(info.mode);
  const int patternCount = std::min<int>(song.patterns.patternCount, maxPatterns);
  for (int p = 0; p < patternCount; ++p) {
    std::string titles = "#   ";
    for (int t = 0; t < trackCount; ++t) {
      std::string title = trackTitle(song, t);
      title.resize(13, ' ');
      titles += " | " + title;
    }
    text += "\npattern " + twoDigits(p) + "\n" + titles.substr(0, titles.find_last_not_of(' ') + 1) + "\n";
    for (int r = 0; r < rowsPerTrack; ++r) {
      text += "  " + twoDigits(r);
      for (int t = 0; t < trackCount; ++t) text += " | " + formatCell(song.patterns.cell(p, t, r));
      text += "\n";
    }
  }
  return text;
}

// Lines are counted from 1, blank and comment lines included, so the number in a message matches a
// text editor's. The last line needs no newline, and an empty text succeeds without changing the
// song.
bool parseSongText(std::string_view text, Song& song, std::string& error) {
  Parser parser(song, error);
  int number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (!parser.line(++number, text.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

namespace {
// Stands in for a user interface while a file is read: it keeps the first error message, drops
// later ones and declines to overwrite.
class FirstErrorUi final : public FileUi {
 public:
  void showBusy(std::string_view) override {}
  void showError(std::string_view message) override {
    if (error.empty()) error = std::string(message) + ".";
  }
  bool confirmOverwrite(std::string_view) override { return false; }
  void repaint() override {}
  std::string error;
};
}  // namespace

bool songReport(pc::DosServices& dos, std::string_view path, bool dump, std::string& text) {
  // A Song holds all its patterns and is large, so it goes on the heap rather than the stack.
  auto song = std::make_unique<Song>();
  NoNewSongHooks hooks;
  // Gives the song a defined starting state before the reader fills it.
  newSong(*song, hooks);
  FirstErrorUi ui;
  if (!loadSongFile(*song, dos, ui, path)) {
    text = ui.error;
    return false;
  }
  text = dump ? songDumpText(*song) : songInfoText(*song);
  return true;
}

}  // namespace ktr
