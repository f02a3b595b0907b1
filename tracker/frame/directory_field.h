#pragma once
// The 60-character directory fields of SongInfo: a path ending in its NUL, or the
// blank-padded text typed in the information editor.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace ktr::tracker {

inline constexpr std::size_t directoryFieldWidth = 60;

// The field's text without its padding.
inline std::string directoryText(const std::array<char, 61>& field) {
  std::string text(field.data(), directoryFieldWidth);
  const std::size_t end = text.find('\0');
  if (end != std::string::npos) text.resize(end);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Stores `path` as reported or, when that is too long, with "~" for `home`; a path
// that still doesn't fit is not stored and the field keeps its value (false).
inline bool storeDirectory(std::array<char, 61>& field, std::string_view path, std::string_view home) {
  std::string text(path);
  if (text.size() > directoryFieldWidth && !home.empty() && text.starts_with(home) &&
      (text.size() == home.size() || text[home.size()] == '/')) {
    text = "~" + text.substr(home.size());
  }
  if (text.empty() || text.size() > directoryFieldWidth) return false;
  // The path and its NUL, as the settings file keeps it; no blank padding.
  field.fill('\0');
  std::copy(text.begin(), text.end(), field.begin());
  return true;
}

// A path stored with its NUL made into the fixed-width text the information editor
// edits: the NUL and what lies behind it become blanks.
inline void padDirectory(std::array<char, 61>& field) {
  const auto end = std::find(field.begin(), field.begin() + directoryFieldWidth, '\0');
  std::fill(end, field.begin() + directoryFieldWidth, ' ');
  field[directoryFieldWidth] = '\0';
}

}  // namespace ktr::tracker
