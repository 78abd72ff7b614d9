#pragma once

#include <string>

namespace tessimo::pdf {

// A number as page content writes it: plain decimal, never an exponent,
// with just the digits that give the float back, and a point on whole
// numbers too large for an integer. Every number of the output passes here,
// so none that is not finite can reach it: DocumentException.
std::string formatContentNumber(float value);

// A whole number in decimal, for content and messages alike.
std::string formatInteger(long long value);

}  // namespace tessimo::pdf
