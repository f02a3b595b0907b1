// The manual page of ktrplay describes exactly the options that `ktrplay --help` names.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "tests/player/ktrplay_process.h"

namespace ktr::test {
namespace {

std::set<std::string> optionsIn(const std::string& text) {
  std::set<std::string> found;
  static const std::regex option(R"((^|[\s,\[(])(--?[A-Za-z0-9][A-Za-z0-9-]*))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) {
    found.insert((*it)[2].str());
  }
  return found;
}

// The options of --help: those that start a line of the option list ("  -o, --output FILE").
std::set<std::string> helpOptions(const std::string& help) {
  std::set<std::string> found;
  static const std::regex entry(R"(^ +(--?[A-Za-z0-9][A-Za-z0-9-]*(, *--?[A-Za-z0-9][A-Za-z0-9-]*)*))");
  std::istringstream lines(help);
  std::string line;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, match, entry)) {
      for (const auto& name : optionsIn(match[1].str())) found.insert(name);
    }
  }
  return found;
}

// Roff text as it reads: "\-" is a minus, font changes and quotes vanish.
std::string unroff(std::string line) {
  line = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
  line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
  line = std::regex_replace(line, std::regex("\""), " ");
  return line;
}

// The options of the page: the tags of the .TP items under OPTIONS.
std::set<std::string> pageOptions(const std::string& page) {
  std::set<std::string> found;
  std::istringstream lines(page);
  std::string line;
  bool inOptions = false;
  bool tagNext = false;
  while (std::getline(lines, line)) {
    if (line.starts_with(".SH")) {
      inOptions = line == ".SH OPTIONS";
      continue;
    }
    if (!inOptions) continue;
    if (line.starts_with(".TP")) {
      tagNext = true;
    } else if (tagNext) {
      tagNext = false;
      // Drop the macro (".BR") so its name is not read as text.
      const auto text = unroff(line.starts_with(".") ? line.substr(line.find(' ') + 1) : line);
      for (const auto& name : optionsIn(" " + text)) found.insert(name);
    }
  }
  return found;
}

TEST(ManualPage, ReadsOptionsFromHelpAndRoff) {
  EXPECT_EQ(helpOptions("Options:\n  -o, --output FILE   write\n  --fade SECONDS  the --loops\n"
                        "                      (--chip does nothing)\nusage: ktrplay [--dump]\n"),
            (std::set<std::string>{"-o", "--output", "--fade"}));
  EXPECT_EQ(pageOptions(".SH SYNOPSIS\n.B \\-\\-dump\n.SH OPTIONS\n.TP\n.BR \\-o \", \" \\-\\-output \" \\fIfile\\fR\"\n"
                        "Write\n.B \\-\\-loops\n.TP\n.BI \\-\\-fade \" seconds\"\n.RS\n.TP\n.I .wav\n.RE\n"
                        ".SH \"EXIT STATUS\"\n.TP\n.B \\-\\-info\n"),
            (std::set<std::string>{"-o", "--output", "--fade"}));
}

TEST(ManualPage, DescribesEveryOptionOfHelpAndNoOther) {
  TempDir dir;
  const auto help = runKtrplay(dir, {"--help"}, {"SDL_AUDIODRIVER=dummy"});
  ASSERT_EQ(help.status, 0) << help.err;
  const std::string pagePath = std::string(KTR_SOURCE_DIR) + "/docs/man/ktrplay.1";
  const std::string page = readFile(pagePath);
  ASSERT_FALSE(page.empty()) << "cannot read " << pagePath;

  const auto inHelp = helpOptions(help.out);
  const auto inPage = pageOptions(page);
  ASSERT_TRUE(inHelp.contains("--help")) << "no option list found in:\n" << help.out;
  for (const auto& name : inHelp) {
    EXPECT_TRUE(inPage.contains(name)) << "ktrplay --help names " << name << ", but " << pagePath
                                       << " has no entry for it under OPTIONS";
  }
  for (const auto& name : inPage) {
    EXPECT_TRUE(inHelp.contains(name)) << pagePath << " describes " << name << ", but ktrplay --help does not name it";
  }
}

}  // namespace
}  // namespace ktr::test
