#include "tracker/app/command_line.h"

#include <string_view>

#include "kestrune/version.h"

namespace ktr::tracker {

ParsedTrackerOptions parseTrackerOptions(const std::vector<std::string>& args) {
  TrackerOptions options;
  bool help = false;
  bool version = false;
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (arg == "-h" || arg == "--help")) {
      help = true;
    } else if (!optionsEnded && arg == "--version") {
      version = true;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      return {std::nullopt, "unknown option " + arg};
    } else if (options.songPath) {
      return {std::nullopt, "one song at a time: " + *options.songPath + " and " + arg};
    } else {
      options.songPath = arg;
    }
  }
  if (help || version) options.action = help ? TrackerAction::help : TrackerAction::version;
  return {options, {}};
}

std::string trackerUsage() { return "usage: ktr [SONG]\n       ktr --help | --version\n"; }

std::string trackerVersion() { return "ktr (Kestrune) " + std::string(kestruneVersion) + "\n"; }

std::string trackerHelp(const std::string& dataDirectory) {
  const std::string songs = dataDirectory.empty() ? std::string("songs/") : dataDirectory + "/songs/";
  return "ktr: the Kestrune tracker, for songs on the OPL2 and OPL3 FM synthesis chips.\n"
         "\n" +
         trackerUsage() +
         "\n"
         "Without SONG the tracker starts in Load Music, in the music directory it was\n"
         "left in last time. With SONG, a Kestrune .KTR or AdLib .ROL song, it loads\n"
         "that song after the logo and shows it in the pattern editor; F5 plays it.\n"
         "\n"
         "The demo songs are one entry away: Load Music lists them under DEMOS (Down,\n"
         "Enter, then Down and Enter on a song, F5 to play it). They are in\n" +
         songs +
         ".\n"
         "F1 in the tracker lists the keys of the screen it is on; man ktr tells all.\n"
         "\n"
         "Options:\n"
         "  -h, --help   this text\n"
         "  --version    the version of Kestrune this ktr belongs to\n"
         "\n"
         "Settings: KTR.CFG in the directory ktr is started in (the music directory,\n"
         "~/Music, or the home directory when that is / or cannot be written, as from\n"
         "the desktop's menu).\n"
         "Environment: KTR_CHIP = opl3 (default), opl2 or none.\n"
         "Exit status: 0 after Ctrl+Q, 1 when the tracker cannot start (no window, a\n"
         "glyph file missing), 2 for a bad command line.\n";
}

}  // namespace ktr::tracker
