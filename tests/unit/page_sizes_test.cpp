/*
 * Checks getPageSizeFromString against a table of every recognised name. Each exact,
 * case-sensitive name must return a reference to its own PageSize constant, with the expected
 * width and height in points. Any other text must return PageSize::A4 itself. Constants are
 * compared by address as well as by value, so an equal-sized copy, or a different constant of the
 * same size, would fail.
 */
#include "imposition/page_sizes.hh"

#include <string_view>

#include <gtest/gtest.h>

#include "pdf/page_size.hh"

namespace tessimo::imposition {
namespace {

using pdf::PageSize;
using pdf::Rectangle;

// One table row: constant is checked by address, while width and height are checked by value.
struct NamedSize {
    std::string_view name;
    const Rectangle* constant;
    float width;
    float height;
};

// In the order the names are searched.
constexpr NamedSize namedSizes[] = {
    {"LETTER", &PageSize::LETTER, 612, 792},       {"NOTE", &PageSize::NOTE, 540, 720},
    {"LEGAL", &PageSize::LEGAL, 612, 1008},        {"A0", &PageSize::A0, 2384, 3370},
    {"A1", &PageSize::A1, 1684, 2384},             {"A2", &PageSize::A2, 1190, 1684},
    {"A3", &PageSize::A3, 842, 1190},              {"A4", &PageSize::A4, 595, 842},
    {"A5", &PageSize::A5, 421, 595},               {"A6", &PageSize::A6, 297, 421},
    {"A7", &PageSize::A7, 210, 297},               {"A8", &PageSize::A8, 148, 210},
    {"A9", &PageSize::A9, 105, 148},               {"A10", &PageSize::A10, 74, 105},
    {"B0", &PageSize::B0, 2836, 4008},             {"B1", &PageSize::B1, 2004, 2836},
    {"B2", &PageSize::B2, 1418, 2004},             {"B3", &PageSize::B3, 1002, 1418},
    {"B4", &PageSize::B4, 709, 1002},              {"B5", &PageSize::B5, 501, 709},
    {"ARCH_E", &PageSize::ARCH_E, 2592, 3456},     {"ARCH_D", &PageSize::ARCH_D, 1728, 2592},
    {"ARCH_C", &PageSize::ARCH_C, 1296, 1728},     {"ARCH_B", &PageSize::ARCH_B, 864, 1296},
    {"ARCH_A", &PageSize::ARCH_A, 648, 864},       {"FLSA", &PageSize::FLSA, 612, 936},
    {"FLSE", &PageSize::FLSE, 612, 936},           {"HALFLETTER", &PageSize::HALFLETTER, 396, 612},
    {"_11X17", &PageSize::_11X17, 792, 1224},      {"LEDGER", &PageSize::LEDGER, 1224, 792},
};

TEST(PageSizeFromString, EveryNameGivesItsOwnSharedConstant) {
    for (const NamedSize& entry : namedSizes) {
        SCOPED_TRACE(entry.name);
        const Rectangle& size = getPageSizeFromString(entry.name);
        EXPECT_EQ(&size, entry.constant);
        // The expected rectangle has its lower-left corner at the origin and rotation 0, so LETTER
        // must equal (0, 0, 612, 792, 0).
        EXPECT_EQ(size, Rectangle(0, 0, entry.width, entry.height, 0));
        EXPECT_EQ(size.width(), entry.width);
        EXPECT_EQ(size.height(), entry.height);
    }
}

// FLSA and FLSE are both 612 x 936, so only their addresses tell them apart; each name must still
// reach its own object.
TEST(PageSizeFromString, SameSizedConstantsStayDistinct) {
    EXPECT_NE(&getPageSizeFromString("FLSA"), &getPageSizeFromString("FLSE"));
    EXPECT_EQ(getPageSizeFromString("FLSA"), getPageSizeFromString("FLSE"));
}

TEST(PageSizeFromString, AnyOtherTextGivesA4) {
    // Near-misses of real names: wrong case, surrounding spaces or control characters, a missing
    // underscore, and truncations or extensions such as A11, ARCH_F, B6 and LEDGERS.
    constexpr std::string_view otherTexts[] = {
        "",        "a4",      "letter",  "Letter",    " LETTER", "LETTER ", "A",
        "A11",     "A1 ",     "A100",    "11X17",     "_11x17",  "ARCH",    "ARCH_F",
        "LEDGERS", "HALF",    "B6",      "LETTER\n",  "A4\t",    "FLS",
    };
    for (std::string_view text : otherTexts) {
        SCOPED_TRACE(testing::Message() << '"' << text << '"');
        EXPECT_EQ(&getPageSizeFromString(text), &PageSize::A4);
    }
    // Three bytes ending in NUL must not match A1, so the lookup has to use the view's full
    // length.
    constexpr char embeddedNul[] = {'A', '1', '\0'};
    EXPECT_EQ(&getPageSizeFromString(std::string_view(embeddedNul, 3)), &PageSize::A4);
}

}  // namespace
}  // namespace tessimo::imposition
