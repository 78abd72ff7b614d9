#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/console.hh"
#include "cli/run.hh"

namespace tessimo::testing {

struct RunResult {
    std::string standardOutput;
    std::string standardError;
    int exitStatus = -1;
};

// Runs the tool in this process, capturing both console streams byte for byte.
inline RunResult runTool(const std::vector<std::string>& arguments) {
    cli::StringSink standardOutput;
    cli::StringSink standardError;
    cli::Console console{standardOutput, standardError};
    RunResult result;
    result.exitStatus = cli::main(arguments, console);
    result.standardOutput = std::move(standardOutput.text);
    result.standardError = std::move(standardError.text);
    return result;
}

// Lines joined with CR LF after each, as the console writes them.
inline std::string consoleLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// Every name in the folder, hidden ones included; as text, so that a failed
// comparison prints the names.
inline std::set<std::string> filesIn(const std::filesystem::path& folder) {
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.insert(entry.path().filename().string());
    return files;
}

}  // namespace tessimo::testing
