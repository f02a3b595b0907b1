#pragma once
// The four user-interface operations the song file functions (.KTR, ROL, BNK)
// report through, so that the format code depends on no screen.
#include <string_view>

namespace ktr {

class FileUi {
 public:
  virtual ~FileUi() = default;
  virtual void showBusy(std::string_view message) = 0;
  virtual void showError(std::string_view message) = 0;  // the box adds the final "."
  // The overwrite question; true when the user chose OK. `files` names the files a
  // save of more than one would replace ("X.ROL & X.BNK"); empty for one.
  virtual bool confirmOverwrite(std::string_view files) = 0;
  virtual void repaint() = 0;
  // Asked before a file that holds two operators an instrument is written from the
  // song's four-operator slots (`slots`, as "03 17"): true lets their first two
  // operators stand for them. Without someone to ask, nothing is written so.
  virtual bool confirmTwoOperatorHalves(std::string_view /*slots*/) { return false; }
};

// For callers that show nothing (tools, the player, tests): the overwrite question
// answers `overwrite`.
class SilentFileUi final : public FileUi {
 public:
  explicit SilentFileUi(bool overwrite = true) : overwrite_(overwrite) {}
  void showBusy(std::string_view) override {}
  void showError(std::string_view) override {}
  bool confirmOverwrite(std::string_view) override { return overwrite_; }
  void repaint() override {}

 private:
  bool overwrite_;
};

}  // namespace ktr
