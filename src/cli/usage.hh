/*
 * The usage text that the entry point writes line by line to standard error when fewer than three
 * arguments are given; the array's size must match the twelve entries.
 */
#pragma once

#include <array>
#include <string_view>

namespace tessimo::cli {

inline constexpr std::array<std::string_view, 12> usageLines = {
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
};

}  // namespace tessimo::cli
