/*
 * Turns integers, flags and floats into text. A float prints as the shortest decimal digits that
 * read back as the same float, in plain layout from 0.001 up to 1e7 and as d.dddEn otherwise.
 * Whole values below 1e15 print their exact integer digits. Every other value is handled by an
 * exact digit search in BigNumber arithmetic, so no rounding of the double type decides a digit.
 */
#include "cli/number_text.hh"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>

namespace tessimo::cli {

namespace {

// 24 characters hold any 64-bit integer, which has at most 20 digits plus a sign.
template <typename Integer>
std::string decimalText(Integer value) {
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

// Unsigned integer of fixed capacity, little-endian 32-bit limbs. The largest
// number the digit search builds stays below 2^240, well inside the capacity.
class BigNumber {
public:
    // Zero gives size_ 0. For example, 2^32 + 5 gives the limbs {5, 1}.
    explicit BigNumber(std::uint64_t value) {
        while (value != 0) {
            limbs_[size_++] = static_cast<std::uint32_t>(value);
            value >>= 32;
        }
    }

    // A carry out of the top limb becomes a new limb. There is no capacity check; the bound stated
    // above keeps it inside the 16 limbs.
    void multiply(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < size_; ++i) {
            const std::uint64_t product = std::uint64_t{limbs_[i]} * factor + carry;
            limbs_[i] = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0) limbs_[size_++] = static_cast<std::uint32_t>(carry);
    }

    // Multiplies in steps of 10^9, the largest power of ten that fits in 32 bits. An exponent of
    // 11 becomes one step of 10^9 and then one of 100.
    void multiplyByPowerOfTen(int exponent) {
        for (; exponent >= 9; exponent -= 9) multiply(1'000'000'000u);
        std::uint32_t rest = 1;
        for (; exponent > 0; --exponent) rest *= 10;
        multiply(rest);
    }

    // The bit shift runs first and the whole-limb move second. 40 bits, for example, is a shift by
    // 8 bits and then a move by one limb. Zero stays zero.
    void shiftLeft(int bits) {
        if (size_ == 0) return;
        const auto limbShift = static_cast<std::size_t>(bits / 32);
        const int bitShift = bits % 32;
        if (bitShift != 0) {
            std::uint32_t carry = 0;
            for (std::size_t i = 0; i < size_; ++i) {
                const std::uint32_t limb = limbs_[i];
                limbs_[i] = (limb << bitShift) | carry;
                carry = limb >> (32 - bitShift);
            }
            if (carry != 0) limbs_[size_++] = carry;
        }
        if (limbShift != 0) {
            for (std::size_t i = size_; i-- > 0;) limbs_[i + limbShift] = limbs_[i];
            for (std::size_t i = 0; i < limbShift; ++i) limbs_[i] = 0;
            size_ += limbShift;
        }
    }

    // Reads other's limbs beyond its size, so it relies on limbs past size_ being zero; subtract
    // keeps this by trimming only limbs that are zero.
    void add(const BigNumber& other) {
        std::uint64_t carry = 0;
        const std::size_t longest = size_ > other.size_ ? size_ : other.size_;
        for (std::size_t i = 0; i < longest; ++i) {
            const std::uint64_t sum = std::uint64_t{limbs_[i]} + other.limbs_[i] + carry;
            limbs_[i] = static_cast<std::uint32_t>(sum);
            carry = sum >> 32;
        }
        size_ = longest;
        if (carry != 0) limbs_[size_++] = static_cast<std::uint32_t>(carry);
    }

    // Only ever called with other <= *this.
    void subtract(const BigNumber& other) {
        // A difference that went below zero wraps in 64 bits and sets bit 32, which becomes the
        // borrow into the next limb.
        std::uint64_t borrow = 0;
        for (std::size_t i = 0; i < size_; ++i) {
            const std::uint64_t difference = std::uint64_t{limbs_[i]} - other.limbs_[i] - borrow;
            limbs_[i] = static_cast<std::uint32_t>(difference);
            borrow = (difference >> 32) & 1;
        }
        while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
    }

    // Comparing sizes first is right only because no number keeps a zero top limb.
    friend int compare(const BigNumber& a, const BigNumber& b) {
        if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
        for (std::size_t i = a.size_; i-- > 0;) {
            if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
        }
        return 0;
    }

private:
    std::array<std::uint32_t, 16> limbs_{};
    std::size_t size_ = 0;
};

// d1.d2...dn x 10^exponent, no trailing zeros.
struct DecimalDigits {
    std::string digits;
    int exponent;
};

// Returns the digits of the whole number with trailing zeros dropped. For example, 1200 gives "12"
// with exponent 3.
DecimalDigits wholeNumberDigits(std::uint64_t whole) {
    DecimalDigits result{decimalText(whole), 0};
    result.exponent = static_cast<int>(result.digits.size()) - 1;
    while (result.digits.size() > 1 && result.digits.back() == '0') result.digits.pop_back();
    return result;
}

// The shortest digits inside [v - L, v + H] for v = significand *
// 2^binaryExponent; nearest to v, ties to an even last digit. The ends are
// included except where an end is the exact midpoint to a neighbour that
// wins the tie on reading (a normal v with an odd significand): there a text
// on the end would read back as the neighbour, as it would for 0x58657A57,
// written 1.0092544E15 with the ends included.
DecimalDigits admissibleIntervalDigits(std::uint32_t significand, int binaryExponent, bool endsIncluded) {
    // For 0.1f the significand is 13421773 with a binary exponent of -27: 24 bits give E = -4, and
    // indeed 2^-4 <= 0.1 < 2^-3.
    const int significandBits = std::bit_width(significand);
    const int magnitudeExponent = significandBits - 1 + binaryExponent;  // 2^E <= v < 2^(E+1)
    // Everything in units of 2^(E-25): v becomes a 26-bit integer, H two units,
    // and L one unit when v is a power of two, otherwise two.
    const int unitExponent = magnitudeExponent - 25;
    BigNumber remainder(std::uint64_t{significand} << (26 - significandBits));
    BigNumber above(2);
    // For a normal v, half the gap to either neighbour is two units. Only below a power of two is
    // the neighbour half as far, hence one unit.
    BigNumber below(std::has_single_bit(significand) ? 1 : 2);
    BigNumber scale(1);
    // A negative unit exponent moves into scale, so remainder / scale equals v exactly either way.
    if (unitExponent >= 0) {
        remainder.shiftLeft(unitExponent);
        above.shiftLeft(unitExponent);
        below.shiftLeft(unitExponent);
    } else {
        scale.shiftLeft(-unitExponent);
    }

    // remainder / scale is brought into [1, 10): the estimate from the
    // logarithm is at most one off and corrected exactly below.
    const double approximate = std::ldexp(static_cast<double>(significand), binaryExponent);
    // For 0.1f the logarithm is slightly above -1, so the estimate is -1 and remainder, above and
    // below are multiplied by 10.
    int decimalExponent = static_cast<int>(std::floor(std::log10(approximate)));
    if (decimalExponent >= 0) {
        scale.multiplyByPowerOfTen(decimalExponent);
    } else {
        remainder.multiplyByPowerOfTen(-decimalExponent);
        above.multiplyByPowerOfTen(-decimalExponent);
        below.multiplyByPowerOfTen(-decimalExponent);
    }
    // These two loops correct the estimate in either direction until 1 <= remainder / scale < 10.
    for (;;) {
        BigNumber tenScales = scale;
        tenScales.multiply(10);
        if (compare(remainder, tenScales) < 0) break;
        scale = tenScales;
        ++decimalExponent;
    }
    while (compare(remainder, scale) < 0) {
        remainder.multiply(10);
        above.multiply(10);
        below.multiply(10);
        --decimalExponent;
    }

    DecimalDigits result{{}, decimalExponent};
    // Each pass takes the next digit as the integer part of remainder / scale, by at most nine
    // subtractions. The loop ends at the first digit where cutting or rounding up stays inside the
    // interval.
    for (;;) {
        int digit = 0;
        while (compare(remainder, scale) >= 0) {
            remainder.subtract(scale);
            ++digit;
        }
        // v cut here lies remainder below v; one unit more lies scale - remainder above it.
        const int belowSide = compare(remainder, below);
        const bool cutAdmissible = belowSide < 0 || (endsIncluded && belowSide == 0);
        BigNumber remainderAndAbove = remainder;
        remainderAndAbove.add(above);
        const int aboveSide = compare(remainderAndAbove, scale);
        const bool roundedUpAdmissible = aboveSide > 0 || (endsIncluded && aboveSide == 0);
        if (!cutAdmissible && !roundedUpAdmissible) {
            result.digits.push_back(static_cast<char>('0' + digit));
            remainder.multiply(10);
            above.multiply(10);
            below.multiply(10);
            continue;
        }
        bool roundUp = roundedUpAdmissible;
        // When both ends are admissible the nearer one wins: twice the remainder against scale,
        // with an exact half going to an even last digit.
        if (cutAdmissible && roundedUpAdmissible) {
            BigNumber twice = remainder;
            twice.multiply(2);
            const int side = compare(twice, scale);
            roundUp = side > 0 || (side == 0 && digit % 2 != 0);
        }
        if (!roundUp) {
            result.digits.push_back(static_cast<char>('0' + digit));
        } else if (digit < 9) {
            result.digits.push_back(static_cast<char>('0' + digit + 1));
        } else {
            // The carry turns trailing nines into zeros, which are dropped.
            while (!result.digits.empty() && result.digits.back() == '9') result.digits.pop_back();
            if (result.digits.empty()) {
                result.digits = "1";
                ++result.exponent;
            } else {
                ++result.digits.back();
            }
        }
        break;
    }
    while (result.digits.size() > 1 && result.digits.back() == '0') result.digits.pop_back();
    return result;
}

// For the digits "125", exponent 1 gives "12.5", exponent 4 gives "12500.0" and exponent -2 gives
// "0.0125".
std::string plainLayout(const DecimalDigits& decimal) {
    const std::string& digits = decimal.digits;
    std::string text;
    if (decimal.exponent >= 0) {
        const auto integerDigits = static_cast<std::size_t>(decimal.exponent) + 1;
        if (digits.size() <= integerDigits) {
            text = digits;
            text.append(integerDigits - digits.size(), '0');
            text += ".0";
        } else {
            text = digits.substr(0, integerDigits);
            text += '.';
            text += digits.substr(integerDigits);
        }
    } else {
        text = "0.";
        text.append(static_cast<std::size_t>(-decimal.exponent - 1), '0');
        text += digits;
    }
    return text;
}

// The digits "1" with exponent 30 give "1.0E30"; a lone digit is always given ".0".
std::string exponentLayout(const DecimalDigits& decimal) {
    std::string text(1, decimal.digits[0]);
    text += '.';
    text += decimal.digits.size() > 1 ? decimal.digits.substr(1) : std::string("0");
    text += 'E';
    text += decimalText(decimal.exponent);
    return text;
}

}  // namespace

std::string formatIntegerValue(std::int32_t value) {
    return decimalText(value);
}

std::string formatFlagValue(bool value) {
    return value ? "true" : "false";
}

std::string formatFloatValue(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const bool negative = (bits >> 31) != 0;
    const std::uint32_t exponentField = (bits >> 23) & 0xFF;
    const std::uint32_t fraction = bits & 0x7FFFFF;
    if (exponentField == 0xFF) {
        if (fraction != 0) return "NaN";
        return negative ? "-Infinity" : "Infinity";
    }

    // Subnormals have no implicit leading bit and a fixed exponent of -149. For normal numbers the
    // exponent is the field minus the bias of 127 and the 23 fraction bits.
    const std::uint32_t significand = exponentField == 0 ? fraction : fraction | 0x800000;
    const int binaryExponent = exponentField == 0 ? -149 : static_cast<int>(exponentField) - 150;
    const float magnitude = std::fabs(value);

    DecimalDigits decimal{"0", 0};
    if (significand != 0) {
        // Whole means no bit of the significand lies below the binary point. Shifts of 24 or more
        // are left out because a 24-bit significand always keeps a fraction there. 5.0f is whole
        // (0xA00000 >> 21 is 5), while 12.5f keeps a set bit and goes to the digit search.
        const bool whole = binaryExponent >= 0 ||
                           (binaryExponent > -24 && (significand & ((1u << -binaryExponent) - 1)) == 0);
        // 2^24, for example, is whole and prints as "1.6777216E7" with all its exact digits.
        if (whole && static_cast<double>(magnitude) < 1e15) {
            const std::uint64_t wholeValue = binaryExponent >= 0
                                                 ? std::uint64_t{significand} << binaryExponent
                                                 : std::uint64_t{significand} >> -binaryExponent;
            decimal = wholeNumberDigits(wholeValue);
        } else {
            // Below 2^-126 the ends lie strictly inside the values that read back as v.
            const bool subnormal = exponentField == 0;
            // Ends count only for an even significand, which wins ties on reading, or for a
            // subnormal.
            decimal = admissibleIntervalDigits(significand, binaryExponent, subnormal || significand % 2 == 0);
        }
    }

    const auto widened = static_cast<double>(magnitude);
    // Zero always takes the plain layout, with the sign taken from the sign bit: "0.0" or "-0.0".
    const bool plain = significand == 0 || (widened >= 0.001 && widened < 1e7);
    std::string text = negative ? "-" : "";
    text += plain ? plainLayout(decimal) : exponentLayout(decimal);
    return text;
}

}  // namespace tessimo::cli
