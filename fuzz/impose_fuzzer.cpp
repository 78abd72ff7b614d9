// libFuzzer target: one whole run of the tool on an input held in memory.
// The first bytes choose pages and options (fuzz_input.hh), the rest is the
// input PDF, handed over as /proc/self/fd/N of a memory file; the output goes
// to /dev/null, which is written directly. Besides the sanitizers' findings,
// any end other than a complete run or exactly one error line aborts; with
// TESSIMO_FUZZ_STRICT set in the environment, so does an internal error.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console.hh"
#include "cli/run.hh"
#include "fuzz_input.hh"

namespace {

int memoryFile() {
    static const int descriptor = [] {
        int created = ::memfd_create("tessimo-fuzz-input", MFD_CLOEXEC);
        if (created < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        return created;
    }();
    return descriptor;
}

void putInMemoryFile(int descriptor, const std::uint8_t* data, std::size_t size) {
    if (::ftruncate(descriptor, 0) != 0) {
        std::perror("ftruncate");
        std::abort();
    }
    for (std::size_t written = 0; written < size;) {
        ssize_t count = ::pwrite(descriptor, data + written, size - written, static_cast<off_t>(written));
        if (count <= 0) {
            std::perror("pwrite");
            std::abort();
        }
        written += static_cast<std::size_t>(count);
    }
}

[[noreturn]] void fault(std::string_view what, int status, const std::string& standardError) {
    std::fprintf(stderr, "tessimo_fuzzer: %.*s (exit status %d), standard error:\n%s\n",
                 static_cast<int>(what.size()), what.data(), status, standardError.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < tessimo::fuzz::optionBytes) return -1;  // keeps such inputs out of the corpus
    const int descriptor = memoryFile();
    putInMemoryFile(descriptor, data + tessimo::fuzz::optionBytes, size - tessimo::fuzz::optionBytes);

    std::vector<std::string> arguments{"/proc/self/fd/" + std::to_string(descriptor), "/dev/null"};
    for (std::string& argument : tessimo::fuzz::argumentsOf(data)) arguments.push_back(std::move(argument));

    tessimo::cli::StringSink standardOutput;
    tessimo::cli::StringSink standardError;
    tessimo::cli::Console console{standardOutput, standardError};
    const int status = tessimo::cli::main(arguments, console);

    const std::string& error = standardError.text;
    if (status == tessimo::cli::exitSuccess) {
        if (!error.empty()) fault("a complete run wrote to standard error", status, error);
    } else if (status == tessimo::cli::exitFailure) {
        if (error.size() < 2 || error.find("\r\n") != error.size() - 2) {
            fault("a failed run did not write exactly one line", status, error);
        }
        // The run driver's last resort: a failure that is no exception it knows.
        if (error == "tessimo.cli.InternalError: out of memory\r\n" ||
            error == "tessimo.cli.InternalError: unexpected failure\r\n") {
            fault("an unexpected failure", status, error);
        }
        // An internal error is a documented end, but usually a fault worth a look.
        static const bool strict = std::getenv("TESSIMO_FUZZ_STRICT") != nullptr;
        if (strict && error.starts_with("tessimo.cli.InternalError: ")) fault("an internal error", status, error);
    } else {
        fault("an exit status no run should end with", status, error);
    }
    return 0;
}
