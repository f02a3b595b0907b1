#pragma once
// What the screens that replace, save or throw away the whole Song tell the edit
// history, and the question they ask before throwing away unsaved changes.
#include <string_view>

namespace ktr::tracker {

inline constexpr std::string_view unsavedExitQuestion = "Song unsaved. Exit Kestrune ?";
inline constexpr std::string_view unsavedLoadQuestion = "Song unsaved. Load anyway ?";
inline constexpr std::string_view unsavedNewSongQuestion = "Song unsaved. Clear patterns ?";
inline constexpr std::string_view unsavedResetQuestion = "Song unsaved. New Song ?";

class SongDocument {
 public:
  virtual ~SongDocument() = default;
  // The Song differs from what was last loaded or saved.
  virtual bool unsaved() const = 0;
  // A loaded or wholly new song: no steps to undo, nothing unsaved.
  virtual void songReplaced() = 0;
  // A song that no file holds as it is (the recovered one): no steps, unsaved.
  virtual void songRecovered() = 0;
  // Parts of the song reset: no steps to undo; unsaved as it then differs.
  virtual void stepsForgotten() = 0;
  // A wholly new song made in place (New Song clearing everything): one step of the
  // history, so it can be undone, and nothing unsaved in the new song.
  virtual void songRestarted() = 0;
  virtual void songSaved() = 0;
  // True without asking when nothing is unsaved; else the question `title` with OK
  // and Cancel, true for OK.
  virtual bool mayDiscard(std::string_view title) = 0;
};

}  // namespace ktr::tracker
