/*
 * Deflates page content with zlib, keeping one stream per window size so that later contents of a
 * similar size need only a reset, not a new setup. The window grows from the smallest size until
 * it covers the content or reaches the largest.
 */
#include "pdf/content_compression.hh"

#include <stdexcept>
#include <zlib.h>

namespace tessimo::pdf {

struct ContentCompressor::State {
    z_stream stream{};
    ~State() { deflateEnd(&stream); }
};

ContentCompressor::ContentCompressor() = default;
ContentCompressor::~ContentCompressor() = default;

std::string ContentCompressor::compress(std::string_view content) {
    int windowBits = smallestWindow;
    while (windowBits < largestWindow && (std::size_t{1} << windowBits) < content.size()) ++windowBits;
    // Streams are made on first use, one slot per window size, and kept for the compressor's life.
    std::unique_ptr<State>& state = states_[static_cast<std::size_t>(windowBits - smallestWindow)];
    if (!state) {
        state = std::make_unique<State>();
        // The hash table grows with the window; fixed codes suit the smallest
        // contents, where the tables of dynamic ones would cost more than they save.
        const int memoryLevel = windowBits - 7;
        const int strategy = windowBits <= 10 ? Z_FIXED : Z_DEFAULT_STRATEGY;
        if (deflateInit2(&state->stream, Z_BEST_SPEED, Z_DEFLATED, windowBits, memoryLevel, strategy) != Z_OK) {
            // A stream that failed to set up is dropped, so the next call tries setup again rather
            // than a reset.
            state.reset();
            throw std::runtime_error("cannot set up compression");
        }
    } else if (deflateReset(&state->stream) != Z_OK) {
        throw std::runtime_error("cannot reset compression");
    }
    z_stream& stream = state->stream;
    // deflateBound gives room for the whole output, so the single Z_FINISH call must end the
    // stream.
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
