// The run's frame: usage text, exit statuses, the stages before any file is
// touched, and the console streams as a process sees them.

#include <gtest/gtest.h>

#include <csignal>

#include "fixture.hh"
#include "process.hh"
#include "run_support.hh"

namespace {

using tessimo::fixtures::documentOf;
using tessimo::fixtures::runProcess;
using tessimo::fixtures::TemporaryDirectory;
using tessimo::fixtures::writePdf;
using tessimo::testing::consoleLines;
using tessimo::testing::filesIn;
using tessimo::testing::runTool;

// Relative names such as in.pdf and out.pdf in a process case resolve inside the temporary folder
// because it becomes the child's working directory.
tessimo::fixtures::ProcessOptions inFolder(const TemporaryDirectory& folder) {
    tessimo::fixtures::ProcessOptions options;
    options.workingDirectory = folder.path();
    return options;
}

// consoleLines ends every line, the final empty one included, with CR LF, so the text ends in a
// blank line exactly as the tool writes it.
const std::string usageText = consoleLines({
    "Usage: tessimo <infile> <outfile> <pages> [options]",
    "",
    "   infile          : input PDF file",
    "   outfile         : output PDF file",
    "   pages           : number of pages per sheet. pages = 2^n * x^2",
    "",
    "Options:",
    "   -b              : draw bounding boxes",
    "   -m <margin>     : outer margin (measured in points)",
    "   -s <spacing>    : spacing between pages (measured in points)",
    "   -k <mode>       : 0=n-Up, 1=Booklet",
    "",
});

TEST(RunTest, FewerThanThreeArgumentsGiveTheUsageText) {
    TemporaryDirectory folder;
    // Zero, one and two arguments; the paths point into the folder so that the check after the
    // loop can show that no attempt wrote anything there.
    const std::vector<std::vector<std::string>> cases = {
        {}, {(folder / "in.pdf").string()}, {(folder / "in.pdf").string(), (folder / "out.pdf").string()}};
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.size());
        auto result = runTool(arguments);
        EXPECT_EQ(result.standardError, usageText);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.exitStatus, 2);
    }
    // Even with the input and output paths given, a run without a page count must not create
    // either file.
    EXPECT_TRUE(filesIn(folder.path()).empty());
}

// Runs the real binary so the status is checked as the process exit code: two arguments give usage
// and 2, 3 pages is not 2^n * x^2 and gives 1, a missing input gives 1, and 4 pages succeeds with
// 0.
TEST(RunTest, TheProcessEndsWithTheRunsStatus) {
    TemporaryDirectory folder;
    writePdf(folder / "in.pdf", documentOf(1));
    struct {
        std::vector<std::string> arguments;
        int status;
    } cases[] = {
        {{"only", "two"}, 2},
        {{"in.pdf", "out.pdf", "3"}, 1},
        {{"missing.pdf", "out.pdf", "4"}, 1},
        {{"in.pdf", "out.pdf", "4"}, 0},
    };
    for (const auto& processCase : cases) {
        SCOPED_TRACE(processCase.arguments[0] + " " + processCase.arguments[1]);
        auto result = runProcess(TESSIMO_BINARY, processCase.arguments, inFolder(folder));
        EXPECT_TRUE(result.exitedWith(processCase.status)) << describeEnd(result);
    }
    // With no arguments only usage is printed, so no working directory is needed; this checks that
    // the CR LF text reaches the process's standard error unchanged.
    auto usage = runProcess(TESSIMO_BINARY, {});
    EXPECT_EQ(usage.standardError, usageText);
}

// Bad page counts and option values must fail with status 1 before out.pdf is created.
TEST(RunTest, ErrorsBeforeTheInputLeaveNoFile) {
    TemporaryDirectory folder;
    writePdf(folder / "in.pdf", documentOf(2));
    const std::string in = (folder / "in.pdf").string();
    const std::string out = (folder / "out.pdf").string();
    struct {
        std::vector<std::string> arguments;
        std::string standardOutput;
        std::string standardError;
    } cases[] = {
        {{in, out, "abc"}, "", "tessimo.pdf.DocumentException: abc is not a number!\r\n"},
        {{in, out, ""}, "", "tessimo.pdf.DocumentException:  is not a number!\r\n"},
        {{in, out, "1.5"}, "", "tessimo.cli.NumberFormatException: null\r\n"},
        {{in, out, "12"},
         "",
         "tessimo.pdf.DocumentException: The number of pages must be a result of f(x,n)=2^n * x^2 (2, 4, 8, 9, 16, "
         "18, 25, ...)\r\n"},
        {{in, out, "-0"},
         "",
         "tessimo.pdf.DocumentException: The number of pages must be a result of f(x,n)=2^n * x^2 (2, 4, 8, 9, 16, "
         "18, 25, ...)\r\n"},
        {{in, out, "4", "-m", "x", "-k", "1.0", "-s", "y"},
         "x is not a number! Margin ignored!\r\n",
         "tessimo.cli.NumberFormatException: null\r\n"},
        {{in, out, "4", "-k", "+1"}, "", "tessimo.cli.NumberFormatException: null\r\n"},
    };
    // In the -m x case the margin warning reaches standard output first, then -k 1.0 fails, so -s
    // y is never read and no spacing warning appears.
    for (const auto& errorCase : cases) {
        SCOPED_TRACE(errorCase.arguments[2]);
        auto result = runTool(errorCase.arguments);
        EXPECT_EQ(result.standardOutput, errorCase.standardOutput);
        EXPECT_EQ(result.standardError, errorCase.standardError);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// One page is valid as 2^0 * 1^2, and each bad option value only warns and is skipped.
TEST(RunTest, WarningsComeFirstAndTheRunGoesOn) {
    TemporaryDirectory folder;
    writePdf(folder / "in.pdf", documentOf(1));
    // -k takes -a as its value rather than as an option, and the final -m 5 is valid, so it adds
    // no warning.
    auto result = runTool({(folder / "in.pdf").string(), (folder / "out.pdf").string(), "1", "-m", "", "-s", "x ",
                           "-k", "-a", "-m", "5"});
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    const std::string expectedStart =
        " is not a number! Margin ignored!\r\n"
        "x  is not a number! Spacing ignored!\r\n"
        "-a is not a number! Printmode ignored!\r\n"
        "There are 1 pages in the original file.\r\n\r\n"
        "X-Abweichung: ";
    // Only the start is compared; the text after X-Abweichung holds values that come from the
    // layout.
    EXPECT_EQ(result.standardOutput.substr(0, expectedStart.size()), expectedStart);
    EXPECT_EQ(result.standardError, "");
}

// A closed or full standard output loses the text, never the run.
TEST(RunTest, AClosedOrFullStandardOutputDoesNotEndTheRun) {
    TemporaryDirectory folder;
    writePdf(folder / "in.pdf", documentOf(9));
    // Standard output is closed, full, or a pipe whose reader exits without reading; pipefail
    // makes the tool's own status count in the pipe case.
    for (std::string redirection : {">&-", ">/dev/full", "| true"}) {
        SCOPED_TRACE(redirection);
        // Removed before each case so that the existence check proves this redirection's run wrote
        // the file.
        std::filesystem::remove(folder / "out.pdf");
        // bash -c takes TESSIMO_BINARY as $0, and the status is echoed to standard error, which
        // stays open.
        auto result = runProcess("/bin/bash",
                                 {"-c", "set -o pipefail; \"$0\" in.pdf out.pdf 4 " + redirection + "; echo \"status $?\" >&2",
                                  TESSIMO_BINARY},
                                 inFolder(folder));
        // Exactly this line means the tool exited with 0 and wrote nothing to standard error.
        EXPECT_EQ(result.standardError, "status 0\n");
        EXPECT_TRUE(std::filesystem::exists(folder / "out.pdf"));
    }
}

}  // namespace
