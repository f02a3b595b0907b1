#include "tools/bankbuild/bank_source.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <sstream>
#include <utility>

namespace ktr::bankbuild {
namespace {

// Splits at blanks and tabs. A quoted stretch is one word and keeps its quotes, which is how the
// patch line tells a name from a bare word. An unclosed quote runs to the end of the line.
std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::size_t end = i;
    if (line[i] == '"') {
      end = line.find('"', i + 1);
      end = end == std::string_view::npos ? line.size() : end + 1;
    } else {
      while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    }
    out.emplace_back(line.substr(i, end - i));
    i = end;
  }
  return out;
}

// from_chars stops at the first character that is no digit, so the test of `end` is what refuses
// `12x`. A value too big for an int comes back as a failure.
bool number(std::string_view text, int& value) {
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  return failure == std::errc() && end == text.data() + text.size();
}

// The limits of each column: the 13 parameters, then the wave.
constexpr std::array<int, 14> columnLimits = {3, 15, 7, 15, 15, 1, 15, 15, 63, 1, 1, 1, 1, 3};

// "4op" is a melodic four-operator voice (voice 0 below stands for melodic).
constexpr int fourOperatorKind = -1;
constexpr std::array<std::pair<std::string_view, int>, 7> kinds = {{{"melody", 0},
                                                                    {"4op", fourOperatorKind},
                                                                    {"bass", bassDrum},
                                                                    {"snare", snareDrum},
                                                                    {"tom", tomTom},
                                                                    {"cymbal", cymbal},
                                                                    {"hihat", hiHat}}};
// The operator lines: the first channel's modulator and carrier, then, for a
// four-operator voice, the second channel's.
constexpr std::array<std::string_view, 4> operatorWords = {"mod", "car", "mod2", "car2"};

}  // namespace

bool parseBankSource(std::string_view text, std::vector<Instrument>& patches, std::string& error) {
  patches.clear();
  std::istringstream in{std::string(text)};
  std::string line;
  int lineNumber = 0;
  std::array<bool, 4> given{};
  const auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  const auto finish = [&]() {
    if (patches.empty()) return true;
    const Instrument& last = patches.back();
    if (!given[0] || (last.hasTwoOperators() && !given[1])) return false;
    if (last.fourOperator != 0 && (!given[2] || !given[3])) return false;
    return true;
  };
  while (std::getline(in, line)) {
    ++lineNumber;
    if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    const std::vector<std::string> w = words(line);
    if (w.empty()) continue;
    if (w[0] == "patch") {
      if (!finish()) return fail("the patch before lacks an operator line");
      if (w.size() != 2 || w[1].size() < 3 || w[1].front() != '"' || w[1].back() != '"') {
        return fail("patch \"name\" expected");
      }
      const std::string name = w[1].substr(1, w[1].size() - 2);
      if (name.empty() || name.size() > 8) return fail("a patch name has 1 to 8 characters");
      for (const Instrument& other : patches) {
        std::string_view known(other.name.data(), 8);
        known = known.substr(0, known.find_last_not_of(' ') + 1);
        if (known == name) return fail("patch \"" + name + "\" is given twice");
      }
      Instrument patch;
      fillBlank(patch.name);
      std::copy(name.begin(), name.end(), patch.name.begin());
      patch.defaultVolume = 64;
      patch.inUse = 1;
      patches.push_back(patch);
      given = {};
      continue;
    }
    if (patches.empty()) return fail("\"" + w[0] + "\" outside a patch");
    Instrument& patch = patches.back();
    if (w[0] == "kind") {
      bool found = false;
      for (const auto& [word, voice] : kinds) {
        if (w.size() == 2 && w[1] == word) {
          found = true;
          const bool melodic = voice == 0 || voice == fourOperatorKind;
          patch.voiceKind = melodic ? voiceKindMelodic : voiceKindRhythm;
          patch.percussionVoice = static_cast<std::uint8_t>(melodic ? int{bassDrum} : voice);
          patch.fourOperator = voice == fourOperatorKind ? 1 : 0;
        }
      }
      if (!found) return fail("kind melody, 4op, bass, snare, tom, cymbal or hihat");
    } else if (const auto word = std::find(operatorWords.begin(), operatorWords.end(), w[0]);
               word != operatorWords.end()) {
      const auto which = static_cast<std::size_t>(word - operatorWords.begin());
      if (which == 1 && !patch.hasTwoOperators()) return fail("a one-operator drum has no car line");
      if (which >= 2 && patch.fourOperator == 0) return fail(w[0] + " belongs to a 4op patch");
      if (w.size() != 15) return fail(w[0] + " takes 14 numbers");
      std::array<std::uint8_t, 14> values{};
      for (std::size_t k = 0; k < values.size(); ++k) {
        int v = 0;
        if (!number(w[k + 1], v) || v < 0 || v > columnLimits[k]) {
          return fail("column " + std::to_string(k + 1) + " of " + w[0] + " must be 0-" +
                      std::to_string(columnLimits[k]));
        }
        values[k] = static_cast<std::uint8_t>(v);
      }
      OperatorParams& op = which < 2 ? patch.operators[which] : patch.upperOperators[which - 2];
      std::copy(values.begin(), values.begin() + 13, reinterpret_cast<std::uint8_t*>(&op));
      (which < 2 ? patch.waveSelect[which] : patch.upperWaveSelect[which - 2]) = values[13];
      given[which] = true;
    } else {
      return fail("unknown word \"" + w[0] + "\"");
    }
  }
  if (!finish()) return fail("the last patch lacks an operator line");
  return true;
}

}  // namespace ktr::bankbuild
