#include "tracker/dialogs/help_text.h"

#include <cstddef>
#include <string_view>

namespace ktr::tracker {
namespace {

// A key line (key and description), a blank line (both null), or a continuation
// (no key: the text at `indent`).
struct HelpEntry {
  const char* key;
  const char* text;
  int indent = 0;
};

struct HelpSection {
  const char* title;
  int descriptionColumn;
  std::span<const HelpEntry> entries;
};

constexpr HelpEntry blank{nullptr, nullptr};

// The keys in brackets stand in for the keypad's (Ctrl or Alt with the main block's
// '-', '=' and '8'), for keyboards without one.

constexpr HelpEntry patternEditorEntries[] = {
    {"F4", "Toggle Normal/Block Mode"},
    blank,
    {"Alt-C", "Block Copy"},
    {"Alt-E", "Block Erase"},
    {"Alt-S", "Set Instrument in Block"},
    {"Alt-O", "Overwrite"},
    {"Alt-P", "Paste"},
    {"Alt-V", "Set Volume in Block"},
    {"Alt-Q, Alt-A", "Transpose Block Up/Down"},
    {"Alt-+,- (=,-)", "+/- Volume in Block"},
    blank,
    {"Ctrl-Up,Dn", "Change Current Instrument"},
    {"Ctrl-F", "Follow Playback On/Off"},
    {"Ctrl-O", "Track Scopes On/Off"},
    {"Ctrl-Z, Y", "Undo/Redo (in every editor)"},
    blank,
    {"Shift-TAB", "Go to Pre-Channel"},
    {"<, >", "Change Current Instrument"},
    blank,
    {"HOME, END", "Go to Pre/Next Channel"},
    {"INS, DEL", "Insert/Delete Line"},
    {"TAB", "Go to Next-Channel"},
    {"+,- (Ctrl-=,-)", "Go to Pre/Next Pattern"},
    {".", "Delete Value"},
    blank,
};

constexpr HelpEntry effectEntries[] = {
    {"Axx", "Set Speed to xx"},
    {"Bxx", "Jump to Order xx"},
    {"Cxx", "Break to Line xx"},
    {"D0x", "Channel Volume Slide Down"},
    {"Dx0", "Channel Volume Slide Up"},
    {"DFx", "Fine Channel Volume Slide Down"},
    {"DxF", "Fine Channel Volume Slide Up"},
    {"E0x", "Pitch Slide Down"},
    {"Ex0", "Pitch Slide Up"},
    {"EFx", "Fine Pitch Slide Down"},
    {"ExF", "Fine Pitch Slide Up"},
    {"Fxx", "Set Pitch"},
    {"Gxx", "Portamento to Note"},
    {"Hxy", "Vibrato with Speed x, Depth y"},
    {"Ixx", "(Not Used)"},
    {"Jxx", "(Not Used)"},
    {"Kxx", "Dual Command : H + Dxx"},
    {"Lxx", "Dual Command : G + Dxx"},
    {"Mxx", "(Not Used)"},
    {"Nxx", "(Not Used)"},
    {"Oxx", "(Not Used)"},
    {"P00,P11", "Set Panning Middle"},
    {"P10", "Set Panning Left"},
    {"P01", "Set Panning Right"},
    {"Qxy", "Retriggers a Note after y frames"},
    {nullptr, "with Volume modifier x", 14},
    {nullptr, "x - 0: No Change   x - 8: No Change", 16},
    {nullptr, "1: -1              9: +1", 20},
    {nullptr, "2: -2              A: +2", 20},
    {nullptr, "3: -4              B: +4", 20},
    {nullptr, "4: -8              C: +8", 20},
    {nullptr, "5: -16             D: +16", 20},
    {nullptr, "6: *2/3            E: *3/2", 20},
    {nullptr, "7: /2              F: *2", 20},
    {"Rxy", "Channel Volume Vibrato with Speed x, Depth y"},
    {"Sxx", "(Not Used)"},
    {"T0x", "Tempo Slide Down"},
    {"T1x", "Tempo Slide Up"},
    {"Txx", "Set Tempo"},
    {"Uxx", "(Not Used)"},
    {"Vxx", "Set Volume"},
    {"W0x", "Global Volume Slide Down"},
    {"Wx0", "Global Volume Slide Up"},
    {"WFx", "Fine Global Volume Slide Down"},
    {"WxF", "Fine Global Volume Slide Up"},
    {"Xxx", "(Not Used)"},
    {"Yxx", "(Not Used)"},
    {"Zxx", "(Not Used)"},
};

constexpr HelpEntry instrumentEditorEntries[] = {
    {"Enter", "Load Instrument from BNK file"},
    {nullptr, "(or from an IBK or SBI file)", 19},
    {"INS, DEL", "Insert/Delete Slot"},
    {"Ctrl-Z, Y", "Undo/Redo"},
    blank,
    {"Z, X, C, V...", "Play Instrument Sound"},
    {nullptr, "(Alt-Z,X,C,V... at Load Instrument)", 19},
    {"Alt-Z,X,C,V...", "Play from any Field; the held"},
    {nullptr, "note follows each edit", 19},
    blank,
    {"Ctrl-C, Ctrl-V", "Copy/Paste Slot"},
    {"Ctrl-K", "Mark Slot for Save to BNK"},
    {"Ctrl-B", "Save Marked (or All) to BNK file"},
    {"Ctrl-W", "Save Slot as SBI file"},
    {"Ctrl-E", "Operator's Envelope Picture On/Off"},
    // The column titles name the operators the other way round from FM usage.
    blank,
    {nullptr, "Columns of a two-operator voice (melodic, bass drum):", 4},
    {nullptr, "\"Carrier\" (left) is the modulating operator: it sets", 4},
    {nullptr, "the timbre. \"Modulator\" (right) is the carrier: it", 4},
    {nullptr, "sets the loudness (in AS mode both are heard).", 4},
    {nullptr, "A one-operator drum (snare, tom, cymbal, hi-hat) has", 4},
    {nullptr, "only the left column, its only operator.", 4},
    blank,
    {"Tab", "Four-Operator Page and Back"},
    {nullptr, "There (OPL3) Mode makes a melodic slot four operators,", 4},
    {nullptr, "Op1-Op4 a column each; Algorithm 1-4 joins them, as", 4},
    {nullptr, "pictured. Tracks 1-3 play all four; other tracks and", 4},
    {nullptr, "the OPL2 play Op1 and Op2, marked \xAB beside the track.", 4},
};

constexpr HelpEntry playerEntries[] = {
    {"SPACE", "Toggle Mute Current Channel"},
    blank,
    {"G", "Go to Playing Pattern"},
    {"V", "Toggle Volume/Velocity bar Mode"},
    {"Ctrl-O", "Track Scopes On/Off"},
    blank,
    {"+,- (Ctrl-=,-)", "Go to Pre/Next Order"},
};

constexpr HelpEntry orderEditorEntries[] = {
    {"Ctrl-F7", "Play Song from Current Order"},
    blank,
    {"INS, DEL", "Insert/Delete"},
    {"Ctrl-Z, Y", "Undo/Redo"},
    blank,
    {"N", "Input Next Pattern Number"},
};

constexpr HelpEntry globalEntries[] = {
    {"F1", "Help"},
    {"F2", "Go to Pattern Editor"},
    {"F3", "Go to Instrument Editor"},
    {"F5", "Go to Player (Play Song)"},
    {"F6", "Play from Current Pattern"},
    {"F7", "Play Song from Current Line"},
    {"F8", "Stop Playback"},
    {"F9", "Load Music (DEMOS: the demo songs)"},
    {"F10", "Save Music (to New Filename)"},
    {"F11", "Go to Order Editor"},
    {"F12", "Go to Information Editor"},
    blank,
    {"Ctrl-D", "DOS Shell"},
    {"Ctrl-L", "Load Music"},
    {"Ctrl-N", "New Song"},
    {"Ctrl-S", "Save Music (to Current Filename)"},
    {"Ctrl-P", "Calculate Play Time"},
    {"Ctrl-Q", "Exit Kestrune"},
    {"Ctrl-M", "MIDI Keyboard Source"},
    {"Ctrl-Z, Ctrl-Y", "Undo/Redo"},
    {"HOME, END", "Start/End of a Name or Directory"},
    {"[, ]", "Global Volume +/-"},
    {"/, * (Ctrl-8)", "Bass Octave +/-"},
};

constexpr HelpSection sections[] = {
    {"/ Pattern Editor /", 19, patternEditorEntries},
    {"/ Effects /", 14, effectEntries},
    {"/ Instrument Editor /", 19, instrumentEditorEntries},
    {"/ Player /", 19, playerEntries},
    {"/ Order Editor /", 19, orderEditorEntries},
    {"/ Global /", 19, globalEntries},
};

// "(Not Used)" sits one column left of the effects' other descriptions.
constexpr std::string_view notUsed = "(Not Used)";

std::string padTo(std::string line, std::size_t column) {
  if (line.size() < column) line.resize(column, ' ');
  return line;
}

std::vector<std::string> buildHelpText() {
  std::vector<std::string> lines;
  for (const HelpSection& section : sections) {
    const std::string_view title = section.title;
    lines.push_back(" " + std::string(helpLineWidth - 1, '-'));
    lines.push_back(" " + std::string(title));
    lines.push_back(" " + std::string(title.size() - 1, '-'));
    for (const HelpEntry& entry : section.entries) {
      if (entry.key == nullptr && entry.text == nullptr) {
        lines.emplace_back();
      } else if (entry.key == nullptr) {
        lines.push_back(std::string(static_cast<std::size_t>(entry.indent), ' ') + entry.text);
      } else {
        std::size_t column = static_cast<std::size_t>(section.descriptionColumn);
        if (section.descriptionColumn == 14 && entry.text == notUsed) column = 13;
        lines.push_back(padTo("    " + std::string(entry.key), column) + entry.text);
      }
    }
  }
  lines.push_back(std::string(helpLineWidth, '-'));
  return lines;
}

}  // namespace

const std::vector<std::string>& helpText() {
  static const std::vector<std::string> lines = buildHelpText();
  return lines;
}

}  // namespace ktr::tracker
