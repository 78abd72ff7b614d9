/*
 * Joins zlib streams and plain text into one zlib stream by copying deflate blocks instead of
 * compressing them again. State holds one reused raw inflater and deflater, the growing output
 * that starts with a zlib header, and the running Adler-32 of all content appended. Each append
 * method leaves the output on a byte boundary with no last block, so parts can follow in any
 * order. finish() adds the one last block and the checksum, then starts over. inflateReadablePart
 * recovers what a damaged stream still yields.
 */
#include "pdf/deflate_join.hh"

#include <stdexcept>
#include <zlib.h>

namespace tessimo::pdf {

struct DeflateJoin::State {
    z_stream inflater{};
    z_stream deflater{};
    std::string output;
    uLong checksum = adler32(0L, Z_NULL, 0);

    State() {
        // Raw deflate data: the zlib header and trailer are ours to write.
        if (inflateInit2(&inflater, -15) != Z_OK) throw std::runtime_error("cannot set up decompression");
        if (deflateInit2(&deflater, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            // The destructor does not run when a constructor throws, so the inflater set up above
            // is released here.
            inflateEnd(&inflater);
            throw std::runtime_error("cannot set up compression");
        }
        start();
    }
    ~State() {
        inflateEnd(&inflater);
        deflateEnd(&deflater);
    }
    // Also called by finish(): the output restarts with the zlib header for deflate with a 32 KiB
    // window, and the checksum restarts at Adler-32's initial value.
    void start() {
        output.assign("\x78\x9c", 2);
        checksum = adler32(0L, Z_NULL, 0);
    }
};

DeflateJoin::DeflateJoin() : state_(std::make_unique<State>()) {}
DeflateJoin::~DeflateJoin() = default;

// Only the bytes consumed up to the end of the last block are copied, so the input's own trailer
// is dropped. Its checksum is rebuilt from the inflated bytes instead.
bool DeflateJoin::appendCompressed(std::string_view zlibStream) {
    if (zlibStream.size() < 3) return false;
    const auto method = static_cast<unsigned char>(zlibStream[0]);
    const auto flags = static_cast<unsigned char>(zlibStream[1]);
    // Deflate, a window of at most 32 KiB, a valid check, no preset dictionary.
    if ((method & 0x0f) != 8 || (method >> 4) > 7 || (method * 256 + flags) % 31 != 0 || (flags & 0x20) != 0) {
        return false;
    }
    const std::string_view blocks = zlibStream.substr(2);
    const auto* data = reinterpret_cast<const unsigned char*>(blocks.data());

    z_stream& inflater = state_->inflater;
    if (inflateReset(&inflater) != Z_OK) return false;
    inflater.next_in = const_cast<Bytef*>(data);
    inflater.avail_in = static_cast<uInt>(blocks.size());
    // Kept local and stored only on success, so a false return leaves the joiner as it was.
    uLong checksum = state_->checksum;
    // Where the header of the block being decoded keeps its last-block bit.
    std::size_t markByte = 0;
    // The first block's header begins at bit 0 of byte 0.
    unsigned char markBit = 1;
    unsigned char scratch[16384];
    while (true) {
        inflater.next_out = scratch;
        inflater.avail_out = sizeof scratch;
        // Stopping at every block's end tells where the next block's header
        // begins, and where the last block ends to the bit.
        const int result = inflate(&inflater, Z_BLOCK);
        checksum = adler32(checksum, scratch, static_cast<uInt>(sizeof scratch - inflater.avail_out));
        // Input that ends before the last block makes no progress, and inflate reports an error:
        // false.
        if (result != Z_OK) return false;
        // Bit 128 means the inflater stopped at a block's end, and bits 0 to 2 count the unread
        // high bits of the last byte consumed.
        if ((inflater.data_type & 128) != 0) {
            if ((inflater.data_type & 64) != 0) break;
            const int unusedBits = inflater.data_type & 7;
            const auto used = static_cast<std::size_t>(inflater.next_in - data);
            if (unusedBits != 0) {
                markByte = used - 1;
                // The next header starts at the first unread bit: with 3 unused bits, that is bit
                // 5 of the last byte, 0x20.
                markBit = static_cast<unsigned char>(0x100 >> unusedBits);
            } else {
                // A block that is not the last with no byte after it means the stream is
                // incomplete.
                if (inflater.avail_in == 0) return false;
                markByte = used;
                markBit = 1;
            }
        }
    }
    const auto used = static_cast<std::size_t>(inflater.next_in - data);
    const int unusedBits = inflater.data_type & 7;
    if (used == 0) return false;

    std::string& output = state_->output;
    const std::size_t start = output.size();
    output.append(blocks.data(), used);
    // Clears the last-block bit of the final block's header, so that later parts can follow it.
    output[start + markByte] = static_cast<char>(static_cast<unsigned char>(output[start + markByte]) & ~markBit);
    if (unusedBits != 0) {
        // Fill the last byte and reach the next one with empty blocks.
        unsigned char last = static_cast<unsigned char>(output.back()) & static_cast<unsigned char>((0x100 >> unusedBits) - 1);
        output.pop_back();
        // An empty stored block. Its three zero header bits fill the free bits; with only one free
        // bit they spill into one more zero byte. Then come padding to the byte boundary, length 0
        // and its complement.
        if (unusedBits & 1) {
            output.push_back(static_cast<char>(last));
            if (unusedBits == 1) output.push_back('\0');
            output.append("\0\0\xff\xff", 4);
        } else {
            // An empty fixed-Huffman block is 10 bits with a single 1 at its second bit. Each
            // block cuts the free bits by 2, so 6 free bits take three blocks, 4 take two and 2
            // take one, and the last block ends on a byte boundary.
            switch (unusedBits) {
                case 6:
                    output.push_back(static_cast<char>(last | 0x08));
                    last = 0;
                    [[fallthrough]];
                case 4:
                    output.push_back(static_cast<char>(last | 0x20));
                    last = 0;
                    [[fallthrough]];
                default:
                    output.push_back(static_cast<char>(last | 0x80));
                    output.push_back('\0');
                    break;
            }
        }
    }
    state_->checksum = checksum;
    return true;
}

void DeflateJoin::appendPlain(std::string_view content) {
    if (content.empty()) return;
    z_stream& deflater = state_->deflater;
    if (deflateReset(&deflater) != Z_OK) throw std::runtime_error("cannot reset compression");
    std::string& output = state_->output;
    const std::size_t start = output.size();
    // deflateBound leaves out the bytes the sync flush adds; the 16 extra bytes make room for
    // them, and the unused tail is cut off below.
    output.resize(start + deflateBound(&deflater, static_cast<uLong>(content.size())) + 16);
    deflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    deflater.avail_in = static_cast<uInt>(content.size());
    deflater.next_out = reinterpret_cast<Bytef*>(output.data() + start);
    deflater.avail_out = static_cast<uInt>(output.size() - start);
    // A sync flush ends on a byte with no last block: the next part follows directly.
    if (deflate(&deflater, Z_SYNC_FLUSH) != Z_OK || deflater.avail_in != 0) {
        throw std::runtime_error("cannot compress page content");
    }
    output.resize(output.size() - deflater.avail_out);
    state_->checksum = adler32(state_->checksum, reinterpret_cast<const Bytef*>(content.data()),
                               static_cast<uInt>(content.size()));
}

void DeflateJoin::appendLineEnd() { appendStoredByte('\n', false); }

// Needs no alignment, since every part ends on a byte boundary. A '\n' that is not last gives the
// bytes 0, 1, 0, 0xfe, 0xff, '\n'.
void DeflateJoin::appendStoredByte(char byte, bool last) {
    // A stored block of one byte: header, length, its complement, the byte.
    const char block[] = {static_cast<char>(last ? 1 : 0), 1, 0, static_cast<char>(0xfe), static_cast<char>(0xff), byte};
    state_->output.append(block, sizeof block);
    state_->checksum = adler32(state_->checksum, reinterpret_cast<const Bytef*>(&byte), 1);
}

// Only this block carries the last-block bit. The Adler-32 trailer follows it, most significant
// byte first.
std::string DeflateJoin::finish() {
    appendStoredByte('\n', true);
    const uLong checksum = state_->checksum;
    std::string result = std::move(state_->output);
    for (int shift = 24; shift >= 0; shift -= 8) result.push_back(static_cast<char>((checksum >> shift) & 0xff));
    state_->start();
    return result;
}

std::string inflateReadablePart(std::string_view zlibStream) {
    z_stream inflater{};
    if (inflateInit(&inflater) != Z_OK) throw std::runtime_error("cannot set up decompression");
    inflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zlibStream.data()));
    inflater.avail_in = static_cast<uInt>(zlibStream.size());
    std::string content;
    unsigned char chunk[16384];
    int result = Z_OK;
    while (result == Z_OK) {
        inflater.next_out = chunk;
        inflater.avail_out = sizeof chunk;
        result = inflate(&inflater, Z_NO_FLUSH);
        // zlib hands out what it inflated before a failure too.
        content.append(reinterpret_cast<const char*>(chunk), sizeof chunk - inflater.avail_out);
        // A filled chunk is not a failure, so inflating goes on with an empty chunk.
        if (result == Z_BUF_ERROR && inflater.avail_out == 0) result = Z_OK;
    }
    inflateEnd(&inflater);
    return content;
}

}  // namespace tessimo::pdf
