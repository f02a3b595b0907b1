#include "interchange/gm_table.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstdio>

#include "song/song.h"

namespace ktr {

extern const char gmTableText[];

namespace {

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    const std::size_t start = at;
    while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    if (at > start) out.push_back(line.substr(start, at - start));
  }
  return out;
}

bool number(std::string_view text, int low, int high, int& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

std::string canonical(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string out(name);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct VoiceWord {
  std::string_view word;
  std::uint8_t voice;
};
constexpr std::array<VoiceWord, 5> voiceWords = {{{"bass", bassDrum},
                                                  {"snare", snareDrum},
                                                  {"tom", tomTom},
                                                  {"cymbal", cymbal},
                                                  {"hihat", hiHat}}};

}  // namespace

bool parseGmTable(std::string_view text, GmTable& out, std::string& error) {
  out = GmTable{};
  std::array<bool, gmProgramCount> seen{};
  int lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    line = line.substr(0, line.find('#'));
    const std::vector<std::string_view> w = words(line);
    if (w.empty()) continue;
    const auto fail = [&](std::string_view what) {
      error = "line " + std::to_string(lineNumber) + ": " + std::string(what);
      return false;
    };
    int n = 0;
    if (w[0] == "program") {
      if (w.size() != 3 || !number(w[1], 1, gmProgramCount, n)) return fail("program N PATCH, N 1-128");
      if (seen[static_cast<std::size_t>(n - 1)]) return fail("program given twice");
      seen[static_cast<std::size_t>(n - 1)] = true;
      out.programs[static_cast<std::size_t>(n - 1)] = canonical(w[2]);
    } else if (w[0] == "drum") {
      if (w.size() < 3 || !number(w[1], 0, 127, n)) return fail("drum KEY VOICE PATCH or drum KEY none");
      GmDrum drum;
      drum.key = n;
      if (w[2] == "none") {
        if (w.size() != 3) return fail("drum KEY none takes nothing more");
      } else {
        const auto voice = std::find_if(voiceWords.begin(), voiceWords.end(),
                                        [&](const VoiceWord& v) { return v.word == w[2]; });
        if (voice == voiceWords.end() || w.size() != 4) {
          return fail("drum KEY VOICE PATCH, VOICE bass, snare, tom, cymbal or hihat");
        }
        drum.voice = voice->voice;
        drum.patch = canonical(w[3]);
      }
      if (!out.drums.empty() && out.drums.back().key >= n) return fail("drum keys must rise");
      out.drums.push_back(std::move(drum));
    } else if (w[0] == "export") {
      if (w.size() != 3 || !number(w[2], 1, gmProgramCount, n)) return fail("export PATCH N, N 1-128");
      out.exports.emplace_back(canonical(w[1]), n - 1);
    } else {
      return fail("unknown word " + std::string(w[0]));
    }
  }
  for (int p = 0; p < gmProgramCount; ++p) {
    if (!seen[static_cast<std::size_t>(p)]) {
      error = "program " + std::to_string(p + 1) + " is missing";
      return false;
    }
  }
  if (out.drums.empty()) {
    error = "no drums";
    return false;
  }
  return true;
}

const GmTable& gmTable() {
  static const GmTable table = [] {
    GmTable parsed;
    std::string error;
    if (!parseGmTable(gmTableText, parsed, error)) {
      // The text is part of the build, and a test reads it: this is a build fault.
      std::fprintf(stderr, "General MIDI table: %s\n", error.c_str());
      std::abort();
    }
    return parsed;
  }();
  return table;
}

const GmDrum& gmDrumForKey(const GmTable& table, int key) {
  const GmDrum* best = &table.drums.front();
  for (const GmDrum& drum : table.drums) {
    if (std::abs(drum.key - key) < std::abs(best->key - key)) best = &drum;
  }
  return *best;
}

std::optional<int> gmProgramForPatch(const GmTable& table, std::string_view patch) {
  const std::string name = canonical(patch);
  if (name.empty()) return std::nullopt;
  for (int p = 0; p < gmProgramCount; ++p) {
    if (table.programs[static_cast<std::size_t>(p)] == name) return p;
  }
  for (const auto& [exported, program] : table.exports) {
    if (exported == name) return program;
  }
  return std::nullopt;
}

int gmDrumKeyFor(const GmTable& table, std::uint8_t voice, std::string_view patch, int midiNote) {
  const std::string name = canonical(patch);
  const GmDrum* best = nullptr;
  const auto better = [&](const GmDrum& drum) {
    if (best == nullptr) return true;
    const bool samePatch = drum.patch == name;
    const bool bestSamePatch = best->patch == name;
    if (samePatch != bestSamePatch) return samePatch;
    return std::abs(drum.key - midiNote) < std::abs(best->key - midiNote);
  };
  for (const GmDrum& drum : table.drums) {
    if (drum.voice == voice && better(drum)) best = &drum;
  }
  return best != nullptr ? best->key : gmFirstDrumKey;
}

}  // namespace ktr
