#pragma once
// The program's name, version and credit texts as the screens and messages show them.
namespace ktr::tracker {

inline constexpr const char* titleText = "Kestrune  version 1.0";
inline constexpr const char* logoVersionText = "Version  1.0";
inline constexpr const char* shellBannerText = "KTR ver 1.0 - Dos Shell - ";
// At most 24 characters: it fits the title bar from column 54 and the logo frame.
inline constexpr const char* creditLine = "FM tracker for OPL2/OPL3";

}  // namespace ktr::tracker
