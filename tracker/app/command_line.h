#pragma once
// ktr's command line: a song to start on, or --help or --version, which are answered
// before anything is opened or written.
#include <optional>
#include <string>
#include <vector>

namespace ktr::tracker {

enum class TrackerAction { run, help, version };

struct TrackerOptions {
  TrackerAction action = TrackerAction::run;
  std::optional<std::string> songPath;  // as given
};

struct ParsedTrackerOptions {
  std::optional<TrackerOptions> options;  // none on a bad command line
  std::string error;                      // why, when none
};

ParsedTrackerOptions parseTrackerOptions(const std::vector<std::string>& args);

// The text of --help; the line of --version; the usage shown after a bad option.
std::string trackerHelp(const std::string& dataDirectory);
std::string trackerVersion();
std::string trackerUsage();

inline constexpr int exitBadTrackerOptions = 2;

}  // namespace ktr::tracker
