#pragma once

#include <string>
#include <string_view>

namespace tessimo::cli {

// One console stream. Every line goes out as its bytes followed by CR LF and
// is flushed at once; a failure to write is not reported.
class LineSink {
public:
    virtual ~LineSink() = default;
    virtual void writeLine(std::string_view line) = 0;
};

// Writes straight to a file descriptor, one write per line, so nothing is
// buffered between lines. A closed or full stream loses the text silently.
class FileDescriptorSink final : public LineSink {
public:
    explicit FileDescriptorSink(int fileDescriptor) : fileDescriptor_(fileDescriptor) {}
    void writeLine(std::string_view line) override;

private:
    int fileDescriptor_;
};

// Collects the lines with their line ends; for tests.
class StringSink final : public LineSink {
public:
    void writeLine(std::string_view line) override {
        text.append(line);
        text.append("\r\n");
    }
    std::string text;
};

struct Console {
    LineSink& standardOutput;
    LineSink& standardError;
};

}  // namespace tessimo::cli
