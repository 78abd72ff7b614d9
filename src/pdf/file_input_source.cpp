/*
 * Serves qpdf's reads from one 16 KiB window filled with pread at explicit offsets, so the read
 * position lives only in position_. read copies from the window and refills it wherever the
 * position falls outside. Seek, rewind and unreadCh only move the position, which may pass the
 * end. findAndSkipNextEOL scans forward through read.
 */
#include "pdf/file_input_source.hh"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/QPDFSystemError.hh>

namespace tessimo::pdf {

namespace {
// Small enough that a jump across the file, as the booklet order makes, costs
// little; large enough that reading straight through takes few calls.
constexpr std::size_t bufferSize = 16 * 1024;
}

FileInputSource::FileInputSource(std::string name, int fileDescriptor)
    : name_(std::move(name)), fileDescriptor_(fileDescriptor), buffer_(bufferSize) {
    struct stat status {};
    if (::fstat(fileDescriptor_, &status) != 0) throw QPDFSystemError(name_ + ": stat", errno);
    size_ = status.st_size;
}

FileInputSource::~FileInputSource() { ::close(fileDescriptor_); }

// Empties the window first, so no stale bytes are served after an end of file or a thrown error;
// false means the offset is at or past the end.
bool FileInputSource::fill(qpdf_offset_t offset) {
    bufferStart_ = offset;
    bufferLength_ = 0;
    while (true) {
        ssize_t length = ::pread(fileDescriptor_, buffer_.data(), buffer_.size(), offset);
        if (length >= 0) {
            bufferLength_ = length;
            return length > 0;
        }
        if (errno != EINTR) throw QPDFSystemError(name_ + ": read", errno);
    }
}

size_t FileInputSource::read(char* buffer, size_t length) {
    last_offset = position_;
    size_t copied = 0;
    while (copied < length) {
        // With the window at 16384 holding 16384 bytes, position 32768 lies outside it, so the
        // window is refilled there.
        if (position_ < bufferStart_ || position_ >= bufferStart_ + bufferLength_) {
            if (!fill(position_)) break;
        }
        const auto available = static_cast<size_t>(bufferStart_ + bufferLength_ - position_);
        const size_t count = std::min(available, length - copied);
        std::memcpy(buffer + copied, buffer_.data() + (position_ - bufferStart_), count);
        copied += count;
        position_ += static_cast<qpdf_offset_t>(count);
    }
    return copied;
}

void FileInputSource::seek(qpdf_offset_t offset, int whence) {
    qpdf_offset_t base = 0;
    if (whence == SEEK_CUR) base = position_;
    if (whence == SEEK_END) base = size_;
    if (base + offset < 0) throw QPDFSystemError(name_ + ": seek", EINVAL);
    position_ = base + offset;
}

void FileInputSource::unreadCh(char) {
    if (position_ > 0) --position_;
}

qpdf_offset_t FileInputSource::findAndSkipNextEOL() {
    char block[10240];
    while (true) {
        const qpdf_offset_t start = position_;
        const size_t length = read(block, sizeof block);
        if (length == 0) return position_;
        const char* end = block + length;
        const char* found = std::find_if(static_cast<const char*>(block), end, [](char c) { return c == '\r' || c == '\n'; });
        // This block held no line end; read has already moved past it, so the next pass goes on
        // from there.
        if (found == end) continue;
        const qpdf_offset_t result = start + (found - block);
        // This drops the rest of the block, then skips the remaining run of CR and LF. For "ab",
        // CR, LF, "c" read from 0, the result is 2 and the position ends at 4, on "c".
        position_ = result + 1;
        char character = 0;
        while (read(&character, 1) == 1) {
            if (character != '\r' && character != '\n') {
                unreadCh(character);
                break;
            }
        }
        return result;
    }
}

}  // namespace tessimo::pdf
