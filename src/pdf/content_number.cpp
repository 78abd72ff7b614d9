#include "pdf/content_number.hh"

#include <charconv>

namespace tessimo::pdf {

std::string formatContentNumber(float value) {
    if (value == 0.0f) return "0";
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

}  // namespace tessimo::pdf
