#pragma once
// The computer keyboard as a piano, for every screen that plays notes: the lower
// letter row from the base octave, the upper row one octave higher.
#include <cstddef>
#include <string_view>

namespace ktr::tracker {

inline constexpr std::string_view noteKeys = "ZSXDCVGBHNJMQ2W3ER5T6Y7UI9O0P";
inline constexpr int highestNote = 96;

// The note (1-96) the upper-case key character plays from `baseOctave`, 0 for none.
constexpr int noteForKey(char key, int baseOctave) {
  const std::size_t position = noteKeys.find(key);
  if (position == std::string_view::npos) return 0;
  const int note = baseOctave * 12 + static_cast<int>(position) + 1;
  return note <= highestNote ? note : 0;
}

}  // namespace ktr::tracker
