/*
 * Tests the command-line number parsers and the option scanner. The float and integer cases check
 * isNumeric and the parsers together: text they accept must pass isNumeric and yield an exact bit
 * pattern, and text they refuse must fail isNumeric and throw NumberFormatException. The
 * readOptions cases fix the first three arguments and start from scrambled settings. They then
 * compare every option field and the exact text written to a StringSink, so each case checks both
 * what is reset and what is parsed.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "cli/console.hh"
#include "cli/options.hh"
#include "pdf/exceptions.hh"

namespace {

using tessimo::cli::NumberFormatException;
using tessimo::imposition::RunSettings;

// The expected value for text that overflows float. sameFloat compares it bit for bit, so its sign
// matters.
constexpr float infinity = std::numeric_limits<float>::infinity();

// std::bit_cast compiles only when both types have the same size, so this requires a 32-bit float.
std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

// Bit for bit, so that negative zero and the infinities are told apart.
::testing::AssertionResult sameFloat(float expected, float actual) {
    // Comparing bits instead of using == matters here. With ==, 0.0f equals -0.0f, but their bits
    // are 0x00000000 and 0x80000000, so "-0" parsed as plain zero would fail.
    if (bitsOf(expected) == bitsOf(actual)) return ::testing::AssertionSuccess();
    // std::hex stays set on the stream, so both bit patterns print in hex. Float output ignores
    // that flag, so the two values still print in decimal.
    return ::testing::AssertionFailure() << "expected " << expected << " (bits 0x" << std::hex << bitsOf(expected)
                                         << "), got " << actual << " (bits 0x" << bitsOf(actual) << ")";
}

// Renders text for traces and comparisons so that blanks, control bytes and high bytes stay
// visible. Bytes 0x20 to 0x7E are copied as they are. Every other byte becomes \x followed by
// unpadded lowercase hex, so a tab shows as \x9 and 0xA0 shows as \xa0.
std::string printable(const std::string& text) {
    std::string result;
    // The byte is read as unsigned char so that bytes above 0x7F compare as 128 to 255, not as
    // negative numbers.
    for (unsigned char byte : text) {
        if (byte >= 0x20 && byte < 0x7F) {
            result += static_cast<char>(byte);
        } else {
            // Eight characters are ample, since a byte needs at most two hex digits.
            char buffer[8];
            auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<unsigned>(byte), 16).ptr;
            result += "\\x" + std::string(buffer, end);
        }
    }
    // The quotes make leading and trailing blanks visible, and make the empty string show as "".
    return "\"" + result + "\"";
}

// A text and the float it must parse to, matched bit for bit.
struct FloatCase {
    std::string text;
    float value;
};

TEST(ParseFloatValue, ReadsTheAcceptedForms) {
    // The accepted forms are: a suffix letter f, F, d or D; an optional exponent; a leading sign;
    // leading zeros; and surrounding white space that includes bytes 0x1C to 0x1F. Values that
    // cannot be stored exactly round to nearest even, so 16777217 (2^24 + 1) gives 16777216.
    // Overflow keeps its sign as an infinity, underflow keeps its sign as a zero, and the smallest
    // denormal is still reached.
    const std::vector<FloatCase> cases = {
        {"12", 12.0f},
        {"12f", 12.0f},
        {"12F", 12.0f},
        {"12d", 12.0f},
        {"12.0D", 12.0f},
        {"1.5e1", 15.0f},
        {"1E+2", 100.0f},
        {"25e-2", 0.25f},
        {"1e5f", 100000.0f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"+5", 5.0f},
        {"-5", -5.0f},
        {"-.5", -0.5f},
        {"0012", 12.0f},
        {"0", 0.0f},
        {"-0", -0.0f},
        {"-0.0e7", -0.0f},
        {"+0", 0.0f},
        {" 12", 12.0f},
        {"12 ", 12.0f},
        {"  12  ", 12.0f},
        {"\t12\t", 12.0f},
        {"\t\n\v\f\r\x1c\x1d\x1e\x1f 12\t\n\v\f\r\x1c\x1d\x1e\x1f ", 12.0f},
        // The letter may have white space after it, but not before it.
        {" 12f ", 12.0f},
        {"12f\t", 12.0f},
        {"0.1", 0.1f},
        {"16777217", 16777216.0f},
        {"3.4028235e38", std::numeric_limits<float>::max()},
        // Too large for float, and also for double.
        {"1e39", infinity},
        {"1e400", infinity},
        {"-1e39", -infinity},
        {"-1e400", -infinity},
        {"1e99999999999999999999", infinity},
        {"0.000000001e400", infinity},
        // Too small for float, and also for double.
        {"1e-50", 0.0f},
        {"1e-310", 0.0f},
        {"1e-400", 0.0f},
        {"-1e-50", -0.0f},
        {"-1e-400", -0.0f},
        {"100000000e-400", 0.0f},
        {"0e99999999999999999999", 0.0f},
        {"1.401298464324817e-45", std::numeric_limits<float>::denorm_min()},
    };
    for (const auto& [text, value] : cases) {
        // Attaches the printable text to every failure in this iteration, so a failing case names
        // itself.
        SCOPED_TRACE(printable(text));
        // Both functions see the same text, so isNumeric must accept exactly the texts that
        // parseFloatValue reads.
        EXPECT_TRUE(tessimo::cli::isNumeric(text));
        EXPECT_TRUE(sameFloat(value, tessimo::cli::parseFloatValue(text)));
    }
}

TEST(ParseFloatValue, RefusesEveryOtherText) {
    // The refused texts include: blank text, a lone sign, point or suffix, an exponent without
    // digits, two suffixes, a blank before the suffix, doubled signs, hex forms, NaN and infinity
    // words, digit separators, the bytes 0xA0, 0x85 and 0x7F, and an embedded NUL. The NUL case is
    // built with an explicit length of 3, because a plain literal would end at the NUL.
    const std::vector<std::string> cases = {
        "",
        " ",
        "   ",
        "\t\r\n",
        "f",
        "F",
        " d ",
        ".",
        "-",
        "+",
        "+.",
        "-.e1",
        "e5",
        "5e",
        "5e+",
        "5e-",
        "5E f",
        "1e5.5",
        "1.2.3",
        "1,5",
        "12ff",
        "12df",
        "12 f",
        "1 2",
        "+-5",
        "-+5",
        "++5",
        "- 5",
        "0x10",
        "0X10",
        "0x1p3",
        "NaN",
        "nan",
        "Infinity",
        "-Infinity",
        "inf",
        "1_000",
        "12a",
        // The no-break space and the next-line control are no white space.
        "\xA0" "12",
        "12\xA0",
        "\xA0" "12\xA0",
        "\x85" "12",
        "12\x85",
        "\x7F" "12",
        std::string("12\0", 3),
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(printable(text));
        EXPECT_FALSE(tessimo::cli::isNumeric(text));
        // The text must be refused in both ways at once: isNumeric returns false, and parsing
        // throws NumberFormatException rather than returning a value.
        EXPECT_THROW(tessimo::cli::parseFloatValue(text), NumberFormatException);
    }
}

TEST(ParseFloatValue, RoundsToDoubleBeforeRoundingToFloat) {
    // Just above the midpoint between 1 and the next float, but by far less
    // than half a double step: the double lands on the midpoint itself, and
    // the tie goes to the even float 1, where direct rounding gives 1 + 2^-23.
    const std::string text = "1.00000005960464477539062500001";
    // Starts at zero, so a from_chars call that fails leaves zero, and the assertion below catches
    // that.
    float direct = 0.0f;
    // from_chars into a float rounds once, straight from the decimal text to float.
    std::from_chars(text.data(), text.data() + text.size(), direct);
    // An ASSERT stops the test here unless the single rounding really gives 1 + 2^-23. Without
    // this check, the text might not tell the two roundings apart, and the checks below would
    // prove nothing.
    ASSERT_TRUE(sameFloat(std::nextafter(1.0f, 2.0f), direct));

    // parseFloatValue must round to double first. That lands exactly on 1 + 2^-24, the midpoint,
    // and the tie then goes to the even float 1.0f.
    EXPECT_TRUE(sameFloat(1.0f, tessimo::cli::parseFloatValue(text)));
    EXPECT_TRUE(sameFloat(-1.0f, tessimo::cli::parseFloatValue("-" + text)));
    // A suffix letter and a zero exponent must not change the path through double.
    EXPECT_TRUE(sameFloat(1.0f, tessimo::cli::parseFloatValue(text + "e0F")));
}

TEST(ParseIntValue, ReadsAnOptionalMinusAndDigits) {
    // The cases cover both 32-bit bounds, "-0" giving 0, and leading zeros beyond ten digits. The
    // minimum is written as -2147483647 - 1 because the literal 2147483648 does not fit in int, so
    // negating it would give a wider type.
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"0", 0},
        {"-0", 0},
        {"000", 0},
        {"7", 7},
        {"007", 7},
        {"-1", -1},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"0002147483647", 2147483647},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(printable(text));
        EXPECT_EQ(value, tessimo::cli::parseIntValue(text));
    }
}

TEST(ParseIntValue, RefusesEveryOtherTextWithoutMessage) {
    // The refused texts include: a plus sign, any white space, a decimal point, an exponent, a
    // suffix letter, a hex prefix, a trailing minus, and values one past each bound or far beyond
    // them.
    const std::vector<std::string> cases = {
        "",
        "-",
        "--1",
        "+1",
        " 1",
        "1 ",
        "\t1",
        "1.0",
        "1.",
        ".1",
        "1e0",
        "1f",
        "1d",
        "1-",
        "0x10",
        "\xA0" "1",
        "2147483648",
        "-2147483649",
        "99999999999999999999",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(printable(text));
        // If the call returns, the case fails. Any exception other than NumberFormatException
        // escapes the loop and fails the whole test.
        try {
            tessimo::cli::parseIntValue(text);
            ADD_FAILURE() << "no error";
        } catch (const NumberFormatException& error) {
            // The exception's message is an optional, and for these texts it must be empty rather
            // than hold a blank string.
            EXPECT_FALSE(error.message().has_value());
        }
    }
}

// Settings that differ from the defaults in every option field, so that a
// field readOptions forgets to reset shows.
RunSettings scrambledSettings() {
    RunSettings settings;
    // pages is not an option field. It keeps 9, and the scan must leave it unchanged.
    settings.pages = 9;
    settings.margin = 3.0f;
    settings.spacing = 4.0f;
    settings.mode = 7;
    settings.drawBoxes = true;
    settings.autoTurn = true;
    return settings;
}

// The defaults are the values readOptions must reset each field to when no option names it. output
// is the exact console text, with each warning ending in \r\n.
struct OptionCase {
    std::vector<std::string> options;
    float margin = 0.0f;
    float spacing = 0.0f;
    std::int32_t mode = 0;
    bool drawBoxes = false;
    bool autoTurn = false;
    std::string output = {};
};

// Joins the printable forms, each followed by a space, so an empty argument still shows as "".
std::string describe(const std::vector<std::string>& options) {
    std::string text;
    for (const auto& option : options) text += printable(option) + " ";
    return text;
}

TEST(ReadOptions, ScansFromTheFourthArgument) {
    // A value option takes the next argument only when that argument parses. Otherwise the option
    // prints a warning and the argument is scanned again as an option of its own, so "-m -b" still
    // sets drawBoxes. "-m -5" parses, so -5 is taken as the value. The mode value goes through the
    // integer parser, and the margin and spacing values go through the float parser.
    const std::vector<OptionCase> cases = {
        {.options = {}},
        {.options = {"-b"}, .drawBoxes = true},
        {.options = {"-a"}, .autoTurn = true},
        {.options = {"-m", "10"}, .margin = 10},
        {.options = {"-s", "2.5"}, .spacing = 2.5f},
        {.options = {"-k", "1"}, .mode = 1},
        {.options = {"-b", "-a", "-m", "36", "-s", "12f", "-k", "1"},
         .margin = 36,
         .spacing = 12,
         .mode = 1,
         .drawBoxes = true,
         .autoTurn = true},
        // Later occurrences override; a refused value keeps the earlier one.
        {.options = {"-m", "10", "-m", "20"}, .margin = 20},
        {.options = {"-m", "5", "-m", "x"}, .margin = 5, .output = "x is not a number! Margin ignored!\r\n"},
        {.options = {"-k", "5", "-k", "x"}, .mode = 5, .output = "x is not a number! Printmode ignored!\r\n"},
        // The warning repeats the value as given: empty, with its blanks, other bytes.
        {.options = {"-m", ""}, .output = " is not a number! Margin ignored!\r\n"},
        {.options = {"-m", " x "}, .output = " x  is not a number! Margin ignored!\r\n"},
        {.options = {"-s", "\xE9t\xE9\xA0"}, .output = "\xE9t\xE9\xA0 is not a number! Spacing ignored!\r\n"},
        {.options = {"-k", "x"}, .output = "x is not a number! Printmode ignored!\r\n"},
        {.options = {"-m", "a", "-s", "b", "-k", "c"},
         .output = "a is not a number! Margin ignored!\r\n"
                   "b is not a number! Spacing ignored!\r\n"
                   "c is not a number! Printmode ignored!\r\n"},
        // A value argument is looked at again as an option of its own.
        {.options = {"-m", "-b"}, .drawBoxes = true, .output = "-b is not a number! Margin ignored!\r\n"},
        {.options = {"-k", "-a"}, .autoTurn = true, .output = "-a is not a number! Printmode ignored!\r\n"},
        {.options = {"-s", "-k", "1"}, .mode = 1, .output = "-k is not a number! Spacing ignored!\r\n"},
        {.options = {"-m", "-5"}, .margin = -5},
        {.options = {"-m", "-s", "3"}, .spacing = 3, .output = "-s is not a number! Margin ignored!\r\n"},
        // Prefixes count for the value options, equality alone for the flags.
        {.options = {"-margin", "7"}, .margin = 7},
        {.options = {"-mx", "7"}, .margin = 7},
        {.options = {"-spacing", "7"}, .spacing = 7},
        {.options = {"-kk", "1"}, .mode = 1},
        {.options = {"-B", "-bb", "-A", "-aa", "b", "-", "M", "7"}},
        // Without a value after it an option is passed over.
        {.options = {"-m"}},
        {.options = {"-s"}},
        {.options = {"-k"}},
        {.options = {"-m", "4", "-m"}, .margin = 4},
        // Values are stored as they read, without a range.
        {.options = {"-m", "1e39"}, .margin = infinity},
        {.options = {"-m", "1e400"}, .margin = infinity},
        {.options = {"-s", "-1e400"}, .spacing = -infinity},
        {.options = {"-m", "1e-50"}, .margin = 0.0f},
        {.options = {"-m", "-0"}, .margin = -0.0f},
        {.options = {"-s", "\t-0d "}, .spacing = -0.0f},
        {.options = {"-m", " 12 "}, .margin = 12},
        {.options = {"-k", "2"}, .mode = 2},
        {.options = {"-k", "-1"}, .mode = -1},
        {.options = {"-k", "2147483647"}, .mode = 2147483647},
        {.options = {"-k", "-2147483648"}, .mode = -2147483647 - 1},
        {.options = {"-k", "007"}, .mode = 7},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(describe(expected.options));
        // Three fixed leading arguments, so the options under test start at index 3.
        std::vector<std::string> arguments = {"in.pdf", "out.pdf", "4"};
        arguments.insert(arguments.end(), expected.options.begin(), expected.options.end());
        // Every case starts from fresh scrambled settings, so any field the scan leaves unchanged
        // differs from the expectation.
        RunSettings settings = scrambledSettings();
        tessimo::cli::StringSink standardOutput;

        tessimo::cli::readOptions(arguments, settings, standardOutput);

        EXPECT_TRUE(sameFloat(expected.margin, settings.margin));
        EXPECT_TRUE(sameFloat(expected.spacing, settings.spacing));
        EXPECT_EQ(expected.mode, settings.mode);
        EXPECT_EQ(expected.drawBoxes, settings.drawBoxes);
        EXPECT_EQ(expected.autoTurn, settings.autoTurn);
        // pages must keep the value it had before the scan, since readOptions does not set it.
        EXPECT_EQ(9, settings.pages);
        // Comparing printable forms makes a mismatch show its \r\n and its high bytes as escapes.
        EXPECT_EQ(printable(expected.output), printable(standardOutput.text));
    }
}

TEST(ReadOptions, NeverExaminesTheFirstThreeArguments) {
    RunSettings settings = scrambledSettings();
    tessimo::cli::StringSink standardOutput;
    // With four arguments, "-b", "-a" and "-m" are skipped as the first three, and "7" is no
    // option. Margin and both flags still return to their defaults, so resetting does not depend
    // on any option being present.
    tessimo::cli::readOptions({"-b", "-a", "-m", "7"}, settings, standardOutput);
    EXPECT_TRUE(sameFloat(0.0f, settings.margin));
    EXPECT_FALSE(settings.drawBoxes);
    EXPECT_FALSE(settings.autoTurn);
    EXPECT_EQ("", standardOutput.text);

    // Exactly three arguments: "-m" followed by "x" would print a warning if it were scanned, so
    // the empty output shows that the scan starts at the fourth argument.
    tessimo::cli::readOptions({"-m", "x", "-k"}, settings, standardOutput);
    EXPECT_EQ("", standardOutput.text);
}

TEST(ReadOptions, ModeThatIsANumberButNoIntegerEndsTheScan) {
    // Each value is one the integer parser refuses. Most are numbers to the float parser; others
    // are out of int range or carry white space. The refusal throws out of readOptions instead of
    // printing a warning.
    const std::vector<std::string> values = {"1.0", "1e0", "+1", "1d", "2f", "2147483648", "-2147483649",
                                             "3000000000", " 1", "1 ", "-0.0"};
    for (const auto& value : values) {
        SCOPED_TRACE(printable(value));
        RunSettings settings = scrambledSettings();
        tessimo::cli::StringSink standardOutput;
        // The "-m x" pair comes before the bad mode and prints a warning. The "-s y" and "-b"
        // arguments come after it, so any sign of them would show that scanning went on.
        const std::vector<std::string> arguments = {"in.pdf", "out.pdf", "4",  "-m", "x",
                                                    "-k",     value,     "-s", "y",  "-b"};
        try {
            tessimo::cli::readOptions(arguments, settings, standardOutput);
            ADD_FAILURE() << "no error";
        } catch (const NumberFormatException& error) {
            EXPECT_FALSE(error.message().has_value());
        }
        // The earlier warning is out; nothing after the -k value was scanned.
        EXPECT_EQ("x is not a number! Margin ignored!\r\n", standardOutput.text);
        // drawBoxes started true in the scrambled settings, so false here shows two things: the
        // reset happened before the scan, and "-b" was never reached.
        EXPECT_FALSE(settings.drawBoxes);
    }
}

}  // namespace
