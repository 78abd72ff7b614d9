#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console.hh"
#include "imposition/records.hh"

namespace tessimo::cli {

// True when parseFloatValue reads the text without error.
bool isNumeric(std::string_view text);

// The floating-point syntax of option values; NumberFormatException otherwise.
float parseFloatValue(std::string_view text);

// An optional minus sign and decimal digits within the 32-bit range;
// NumberFormatException without a message otherwise.
std::int32_t parseIntValue(std::string_view text);

// Sets the option fields of settings from the fourth argument on, writing a
// warning line to standardOutput for each value that is not a number.
void readOptions(const std::vector<std::string>& arguments, imposition::RunSettings& settings, LineSink& standardOutput);

// The pages argument as a whole number: DocumentException when it is no
// number at all, NumberFormatException when it is a number but no integer.
std::int32_t readPagesArgument(std::string_view text);

}  // namespace tessimo::cli
