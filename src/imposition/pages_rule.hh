#pragma once

#include <cstdint>
#include <string_view>

#include "imposition/records.hh"

namespace tessimo::imposition {

inline constexpr std::string_view pagesRuleMessage =
    "The number of pages must be a result of f(x,n)=2^n * x^2 (2, 4, 8, 9, 16, 18, 25, ...)";

bool isSqrt(double x);
bool isInteger(double x);

// The grid for a number of pages per sheet (x² or 2x², x at least 1);
// DocumentException with pagesRuleMessage for every other value, 0 included.
Grid makeGrid(std::int32_t pages);

}  // namespace tessimo::imposition
