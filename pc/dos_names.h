#pragma once
// DOS file-name rules shared by the implementations of DosServices: the 8.3 form
// and wildcard patterns of find-first/find-next.
#include <string>
#include <string_view>
#include <utility>

namespace ktr::pc {

inline char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string upperAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = upperAscii(c);
  return result;
}

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  }
  return true;
}

// Characters DOS accepts in a name besides letters and digits.
inline bool isDosNameChar(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

// True when `name` is a valid 8.3 name as it stands (any letter case): a base of
// 1-8 characters, then optionally '.' and an extension of 1-3 characters.
inline bool fitsDosName(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  for (char c : base) {
    if (!isDosNameChar(c)) return false;
  }
  for (char c : ext) {
    if (!isDosNameChar(c)) return false;
  }
  return true;
}

namespace detail {
// One part (base or extension): '*' takes the rest, '?' one character or none at the end.
inline bool matchDosPart(std::string_view pattern, std::string_view part) {
  std::size_t i = 0;
  for (char p : pattern) {
    if (p == '*') return true;
    if (p == '?') {
      if (i < part.size()) ++i;
      continue;
    }
    if (i >= part.size() || upperAscii(p) != upperAscii(part[i])) return false;
    ++i;
  }
  return i == part.size();
}
}  // namespace detail

// find-first matching of a shown name against a pattern such as "*.KTR" or "*.*",
// part by part and case-insensitively. "." and ".." match only "*.*", "." or "..".
inline bool matchesDosPattern(std::string_view pattern, std::string_view name) {
  if (name == "." || name == "..") return pattern == "*.*" || pattern == "*" || pattern == name;
  const auto split = [](std::string_view text) {
    const std::size_t dot = text.rfind('.');
    if (dot == std::string_view::npos) return std::pair{text, std::string_view()};
    return std::pair{text.substr(0, dot), text.substr(dot + 1)};
  };
  const auto [patternBase, patternExt] = split(pattern);
  const auto [nameBase, nameExt] = split(name);
  return detail::matchDosPart(patternBase, nameBase) && detail::matchDosPart(patternExt, nameExt);
}

}  // namespace ktr::pc
