#include "pdf/output_file.hh"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pdf/exceptions.hh"

namespace tessimo::pdf {

namespace {

std::string describe(const std::string& name, int error) { return name + ": " + std::strerror(error); }

std::string folderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string leafOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows a chain of symbolic links to the name the file is (or will be)
// stored under, so that the link itself survives the replacement. On failure
// error is the system's cause, never 0, and the result empty.
std::string resolveLinks(const std::string& name, int& error) {
    std::string path = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            // A missing file is made under this name. The empty name is
            // missing as well, but names nothing that could be made.
            if (errno == ENOENT && !path.empty()) return path;
            error = errno;
            return {};
        }
        if (!S_ISLNK(status.st_mode)) return path;
        char target[PATH_MAX];
        ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
        if (length < 0) {
            error = errno;
            return {};
        }
        std::string next(target, static_cast<std::size_t>(length));
        path = (next.front() == '/') ? next : folderOf(path) + "/" + next;
    }
    error = ELOOP;
    return {};
}

mode_t creationMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The temporary file's name for the signal handler: written only while the
// flag is clear and the stop signals are blocked, read only while it is set.
// A file name the system accepts fits; a longer one could not have been made.
char keptPath[PATH_MAX];
volatile std::sig_atomic_t pathKept = 0;
constexpr int stopSignals[] = {SIGTERM, SIGINT, SIGHUP};

void removeKeptPathAndEnd(int stopSignal) {
    if (pathKept != 0) ::unlink(keptPath);
    // The signal is blocked while its handler runs, so it ends the process
    // with the default action as soon as the handler returns.
    ::signal(stopSignal, SIG_DFL);
    ::raise(stopSignal);
}

sigset_t stopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int stopSignal : stopSignals) sigaddset(&set, stopSignal);
    return set;
}

// Blocks the stop signals for its lifetime, so that no signal falls between
// the making of a file and the keeping of its name.
class StopSignalsBlocked {
public:
    StopSignalsBlocked() {
        sigset_t set = stopSignalSet();
        ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~StopSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

}  // namespace

void removeTemporaryFileOnStopSignals() {
    struct sigaction action {};
    action.sa_handler = removeKeptPathAndEnd;
    action.sa_mask = stopSignalSet();
    for (int stopSignal : stopSignals) {
        struct sigaction previous {};
        if (::sigaction(stopSignal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        ::sigaction(stopSignal, &action, nullptr);
    }
}

// Buffers the bytes and writes them with the system's write, so that every
// failure is seen with its own cause. The first failure is kept: qpdf may
// finish its pipelines again while it unwinds, and that must not raise.
class OutputFile::Stream final : public Pipeline {
public:
    Stream(const std::string& name, int fileDescriptor)
        : Pipeline(name.c_str(), nullptr), fileDescriptor_(fileDescriptor) {
        buffer_.reserve(capacity);
    }

    void write(unsigned char const* data, size_t length) override {
        if (error_ == 0) {
            if (buffer_.size() + length > capacity) drain();
            if (length >= capacity) {
                writeAll(reinterpret_cast<const char*>(data), length);
            } else {
                buffer_.append(reinterpret_cast<const char*>(data), length);
            }
        }
        if (error_ != 0) throw ExceptionConverter(describe(getIdentifier(), error_));
    }

    void finish() override { drain(); }

    // The first failure's cause, 0 when every byte was written.
    int flush() {
        drain();
        return error_;
    }

private:
    static constexpr std::size_t capacity = 1 << 20;

    void drain() {
        if (error_ == 0) writeAll(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

    void writeAll(const char* data, std::size_t length) {
        while (length > 0 && error_ == 0) {
            ssize_t written = ::write(fileDescriptor_, data, length);
            if (written < 0) {
                if (errno != EINTR) error_ = errno;
                continue;
            }
            data += written;
            length -= static_cast<std::size_t>(written);
        }
    }

    int fileDescriptor_;
    std::string buffer_;
    int error_ = 0;
};

void OutputFile::open(int fileDescriptor) {
    fileDescriptor_ = fileDescriptor;
    stream_ = std::make_unique<Stream>(name_, fileDescriptor);
}

Pipeline& OutputFile::stream() { return *stream_; }

OutputFile::OutputFile(const std::string& name) : name_(name) {
    struct stat status {};
    mode_t mode = 0;
    if (::stat(name.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) throw FileNotFoundException(describe(name, EISDIR));
        if (!S_ISREG(status.st_mode)) {
            int descriptor = ::open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (descriptor < 0) throw FileNotFoundException(describe(name, errno));
            direct_ = true;
            try {
                open(descriptor);
            } catch (...) {
                ::close(descriptor);
                throw;
            }
            return;
        }
        // The existing file must be writable, as it would be when written in place.
        int probe = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
        if (probe < 0) throw FileNotFoundException(describe(name, errno));
        ::close(probe);
        char resolved[PATH_MAX];
        if (::realpath(name.c_str(), resolved) == nullptr) throw FileNotFoundException(describe(name, errno));
        targetPath_ = resolved;
        mode = status.st_mode & 07777;
    } else {
        int error = 0;
        targetPath_ = resolveLinks(name, error);
        if (error != 0) throw FileNotFoundException(describe(name, error));
        mode = creationMode();
    }

    std::string pattern = folderOf(targetPath_) + "/." + leafOf(targetPath_) + ".XXXXXX";
    std::unique_ptr<char[]> buffer(new char[pattern.size() + 1]);
    std::memcpy(buffer.get(), pattern.c_str(), pattern.size() + 1);
    int descriptor = -1;
    {
        StopSignalsBlocked blocked;
        descriptor = ::mkostemp(buffer.get(), O_CLOEXEC);
        if (descriptor < 0) throw FileNotFoundException(describe(name, errno));
        // One output at a time is looked after; a process writes only one.
        if (pathKept == 0 && pattern.size() < sizeof keptPath) {
            std::memcpy(keptPath, buffer.get(), pattern.size() + 1);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            pathKept = 1;
            keptForSignals_ = true;
        }
    }
    // The destructor does not run for a constructor that throws.
    try {
        fileDescriptor_ = descriptor;
        temporaryPath_ = buffer.get();
        open(descriptor);
        if (::fchmod(descriptor, mode) != 0) throw FileNotFoundException(describe(name, errno));
    } catch (...) {
        ::unlink(buffer.get());
        temporaryPath_.clear();
        discard();
        throw;
    }
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() noexcept {
    if (fileDescriptor_ >= 0) {
        ::close(fileDescriptor_);
        fileDescriptor_ = -1;
    }
    if (!temporaryPath_.empty()) {
        ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
    }
    forgetKeptPath();
}

void OutputFile::forgetKeptPath() noexcept {
    // Only after the file is gone or renamed: a signal in between then finds
    // no file under the name, which is harmless.
    if (keptForSignals_) {
        pathKept = 0;
        keptForSignals_ = false;
    }
}

void OutputFile::commit() {
    auto fail = [this](int error) {
        discard();
        throw ExceptionConverter(describe(name_, error));
    };
    if (int error = stream_->flush(); error != 0) fail(error);
    // Pipes and terminals cannot be synced; that is no failure.
    if (::fsync(fileDescriptor_) != 0 && !(direct_ && (errno == EINVAL || errno == EROFS))) fail(errno);
    int descriptor = fileDescriptor_;
    fileDescriptor_ = -1;
    if (::close(descriptor) != 0) fail(errno);
    if (direct_) return;
    if (::rename(temporaryPath_.c_str(), targetPath_.c_str()) != 0) fail(errno);
    temporaryPath_.clear();
    forgetKeptPath();
    int folder = ::open(folderOf(targetPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

}  // namespace tessimo::pdf
