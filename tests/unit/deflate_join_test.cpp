#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "pdf/deflate_join.hh"

namespace {

using tessimo::pdf::DeflateJoin;

// With Z_SYNC_FLUSH the data ends on a block boundary, no last block written.
std::string zlibCompress(const std::string& text, int level, int strategy, int windowBits = 15, int flush = Z_FINISH) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, strategy), Z_OK);
    std::string out(deflateBound(&stream, text.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, flush), flush == Z_FINISH ? Z_STREAM_END : Z_OK);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Inflates a whole zlib stream, checking its checksum; fails the test on any error.
std::string zlibDecompress(const std::string& data) {
    z_stream stream{};
    EXPECT_EQ(inflateInit(&stream), Z_OK);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[4096];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    EXPECT_EQ(result, Z_STREAM_END);
    EXPECT_EQ(stream.avail_in, 0u) << "bytes after the joined stream";
    inflateEnd(&stream);
    return out;
}

std::string contentOfSize(std::mt19937& random, std::size_t size) {
    // Page-content-like text: repeats enough for matches, varies enough for literals.
    static const char* words[] = {"q ", "Q\n", "BT ", "ET\n", "/F1 12 Tf ", "(Hello) Tj ", "0 0 1 rg ", "re f\n"};
    std::string text;
    while (text.size() < size) {
        if (random() % 4 == 0) {
            text.push_back(static_cast<char>(random() % 256));
        } else {
            text += words[random() % 8];
        }
    }
    text.resize(size);
    return text;
}

TEST(DeflateJoinTest, JoinedStreamsInflateToTheirContentsWithLineEnds) {
    std::mt19937 random(20261215);
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE, Z_FILTERED};
    const std::size_t sizes[] = {0, 1, 2, 7, 100, 1000, 40000, 140000};
    DeflateJoin join;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const int parts = 1 + static_cast<int>(random() % 4);
        std::string expected;
        for (int part = 0; part < parts; ++part) {
            const std::string content = contentOfSize(random, sizes[random() % 8] + random() % 3);
            if (random() % 5 == 0) {
                join.appendPlain(content);
            } else {
                const int level = static_cast<int>(random() % 10);
                const int windowBits = 9 + static_cast<int>(random() % 7);
                ASSERT_TRUE(join.appendCompressed(zlibCompress(content, level, strategies[random() % 5], windowBits)));
            }
            expected += content;
            if (part + 1 < parts) {
                join.appendLineEnd();
                expected += "\n";
            }
        }
        EXPECT_EQ(zlibDecompress(join.finish()), expected + "\n");
    }
}

TEST(DeflateJoinTest, RefusesWhatIsNoCompleteZlibStream) {
    const std::string good = zlibCompress(std::string(500, 'x') + "tail", 6, Z_DEFAULT_STRATEGY);
    const std::vector<std::string> bad = {
        "", "x", "\x78\x9c", good.substr(0, good.size() / 2), "\x78\x9d" + good.substr(2), "\x77\x85" + good.substr(2),
        std::string("\x78\xbb\x00\x00\x00\x01", 6) + good.substr(2),  // a preset dictionary
    };
    DeflateJoin join;
    for (const std::string& data : bad) EXPECT_FALSE(join.appendCompressed(data)) << data.size();
    // Nothing of the refused data is left behind.
    EXPECT_TRUE(join.appendCompressed(good));
    EXPECT_EQ(zlibDecompress(join.finish()), std::string(500, 'x') + "tail\n");
}

// A large text so that the readable part spans many of the inflater's chunks.
TEST(InflateReadablePartTest, GivesWhatInflatesBeforeTheDamage) {
    std::string text;
    for (int line = 0; line < 20000; ++line) text += "0 " + std::to_string(line) + " m 10 10 l S\n";
    const std::string whole = zlibCompress(text, Z_DEFAULT_COMPRESSION, Z_DEFAULT_STRATEGY);
    EXPECT_EQ(tessimo::pdf::inflateReadablePart(whole), text);

    // Up to a block boundary, then a block of the one type deflate does not have.
    const std::string damaged = zlibCompress(text, Z_DEFAULT_COMPRESSION, Z_DEFAULT_STRATEGY, 15, Z_SYNC_FLUSH);
    EXPECT_EQ(tessimo::pdf::inflateReadablePart(damaged + std::string("\x07\x00\x00\x00", 4)), text);

    // Cut short: as much of the text as the bytes hold, and nothing made up.
    const std::string cut = tessimo::pdf::inflateReadablePart(whole.substr(0, whole.size() / 2));
    EXPECT_GT(cut.size(), text.size() / 4);
    EXPECT_EQ(text.compare(0, cut.size(), cut), 0);

    EXPECT_EQ(tessimo::pdf::inflateReadablePart("no zlib data"), "");
}

}  // namespace
