// Undo and redo through the keys of every editor, the unsaved mark and the questions
// asked before unsaved changes are thrown away.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "song/song_file.h"
#include "tracker/frame/app_state.h"
#include "tracker_rig.h"

namespace ktr {
namespace {

using testing::TrackerRig;
using Bytes = testing::FakeDos::Bytes;

// Drives the running tracker with scripted keys and compares what the song would look like on disk
// before an edit, after it, after undo and after redo. Keys and checks are queued on a rig first
// and nothing happens until its run(), so a check sees the effect of the keys queued ahead of it.
// savedBytes and cursorsOf take the snapshots, fillSong gives the edits something to change, and
// the small key builders let a table describe an edit as data. The later tests follow the unsaved
// mark at row 8 and the messages at row 14 through saving, loading and New Song.
constexpr int f2 = 60, f3 = 61, f4 = 62, f9 = 67, f11 = 87, f12 = 88;
constexpr int keyQ = 16, keyN = 49, keyZ = 44, keyY = 21, keyA = 30, keyE = 18, keyX = 45, keyC = 46, keyV = 47,
              keyK = 37;
constexpr int digit1 = 2, digit5 = 6, digit9 = 10;

// What the song file writer makes of the song now, with the counts the save takes,
// and the base octave, which no file holds.
Bytes savedBytes(const Song& live) {
  // A copy, because the two count updates below write to the song they are given, and taking a
  // snapshot must not alter the song under test.
  auto song = std::make_unique<Song>(live);
  updatePatternCount(*song);
  updateOrderLength(*song);
  testing::FakeDos dos;
  SilentFileUi ui;
  EXPECT_TRUE(saveSongFile(*song, dos, ui, "UNDO.KTR", false));
  Bytes bytes = dos.contents("UNDO.KTR").value_or(Bytes{});
  // Without this byte the "base octave" case would give equal snapshots before and after its edit,
  // and undo of the octave would go unchecked.
  bytes.push_back(live.info.baseOctave);
  return bytes;
}

// Where the user stands in each editor, compared apart from the bytes so that a step which
// restores the data but leaves a cursor elsewhere still fails. The defaulted comparison takes in
// any field added here, but cursorsOf must fill them in this same order.
struct Cursors {
  int pattern, row, track, field, slot, editorField, orderCursor, infoField;
  bool operator==(const Cursors&) const = default;
};
Cursors cursorsOf(const Song& s) {
  return {s.patterns.currentPattern, s.patterns.cursorRow,     s.patterns.currentTrack, s.patterns.cursorField,
          s.instruments.currentSlot, s.instruments.editorField, s.order.cursor,          s.info.infoField};
}

// Writes straight into the song instead of typing. The cell indexes are pattern, track and row, so
// track 0 gets notes on rows 0, 1 and 5 and track 1 one on row 2; deleting a row or erasing a
// block then has something to change.
void fillSong(Song& song) {
  song.patterns.cell(0, 0, 0) = PatternCell{13, 1, 30, 0, 0};
  song.patterns.cell(0, 0, 1) = PatternCell{25, 2, volumeNone, 'A', 4};
  song.patterns.cell(0, 1, 2) = PatternCell{37, 2, 20, 0, 0};
  song.patterns.cell(0, 0, 5) = PatternCell{40, 3, volumeNone, 0, 0};
  song.order.entries[0] = 0;
  song.order.entries[1] = 0;
  // Slots 0, 1 and 2 are named K, L and M. The names have to differ, or pasting slot 0 over slot 1
  // would leave the saved bytes as they were.
  for (int slot = 0; slot < 3; ++slot) {
    Instrument& instrument = song.instruments.slots[static_cast<std::size_t>(slot)];
    instrument.inUse = 1;
    instrument.name[0] = static_cast<char>('K' + slot);
  }
}

// One case of the table. The test treats the last entry of keys as the edit and the ones before it
// as preparation, so a new case must end with its changing key and change nothing in the song's
// bytes before that.
struct Screenful {
  const char* name;
  std::uint8_t screen;
  std::vector<std::function<void(TrackerRig&)>> keys;  // the edit, one changing key among them
};

// Alt goes down in the same step as the key, so it is still held when the program takes the key
// from its queue. Its release is a step of its own; put in the same bytes, it would be up again
// before the program looked.
void alt(TrackerRig& rig, int code) {
  rig.step([&rig, code] {
    rig.bytes({ui::scan::alt, static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code | 0x80)});
  });
  rig.release(ui::scan::alt);
}
// Returns a function instead of queuing at once, since the table is built before there is a rig.
// The key is queued when the test calls the function with the rig of its case.
auto tap(int code) {
  return [code](TrackerRig& rig) { rig.tap(code); };
}
auto altKey(int code) {
  return [code](TrackerRig& rig) { alt(rig, code); };
}
auto ctrlKey(int code) {
  return [code](TrackerRig& rig) { rig.ctrl(code); };
}
// Moves a cursor without a key; a position is no edit.
auto place(std::function<void(Song&)> move) {
  // The move runs inside a step because rig.song() reads the program's first memory block, which
  // is not there until run() has started the program. It is captured by value, as the step
  // outlives the call that queues it.
  return [move](TrackerRig& rig) { rig.check([&rig, move] { move(rig.song()); }); };
}

// Each case is set up, snapshotted, edited, snapshotted again, undone from another screen, and
// redone. Bytes and cursors must match the first snapshot after the undo and the second after the
// redo.
TEST(Undo, EveryEditorsEditUndoesToTheBytesBeforeAndRedoesToTheBytesAfter) {
  const std::vector<Screenful> cases = {
      {"typed note", tracker::screenPatternEditor, {tap(keyQ)}},
      {"typed instrument digit", tracker::screenPatternEditor, {tap(ui::scan::right), tap(ui::scan::right), tap(digit5)}},
      {"row inserted", tracker::screenPatternEditor, {tap(ui::scan::insert)}},
      {"row deleted", tracker::screenPatternEditor, {tap(ui::scan::del)}},
      {"block erased", tracker::screenPatternEditor, {tap(f4), tap(ui::scan::down), tap(ui::scan::down), altKey(keyE)}},
      {"block transposed", tracker::screenPatternEditor, {tap(f4), tap(ui::scan::down), altKey(keyQ)}},
      {"instrument name", tracker::screenInstrumentEditor,
       {place([](Song& s) { s.instruments.editorField = 0; }), tap(keyA)}},
      {"instrument field", tracker::screenInstrumentEditor,
       {place([](Song& s) { s.instruments.editorField = 3; }), tap(digit5)}},
      {"slot inserted", tracker::screenInstrumentEditor,
       {place([](Song& s) { s.instruments.editorField = 1; }), tap(ui::scan::insert)}},
      {"slot deleted", tracker::screenInstrumentEditor,
       {place([](Song& s) { s.instruments.editorField = 1; }), tap(ui::scan::del)}},
      {"empty slot edited into an instrument", tracker::screenInstrumentEditor,
       {place([](Song& s) {
          // fillSong uses only slots 0 to 2, so slot 6 is still empty when the digit is typed.
          s.instruments.currentSlot = 6;
          s.instruments.editorField = 3;
        }),
        tap(digit5)}},
      {"slot pasted", tracker::screenInstrumentEditor,
       {place([](Song& s) { s.instruments.editorField = 1; }), ctrlKey(keyC), tap(ui::scan::down), ctrlKey(keyV)}},
      {"order digit", tracker::screenOrderEditor, {tap(ui::scan::down), tap(ui::scan::down), tap(digit1)}},
      {"order insert", tracker::screenOrderEditor, {tap(ui::scan::insert)}},
      {"order delete", tracker::screenOrderEditor, {tap(ui::scan::del)}},
      {"order N", tracker::screenOrderEditor, {tap(ui::scan::down), tap(keyN)}},
      {"song name", tracker::screenInformationEditor, {tap(keyX)}},
      {"speed", tracker::screenInformationEditor, {tap(ui::scan::down), tap(digit9)}},
      {"base octave", tracker::screenInformationEditor,
       {tap(ui::scan::down), tap(ui::scan::down), tap(ui::scan::down), tap(digit1)}},
      {"mode switch", tracker::screenInformationEditor,
       {place([](Song& s) { s.info.infoField = 4; }), tap(ui::scan::space)}},
  };
  // Indexed by the screen number of the case: 1 gives F2, 2 gives F3, 6 gives F11 and 7 gives F12.
  // The zeros stand for screens that no case uses; a case for one of those needs its key entered
  // here.
  constexpr int screenKeys[] = {0, f2, f3, 0, 0, 0, f11, f12};
  for (const Screenful& c : cases) {
    SCOPED_TRACE(c.name);
    TrackerRig rig;
    rig.passLogo();
    // The queued steps hold these by reference, so they must live until rig.run() at the end of
    // the loop body.
    Bytes before, after;
    Cursors cursorBefore{}, cursorAfter{};
    rig.check([&] { fillSong(rig.song()); });
    rig.tap(screenKeys[c.screen]);  // the filling is this key's step: out of the way below
    // Queues all but the last entry. "block erased" has four, so F4, Down and Down go here and
    // Alt+E is left for the edit; a case with a single key queues nothing here.
    for (std::size_t k = 0; k + 1 < c.keys.size(); ++k) c.keys[k](rig);
    // Taken after the preparing keys, so the cursor they moved belongs to the state that undo has
    // to bring back.
    rig.check([&] {
      before = savedBytes(rig.song());
      cursorBefore = cursorsOf(rig.song());
    });
    c.keys.back()(rig);
    rig.check([&] {
      after = savedBytes(rig.song());
      cursorAfter = cursorsOf(rig.song());
      // Guards the case itself: an edit that did nothing would let the undo and redo comparisons
      // pass without testing anything.
      EXPECT_NE(after, before) << "the edit changed nothing";
      EXPECT_EQ(rig.text(8, 25, 7), "Unsaved");
    });
    rig.tap(f9);  // elsewhere: undo goes back to the editor
    rig.ctrl(keyZ);
    rig.check([&] {
      EXPECT_EQ(savedBytes(rig.song()), before);
      EXPECT_EQ(rig.text(14, 25, 8), "Undone: ") << rig.text(14, 0, 80);
      EXPECT_EQ(cursorsOf(rig.song()), cursorBefore);
    });
    rig.idle();
    // Five characters of the window title at row 14 tell which editor undo returned to. The last
    // arm stands for the Information Editor, the one screen left in the table.
    rig.check([&] { EXPECT_EQ(rig.text(14, 2, 5), c.screen == 1 ? " Patt" : c.screen == 2 ? " Inst" : c.screen == 6 ? " Orde" : " Info"); });
    rig.ctrl(keyY);
    rig.check([&] {
      EXPECT_EQ(savedBytes(rig.song()), after);
      EXPECT_EQ(rig.text(14, 25, 8), "Redone: ");
      EXPECT_EQ(cursorsOf(rig.song()), cursorAfter);
    });
    // One step was undone and then redone, so a second Ctrl+Y has to find the redo side empty.
    rig.ctrl(keyY);
    rig.check([&] { EXPECT_EQ(rig.text(14, 25, 16), "Nothing to redo "); });
    // The checks above run only inside this call. No value means the script ran out while the
    // program was still going; a number would mean it had exited early.
    EXPECT_EQ(rig.run(), std::nullopt);
  }
}

// Marks for saving to a bank are steps too, though no file holds them: the song
// stays saved, and undoing an insert moves a mark back with its slot.
TEST(Undo, BankMarksUndoAsStepsAndMoveBackWithTheirSlots) {
  TrackerRig rig;
  rig.passLogo();
  rig.tap(f3);
  rig.check([&] { rig.song().instruments.editorField = 1; });
  rig.ctrl(keyK);
  // Shows the marks of slots 0 and 1 as digits: "10" is slot 0 marked and slot 1 not. Called from
  // inside the steps, since it reads the live song.
  const auto marks = [&rig] {
    const auto& m = rig.song().instruments.bankMarks;
    return std::string{static_cast<char>('0' + m[0]), static_cast<char>('0' + m[1])};
  };
  rig.check([&] {
    EXPECT_EQ(marks(), "10");
    EXPECT_EQ(rig.text(8, 25, 7), "       ") << "a mark is no unsaved change";
  });
  rig.tap(ui::scan::insert);
  rig.check([&] { EXPECT_EQ(marks(), "01") << "the mark moved with slot 1"; });
  // Steps come back newest first: this one takes back the insert and returns the mark to slot 0,
  // and the next takes back the mark itself.
  rig.ctrl(keyZ);
  rig.check([&] { EXPECT_EQ(marks(), "10"); });
  rig.ctrl(keyZ);
  rig.check([&] {
    EXPECT_EQ(marks(), "00");
    EXPECT_NE(rig.text(14, 25, 30).find("Undone: bank marks"), std::string::npos) << rig.text(14, 0, 80);
  });
  // A single redo brings back only the mark, giving "10"; the insert, which would make it "01",
  // stays undone.
  rig.ctrl(keyY);
  rig.check([&] { EXPECT_EQ(marks(), "10"); });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// Random keys on the four editors, then Ctrl+Z until nothing is left: the song as
// before the first key; Ctrl+Y until nothing is left: the song after the last.
TEST(Undo, RandomKeysOnEveryEditorUndoToTheStartAndRedoToTheEnd) {
  const std::vector<int> screens = {f2, f3, f11, f12};
  const std::vector<int> editing = {keyQ,         keyX,         keyA,        digit1,          digit5,
                                    digit9,       ui::scan::up, ui::scan::down, ui::scan::right, ui::scan::left,
                                    ui::scan::insert, ui::scan::del, ui::scan::tab, ui::scan::space, f4,
                                    52 /* . */,   keyN,         keyE};
  const std::vector<int> blockKeys = {keyE, keyQ, keyA, 46 /* C */, 24 /* O */, 25 /* P */};
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    // The seed is fixed and mt19937 yields the same sequence for it on each platform, so a failing
    // seed from the trace can be replayed exactly.
    std::mt19937 random(seed);
    TrackerRig rig;
    rig.passLogo();
    Bytes original, final;
    rig.check([&] {
      // Taken before the filling, which joins the first key's step; undoing everything must
      // therefore remove the filling too.
      original = savedBytes(rig.song());
      fillSong(rig.song());  // a step of its own, with the next key
    });
    rig.tap(f2);
    for (int i = 0; i < 120; ++i) {
      // Out of twenty picks on average one changes the screen, one is an Alt combination and
      // eighteen are plain keys, so runs of edits build up on one editor before moving to another.
      const unsigned pick = random() % 20;
      if (pick == 0) {
        rig.tap(screens[random() % screens.size()]);
      } else if (pick == 1) {
        alt(rig, blockKeys[random() % blockKeys.size()]);
      } else {
        rig.tap(editing[random() % editing.size()]);
      }
    }
    rig.check([&] {
      final = savedBytes(rig.song());
      EXPECT_FALSE(final == original) << "the keys made edits";
    });
    // More presses than the 121 keys queued since the filling, F2 and the 120 random ones, so the
    // last of them meet an empty history. Raising the key count means raising both of these loops.
    for (int i = 0; i < 130; ++i) rig.ctrl(keyZ);
    rig.check([&] {
      EXPECT_EQ(rig.text(14, 25, 16), "Nothing to undo ");
      EXPECT_TRUE(savedBytes(rig.song()) == original) << "undo all";
      EXPECT_EQ(rig.text(8, 25, 7), "       ");
    });
    for (int i = 0; i < 130; ++i) rig.ctrl(keyY);
    rig.check([&] {
      EXPECT_EQ(rig.text(14, 25, 16), "Nothing to redo ");
      EXPECT_TRUE(savedBytes(rig.song()) == final) << "redo all";
    });
    EXPECT_EQ(rig.run(), std::nullopt);
  }
}

TEST(Undo, UndoingBackToTheLoadedSongClearsTheMarkAndLoadingStartsAfresh) {
  TrackerRig rig;
  rig.passLogo();
  rig.tap(f2);
  rig.check([&] { EXPECT_EQ(rig.text(8, 25, 7), "       "); });
  rig.taps({keyQ, keyQ});
  rig.check([&] { EXPECT_EQ(rig.text(8, 25, 7), "Unsaved"); });
  rig.ctrl(keyZ);
  rig.check([&] { EXPECT_EQ(rig.text(8, 25, 7), "Unsaved"); });
  rig.ctrl(keyZ);
  rig.check([&] {
    EXPECT_EQ(rig.text(8, 25, 7), "       ");
    EXPECT_EQ(rig.song().patterns.cell(0, 0, 0).note, noteNone);
    EXPECT_EQ(rig.song().patterns.cell(0, 0, 1).note, noteNone);
  });
  rig.ctrl(keyZ);
  rig.check([&] { EXPECT_EQ(rig.text(14, 25, 16), "Nothing to undo "); });
  rig.tap(keyQ);  // a new edit: nothing left to redo
  rig.ctrl(keyY);
  rig.check([&] { EXPECT_EQ(rig.text(14, 25, 16), "Nothing to redo "); });
  // Ctrl+N with everything cleared: a new song with nothing unsaved, and one step
  // that Ctrl+Z takes back.
  rig.ctrl(keyN);
  rig.tap(ui::scan::enter);
  rig.taps({ui::scan::left, ui::scan::enter});  // OK to the unsaved question
  rig.check([&] {
    EXPECT_EQ(rig.text(8, 25, 7), "       ");
    EXPECT_EQ(rig.song().patterns.cell(0, 0, 0).note, noteNone);
  });
  rig.ctrl(keyZ);
  rig.check([&] {
    EXPECT_NE(rig.song().patterns.cell(0, 0, 0).note, noteNone) << "the old song is back";
    EXPECT_EQ(rig.text(8, 25, 7), "Unsaved");
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// Saving moves the point the mark is measured from but keeps the history. Undo then leads away
// from the saved song and sets the mark, and redo leads back to it and clears it.
TEST(Undo, SavingClearsTheMarkAndUndoAfterItSetsItAgain) {
  TrackerRig rig;
  rig.passLogo();
  rig.check([&] {
    Song& song = rig.song();
    fillBlank(song.info.fileName);
    std::memcpy(song.info.fileName.data(), "MINE.KTR", 8);
  });
  rig.tap(f2);
  rig.tap(keyQ);
  rig.ctrl(31);  // Ctrl+S: saved under its name
  rig.check([&] {
    EXPECT_TRUE(rig.dos.hasFile("/HOME/MINE.KTR"));
    EXPECT_EQ(rig.text(8, 25, 7), "       ");
  });
  rig.ctrl(keyZ);
  rig.check([&] { EXPECT_EQ(rig.text(8, 25, 7), "Unsaved"); });
  rig.ctrl(keyY);
  rig.check([&] { EXPECT_EQ(rig.text(8, 25, 7), "       "); });
  EXPECT_EQ(rig.run(), std::nullopt);
}

// The three questions: asked with unsaved changes, saying so; without them the
// commands go on as they always did.
TEST(Undo, QuestionsComeOnlyWithUnsavedChanges) {
  struct Case {
    const char* name;
    bool edited;
  };
  for (const Case c : {Case{"unchanged", false}, Case{"edited", true}}) {
    SCOPED_TRACE(c.name);
    TrackerRig rig;
    SilentFileUi silent;
    Song tune{};
    NoNewSongHooks hooks;
    newSong(tune, hooks);
    tune.patterns.cell(0, 3, 7).note = 49;
    // Written before the program starts, into the rig's current directory, so that Load Music
    // finds it. An assertion, because the loading part below means nothing without the file.
    ASSERT_TRUE(saveSongFile(tune, rig.dos, silent, "TUNE.KTR", false));
    rig.passLogo();
    rig.tap(f2);
    if (c.edited) rig.tap(keyQ);

    // Ctrl+Q: the question says so; Cancel.
    rig.ctrl(keyQ);
    rig.check([&] {
      EXPECT_EQ(rig.text(26, 25, 30), c.edited ? "Song unsaved. Exit Kestrune ? " : "       Exit Kestrune ?        ");
    });
    // The remembered Cancel matters further down: the next questions open with Cancel selected, so
    // a plain Enter there refuses them.
    rig.taps({ui::scan::right, ui::scan::enter});  // Cancel (now remembered)

    // New Song clearing patterns: asked (and cancelled) only when edited.
    rig.ctrl(keyN);
    rig.tap(ui::scan::enter);
    if (c.edited) {
      rig.check([&] { EXPECT_EQ(rig.text(26, 25, 30), "Song unsaved. Clear patterns ?"); });
      rig.tap(ui::scan::enter);  // Cancel is selected
    }
    rig.check([&] {
      // Holds both ways: in the edited run the typed note must survive the cancelled New Song, and
      // in the unchanged run there must be no note.
      EXPECT_EQ(rig.song().patterns.cell(0, 0, 0).note != noteNone, c.edited) << "cancelled: nothing cleared";
    });

    // Load Music: asked only when edited; Cancel keeps the song.
    rig.tap(f9);
    rig.tap(ui::scan::down);
    rig.tap(ui::scan::enter);
    if (c.edited) {
      rig.check([&] { EXPECT_EQ(rig.text(26, 25, 30), " Song unsaved. Load anyway ?  "); });
      rig.tap(ui::scan::enter);
      rig.check([&] {
        EXPECT_EQ(rig.song().patterns.cell(0, 3, 7).note, noteNone);
        EXPECT_EQ(rig.text(14, 2, 12), " Load Music ");
      });
      // After the refusal the list still stands on the same file, so Enter alone asks again. Left
      // then moves from the remembered Cancel to OK.
      rig.tap(ui::scan::enter);
      rig.taps({ui::scan::left, ui::scan::enter});  // again, OK
    }
    rig.check([&] {
      // Note 49 on track 3, row 7 was put only into the saved tune, so finding it here proves that
      // the file was loaded.
      EXPECT_EQ(rig.song().patterns.cell(0, 3, 7).note, 49) << "loaded";
      EXPECT_EQ(rig.text(8, 25, 7), "       ");
    });
    EXPECT_EQ(rig.run(), std::nullopt);
  }
}

// A question whose OK loses work opens on Cancel, whatever the last question was
// answered with: an Enter from habit keeps the work.
TEST(Undo, AQuestionThatLosesWorkOpensOnCancel) {
  struct Case {
    const char* name;
    std::vector<int> keys;  // up to the question
  };
  constexpr int f10 = 68, keyT = 20, keyU = 22, keyR = 19, keyDot = 52;
  const Case cases[] = {
      {"unsaved exit", {}},
      {"New Song", {}},
      {"load over the unsaved song", {f9, ui::scan::down, ui::scan::enter}},
      {"overwrite a file", {f10, keyT, keyU, keyN, keyE, keyDot, keyK, keyT, keyR, ui::scan::enter}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrackerRig rig;
    SilentFileUi silent;
    Song tune{};
    NoNewSongHooks hooks;
    newSong(tune, hooks);
    ASSERT_TRUE(saveSongFile(tune, rig.dos, silent, "TUNE.KTR", false));
    const auto file = rig.dos.contents("/HOME/TUNE.KTR");
    rig.passLogo();
    rig.tap(f2);
    rig.tap(keyQ);  // unsaved
    rig.ctrl(keyQ);
    rig.taps({ui::scan::left, ui::scan::esc});  // OK chosen, then Esc: nothing done, OK remembered
    if (std::string(c.name) == "unsaved exit") rig.ctrl(keyQ);
    if (std::string(c.name) == "New Song") {
      rig.ctrl(keyN);
      rig.tap(ui::scan::enter);
    }
    for (int key : c.keys) rig.tap(key);
    rig.check([&] { EXPECT_NE(rig.text(26, 25, 30).find('?'), std::string::npos) << rig.text(26, 25, 30); });
    rig.tap(ui::scan::enter);
    rig.check([&] {
      EXPECT_NE(rig.song().patterns.cell(0, 0, 0).note, noteNone) << "the typed note is kept";
      EXPECT_EQ(rig.dos.contents("/HOME/TUNE.KTR"), file);
    });
    EXPECT_EQ(rig.run(), std::nullopt) << "still running";
  }
}

// Moving about, changing settings with the two symbol keys and playing must leave both the history
// and the mark alone, or undo would spend presses on things that are no edits.
TEST(Undo, ChangingPositionsOrPlayingMakesNoStep) {
  TrackerRig rig;
  rig.passLogo();
  rig.tap(f2);
  rig.taps({ui::scan::down, ui::scan::right, ui::scan::tab, 78 /* keypad + */, 26 /* [ */});
  rig.tap(64);  // F6 plays
  rig.tap(66);  // F8 stops
  rig.ctrl(keyZ);
  rig.check([&] {
    EXPECT_EQ(rig.text(14, 25, 16), "Nothing to undo ");
    EXPECT_EQ(rig.text(8, 25, 7), "       ");
  });
  EXPECT_EQ(rig.run(), std::nullopt);
}

}  // namespace
}  // namespace ktr
