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
  // The overwrite question; true when the user chose OK.
  virtual bool confirmOverwrite() = 0;
  virtual void repaint() = 0;
};

// For callers that show nothing (tools, the player, tests): the overwrite question
// answers `overwrite`.
class SilentFileUi final : public FileUi {
 public:
  explicit SilentFileUi(bool overwrite = true) : overwrite_(overwrite) {}
  void showBusy(std::string_view) override {}
  void showError(std::string_view) override {}
  bool confirmOverwrite() override { return overwrite_; }
  void repaint() override {}

 private:
  bool overwrite_;
};

}  // namespace ktr
