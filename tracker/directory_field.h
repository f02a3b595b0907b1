#pragma once
// The 60-character directory fields of SongInfo: blank-padded text.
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
  field.fill('\0');
  for (std::size_t i = 0; i < directoryFieldWidth; ++i) field[i] = i < text.size() ? text[i] : ' ';
  return true;
}

}  // namespace ktr::tracker
