#pragma once
// Keeps the tick out of the Song while a loader fills it (the tick reads the speed
// even when stopped), and lets it in again around every box the loader shows, since
// a box waits for keys that come through the same line.
#include "pc/interrupts.h"
#include "song/file_ui.h"

namespace ktr::tracker {

class TickHeldFileUi final : public FileUi {
 public:
  TickHeldFileUi(pc::InterruptLine& line, FileUi& ui) : line_(line), ui_(ui) { line_.disable(); }
  ~TickHeldFileUi() override { line_.enable(); }
  TickHeldFileUi(const TickHeldFileUi&) = delete;
  TickHeldFileUi& operator=(const TickHeldFileUi&) = delete;

  void showBusy(std::string_view message) override {
    Released released(line_);
    ui_.showBusy(message);
  }
  void showError(std::string_view message) override {
    Released released(line_);
    ui_.showError(message);
  }
  bool confirmOverwrite(std::string_view files) override {
    Released released(line_);
    return ui_.confirmOverwrite(files);
  }
  void repaint() override {
    Released released(line_);
    ui_.repaint();
  }
  bool confirmTwoOperatorHalves(std::string_view slots) override {
    Released released(line_);
    return ui_.confirmTwoOperatorHalves(slots);
  }

 private:
  struct Released {
    explicit Released(pc::InterruptLine& held) : line(held) { line.enable(); }
    ~Released() { line.disable(); }
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;
    pc::InterruptLine& line;
  };

  pc::InterruptLine& line_;
  FileUi& ui_;
};

}  // namespace ktr::tracker
