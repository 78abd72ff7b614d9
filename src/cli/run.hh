#pragma once

#include <string>
#include <vector>

#include "cli/console.hh"

namespace tessimo::cli {

// Exit statuses of a run.
inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;
inline constexpr int exitUsage = 2;

// Whether the process ends as soon as the run does, so that what the run
// built need not be taken apart.
enum class Ending { runReturns, processExits };

// The tool's entry: the arguments after the program name. Returns the exit status.
int main(const std::vector<std::string>& arguments, Console& console, Ending ending = Ending::runReturns);
// The same on the process's standard output and error; ends the process.
[[noreturn]] int main(const std::vector<std::string>& arguments);

}  // namespace tessimo::cli
