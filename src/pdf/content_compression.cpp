#include "pdf/content_compression.hh"

#include <stdexcept>
#include <zlib.h>

namespace tessimo::pdf {

struct ContentCompressor::State {
    z_stream stream{};
};

namespace {
// A sheet's content is a few hundred bytes a page: a small window and hash
// table lose nothing on it and are quick to reset, and fixed codes cost
// less to write than the tables of dynamic ones would save.
constexpr int windowBits = 12;
constexpr int memoryLevel = 2;
}  // namespace

ContentCompressor::ContentCompressor() : state_(std::make_unique<State>()) {
    if (deflateInit2(&state_->stream, Z_BEST_SPEED, Z_DEFLATED, windowBits, memoryLevel, Z_FIXED) !=
        Z_OK) {
        throw std::runtime_error("cannot set up compression");
    }
}

ContentCompressor::~ContentCompressor() { deflateEnd(&state_->stream); }

std::string ContentCompressor::compress(std::string_view content) {
    z_stream& stream = state_->stream;
    if (deflateReset(&stream) != Z_OK) throw std::runtime_error("cannot reset compression");
    std::string compressed(deflateBound(&stream, static_cast<uLong>(content.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = static_cast<uInt>(compressed.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("cannot compress page content");
    compressed.resize(stream.total_out);
    return compressed;
}

}  // namespace tessimo::pdf
