#pragma once
// Songs written in a form the tracker itself never reads back: a VGM file is the
// chip's register stream, made by rendering the song on an emulated machine, which
// the program's main provides (tests give a fake).
#include <functional>

#include "pc/dos.h"
#include "song/song.h"

namespace ktr::tracker {

// How far an export has got, in seconds of the song's audio; false cancels it.
using ExportProgress = std::function<bool(double seconds, double totalSeconds)>;

class SongExporter {
 public:
  virtual ~SongExporter() = default;
  // Writes the song's VGM file into `file` as it is rendered (the header last,
  // after a seek back), telling `progress` on the way. False when it failed or was
  // cancelled; the caller commits the file or drops it.
  virtual bool vgm(const Song& song, pc::DosFile& file, const ExportProgress& progress) = 0;
};

// While an export runs: its length asked about first when it is long, then how far
// it has got, with the chance to cancel.
class ExportWatch {
 public:
  virtual ~ExportWatch() = default;
  // Before an export of more than 24 hours of audio; true goes on.
  virtual bool confirmLong(double seconds) = 0;
  // False cancels.
  virtual bool goOn(double seconds, double totalSeconds) = 0;
};

}  // namespace ktr::tracker
