/*
 * Maps a page size name to one of the library's fixed rectangles by a front-to-back search of a
 * constant table, with A4 as the answer for any name not found.
 */
#include "imposition/page_sizes.hh"

#include <array>

#include "pdf/page_size.hh"

namespace tessimo::imposition {

namespace {

// Points at the library's rectangle instead of holding one, so a lookup returns a reference to
// that same static object.
struct NamedPageSize {
    std::string_view name;
    const pdf::Rectangle* size;
};

// Searched front to back; the first equal name wins.
constexpr std::array<NamedPageSize, 30> namedPageSizes{{
    {"LETTER", &pdf::PageSize::LETTER},
    {"NOTE", &pdf::PageSize::NOTE},
    {"LEGAL", &pdf::PageSize::LEGAL},
    {"A0", &pdf::PageSize::A0},
    {"A1", &pdf::PageSize::A1},
    {"A2", &pdf::PageSize::A2},
    {"A3", &pdf::PageSize::A3},
    {"A4", &pdf::PageSize::A4},
    {"A5", &pdf::PageSize::A5},
    {"A6", &pdf::PageSize::A6},
    {"A7", &pdf::PageSize::A7},
    {"A8", &pdf::PageSize::A8},
    {"A9", &pdf::PageSize::A9},
    {"A10", &pdf::PageSize::A10},
    {"B0", &pdf::PageSize::B0},
    {"B1", &pdf::PageSize::B1},
    {"B2", &pdf::PageSize::B2},
    {"B3", &pdf::PageSize::B3},
    {"B4", &pdf::PageSize::B4},
    {"B5", &pdf::PageSize::B5},
    {"ARCH_E", &pdf::PageSize::ARCH_E},
    {"ARCH_D", &pdf::PageSize::ARCH_D},
    {"ARCH_C", &pdf::PageSize::ARCH_C},
    {"ARCH_B", &pdf::PageSize::ARCH_B},
    {"ARCH_A", &pdf::PageSize::ARCH_A},
    {"FLSA", &pdf::PageSize::FLSA},
    {"FLSE", &pdf::PageSize::FLSE},
    {"HALFLETTER", &pdf::PageSize::HALFLETTER},
    {"_11X17", &pdf::PageSize::_11X17},
    {"LEDGER", &pdf::PageSize::LEDGER},
}};

}  // namespace

const pdf::Rectangle& getPageSizeFromString(std::string_view name) {
    for (const NamedPageSize& entry : namedPageSizes) {
        // The comparison is exact and case-sensitive: "a4" or " A4" finds nothing.
        if (entry.name == name) return *entry.size;
    }
    // Empty, unknown and misspelt names all give A4 without an error, so a caller cannot tell a
    // miss from a real A4.
    return pdf::PageSize::A4;
}

}  // namespace tessimo::imposition
