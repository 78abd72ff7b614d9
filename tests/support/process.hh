#pragma once

// Running a program as a test would from a shell, without one; temporary
// folders and whole-file reads and writes.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessimo::fixtures {

struct ProcessOptions {
    // Empty: the test's own working directory.
    std::filesystem::path workingDirectory;
    // "NAME=value" entries; none: the test's environment, untouched.
    std::optional<std::vector<std::string>> environment;
    // Given to standard input; none: /dev/null.
    std::optional<std::string> standardInput;
    // Descriptors among 0, 1 and 2 the program starts with closed, as after `>&-`.
    std::vector<int> closedDescriptors;
    std::chrono::milliseconds timeout{10000};
};

struct ProcessResult {
    std::string standardOutput;
    std::string standardError;
    // The exit status when the program exited, the signal when one ended it.
    std::optional<int> exitStatus;
    std::optional<int> terminatingSignal;
    // The timeout passed and the program was killed (terminatingSignal is then SIGKILL).
    bool timedOut = false;
    std::chrono::milliseconds elapsed{0};

    bool exitedWith(int status) const { return exitStatus == status && !timedOut; }
};

// Runs program with arguments (not counting the program name). Throws
// std::system_error when it cannot be started.
ProcessResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options = {});

// A program started as runProcess starts it, for a test that acts while it
// runs. Its output is collected only in wait(), so a program that writes more
// than a pipe holds stops until then. The timeout counts from the start. A
// program not waited for is killed with its process group when this goes out
// of scope.
class RunningProcess {
public:
    // Throws std::system_error when the program cannot be started.
    RunningProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   const ProcessOptions& options = {});
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    // To the program alone, not its group.
    void sendSignal(int signal);
    // Collects the rest of the output and waits for the end.
    ProcessResult wait();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// "exit status 1", "signal 11 (Segmentation fault)", "timed out after 10000 ms":
// for failure messages.
std::string describeEnd(const ProcessResult& result);

// A new folder under the system's temporary folder, removed with everything
// in it (whatever its permissions) when this goes out of scope.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(std::string_view prefix = "tessimo-test");
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The whole file as bytes; throws std::system_error when it cannot be read.
std::string readFile(const std::filesystem::path& path);
// Creates or truncates; throws std::system_error when it cannot be written.
void writeFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tessimo::fixtures
