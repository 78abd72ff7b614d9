#include "cli/number_text.hh"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tessimo::cli {
namespace {

TEST(IntegerText, WritesEveryValueInFull) {
    struct Case {
        std::int32_t value;
        std::string_view text;
    };
    constexpr Case cases[] = {
        {0, "0"},
        {7, "7"},
        {-1, "-1"},
        {1000000, "1000000"},
        {std::numeric_limits<std::int32_t>::max(), "2147483647"},
        {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatIntegerValue(c.value), c.text);
}

TEST(FlagText, WritesTrueAndFalse) {
    EXPECT_EQ(formatFlagValue(true), "true");
    EXPECT_EQ(formatFlagValue(false), "false");
}

float fromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }
std::uint32_t toBits(float value) { return std::bit_cast<std::uint32_t>(value); }

TEST(FloatText, WritesTheTableOfValues) {
    struct Case {
        float value;
        std::string_view text;
    };
    const Case cases[] = {
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {297.5f, "297.5"},
        {-12.5f, "-12.5"},
        {0.5f, "0.5"},
        {0.1f, "0.1"},
        {1.0f / 3.0f, "0.33333334"},
        {2.0f / 3.0f, "0.6666667"},
        {0.001f, "0.001"},
        {std::nextafter(0.001f, 0.0f), "9.999999E-4"},
        {3.3e-6f, "3.3E-6"},
        {1e-5f, "1.0E-5"},
        {9999999.0f, "9999999.0"},
        {1e7f, "1.0E7"},
        {16777218.0f, "1.6777218E7"},
        {2147483648.0f, "2.147483648E9"},
        {1.5e15f, "1.5E15"},
        {std::numeric_limits<float>::denorm_min(), "1.4012985E-45"},
        {std::numeric_limits<float>::max(), "3.4028235E38"},
        // The special values; a sign bit on not-a-number is not written.
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {fromBits(0xFFC00001u), "NaN"},
        {std::numeric_limits<float>::infinity(), "Infinity"},
        {-std::numeric_limits<float>::infinity(), "-Infinity"},
        // Layouts: zeros filled in before the point, leading zeros after it,
        // a negative exponent, and one digit after the point in both layouts.
        {1e6f, "1000000.0"},
        {4096.0f, "4096.0"},
        {0.0123f, "0.0123"},
        {-1e-5f, "-1.0E-5"},
        // Whole numbers keep all their digits below 10^15, even past 2^24.
        {16777216.0f, "1.6777216E7"},
        {-3e10f, "-3.0000001024E10"},
        {562949953421312.0f, "5.62949953421312E14"},  // 2^49
        {1e15f, "9.99999986991104E14"},  // the nearest value to 10^15 lies below it
        {std::nextafter(1e15f, 2e15f), "1.00000005E15"},
        {9007199254740992.0f, "9.007199E15"},  // 2^53, narrower below
        // An odd significand whose interval end is a short decimal: that end
        // would read back as the neighbour, so it is not taken.
        {fromBits(0x58657A57u), "1.00925443E15"},
        {fromBits(0x58657A56u), "1.0092544E15"},
        // Below 2^-126 the interval is narrower than half-way to the neighbours.
        {fromBits(3), "4.2038954E-45"},
        {std::numeric_limits<float>::min(), "1.1754944E-38"},
        // Values of the diagnostic block.
        {3.2782555e-6f, "3.2782555E-6"},
        {561.3333f, "561.3333"},
        {0.3333333f, "0.3333333"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bits " << std::hex << toBits(c.value));
        EXPECT_EQ(formatFloatValue(c.value), c.text);
    }
}

// The significant digits of a text from either writer: no sign, point,
// exponent, leading or trailing zeros.
std::string significantDigits(std::string_view text) {
    std::string digits;
    for (char character : text) {
        if (character == 'e' || character == 'E') break;
        if (character >= '0' && character <= '9' && !(digits.empty() && character == '0')) digits += character;
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return digits;
}

std::string shortestRoundTripText(float value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    return std::string(buffer, result.ptr);
}

bool isWholeBelowTenToTheFifteen(float magnitude) {
    return static_cast<double>(magnitude) < 1e15 && std::floor(magnitude) == magnitude;
}

// A plain text is digits, a point and digits; an exponent text is one
// nonzero digit, a point, digits, E, an optional minus and digits without a
// leading zero.
bool hasLayout(std::string_view text, bool plain) {
    auto digitsAt = [&text](std::size_t position) {
        std::size_t end = position;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        return end - position;
    };
    std::size_t position = 0;
    const std::size_t integerDigits = digitsAt(position);
    if (integerDigits == 0 || (!plain && (integerDigits != 1 || text[0] == '0'))) return false;
    position += integerDigits;
    if (position >= text.size() || text[position] != '.') return false;
    ++position;
    const std::size_t fractionDigits = digitsAt(position);
    if (fractionDigits == 0) return false;
    position += fractionDigits;
    if (plain) return position == text.size();
    if (position >= text.size() || text[position] != 'E') return false;
    ++position;
    if (position < text.size() && text[position] == '-') ++position;
    const std::size_t exponentDigits = digitsAt(position);
    return exponentDigits > 0 && text[position] != '0' && position + exponentDigits == text.size();
}

std::vector<std::uint32_t> sampleBitPatterns() {
    std::vector<std::uint32_t> patterns;
    auto addAround = [&patterns](std::uint32_t centre, std::uint32_t reach) {
        const std::uint32_t first = centre > reach ? centre - reach : 1;
        const std::uint32_t last = centre + reach < 0x7F800000u ? centre + reach : 0x7F7FFFFFu;
        for (std::uint32_t bits = first; bits <= last; ++bits) patterns.push_back(bits);
    };
    // Across the whole finite range; an odd stride reaches both parities of
    // the significand, which decides whether the interval's ends read back.
    for (std::uint32_t bits = 1; bits < 0x7F800000u; bits += 10007) patterns.push_back(bits);
    addAround(1, 20000);                                   // smallest subnormals
    addAround(0x00800000u, 20000);                         // the subnormal to normal step
    addAround(toBits(16777216.0f), 20000);                 // whole numbers about 2^24
    addAround(toBits(1e15f), 20000);                       // the end of the whole-number rule
    addAround(toBits(1e7f), 2000);                         // the layout bounds
    addAround(toBits(0.001f), 2000);
    addAround(0x58657A57u, 2000);  // interval ends that are short decimals
    addAround(0x5BDF8475u, 3);
    for (int exponent = -149; exponent <= 127; ++exponent) {
        addAround(toBits(std::ldexp(1.0f, exponent)), 3);
    }
    for (int exponent = -45; exponent <= 38; ++exponent) {
        std::string text = "1e" + std::to_string(exponent);
        float power = 0;
        std::from_chars(text.data(), text.data() + text.size(), power);
        if (power != 0 && std::isfinite(power)) addAround(toBits(power), 3);
    }
    return patterns;
}

TEST(FloatText, ReadsBackAndIsShortestWhereTheRuleSaysSo) {
    const std::vector<std::uint32_t> patterns = sampleBitPatterns();
    ASSERT_GT(patterns.size(), 200000u);
    int failures = 0;
    for (std::uint32_t bits : patterns) {
        if (failures > 20) break;
        const float value = fromBits(bits);
        const std::string text = formatFloatValue(value);
        const std::string negativeText = formatFloatValue(-value);
        float readBack = 0;
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), readBack);
        const bool plain = static_cast<double>(value) >= 0.001 && value < 1e7f;
        const bool normal = bits >= 0x00800000u;
        const bool shortest = normal && !isWholeBelowTenToTheFifteen(value);
        const bool good = parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() &&
                          toBits(readBack) == bits && hasLayout(text, plain) && negativeText == "-" + text &&
                          (!shortest || significantDigits(text) == significantDigits(shortestRoundTripText(value)));
        if (!good) {
            ++failures;
            ADD_FAILURE() << "bits " << std::hex << bits << ": " << text << " against "
                          << shortestRoundTripText(value);
        }
    }
}

}  // namespace
}  // namespace tessimo::cli
