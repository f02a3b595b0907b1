#include <zlib.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "player/vgm_file.h"

namespace ktr {

std::vector<std::uint8_t> gzipBytes(const std::vector<std::uint8_t>& bytes) {
  z_stream stream{};
  // 15 window bits + 16: a gzip wrapper rather than zlib's own.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 64);
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  const std::size_t made = stream.total_out;
  deflateEnd(&stream);
  if (status != Z_STREAM_END) return {};
  out.resize(made);
  return out;
}

struct GzipStream::State {
  z_stream stream{};
  bool open = false;
  std::vector<std::uint8_t> out = std::vector<std::uint8_t>(1 << 16);
};

GzipStream::GzipStream(Sink sink) : state_(std::make_unique<State>()), sink_(std::move(sink)) {
  state_->open = deflateInit2(&state_->stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) == Z_OK;
  failed_ = !state_->open;
}

GzipStream::~GzipStream() {
  if (state_->open) deflateEnd(&state_->stream);
}

bool GzipStream::run(int flush) {
  z_stream& stream = state_->stream;
  while (!failed_) {
    stream.next_out = state_->out.data();
    stream.avail_out = static_cast<uInt>(state_->out.size());
    const int status = deflate(&stream, flush);
    if (status == Z_STREAM_ERROR) failed_ = true;
    const std::size_t made = state_->out.size() - stream.avail_out;
    if (made > 0 && !sink_(state_->out.data(), made)) failed_ = true;
    if (flush == Z_FINISH ? status == Z_STREAM_END : stream.avail_out != 0) break;
  }
  return !failed_;
}

bool GzipStream::add(const std::uint8_t* data, std::size_t size) {
  while (!failed_ && size > 0) {
    const std::size_t part = std::min<std::size_t>(size, 1 << 20);
    state_->stream.next_in = const_cast<Bytef*>(data);
    state_->stream.avail_in = static_cast<uInt>(part);
    run(Z_NO_FLUSH);
    data += part;
    size -= part;
  }
  return !failed_;
}

bool GzipStream::finish() {
  state_->stream.next_in = nullptr;
  state_->stream.avail_in = 0;
  return run(Z_FINISH);
}

}  // namespace ktr
