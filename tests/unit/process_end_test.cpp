// How a run ends when the process around it is unusual: standard streams
// closed at the start, a stop signal while the output is open, an output
// name the system refuses, memory running out. Each case is a process of its
// own, started as a shell would start it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixture.hh"
#include "process.hh"
#include "run_support.hh"

namespace {

using namespace tessimo::fixtures;
using tessimo::testing::filesIn;
namespace fs = std::filesystem;

ProcessOptions inFolder(const TemporaryDirectory& folder) {
    ProcessOptions options;
    options.workingDirectory = folder.path();
    return options;
}

void expectCleanPdf(const fs::path& path) {
    const std::string bytes = readFile(path);
    EXPECT_TRUE(bytes.starts_with("%PDF-")) << bytes.substr(0, 60);
    EXPECT_EQ(bytes.find("Abweichung"), std::string::npos);
    EXPECT_EQ(bytes.find("pages in the original file"), std::string::npos);
    const ProcessResult check = runProcess("qpdf", {"--check", path.string()});
    EXPECT_TRUE(check.exitedWith(0)) << describeEnd(check) << "\n" << check.standardOutput << check.standardError;
    EXPECT_EQ(check.standardOutput.find("WARNING"), std::string::npos) << check.standardOutput;
}

// Started with `<&-`, `>&-` or `2>&-`, the output file would take the closed
// stream's number and the console would write into it.
TEST(ProcessEndTest, ClosedStandardStreamsKeepConsoleTextOutOfTheOutput) {
    TemporaryDirectory folder;
    writePdf(folder / "in.pdf", documentOf(9));
    const std::vector<std::vector<int>> cases = {{0}, {1}, {2}, {0, 1, 2}};
    for (const std::vector<int>& closed : cases) {
        std::string closedText;
        for (int descriptor : closed) closedText += " " + std::to_string(descriptor);
        SCOPED_TRACE("closed:" + closedText);
        auto isOpen = [&](int descriptor) { return std::find(closed.begin(), closed.end(), descriptor) == closed.end(); };
        ProcessOptions options = inFolder(folder);
        options.closedDescriptors = closed;

        fs::remove(folder / "out.pdf");
        const ProcessResult run = runProcess(TESSIMO_BINARY, {"in.pdf", "out.pdf", "4"}, options);
        ASSERT_TRUE(run.exitedWith(0)) << describeEnd(run) << "\n" << run.standardError;
        expectCleanPdf(folder / "out.pdf");
        if (isOpen(1)) {
            EXPECT_TRUE(run.standardOutput.starts_with("There are 9 pages in the original file.\r\n"));
        }
        EXPECT_EQ(run.standardError, "");

        // The error comes once the temporary file is open.
        writeFile(folder / "out.pdf", "precious");
        const ProcessResult failed = runProcess(TESSIMO_BINARY, {"in.pdf", "out.pdf", "4", "-b", "-m", "300"}, options);
        EXPECT_TRUE(failed.exitedWith(1)) << describeEnd(failed);
        EXPECT_EQ(failed.standardError,
                  isOpen(2) ? "tessimo.pdf.RuntimeException: The table width must be greater than zero.\r\n" : "");
        EXPECT_EQ(readFile(folder / "out.pdf"), "precious");
        EXPECT_EQ(filesIn(folder.path()), (std::set<std::string>{"in.pdf", "out.pdf"}));
    }
}

// Whether the temporary file beside out.pdf is there: the run is under way.
bool temporaryFileIn(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".out.pdf.")) return true;
    }
    return false;
}

TEST(ProcessEndTest, AStopSignalRemovesTheTemporaryFile) {
    TemporaryDirectory inputFolder;
    // Far more console text than a pipe holds: with its standard output not
    // read, the run stops in its first sheets, the temporary file open, until
    // the signal comes.
    writePdf(inputFolder / "in.pdf", documentOf(2000));
    struct {
        int signal;
        bool ignoredAtStart;
    } cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGHUP, true}};
    for (const auto& signalCase : cases) {
        SCOPED_TRACE(std::string(strsignal(signalCase.signal)) + (signalCase.ignoredAtStart ? ", ignored at start" : ""));
        // A folder of its own: a file an earlier case left must not pass for this one's.
        TemporaryDirectory folder;
        fs::create_hard_link(inputFolder / "in.pdf", folder / "in.pdf");
        writeFile(folder / "out.pdf", "precious");
        ProcessOptions options = inFolder(folder);
        options.timeout = std::chrono::seconds(30);
        // The shell passes an ignored signal on across exec, as nohup does.
        const std::string command =
            std::string(signalCase.ignoredAtStart ? "trap '' HUP; " : "") + "exec \"$0\" in.pdf out.pdf 4";
        RunningProcess run("/bin/bash", {"-c", command, TESSIMO_BINARY}, options);
        const auto deadline = std::chrono::steady_clock::now() + options.timeout;
        while (!temporaryFileIn(folder.path()) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(temporaryFileIn(folder.path())) << describeEnd(run.wait());
        run.sendSignal(signalCase.signal);
        const ProcessResult result = run.wait();
        if (signalCase.ignoredAtStart) {
            EXPECT_TRUE(result.exitedWith(0)) << describeEnd(result);
            expectCleanPdf(folder / "out.pdf");
        } else {
            EXPECT_EQ(result.terminatingSignal, signalCase.signal) << describeEnd(result);
            EXPECT_EQ(readFile(folder / "out.pdf"), "precious");
        }
        EXPECT_EQ(filesIn(folder.path()), (std::set<std::string>{"in.pdf", "out.pdf"}));
    }
}

// Every cause is the system's own, never "Success".
TEST(ProcessEndTest, AnOutputThatCannotBeMadeIsReportedWithItsCause) {
    TemporaryDirectory folder;
    writePdf(folder / "in.pdf", documentOf(1));
    fs::create_symlink("loop.pdf", folder / "loop.pdf");
    fs::create_symlink("made.pdf", folder / "dangling.pdf");
    struct {
        std::string name;
        int cause;
    } cases[] = {
        {"", ENOENT},
        {"in.pdf/out.pdf", ENOTDIR},
        {"loop.pdf", ELOOP},
        {std::string(NAME_MAX + 1, 'n'), ENAMETOOLONG},
    };
    for (const auto& nameCase : cases) {
        SCOPED_TRACE("\"" + nameCase.name.substr(0, 20) + "\"");
        const ProcessResult result = runProcess(TESSIMO_BINARY, {"in.pdf", nameCase.name, "4"}, inFolder(folder));
        EXPECT_TRUE(result.exitedWith(1)) << describeEnd(result);
        EXPECT_EQ(result.standardError, "tessimo.pdf.FileNotFoundException: " + nameCase.name + ": " +
                                            std::strerror(nameCase.cause) + "\r\n");
        EXPECT_EQ(filesIn(folder.path()), (std::set<std::string>{"dangling.pdf", "in.pdf", "loop.pdf"}));
    }
    // A link to a missing file is no failure: the file it names is made.
    const ProcessResult linked = runProcess(TESSIMO_BINARY, {"in.pdf", "dangling.pdf", "4"}, inFolder(folder));
    EXPECT_TRUE(linked.exitedWith(0)) << describeEnd(linked) << "\n" << linked.standardError;
    EXPECT_TRUE(fs::is_symlink(folder / "dangling.pdf"));
    expectCleanPdf(folder / "made.pdf");
}

#if defined(__SANITIZE_ADDRESS__)
#define TESSIMO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSIMO_ADDRESS_SANITIZER 1
#endif
#endif

TEST(ProcessEndTest, RunningOutOfMemoryEndsInOneErrorLine) {
#ifdef TESSIMO_ADDRESS_SANITIZER
    GTEST_SKIP() << "the address sanitizer reserves far more address space than the limit allows";
#endif
    TemporaryDirectory folder;
    writePdf(folder / "in.pdf", documentOf(1));
    writeFile(folder / "out.pdf", "precious");
    // 64 MiB of address space: plenty for one page four to a sheet, far too
    // little for the outlines of a million cells.
    auto limited = [&](const std::string& arguments) {
        return runProcess("/bin/bash", {"-c", "ulimit -v 65536 && exec \"$0\" " + arguments, TESSIMO_BINARY},
                          inFolder(folder));
    };
    const ProcessResult small = limited("in.pdf small.pdf 4");
    ASSERT_TRUE(small.exitedWith(0)) << describeEnd(small) << "\n" << small.standardError;
    const ProcessResult exhausted = limited("in.pdf out.pdf 1000000 -b");
    EXPECT_TRUE(exhausted.exitedWith(1)) << describeEnd(exhausted);
    EXPECT_EQ(exhausted.standardError, "tessimo.cli.InternalError: out of memory\r\n");
    EXPECT_EQ(readFile(folder / "out.pdf"), "precious");
    EXPECT_EQ(filesIn(folder.path()), (std::set<std::string>{"in.pdf", "out.pdf", "small.pdf"}));
}

}  // namespace
