/*
 * Checks the rule that turns a pages-per-sheet count into a grid. makeGrid accepts a positive
 * square k*k as k columns by k rows with n 0, and twice a square 2*k*k as 2k columns by k rows
 * with n 1. Anything else throws a DocumentException carrying pagesRuleMessage. Worked tables
 * cover both ends of the int32 range, a sweep compares makeGrid with an integer-only root check,
 * and readPagesArgument is fed text to show which failure each input reaches.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/options.hh"
#include "imposition/pages_rule.hh"
#include "pdf/exceptions.hh"

namespace {

using tessimo::imposition::Grid;
using tessimo::imposition::makeGrid;
using tessimo::imposition::pagesRuleMessage;

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// The grid, or the rule message when makeGrid refuses the value.
std::optional<Grid> gridOrRefusal(std::int32_t pages) {
    // Any exception other than DocumentException propagates and fails the calling test; a refusal
    // must carry exactly the rule message.
    try {
        return makeGrid(pages);
    } catch (const tessimo::pdf::DocumentException& error) {
        EXPECT_EQ(std::optional<std::string>(pagesRuleMessage), error.message()) << "pages " << pages;
        return std::nullopt;
    }
}

struct GridCase {
    std::int32_t pages;
    std::int32_t n;
    std::int32_t columns;
    std::int32_t rows;
};

// A square wins outright: 64 gives 8 by 8 with n 0. Otherwise the count must be twice a square: 32
// is twice 16, so n is 1 and the grid is 8 columns by 4 rows. The last two rows are the largest
// twice-square and the largest square in int32, 2 * 32767 * 32767 and 46340 * 46340.
TEST(MakeGrid, StopsAtTheFirstSquare) {
    const std::vector<GridCase> cases = {
        {1, 0, 1, 1},
        {2, 1, 2, 1},
        {4, 0, 2, 2},
        {8, 1, 4, 2},
        {9, 0, 3, 3},
        {16, 0, 4, 4},
        {18, 1, 6, 3},
        {32, 1, 8, 4},
        {50, 1, 10, 5},
        {64, 0, 8, 8},
        {128, 1, 16, 8},
        {2147352578, 1, 65534, 32767},
        {2147395600, 0, 46340, 46340},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.pages);
        const std::optional<Grid> grid = gridOrRefusal(expected.pages);
        ASSERT_TRUE(grid.has_value());
        EXPECT_EQ(expected.n, grid->n);
        EXPECT_EQ(expected.columns, grid->columns);
        EXPECT_EQ(expected.rows, grid->rows);
    }
}

// 2147395601 is one past the largest int32 square, and 2147352576 lies just below the largest
// twice-square; zero and every negative value are refused.
TEST(MakeGrid, RefusesWhatIsNeitherASquareNorTwiceOne) {
    const std::vector<std::int32_t> cases = {
        0, 3, 5, 6, 7, 12, 24, 2147483647, 2147483646, 2147395601, 2147352576,
        -1, -2, -4, -8, -9, -16, -2147483647, -2147483647 - 1,
    };
    for (std::int32_t pages : cases) {
        SCOPED_TRACE(pages);
        EXPECT_FALSE(gridOrRefusal(pages).has_value());
    }
}

// Integer arithmetic only, to check the floating-point rule against.
std::optional<std::int64_t> exactRoot(std::int64_t value) {
    if (value < 0) return std::nullopt;
    // The double estimate is corrected by the two loops in int64, so the result does not depend on
    // how sqrt rounds, and (root + 1) squared cannot overflow for int32 inputs.
    auto root = static_cast<std::int64_t>(std::sqrt(static_cast<double>(value)));
    while (root * root > value) --root;
    while ((root + 1) * (root + 1) <= value) ++root;
    if (root * root != value) return std::nullopt;
    return root;
}

TEST(MakeGrid, AcceptsExactlySquaresAndTwiceSquaresAtBothEndsOfTheRange) {
    auto check = [](std::int64_t first, std::int64_t last) {
        for (std::int64_t value = first; value <= last; ++value) {
            const auto pages = static_cast<std::int32_t>(value);
            const std::optional<Grid> grid = gridOrRefusal(pages);
            std::optional<GridCase> expected;
            // A square takes precedence over the twice-square branch, and zero or negatives expect
            // a refusal. For example, 50 is not a square but 25 is, so 50 expects 10 columns by 5
            // rows with n 1.
            if (value > 0) {
                if (const auto root = exactRoot(value))
                    expected = GridCase{pages, 0, static_cast<std::int32_t>(*root), static_cast<std::int32_t>(*root)};
                else if (value % 2 == 0)
                    if (const auto half = exactRoot(value / 2))
                        expected = GridCase{pages, 1, static_cast<std::int32_t>(2 * *half),
                                            static_cast<std::int32_t>(*half)};
            }
            // An ASSERT inside the lambda returns from that check call only, ending that sweep at
            // its first mismatch.
            ASSERT_EQ(expected.has_value(), grid.has_value()) << "pages " << value;
            if (expected) {
                ASSERT_EQ(expected->n, grid->n) << "pages " << value;
                ASSERT_EQ(expected->columns, grid->columns) << "pages " << value;
                ASSERT_EQ(expected->rows, grid->rows) << "pages " << value;
            }
        }
    };
    // The sweeps cover both sides of zero, the top of int32 up to its maximum, and its minimum.
    check(-20000, 70000);
    check(2147483647LL - 70000, 2147483647LL);
    check(-2147483648LL, -2147483648LL + 20000);
}

// How a text must end: a grid, a DocumentException saying "<text> is not a number!", a
// NumberFormatException with no message, or a DocumentException with the rule message.
enum class Outcome { grid, notANumber, numberFormat, rule };

struct PagesCase {
    std::string text;
    Outcome outcome;
    Grid grid = {};
};

TEST(PagesStage, ReadsTheArgumentThenAppliesTheRule) {
    // Leading zeros read as decimal, so 0016 is 16 and 007 is 7, which the rule refuses; -0 reads
    // as 0. Values outside int32, a leading plus, decimals, exponents and spaces beside digits end
    // in NumberFormatException. Text such as 4x, 0x10 or NaN is reported as not a number.
    const std::vector<PagesCase> cases = {
        {"4", Outcome::grid, {2, 2, 0}},
        {"2", Outcome::grid, {2, 1, 1}},
        {"1", Outcome::grid, {1, 1, 0}},
        {"0016", Outcome::grid, {4, 4, 0}},
        {"2147352578", Outcome::grid, {65534, 32767, 1}},
        {"abc", Outcome::notANumber},
        {"", Outcome::notANumber},
        {"abc ", Outcome::notANumber},
        {" ", Outcome::notANumber},
        {"4x", Outcome::notANumber},
        {"\xA0" "4", Outcome::notANumber},
        {"0x10", Outcome::notANumber},
        {"NaN", Outcome::notANumber},
        {"1.5", Outcome::numberFormat},
        {"2e0", Outcome::numberFormat},
        {"+4", Outcome::numberFormat},
        {"4f", Outcome::numberFormat},
        {" 4", Outcome::numberFormat},
        {"4 ", Outcome::numberFormat},
        {"4.", Outcome::numberFormat},
        {"2147483648", Outcome::numberFormat},
        {"-2147483649", Outcome::numberFormat},
        {"1e400", Outcome::numberFormat},
        {"0", Outcome::rule},
        {"-0", Outcome::rule},
        {"000", Outcome::rule},
        {"007", Outcome::rule},
        {"3", Outcome::rule},
        {"6", Outcome::rule},
        {"12", Outcome::rule},
        {"-1", Outcome::rule},
        {"-4", Outcome::rule},
        {"-2147483648", Outcome::rule},
        {"2147483647", Outcome::rule},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE("\"" + expected.text + "\"");
        try {
            const Grid grid = makeGrid(tessimo::cli::readPagesArgument(expected.text));
            ASSERT_EQ(Outcome::grid, expected.outcome);
            EXPECT_EQ(expected.grid.columns, grid.columns);
            EXPECT_EQ(expected.grid.rows, grid.rows);
            EXPECT_EQ(expected.grid.n, grid.n);
        } catch (const tessimo::cli::NumberFormatException& error) {
            EXPECT_EQ(Outcome::numberFormat, expected.outcome);
            EXPECT_FALSE(error.message().has_value());
        } catch (const tessimo::pdf::DocumentException& error) {
            ASSERT_TRUE(expected.outcome == Outcome::notANumber || expected.outcome == Outcome::rule);
            const std::string message =
                expected.outcome == Outcome::rule ? std::string(pagesRuleMessage) : expected.text + " is not a number!";
            EXPECT_EQ(std::optional<std::string>(message), error.message());
        }
    }
}

TEST(IsSqrt, IsTrueExactlyWhenTheRootIsWhole) {
    const std::vector<std::pair<double, bool>> cases = {
        {0.0, true},     {-0.0, true},      {1.0, true},        {9.0, true},         {1e300, true},
        {infinity, true}, {2147395600.0, true}, {2.0, false},     {0.25, false},       {2.25, false},
        {-4.0, false},   {-1.0, false},     {-infinity, false}, {notANumber, false}, {2147395601.0, false},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(expected, tessimo::imposition::isSqrt(value));
    }
}

TEST(IsInteger, IsTrueExactlyForWholeNumbers) {
    const std::vector<std::pair<double, bool>> cases = {
        {0.0, true},     {-0.0, true},       {-3.0, true},      {1e300, true},       {infinity, true},
        {-infinity, true}, {2.5, false},     {-0.5, false},     {notANumber, false}, {std::nextafter(1.0, 2.0), false},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(expected, tessimo::imposition::isInteger(value));
    }
}

}  // namespace
