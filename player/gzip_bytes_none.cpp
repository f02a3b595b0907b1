// Where the build has no zlib (the browser's, which compresses with its own gzip
// stream instead): compression always fails, as the callers already allow.
#include "player/vgm_file.h"

namespace ktr {

std::vector<std::uint8_t> gzipBytes(const std::vector<std::uint8_t>&) { return {}; }

struct GzipStream::State {};

GzipStream::GzipStream(Sink sink) : state_(std::make_unique<State>()), sink_(std::move(sink)), failed_(true) {}
GzipStream::~GzipStream() = default;
bool GzipStream::run(int) { return !failed_; }
bool GzipStream::add(const std::uint8_t*, std::size_t) { return run(0); }
bool GzipStream::finish() { return run(0); }

}  // namespace ktr
