#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tessimo::pdf {

// Joins the content of several zlib streams into one zlib stream without
// compressing anything again: each stream's deflate blocks are copied as
// they are, their last-block mark cleared, and empty blocks fill up to the
// next byte. Decompressing them once is still needed, to find where the
// blocks end, but that costs a fraction of compressing them anew.
class DeflateJoin {
public:
    DeflateJoin();
    ~DeflateJoin();
    DeflateJoin(const DeflateJoin&) = delete;
    DeflateJoin& operator=(const DeflateJoin&) = delete;

    // Appends the content of a zlib stream; false, with nothing appended,
    // when the data is no complete zlib stream that can be joined.
    bool appendCompressed(std::string_view zlibStream);
    // Appends content that is not compressed (it is compressed here).
    void appendPlain(std::string_view content);
    // Appends a line end, as a viewer puts between the streams of a page.
    void appendLineEnd();
    // The joined zlib stream, ended by a line end; the joiner is empty again afterwards.
    std::string finish();

private:
    void appendStoredByte(char byte, bool last);
    struct State;
    std::unique_ptr<State> state_;
};

// What a zlib stream inflates to up to its end, or up to where its data
// fails: a reader draws that much of a damaged stream.
std::string inflateReadablePart(std::string_view zlibStream);

}  // namespace tessimo::pdf
