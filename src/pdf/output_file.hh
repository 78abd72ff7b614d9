#pragma once

#include <memory>
#include <string>

#include <qpdf/Pipeline.hh>

namespace tessimo::pdf {

// The output file's byte stream. A regular file (or a missing one) is
// written to a new temporary file beside it, which commit() renames over
// the name as its last act; so a failed run leaves what had that name
// untouched and an input named as output is read to the end. A name that
// is no regular file (a FIFO, a terminal) is written directly.
//
// While a temporary file exists its name is kept where a signal handler can
// reach it; see removeTemporaryFileOnStopSignals.
class OutputFile {
public:
    // FileNotFoundException with the name and the platform's description when
    // the file cannot be created.
    explicit OutputFile(const std::string& name);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Where the writer puts the bytes. A failed write raises ExceptionConverter
    // with the name and the platform's description.
    Pipeline& stream();
    const std::string& name() const { return name_; }

    // Flushes the bytes to disk and puts the file in place; ExceptionConverter
    // with the name and the platform's description on failure.
    void commit();

private:
    class Stream;
    void open(int fileDescriptor);
    void discard() noexcept;
    void forgetKeptPath() noexcept;

    std::string name_;
    std::string targetPath_;
    std::string temporaryPath_;
    int fileDescriptor_ = -1;
    std::unique_ptr<Stream> stream_;
    bool direct_ = false;
    // This file's temporary name is the one the signal handler removes.
    bool keptForSignals_ = false;
};

// Makes SIGTERM, SIGINT and SIGHUP remove the temporary file of the output
// being written, then end the process by the same signal as before. A signal
// ignored when this is called stays ignored (a run under nohup). For the
// process's entry, once, before any output is opened.
void removeTemporaryFileOnStopSignals();

}  // namespace tessimo::pdf
