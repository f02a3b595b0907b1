#pragma once
// The commands the global keys run that have screens of their own.
namespace ktr::tracker {

class UtilityCommands {
 public:
  virtual ~UtilityCommands() = default;
  virtual void confirmExit() = 0;         // Ctrl+Q and the window's close button
  virtual void calculatePlayTime() = 0;   // Ctrl+P
  virtual bool quickSave() = 0;           // Ctrl+S: false when the song has no file name
  virtual void dosShell() = 0;            // Ctrl+D
  virtual void newSongDialog() = 0;       // Ctrl+N
  virtual void showHelp() = 0;            // F1
  virtual void undo() {}                  // Ctrl+Z
  virtual void redo() {}                  // Ctrl+Y
  virtual void midiSourceDialog() {}      // Ctrl+M
};

}  // namespace ktr::tracker
