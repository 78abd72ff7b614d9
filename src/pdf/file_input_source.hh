#pragma once

#include <string>
#include <vector>

#include <qpdf/InputSource.hh>

namespace tessimo::pdf {

// The input file as qpdf reads it, through a buffer of our own that knows its
// position: qpdf asks for the position all the time, and a stdio stream asks
// the system every time, a million times for a big document.
class FileInputSource final : public InputSource {
public:
    // Takes over the descriptor and closes it.
    FileInputSource(std::string name, int fileDescriptor);
    ~FileInputSource() override;
    FileInputSource(const FileInputSource&) = delete;
    FileInputSource& operator=(const FileInputSource&) = delete;

    qpdf_offset_t findAndSkipNextEOL() override;
    const std::string& getName() const override { return name_; }
    qpdf_offset_t tell() override { return position_; }
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override { position_ = 0; }
    size_t read(char* buffer, size_t length) override;
    void unreadCh(char character) override;

private:
    bool fill(qpdf_offset_t offset);

    std::string name_;
    int fileDescriptor_;
    qpdf_offset_t size_ = 0;
    qpdf_offset_t position_ = 0;
    std::vector<char> buffer_;
    qpdf_offset_t bufferStart_ = 0;
    qpdf_offset_t bufferLength_ = 0;
};

}  // namespace tessimo::pdf
