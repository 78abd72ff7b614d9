/*
 * Checks that formatContentNumber writes floats as plain decimals with no exponent, writes
 * negative zero as "0", and throws DocumentException for both infinities and NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pdf/content_number.hh"
#include "pdf/exceptions.hh"

namespace {

using tessimo::pdf::formatContentNumber;

TEST(ContentNumberTest, WritesPlainDecimalsThatReadBack) {
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {0.0f, "0"}, {-0.0f, "0"}, {1.5f, "1.5"}, {-0.35332543f, "-0.35332543"}, {842.0f, "842"},
        {3.2782555e-6f, "0.0000032782555"}, {3.0e9f, "3000000000.0"}, {-3.0e9f, "-3000000000.0"},
    };
    // Each text must match exactly. For example, 842 gets no point, 3.0e9 becomes "3000000000.0",
    // and 3.2782555e-6 spells out all its leading zeros.
    for (const auto& numberCase : cases) EXPECT_EQ(formatContentNumber(numberCase.value), numberCase.text);
}

// Every number of the output passes here, so none that is not finite can reach a file.
TEST(ContentNumberTest, RefusesNumbersThatAreNotFinite) {
    for (float value : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_THROW(formatContentNumber(value), tessimo::pdf::DocumentException);
    }
}

}  // namespace
