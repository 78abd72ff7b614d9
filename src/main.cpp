/*
 * Hands every argument after the program name to the tool's entry.
 */
#include <string>
#include <vector>

#include "cli/run.hh"

int main(int argc, char** argv) {
    return tessimo::cli::main(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
