#include "imposition/print_order.hh"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

namespace tessimo::imposition {
namespace {

struct BookletSequence {
    std::int32_t pageCount;
    std::vector<std::int32_t> pages;  // slots 1 to the rounded total; 0 is a blank cell
};

// Names the CTest cases by their page count, not by the object's bytes.
void PrintTo(const BookletSequence& sequence, std::ostream* stream) {
    *stream << sequence.pageCount << " pages";
}

class BookletOrderTest : public ::testing::TestWithParam<BookletSequence> {};

TEST_P(BookletOrderTest, GivesSaddleStitchSequenceWithBlanks) {
    const BookletSequence& sequence = GetParam();
    std::vector<std::int32_t> booklet;
    std::vector<std::int32_t> printed;
    for (std::int32_t slot = 1; slot <= static_cast<std::int32_t>(sequence.pages.size()); ++slot) {
        booklet.push_back(autoDuplexBooklet(slot, sequence.pageCount));
        printed.push_back(getPageToPrint(slot, sequence.pageCount, 1));
    }
    EXPECT_EQ(booklet, sequence.pages);
    EXPECT_EQ(printed, sequence.pages);
}

INSTANTIATE_TEST_SUITE_P(
    PageCounts, BookletOrderTest,
    ::testing::Values(BookletSequence{1, {0, 1, 0, 0}}, BookletSequence{2, {0, 1, 2, 0}},
                      BookletSequence{3, {0, 1, 2, 3}}, BookletSequence{4, {4, 1, 2, 3}},
                      BookletSequence{5, {0, 1, 2, 0, 0, 3, 4, 5}},
                      BookletSequence{6, {0, 1, 2, 0, 6, 3, 4, 5}},
                      BookletSequence{7, {0, 1, 2, 7, 6, 3, 4, 5}},
                      BookletSequence{8, {8, 1, 2, 7, 6, 3, 4, 5}},
                      BookletSequence{12, {12, 1, 2, 11, 10, 3, 4, 9, 8, 5, 6, 7}}));

TEST(BookletOrder, PlacesEveryPageOnceAndBlanksOnlyTheRoundingUp) {
    for (std::int32_t pageCount = 1; pageCount <= 64; ++pageCount) {
        SCOPED_TRACE(pageCount);
        const std::int32_t total = (pageCount + 3) / 4 * 4;
        std::vector<std::int32_t> pages;
        for (std::int32_t slot = 1; slot <= total; ++slot) pages.push_back(autoDuplexBooklet(slot, pageCount));
        std::sort(pages.begin(), pages.end());
        std::vector<std::int32_t> expected(static_cast<std::size_t>(total - pageCount), 0);
        for (std::int32_t page = 1; page <= pageCount; ++page) expected.push_back(page);
        EXPECT_EQ(pages, expected);
    }
}

TEST(PrintOrder, EveryModeButOneIsThePlainOrder) {
    constexpr std::int32_t modes[] = {0, 2, -1, std::numeric_limits<std::int32_t>::min(),
                                      std::numeric_limits<std::int32_t>::max()};
    for (std::int32_t mode : modes) {
        SCOPED_TRACE(mode);
        for (std::int32_t pageCount : {1, 5, 8}) {
            for (std::int32_t slot = 1; slot <= pageCount; ++slot) {
                EXPECT_EQ(getPageToPrint(slot, pageCount, mode), slot);
            }
        }
    }
}

TEST(PrintOrder, ManualDuplexBookletIgnoresThePageCount) {
    EXPECT_EQ(manualDuplexBooklet(5, 8), 5);
    EXPECT_EQ(manualDuplexBooklet(5, 1), 5);
    EXPECT_EQ(manualDuplexBooklet(-3, 0), -3);
}

// Arguments no run passes, where only the exact 32-bit arithmetic fixes the
// result: truncating division and remainder, the rounding of the count in
// double, and two's-complement wrapping.
TEST(BookletOrder, FollowsThirtyTwoBitArithmeticOutsideTheRun) {
    constexpr std::int32_t minimum = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t maximum = std::numeric_limits<std::int32_t>::max();
    struct Case {
        std::int32_t slot;
        std::int32_t pageCount;
        std::int32_t page;
    };
    constexpr Case cases[] = {
        {0, 8, 1},          // (0 - 1) / 2 truncates to 0
        {-2, 8, 0},         // flooring division would give -1
        {2, -4, -4},        // ceiling of -1.0 keeps the total at -4
        {1, 67108865, 0},   // 67108865 / 4 rounded in single precision would lose the quarter
        {2, 67108865, 1},
        {5, 67108865, 0},
        {1, maximum, 1},    // the total wraps to the minimum
        {2, maximum, minimum},
        {minimum, maximum, 1073741825},  // slot - 1 wraps as well
        {maximum, maximum, 1073741824},
        {maximum, 1, -1073741819},
        {minimum, minimum, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << ", pages " << c.pageCount);
        EXPECT_EQ(autoDuplexBooklet(c.slot, c.pageCount), c.page);
    }
}

}  // namespace
}  // namespace tessimo::imposition
