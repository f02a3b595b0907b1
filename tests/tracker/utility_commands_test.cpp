// Help, New Song and the dialogs' key rules in the running program.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "golden.h"
#include "tracker/dialogs/help_text.h"
#include "tracker_rig.h"

namespace ktr::testing {
namespace {

// Checks the help text as data, then Help, New Song and the dialogs through a scripted run of the
// program. Each running test queues keys and checks on a rig, and run() plays them in order; the
// checks read characters and colours from fixed screen positions, so moving a window means
// changing the numbers here. Two layouts are compared whole with stored dumps. A run that ends
// with no value stopped because the script was used up, while a status means the program itself
// exited.
constexpr int f1 = 59, f2 = 60, f3 = 61, f9 = 67, f12 = 88, keyN = 49, keyQ = 16;

TEST(HelpText, SectionsAsWritten) {
  const auto& lines = tracker::helpText();
  ASSERT_EQ(lines.size(), 156u);
  for (const std::string& line : lines) EXPECT_LE(line.size(), 60u) << line;
  // Each section opens with its rule, title and underline, at these lines.
  const struct {
    int line;
    const char* title;
  } sections[] = {{0, "/ Pattern Editor /"}, {28, "/ Effects /"}, {79, "/ Instrument Editor /"},
                  {110, "/ Player /"},       {120, "/ Order Editor /"}, {129, "/ Global /"}};
  for (const auto& s : sections) {
    const auto i = static_cast<std::size_t>(s.line);
    EXPECT_EQ(lines[i], " " + std::string(59, '-'));
    EXPECT_EQ(lines[i + 1], std::string(" ") + s.title);
    EXPECT_EQ(lines[i + 2], " " + std::string(std::strlen(s.title) - 1, '-'));
  }
  EXPECT_EQ(lines[155], std::string(60, '-'));
  // Key lines and continuations at their columns.
  const struct {
    int line;
    const char* text;
  } samples[] = {
      {3, "    F4             Toggle Normal/Block Mode"},
      {4, ""},
      {11, "    Alt-Q, Alt-A   Transpose Block Up/Down"},
      {14, "    Ctrl-Up,Dn     Change Current Instrument"},
      {15, "    Ctrl-F         Follow Playback On/Off"},
      {16, "    Ctrl-O         Track Scopes On/Off"},
      {17, "    Ctrl-Z, Y      Undo/Redo (in every editor)"},
      {31, "    Axx       Set Speed to xx"},
      {45, "    Ixx      (Not Used)"},
      {55, "    Qxy       Retriggers a Note after y frames"},
      {56, "              with Volume modifier x"},
      {57, "                x - 0: No Change   x - 8: No Change"},
      {63, "                    6: *2/3            E: *3/2"},
      {65, "    Rxy       Channel Volume Vibrato with Speed x, Depth y"},
      {82, "    Enter          Load Instrument from BNK file"},
      {83, "                   (or from an IBK or SBI file)"},
      {85, "    Ctrl-Z, Y      Undo/Redo"},
      {87, "    Z, X, C, V...  Play Instrument Sound"},
      {88, "                   (Alt-Z,X,C,V... at Load Instrument)"},
      {89, "    Alt-Z,X,C,V... Play from any Field; the held"},
      {90, "                   note follows each edit"},
      {92, "    Ctrl-C, Ctrl-V Copy/Paste Slot"},
      {93, "    Ctrl-K         Mark Slot for Save to BNK"},
      {94, "    Ctrl-B         Save Marked (or All) to BNK file"},
      {95, "    Ctrl-W         Save Slot as SBI file"},
      {96, "    Ctrl-E         Operator's Envelope Picture On/Off"},
      {98, "    Columns of a two-operator voice (melodic, bass drum):"},
      {103, "    only the left column, its only operator."},
      {105, "    Tab            Four-Operator Page and Back"},
      {109, "    the OPL2 play Op1 and Op2, marked \xAB beside the track."},
      {123, "    Ctrl-F7        Play Song from Current Order"},
      {126, "    Ctrl-Z, Y      Undo/Redo"},
      {139, "    F9             Load Music (DEMOS: the demo songs)"},
      {151, "    Ctrl-Z, Ctrl-Y Undo/Redo"},
      {152, "    HOME, END      Start/End of a Name or Directory"},
      {153, "    [, ]           Global Volume +/-"},
      {154, "    /, * (Ctrl-8)  Bass Octave +/-"},
  };
  for (const auto& s : samples) EXPECT_EQ(lines[static_cast<std::size_t>(s.line)], s.text) << s.line;
  EXPECT_EQ(std::accumulate(tracker::helpScreenLines.begin(), tracker::helpScreenLines.end(), 0) +
                tracker::helpGlobalLines,
            156);
}

// The first line shown in the help window (row 19), padded to 60 columns.
std::string topHelpLine(const TrackerRig& rig) { return rig.text(19, 10, 60); }
// The line may have at most 60 characters: the subtraction is unsigned, so a longer one would wrap
// to a huge count and make the string constructor throw. An empty line gives 60 spaces.
std::string padded(const std::string& line) { return line + std::string(60 - line.size(), ' '); }

TEST(Help, GlobalLinesOnlyFromLoadMusicAndNoPaging) {
  TrackerRig rig;
  const auto& text = tracker::helpText();
  rig.passLogo();
  rig.tap(f1);
  rig.check([&] {
    EXPECT_EQ(rig.text(17, 9, 62), std::string(28, ' ') + "Help" + std::string(30, ' '));
    EXPECT_EQ(topHelpLine(rig), padded(text[129]));
    EXPECT_EQ(rig.text(45, 10, 60), padded(text[155]));  // line 27 of 27 on row 45
  });
  rig.taps({ui::scan::pageDown, ui::scan::down, ui::scan::pageUp});
  rig.check([&] { EXPECT_EQ(topHelpLine(rig), padded(text[129])); });
  rig.tap(ui::scan::esc);
  // Repainted: the window's edges are gone on both sides of the list.
  rig.check([&] { EXPECT_EQ(rig.text(17, 9, 7) + rig.text(17, 63, 8), std::string(15, ' ')); });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(Help, PatternEditorHas107LinesAndPages) {
  TrackerRig rig;
  const auto& text = tracker::helpText();
  rig.passLogo();
  rig.tap(f2);
  rig.tap(f1);
  // Lines 0-78 the pattern editor's, 79 blank, 80-106 the global ones (129-155 of the text).
  const auto shownAt = [&](int t) {
    if (t < 79) return padded(text[static_cast<std::size_t>(t)]);
    if (t == 79) return std::string(60, ' ');
    return padded(text[static_cast<std::size_t>(129 + t - 80)]);
  };
  const struct {
    int key;
    int top;
  } steps[] = {{ui::scan::pageDown, 27}, {ui::scan::pageDown, 54}, {ui::scan::pageDown, 80},
               {ui::scan::pageDown, 80}, {ui::scan::down, 80},     {ui::scan::up, 79},
               {ui::scan::pageUp, 52},   {ui::scan::pageUp, 25},   {ui::scan::pageUp, 0},
               {ui::scan::up, 0},        {ui::scan::down, 1}};
  for (const auto& s : steps) {
    rig.tap(s.key);
    rig.check([&rig, &shownAt, s] {
      EXPECT_EQ(topHelpLine(rig), shownAt(s.top)) << "top " << s.top;
      EXPECT_EQ(rig.text(45, 10, 60), shownAt(s.top + 26));
    });
  }
  // A screen key inside help ends it and opens that screen.
  rig.tap(f12);
  rig.check([&] {
    EXPECT_EQ(rig.text(14, 2, 20), " Information Editor ");
    // The help window's rows, beside and below the editor's fields.
    EXPECT_EQ(rig.text(17, 48, 23), std::string(23, ' '));
    EXPECT_EQ(rig.text(45, 9, 62), std::string(62, ' '));
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(Help, InstrumentEditorSaysWhichColumnSetsTimbreAndWhichLoudness) {
  TrackerRig rig;
  rig.passLogo();
  rig.tap(f3);
  rig.tap(f1);
  rig.check([&] {
    std::string shown;
    // Joins the 27 rows with line breaks, so a phrase is found on whichever row it stands but must
    // lie within one row. Rewrapping the help text can break these searches without a word being
    // changed.
    for (int row = 19; row < 19 + 27; ++row) shown += rig.text(row, 10, 60) + "\n";
    EXPECT_NE(shown.find("/ Instrument Editor /"), std::string::npos) << shown;
    for (const char* words : {"\"Carrier\" (left) is the modulating operator: it sets",
                              "the timbre. \"Modulator\" (right) is the carrier: it",
                              "sets the loudness", "A one-operator drum", "only the left column"}) {
      EXPECT_NE(shown.find(words), std::string::npos) << words << "\n" << shown;
    }
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// Sets values that differ from those of a new song, such as speed 3 against 6, tempo 200 against
// 125 and octave 1 against 4, so that a part left untouched can be told from one that was reset.
struct SongMarks {
  static void set(Song& song) {
    song.patterns.cell(3, 2, 10).note = 50;
    // Counts are derived from the contents and must be refreshed after writing directly: a note in
    // pattern 3 makes the pattern count 4, and one order entry makes the order length 1.
    updatePatternCount(song);
    std::memcpy(song.instruments.slots[5].name.data(), "Strings ", 8);
    song.order.entries[0] = 3;
    updateOrderLength(song);
    song.info.speed = song.info.initialSpeed = 3;
    song.info.tempo = song.info.initialTempo = 200;
    song.info.baseOctave = 1;
    std::memcpy(song.info.name.data(), "Marked", 6);
    std::memcpy(song.info.fileName.data(), "MARKED.KTR", 10);
    song.patterns.currentPattern = 3;
  }
};

TEST(NewSong, EscChangesNothingAndKeepKeepsTheChosenParts) {
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] {
    SongMarks::set(rig.song());
    rig.sequencer().toggleMute(2);
  });
  rig.ctrl(keyN);
  rig.check([&] { expectGolden("new_song_dialog", rig.dump(24, 35)); });
  rig.taps({ui::scan::left, ui::scan::esc});  // Keep on Patterns, then cancel
  rig.check([&] {
    const Song& song = rig.song();
    EXPECT_EQ(song.info.speed, 3);
    EXPECT_EQ(song.patterns.cell(3, 2, 10).note, 50);
    EXPECT_EQ(rig.sequencer().state().trackMuted[2], 1);
    EXPECT_EQ(rig.text(14, 2, 12), " Load Music ");  // the screen goes on
  });
  rig.ctrl(keyN);
  rig.check([&] {
    // The Keep chosen before is remembered; the selection starts on Patterns.
    EXPECT_EQ(rig.attr(41, 28), 0x0F);  // Keep white
    EXPECT_EQ(rig.attr(46, 28), 0x08);  // Clear dark grey
    EXPECT_EQ(rig.attr(26, 28), 0x8F);  // Patterns selected
  });
  rig.taps({ui::scan::down, ui::scan::left, ui::scan::down, ui::scan::left, ui::scan::down, ui::scan::enter});
  rig.taps({ui::scan::left, ui::scan::enter});  // OK: the marks are unsaved changes
  rig.check([&] {
    const Song& song = rig.song();
    EXPECT_EQ(song.patterns.cell(3, 2, 10).note, 50);
    EXPECT_EQ(song.patterns.patternCount, 4);
    EXPECT_EQ(std::string(song.instruments.slots[5].name.data(), 8), "Strings ");
    EXPECT_EQ(song.order.entries[0], 3);
    EXPECT_EQ(song.order.length, 1);
    EXPECT_EQ(song.info.speed, 6);
    EXPECT_EQ(song.info.tempo, 125);
    EXPECT_EQ(song.info.baseOctave, 4);
    EXPECT_EQ(std::string(song.info.name.data()), std::string(30, ' '));
    EXPECT_EQ(std::string(song.info.fileName.data()), std::string(12, ' '));
    EXPECT_EQ(song.patterns.currentPattern, 0);
    EXPECT_EQ(rig.sequencer().state().trackMuted[2], 0);
    EXPECT_EQ(rig.text(8, 11, 7), "000/000");
    EXPECT_EQ(rig.text(14, 2, 12), " Load Music ");
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(NewSong, ClearEmptiesPatternsInstrumentsAndOrder) {
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] { SongMarks::set(rig.song()); });
  rig.ctrl(keyN);
  rig.tap(ui::scan::enter);  // all three start at Clear
  rig.taps({ui::scan::left, ui::scan::enter});  // OK: the marks are unsaved changes
  rig.check([&] {
    const Song& song = rig.song();
    EXPECT_EQ(song.patterns.cell(3, 2, 10).note, 0);
    EXPECT_EQ(song.patterns.patternCount, 1);
    EXPECT_EQ(std::string(song.instruments.slots[5].name.data(), 8), std::string(8, ' '));
    EXPECT_EQ(song.order.entries[0], orderEmpty);
    EXPECT_EQ(song.order.length, 0);
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// Whatever it clears, New Song throws work away: with unsaved changes it asks first
// (on Cancel), and it is one step of the history, which Ctrl+Z takes back.
TEST(NewSong, AsksAboutUnsavedWorkWhateverItClearsAndIsOneUndoStep) {
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] { SongMarks::set(rig.song()); });
  rig.tap(f2);
  rig.tap(keyQ);  // a note typed: unsaved
  rig.ctrl(keyN);
  rig.taps({ui::scan::left, ui::scan::enter});  // Keep the patterns, clear the rest
  rig.check([&] { EXPECT_EQ(rig.text(26, 25, 30), "   Song unsaved. New Song ?   "); });
  rig.tap(ui::scan::enter);  // Cancel: nothing happens
  rig.check([&] {
    EXPECT_EQ(std::string(rig.song().instruments.slots[5].name.data(), 8), "Strings ");
    EXPECT_EQ(rig.song().order.entries[0], 3);
  });
  rig.ctrl(keyN);
  rig.tap(ui::scan::enter);
  rig.taps({ui::scan::left, ui::scan::enter});  // OK
  const auto cleared = [&] {
    const Song& song = rig.song();
    EXPECT_EQ(song.patterns.cell(3, 2, 10).note, 50);
    EXPECT_EQ(std::string(song.instruments.slots[5].name.data(), 8), std::string(8, ' '));
    EXPECT_EQ(song.order.entries[0], orderEmpty);
    EXPECT_EQ(song.info.speed, 6);
  };
  rig.check(cleared);
  rig.ctrl(44);  // Ctrl+Z
  rig.check([&] {
    const Song& song = rig.song();
    EXPECT_EQ(std::string(song.instruments.slots[5].name.data(), 8), "Strings ");
    EXPECT_EQ(song.order.entries[0], 3);
    EXPECT_EQ(song.info.initialSpeed, 3);
    EXPECT_EQ(std::string(song.info.name.data(), 6), "Marked");
  });
  rig.ctrl(21);  // Ctrl+Y
  rig.check(cleared);
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(NewSong, HelpOpensInsideItAndScreenKeysEndIt) {
  TrackerRig rig;
  rig.passLogo();
  rig.ctrl(keyN);
  rig.tap(f1);
  rig.check([&] { EXPECT_EQ(rig.text(17, 9, 62), std::string(28, ' ') + "Help" + std::string(30, ' ')); });
  // Esc must close just the inner window. The next check looks for the dialog's title and for
  // blanks where the help window stuck out to its left.
  rig.tap(ui::scan::esc);  // leaves help, back in New Song
  rig.check([&] {
    EXPECT_EQ(rig.text(25, 23, 34), "             New Song             ");
    EXPECT_EQ(rig.text(17, 9, 7), std::string(7, ' '));
  });
  rig.ctrl(keyN);  // N is held back: no second dialog, nothing happens
  rig.tap(f2);     // a screen key ends the dialog without a new song
  rig.check([&] {
    EXPECT_EQ(rig.text(14, 2, 16), " Pattern Editor ");
    EXPECT_EQ(rig.text(25, 23, 34).find("New Song"), std::string::npos);  // the pattern view is back
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

TEST(Dialogs, ConfirmDiscardsEarlierKeysAndIgnoresAllButFour) {
  TrackerRig rig;
  rig.passLogo();
  // Ctrl+Q with Right and Enter typed behind it: flushed when the question opens.
  rig.step([&] { rig.bytes({ui::scan::ctrl, keyQ, keyQ | 0x80, ui::scan::right, ui::scan::enter}); });
  rig.release(ui::scan::ctrl);
  rig.check([&] {
    EXPECT_EQ(rig.text(26, 25, 30), "       Exit Kestrune ?        ");
    EXPECT_EQ(rig.attr(32, 29), 0x8F);
  });
  // A letter, Up, Down, Space and F9. The last is the telling one: a screen key ends New Song, but
  // this question has to stay open with OK still selected.
  rig.taps({30, 72, 80, 57, f9});
  rig.check([&] {
    EXPECT_EQ(rig.text(26, 25, 30), "       Exit Kestrune ?        ");
    EXPECT_EQ(rig.text(29, 32, 16), "   OK    Cancel ");
    EXPECT_EQ(rig.attr(32, 29), 0x8F);
    EXPECT_EQ(rig.attr(40, 29), 0x07);
  });
  rig.tap(ui::scan::enter);
  // Status 0 shows that Enter on OK ended the program by itself; the other runs here end with the
  // script instead.
  EXPECT_EQ(rig.run(), 0);
}

TEST(Dialogs, BusyBoxLayout) {
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] {
    std::memcpy(rig.song().info.fileName.data(), "SLOW.KTR    ", 12);
    // The song has a file name, so the save gets as far as creating the file and fails there. The
    // error box then appears on top of the busy box, and the dump records both.
    rig.dos.failCreate(true);
  });
  rig.ctrl(31);
  rig.check([&] { expectGolden("error_over_busy", rig.dump(23, 32)); });
  // Down and up are separate steps, unlike a tap, so the key is still held for one wait while the
  // error box is answered.
  rig.press(ui::scan::esc);
  rig.release(ui::scan::esc);
  EXPECT_EQ(rig.run(), std::nullopt);
}

}  // namespace
}  // namespace ktr::testing
