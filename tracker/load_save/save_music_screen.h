#pragma once
// ScreenId 5: the list of Load Music beside a file-name field. Enter saves under the
// typed name, or under the selected file's name, as .KTR or as ROL by the extension.
#include <string>

#include "tracker/frame/screen.h"
#include "tracker/frame/screen_views.h"
#include "tracker/load_save/file_screen.h"

namespace ktr::tracker {

// What Enter makes of the typed name: without a '.', the part before the first
// blank with ".KTR" when that blank is among the first nine characters; then upper
// case. The result is at most 12 characters.
std::string completeTypedName(std::string_view typed);

class SaveMusicScreen final : public Screen, public ScreenView {
 public:
  explicit SaveMusicScreen(const FileScreenParts& parts) : parts_(parts) {}

  void run() override;
  void drawView() override;

 private:
  void handleKey(int key);
  void handleTypingKey(int key);
  void saveTypedName();
  void saveAs(std::string_view name);
  void deleteAtCursor();

  FileScreenParts parts_;
  bool rebuildList_ = false;
  // The field still holds the name proposed on entry, untouched: the first
  // character typed replaces it rather than joining it.
  bool proposedName_ = false;
};

}  // namespace ktr::tracker
