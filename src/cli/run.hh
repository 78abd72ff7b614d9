#pragma once

#include <string>
#include <vector>

#include "cli/console.hh"

namespace tessimo::cli {

// Exit statuses of a run.
inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;
inline constexpr int exitUsage = 2;

// The tool's entry: the arguments after the program name. Returns the exit status.
int main(const std::vector<std::string>& arguments, Console& console);
// The same on the process's standard output and error.
int main(const std::vector<std::string>& arguments);

}  // namespace tessimo::cli
