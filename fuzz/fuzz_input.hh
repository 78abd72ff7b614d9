#pragma once

// How a fuzz input is split: its first bytes choose the command line, the
// rest is the PDF. The seed generator writes the same prefix.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessimo::fuzz {

inline constexpr std::size_t optionBytes = 3;

inline constexpr std::array<const char*, 6> pagesChoices = {"1", "2", "4", "8", "9", "18"};
// Ordinary values, one that leaves no room with outlines, one that overflows
// the placement and a negative one.
inline constexpr std::array<const char*, 8> lengthChoices = {"0", "5", "12.5", "36", "300", "-10", "1e30", ".5"};

enum OptionFlag : std::uint8_t {
    drawBoxes = 0x01,    // -b
    turnPages = 0x02,    // -a
    booklet = 0x04,      // -k 1
    withMargin = 0x08,   // -m
    withSpacing = 0x10,  // -s
};

// pages and options for the first optionBytes of an input.
inline std::vector<std::string> argumentsOf(const std::uint8_t* prefix) {
    std::vector<std::string> arguments{pagesChoices[prefix[0] % pagesChoices.size()]};
    const std::uint8_t flags = prefix[1];
    if (flags & drawBoxes) arguments.emplace_back("-b");
    if (flags & turnPages) arguments.emplace_back("-a");
    if (flags & booklet) arguments.insert(arguments.end(), {"-k", "1"});
    if (flags & withMargin) arguments.insert(arguments.end(), {"-m", lengthChoices[prefix[2] % lengthChoices.size()]});
    if (flags & withSpacing) {
        arguments.insert(arguments.end(), {"-s", lengthChoices[(prefix[2] >> 4) % lengthChoices.size()]});
    }
    return arguments;
}

inline std::string optionPrefix(std::uint8_t pagesIndex, std::uint8_t flags, std::uint8_t marginIndex,
                                std::uint8_t spacingIndex) {
    return std::string{static_cast<char>(pagesIndex), static_cast<char>(flags),
                       static_cast<char>(marginIndex | (spacingIndex << 4))};
}

}  // namespace tessimo::fuzz
