#include "tracker/dialogs/midi_source_dialog.h"

#include <algorithm>
#include <cctype>

#include "song/user_settings.h"

namespace ktr::tracker {
namespace {

using namespace ui::colour;

constexpr int left = 14, top = 12, right = 65, bottom = 37;
constexpr int firstRow = top + 5, listRows = bottom - top - 7, textColumn = left + 3;
constexpr int textWidth = right - left - 5;
constexpr const char* noSource = "(none)";

// The settings file lives in the start directory; the screens may be elsewhere.
class InStartDirectory {
 public:
  InStartDirectory(pc::DosServices& dos, const std::string& start) : dos_(dos), back_(dos.currentDirectory()) {
    if (!start.empty()) dos_.changeDirectory(start);
  }
  ~InStartDirectory() { dos_.changeDirectory(back_); }
  InStartDirectory(const InStartDirectory&) = delete;
  InStartDirectory& operator=(const InStartDirectory&) = delete;

 private:
  pc::DosServices& dos_;
  std::string back_;
};

}  // namespace

bool settingIsOn(const std::string& value) {
  std::string v;
  for (const char c : value) v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return v == "on" || v == "1" || v == "yes" || v == "true";
}

void MidiSourceDialog::connectSavedSource() {
  std::optional<std::string> saved;
  {
    InStartDirectory in(dos_, context_.state.startDirectory);
    saved = settingValue(readSettingsFile(dos_), settingKeys::midiSource, processEnvironment());
  }
  if (!saved || saved->empty()) return;
  std::string error;
  if (!midi_.connectSource(*saved, error)) context_.frame.setNote("MIDI source not found: " + *saved);
}

bool MidiSourceDialog::keyOffsWanted() {
  InStartDirectory in(dos_, context_.state.startDirectory);
  const std::optional<std::string> value =
      settingValue(readSettingsFile(dos_), settingKeys::midiKeyOff, processEnvironment());
  return value && settingIsOn(*value);
}

void MidiSourceDialog::draw(const std::vector<std::string>& names, int selected) {
  ui::TextScreen& screen = context_.screen;
  const std::string reason = midi_.unavailableReason();
  const std::string connected = midi_.connectedSource();
  std::vector<std::string> lines;
  if (!reason.empty()) {
    // Why, in words that fit: the reason broken at blanks.
    lines.push_back("No MIDI sources:");
    std::string line;
    std::size_t from = 0;
    while (from < reason.size()) {
      std::size_t to = reason.find(' ', from);
      if (to == std::string::npos) to = reason.size();
      const std::string word = reason.substr(from, to - from);
      if (!line.empty() && line.size() + 1 + word.size() > static_cast<std::size_t>(textWidth - 2)) {
        lines.push_back("  " + line);
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
      from = to + 1;
    }
    if (!line.empty()) lines.push_back("  " + line);
  }
  const int shownFrom = std::max(0, selected - listRows + 1);
  for (int i = 0; i < listRows; ++i) {
    const int entry = shownFrom + i;
    std::string text;
    bool chosen = false;
    if (!reason.empty()) {
      if (i < static_cast<int>(lines.size())) text = lines[static_cast<std::size_t>(i)];
    } else if (entry < static_cast<int>(names.size())) {
      chosen = entry == selected;
      const std::string& name = names[static_cast<std::size_t>(entry)];
      const bool current = entry == 0 ? connected.empty() : name == connected;
      text = (current ? "* " : "  ") + name;
    }
    screen.printAt(textColumn, firstRow + i, chosen ? black : lightGrey, chosen ? lightGrey : black, "%-*.*s",
                   textWidth, textWidth, text.c_str());
  }
  const char* foot = !reason.empty()      ? "Esc leaves"
                     : names.size() <= 1 ? "No sources yet: connect one to Kestrune"
                                         : "Enter connects, Esc leaves";
  screen.printAt(textColumn, bottom - 1, black, lightBlue, "%-*.*s", textWidth, textWidth, foot);
}

void MidiSourceDialog::choose(const std::string& name) {
  std::string error;
  if (!midi_.connectSource(name, error)) {
    dialogs_.showError(error);
    return;
  }
  context_.frame.setNote(name.empty() ? "MIDI source: none" : "MIDI source: " + name);
  InStartDirectory in(dos_, context_.state.startDirectory);
  SettingsFile file = readSettingsFile(dos_);
  file.set(settingKeys::midiSource.name, name);
  if (!writeSettingsFile(file, dos_)) dialogs_.showError("KTR.INI write error");
}

void MidiSourceDialog::midiSourceDialog() {
  ui::TextScreen& screen = context_.screen;
  ui::Keyboard& keyboard = context_.keyboard;
  std::vector<std::string> names{noSource};
  for (std::string& name : midi_.sources()) names.push_back(std::move(name));
  int selected = 0;
  const std::string connected = midi_.connectedSource();
  for (std::size_t i = 1; i < names.size(); ++i) {
    if (names[i] == connected) selected = static_cast<int>(i);
  }
  screen.setCursorShape(32, 0);
  screen.drawWindow(left, top, right, bottom, "MIDI Input");
  screen.printAt(textColumn, top + 3, black, lightBlue, "%-*.*s", textWidth, textWidth,
                 "Play into Kestrune from:");
  keyboard.flushKeys();
  for (;;) {
    draw(names, selected);
    const int key = keyboard.getKey();
    if (!context_.state.running()) break;
    if (key == 0) {
      context_.display.waitForFrameOrKey();
      continue;
    }
    if (key == ui::scan::esc) break;
    if (key == ui::scan::up && selected > 0) --selected;
    if (key == ui::scan::down && selected + 1 < static_cast<int>(names.size())) ++selected;
    if (key == ui::scan::home) selected = 0;
    if (key == ui::scan::end) selected = static_cast<int>(names.size()) - 1;
    if (key == ui::scan::enter) {
      if (midi_.unavailableReason().empty()) choose(selected == 0 ? std::string() : names[static_cast<std::size_t>(selected)]);
      break;
    }
  }
  keyboard.flushKeys();
  context_.frame.repaint();
}

}  // namespace ktr::tracker
