#pragma once
// The help viewer's text: six sections, 153 lines, each at most 60 characters.
#include <array>
#include <span>
#include <string>
#include <vector>

#include "tracker/frame/app_state.h"

namespace ktr::tracker {

inline constexpr int helpLineWidth = 60;
inline constexpr int helpTextLines = 156;
// Lines of each screen's section by ScreenId (0 has none), then the global section.
inline constexpr std::array<int, screenCount> helpScreenLines = {0, 79, 31, 10, 0, 0, 9, 0};
inline constexpr int helpGlobalLines = 27;

// All the lines in table order.
const std::vector<std::string>& helpText();

}  // namespace ktr::tracker
