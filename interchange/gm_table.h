#pragma once
// General MIDI's programs and drum keys in the patch library's names: the table kept
// as text beside the library (banks/gm.txt) and built into the program.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ktr {

inline constexpr int gmProgramCount = 128;
inline constexpr int gmFirstDrumKey = 35;
inline constexpr int gmLastDrumKey = 81;

struct GmDrum {
  int key = 0;
  std::uint8_t voice = 0;  // the PercussionVoice 6-10; 0 for a sound no voice plays
  std::string patch;
};

struct GmTable {
  std::array<std::string, gmProgramCount> programs;  // by program number - 1
  std::vector<GmDrum> drums;                         // by key, rising
  // Melodic patches no program plays, and the program (0-127) each is written as.
  std::vector<std::pair<std::string, int>> exports;
};

// The table's text: "program N PATCH", "drum KEY VOICE PATCH", "drum KEY none",
// "export PATCH N", comments from "#". False with the line and what is wrong in it.
bool parseGmTable(std::string_view text, GmTable& out, std::string& error);

// The table built into the program.
const GmTable& gmTable();

// The drum of `key`, or of the nearest key the table lists (the lower on a tie).
const GmDrum& gmDrumForKey(const GmTable& table, int key);

// The program (0-127) a patch is written as: the first program that plays it, else
// its export line; none for a name that is not one of the library's melodic patches.
// Names compare ignoring case and trailing blanks.
std::optional<int> gmProgramForPatch(const GmTable& table, std::string_view patch);

// The drum key a note on a rhythm voice is written as: among the keys of that voice,
// those played with `patch` first, the one nearest `midiNote`.
int gmDrumKeyFor(const GmTable& table, std::uint8_t voice, std::string_view patch, int midiNote);

}  // namespace ktr
