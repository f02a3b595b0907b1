#pragma once
// Notes for the frame's note row that come from other threads (the sound device was
// lost, or is back): posted anywhere, taken by the frame on its next repaint, so each
// is shown once and goes with the next key like any other note.
//
// Concurrency: post() from any thread; take() from the program thread.
#include <mutex>
#include <optional>
#include <string>

namespace ktr::tracker {

class NoteMailbox {
 public:
  void post(std::string note) {
    std::lock_guard<std::mutex> guard(mutex_);
    note_ = std::move(note);
  }
  std::optional<std::string> take() {
    std::lock_guard<std::mutex> guard(mutex_);
    std::optional<std::string> note = std::move(note_);
    note_.reset();
    return note;
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> note_;
};

}  // namespace ktr::tracker
