#pragma once

#include <cstdint>
#include <string>

namespace tessimo::cli {

std::string formatIntegerValue(std::int32_t value);
std::string formatFlagValue(bool value);
// The console text of a single-precision value.
std::string formatFloatValue(float value);

}  // namespace tessimo::cli
