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

// Opens /dev/null onto each of descriptors 0, 1 and 2 that is closed (0 for
// reading, 1 and 2 for writing), so that no file the run opens later takes
// one of their numbers and receives console text. Returns an empty text, or
// "/dev/null: <the system's description>" when /dev/null cannot be opened.
std::string openClosedStandardDescriptors();

}  // namespace tessimo::cli
