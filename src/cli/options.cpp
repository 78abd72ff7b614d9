#include "cli/options.hh"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include "pdf/exceptions.hh"

namespace tessimo::cli {

namespace {

// Only these bytes count as white space; 0x85 and 0xA0 do not.
bool isWhiteSpace(char character) {
    const auto byte = static_cast<unsigned char>(character);
    return (byte >= 0x09 && byte <= 0x0D) || (byte >= 0x1C && byte <= 0x20);
}

bool isDigit(char character) { return character >= '0' && character <= '9'; }

bool isTypeLetter(char character) {
    return character == 'f' || character == 'F' || character == 'd' || character == 'D';
}

[[noreturn]] void throwNumberFormat() { throw NumberFormatException(std::nullopt); }

// What the syntax check learns about a decimal number on the way.
struct DecimalShape {
    bool negative = false;
    bool allZero = true;
    // Decimal exponent of the first non-zero digit, saturated; tells an
    // overflow from an underflow when the conversion is out of range.
    std::int64_t leadingOrder = 0;
};

// Sign, mantissa with at most one point and at least one digit, optional
// exponent; nothing else. std::from_chars alone would also take inf, nan and
// (with a flag) hex, and refuse a leading plus sign.
std::optional<DecimalShape> checkDecimalSyntax(std::string_view text) {
    constexpr std::int64_t orderLimit = 1'000'000'000;
    DecimalShape shape;
    std::size_t position = 0;
    const std::size_t length = text.size();

    if (position < length && (text[position] == '+' || text[position] == '-')) {
        shape.negative = text[position] == '-';
        ++position;
    }

    std::int64_t integerDigits = 0;
    std::int64_t firstNonZeroInteger = -1;
    while (position < length && isDigit(text[position])) {
        if (firstNonZeroInteger < 0 && text[position] != '0') firstNonZeroInteger = integerDigits;
        ++integerDigits;
        ++position;
    }
    std::int64_t fractionDigits = 0;
    std::int64_t firstNonZeroFraction = -1;
    if (position < length && text[position] == '.') {
        ++position;
        while (position < length && isDigit(text[position])) {
            if (firstNonZeroFraction < 0 && text[position] != '0') firstNonZeroFraction = fractionDigits;
            ++fractionDigits;
            ++position;
        }
    }
    if (integerDigits + fractionDigits == 0) return std::nullopt;

    std::int64_t exponent = 0;
    if (position < length && (text[position] == 'e' || text[position] == 'E')) {
        ++position;
        bool negativeExponent = false;
        if (position < length && (text[position] == '+' || text[position] == '-')) {
            negativeExponent = text[position] == '-';
            ++position;
        }
        std::size_t exponentDigits = 0;
        while (position < length && isDigit(text[position])) {
            if (exponent < orderLimit) exponent = exponent * 10 + (text[position] - '0');
            ++exponentDigits;
            ++position;
        }
        if (exponentDigits == 0) return std::nullopt;
        if (negativeExponent) exponent = -exponent;
    }
    if (position != length) return std::nullopt;

    if (firstNonZeroInteger >= 0) {
        shape.allZero = false;
        shape.leadingOrder = integerDigits - 1 - firstNonZeroInteger + exponent;
    } else if (firstNonZeroFraction >= 0) {
        shape.allZero = false;
        shape.leadingOrder = -(firstNonZeroFraction + 1) + exponent;
    }
    return shape;
}

std::string_view dropTrailingWhiteSpace(std::string_view text) {
    while (!text.empty() && isWhiteSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view dropLeadingWhiteSpace(std::string_view text) {
    while (!text.empty() && isWhiteSpace(text.front())) text.remove_prefix(1);
    return text;
}

}  // namespace

bool isNumeric(std::string_view text) {
    try {
        parseFloatValue(text);
        return true;
    } catch (const NumberFormatException&) {
        return false;
    }
}

float parseFloatValue(std::string_view text) {
    text = dropTrailingWhiteSpace(text);
    if (!text.empty() && isTypeLetter(text.back())) text.remove_suffix(1);
    text = dropLeadingWhiteSpace(text);
    if (text.empty()) throwNumberFormat();

    const std::optional<DecimalShape> shape = checkDecimalSyntax(text);
    if (!shape) throwNumberFormat();

    // std::from_chars takes a minus sign but no plus sign.
    std::string_view digits = text;
    if (digits.front() == '+') digits.remove_prefix(1);

    // Through double first: the value is the decimal rounded to double, and
    // only that double rounded to float, which is not always the same as
    // rounding the decimal to float directly.
    double value = 0.0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range) {
        const bool overflow = !shape->allZero && shape->leadingOrder >= 0;
        value = overflow ? std::numeric_limits<double>::infinity() : 0.0;
        if (shape->negative) value = -value;
    } else if (error != std::errc() || end != digits.data() + digits.size()) {
        throwNumberFormat();
    }
    return static_cast<float>(value);
}

std::int32_t parseIntValue(std::string_view text) {
    // std::from_chars takes exactly an optional minus sign and digits.
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) throwNumberFormat();
    return value;
}

void readOptions(const std::vector<std::string>& arguments, imposition::RunSettings& settings,
                 LineSink& standardOutput) {
    settings.drawBoxes = false;
    settings.autoTurn = false;
    settings.margin = 0.0f;
    settings.spacing = 0.0f;
    settings.mode = 0;

    const std::size_t count = arguments.size();
    // The value after -m, -s or -k is not skipped: the next pass looks at it
    // as an option of its own.
    for (std::size_t index = 3; index < count; ++index) {
        const std::string_view argument = arguments[index];
        const bool hasValue = count > index + 1;
        if (argument == "-b") settings.drawBoxes = true;
        if (argument == "-a") settings.autoTurn = true;
        if (argument.starts_with("-m") && hasValue) {
            const std::string& value = arguments[index + 1];
            if (isNumeric(value))
                settings.margin = parseFloatValue(value);
            else
                standardOutput.writeLine(value + " is not a number! Margin ignored!");
        }
        if (argument.starts_with("-s") && hasValue) {
            const std::string& value = arguments[index + 1];
            if (isNumeric(value))
                settings.spacing = parseFloatValue(value);
            else
                standardOutput.writeLine(value + " is not a number! Spacing ignored!");
        }
        if (argument.starts_with("-k") && hasValue) {
            const std::string& value = arguments[index + 1];
            if (isNumeric(value))
                settings.mode = parseIntValue(value);
            else
                standardOutput.writeLine(value + " is not a number! Printmode ignored!");
        }
    }
}

std::int32_t readPagesArgument(std::string_view text) {
    if (!isNumeric(text)) throw pdf::DocumentException(std::string(text) + " is not a number!");
    return parseIntValue(text);
}

}  // namespace tessimo::cli
