/*
 * Starts a program with fork and exec, wiring its standard input, output and error to
 * close-on-exec pipes, plus a report pipe through which the child sends back the errno of a failed
 * start. The RunningProcess constructor starts the child and keeps the parent's pipe ends in
 * State. wait() then runs collect, which polls output and error and feeds pending input until both
 * output pipes close or the deadline passes. After that, waitpid reaps the child and fills
 * ProcessResult; a timeout kills the whole process group. The remaining helpers make a temporary
 * folder and read or write whole files, throwing std::system_error with the errno that failed.
 */
#include "process.hh"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace tessimo::fixtures {
namespace {

std::string decimalText(long long value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Returns rather than throws, so callers write `throw systemError(...)`; the default argument
// reads errno at each call.
std::system_error systemError(const std::string& what, int error = errno) {
    return std::system_error(error, std::generic_category(), what);
}

// Move-only owner of one descriptor; -1 means none, and close may be called repeatedly.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            close();
            descriptor_ = other.release();
        }
        return *this;
    }
    int get() const { return descriptor_; }
    // Gives up ownership without closing, so the moved-from object's destructor does nothing.
    int release() {
        int descriptor = descriptor_;
        descriptor_ = -1;
        return descriptor;
    }
    void close() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
            descriptor_ = -1;
        }
    }

private:
    int descriptor_ = -1;
};

struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
};

Pipe makePipe() {
    int descriptors[2];
    // O_CLOEXEC keeps every pipe end out of the executed program; the copies dup2 makes onto 0, 1
    // and 2 do not carry the flag, so only those survive exec.
    if (pipe2(descriptors, O_CLOEXEC) != 0) {
        throw systemError("pipe");
    }
    return Pipe{FileDescriptor(descriptors[0]), FileDescriptor(descriptors[1])};
}

// The pointers point into texts, so texts must outlive and stay unchanged while they are used; the
// trailing nullptr ends argv or envp.
std::vector<char*> pointersOf(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Only async-signal-safe calls between fork and exec; a failure's errno goes
// back through report, which exec closes on success.
[[noreturn]] void startChild(int input, int output, int error, int report, const char* directory, char* const* argv,
                             char* const* envp, bool searchPath, const int* closed, std::size_t closedCount) {
    // Makes the child lead its own process group, so killGroup also reaches anything it starts.
    setpgid(0, 0);
    if (dup2(input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 || dup2(error, STDERR_FILENO) < 0) {
        int code = errno;
        [[maybe_unused]] auto written = ::write(report, &code, sizeof code);
        _exit(127);
    }
    // Runs after dup2, so a closedDescriptors entry of 1 closes the standard output that was just
    // set up, leaving the program with it closed.
    for (std::size_t index = 0; index < closedCount; ++index) {
        ::close(closed[index]);
    }
    if (directory != nullptr && chdir(directory) != 0) {
        int code = errno;
        [[maybe_unused]] auto written = ::write(report, &code, sizeof code);
        _exit(127);
    }
    // The test may ignore SIGPIPE; the program must not inherit that.
    signal(SIGPIPE, SIG_DFL);
    // The signal mask survives exec, so any signals the test blocked are unblocked here.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // searchPath means the program name has no slash, so execvpe looks it up on PATH; otherwise
    // the path is used as given.
    if (searchPath) {
        execvpe(argv[0], argv, envp);
    } else {
        execve(argv[0], argv, envp);
    }
    // Reached only when exec failed.
    int code = errno;
    [[maybe_unused]] auto written = ::write(report, &code, sizeof code);
    _exit(127);
}

// lstat keeps symbolic links from being followed; every directory gets owner read, write and
// search permission before its entries are visited, and errors are ignored.
void makeRemovable(const std::filesystem::path& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return;
    }
    chmod(path.c_str(), status.st_mode | S_IRWXU);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
        makeRemovable(entry.path());
    }
}

}  // namespace

// Behind a unique_ptr so the header needs no POSIX types. Once waited is true, the pid is no
// longer signalled, since it may belong to another process. unwritten is a view into pendingInput
// that shrinks as bytes are written.
struct RunningProcess::State {
    pid_t child = -1;
    bool waited = false;
    std::chrono::steady_clock::time_point start;
    std::chrono::milliseconds timeout{0};
    std::chrono::steady_clock::time_point deadline;
    FileDescriptor output;
    FileDescriptor error;
    FileDescriptor input;
    std::string pendingInput;
    std::string_view unwritten;
    ProcessResult result;

    // Signals the group and, separately, the child in case the group was not formed.
    void killGroup() {
        kill(-child, SIGKILL);
        kill(child, SIGKILL);
    }

    // Moves output and input until the program closes its output or the deadline passes.
    void collect();
};

RunningProcess::RunningProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                               const ProcessOptions& options)
    : state_(std::make_unique<State>()) {
    // argv[0] is the program path itself, followed by the arguments.
    std::vector<std::string> argumentTexts{program.string()};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = pointersOf(argumentTexts);
    std::vector<std::string> environmentTexts = options.environment.value_or(std::vector<std::string>{});
    std::vector<char*> envp = pointersOf(environmentTexts);
    // Every string and pointer the child needs is built before fork, so the child only calls
    // async-signal-safe functions.
    const std::string directory = options.workingDirectory.string();
    const bool searchPath = program.string().find('/') == std::string::npos;

    Pipe output = makePipe();
    Pipe error = makePipe();
    Pipe report = makePipe();
    Pipe input;
    // While SIGPIPE is ignored process-wide, a write to a program that stopped reading fails with
    // EPIPE, and collect then closes the input.
    if (options.standardInput) {
        input = makePipe();
        // A program that stops reading early must not end the test with SIGPIPE.
        std::signal(SIGPIPE, SIG_IGN);
    } else {
        int nullDevice = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (nullDevice < 0) {
            throw systemError("open /dev/null");
        }
        input.read = FileDescriptor(nullDevice);
    }

    State& state = *state_;
    state.start = std::chrono::steady_clock::now();
    state.timeout = options.timeout;
    state.deadline = state.start + options.timeout;
    const pid_t child = fork();
    if (child < 0) {
        throw systemError("fork");
    }
    // startChild never returns in the child.
    if (child == 0) {
        startChild(input.read.get(), output.write.get(), error.write.get(), report.write.get(),
                   directory.empty() ? nullptr : directory.c_str(), argv.data(),
                   options.environment ? envp.data() : environ, searchPath, options.closedDescriptors.data(),
                   options.closedDescriptors.size());
    }
    state.child = child;
    // Also set here, so a kill cannot race the child's own setpgid.
    setpgid(child, child);
    // The parent drops the child's ends, so the output pipes reach end of file when the program
    // exits and the report read returns 0 once exec closes its copy.
    input.read.close();
    output.write.close();
    error.write.close();
    report.write.close();

    // Zero bytes means exec succeeded; a whole int is the child's errno, so the child is reaped
    // and marked waited before throwing.
    int startError = 0;
    ssize_t reported;
    do {
        reported = ::read(report.read.get(), &startError, sizeof startError);
    } while (reported < 0 && errno == EINTR);
    if (reported == static_cast<ssize_t>(sizeof startError)) {
        int status;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        state.waited = true;
        throw systemError("start " + program.string(), startError);
    }

    state.output = std::move(output.read);
    state.error = std::move(error.read);
    state.input = std::move(input.write);
    if (options.standardInput) {
        state.pendingInput = *options.standardInput;
    }
    // pendingInput must not change from here on, because unwritten points into it; empty input
    // closes the pipe at once, so the program reads end of file.
    state.unwritten = state.pendingInput;
    if (state.unwritten.empty()) {
        state.input.close();
    }
}

// A process never waited for is killed with its group and reaped, so no zombie is left.
RunningProcess::~RunningProcess() {
    if (state_->child > 0 && !state_->waited) {
        state_->killGroup();
        int status;
        while (waitpid(state_->child, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

// owners maps each poll entry back to its descriptor. The first time the deadline passes, the
// group is killed and two more seconds are allowed for the pipes to close; the second time,
// collection stops.
void RunningProcess::State::collect() {
    char buffer[65536];
    while (output.get() >= 0 || error.get() >= 0) {
        pollfd descriptors[3];
        nfds_t count = 0;
        FileDescriptor* owners[3];
        for (FileDescriptor* descriptor : {&output, &error}) {
            if (descriptor->get() >= 0) {
                descriptors[count] = pollfd{descriptor->get(), POLLIN, 0};
                owners[count++] = descriptor;
            }
        }
        if (input.get() >= 0) {
            descriptors[count] = pollfd{input.get(), POLLOUT, 0};
            owners[count++] = &input;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            if (result.timedOut) {
                // Something outside the group still holds the pipes open.
                break;
            }
            result.timedOut = true;
            killGroup();
            deadline = now + std::chrono::seconds(2);
            continue;
        }
        // The added millisecond keeps a remainder truncated by duration_cast from turning into a
        // zero-timeout poll that spins just before the deadline.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        const int ready = poll(descriptors, count, static_cast<int>(wait));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw systemError("poll");
        }
        for (nfds_t index = 0; index < count; ++index) {
            if (descriptors[index].revents == 0) {
                continue;
            }
            FileDescriptor& owner = *owners[index];
            if (&owner == &input) {
                // Partial writes shrink unwritten; the input closes once everything is written or
                // on a real error such as EPIPE.
                const ssize_t written = ::write(owner.get(), unwritten.data(), unwritten.size());
                if (written > 0) {
                    unwritten.remove_prefix(static_cast<std::size_t>(written));
                }
                if ((written < 0 && errno != EINTR && errno != EAGAIN) || unwritten.empty()) {
                    owner.close();
                }
                continue;
            }
            // A read of 0 is end of file, and that pipe is no longer polled.
            const ssize_t got = ::read(owner.get(), buffer, sizeof buffer);
            if (got > 0) {
                (&owner == &output ? result.standardOutput : result.standardError)
                    .append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                owner.close();
            }
        }
    }
}

// Skipped after reaping, since the pid may since have been reused.
void RunningProcess::sendSignal(int signal) {
    if (!state_->waited) {
        kill(state_->child, signal);
    }
}

ProcessResult RunningProcess::wait() {
    State& state = *state_;
    // A second call returns the stored result without waiting again.
    if (state.waited) {
        return state.result;
    }
    state.collect();
    state.input.close();

    ProcessResult& result = state.result;
    int status = 0;
    for (;;) {
        // Polls with WNOHANG until a timeout is known; after that, it blocks, since the group was
        // already killed.
        const pid_t waited = waitpid(state.child, &status, result.timedOut ? 0 : WNOHANG);
        if (waited == state.child) {
            break;
        }
        if (waited < 0 && errno != EINTR) {
            throw systemError("waitpid");
        }
        if (waited == 0) {
            // The pipes closed but the program goes on: wait for it within the timeout.
            if (std::chrono::steady_clock::now() >= state.start + state.timeout) {
                result.timedOut = true;
                state.killGroup();
            } else {
                usleep(1000);
            }
        }
    }
    state.waited = true;
    result.elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - state.start);
    // Exactly one of exitStatus and terminatingSignal is set for a normal reap.
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.terminatingSignal = WTERMSIG(status);
    }
    return result;
}

ProcessResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options) {
    return RunningProcess(program, arguments, options).wait();
}

std::string describeEnd(const ProcessResult& result) {
    // Checked first, because a timed-out program also ends with SIGKILL.
    if (result.timedOut) {
        return "timed out after " + decimalText(result.elapsed.count()) + " ms";
    }
    if (result.exitStatus) {
        return "exit status " + decimalText(*result.exitStatus);
    }
    if (result.terminatingSignal) {
        const char* name = strsignal(*result.terminatingSignal);
        return "signal " + decimalText(*result.terminatingSignal) + " (" + (name ? name : "unknown") + ")";
    }
    return "unknown end";
}

TemporaryDirectory::TemporaryDirectory(std::string_view prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the trailing XXXXXX in pattern in place and creates the folder with
    // owner-only permissions.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw systemError("mkdtemp " + pattern);
    }
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code error;
    // The error_code overloads keep the destructor from throwing; a failure left after the second
    // attempt is ignored.
    std::filesystem::remove_all(path_, error);
    if (error) {
        // A test may have left folders without write or search permission.
        makeRemovable(path_);
        std::filesystem::remove_all(path_, error);
    }
}

std::string readFile(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        throw systemError("open " + path.string());
    }
    std::string bytes;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.append(buffer, got);
    }
    const bool failed = std::ferror(file) != 0;
    // errno is saved before fclose, which may change it.
    const int code = errno;
    std::fclose(file);
    if (failed) {
        throw systemError("read " + path.string(), code);
    }
    return bytes;
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        throw systemError("create " + path.string());
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int code = errno;
    if (std::fclose(file) != 0 || !written) {
        // A short fwrite reports the errno saved right after it; otherwise, the errno from the
        // failed fclose is used.
        throw systemError("write " + path.string(), written ? errno : code);
    }
}

}  // namespace tessimo::fixtures
