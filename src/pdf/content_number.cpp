#include "pdf/content_number.hh"

#include <charconv>
#include <cmath>

#include "pdf/exceptions.hh"

namespace tessimo::pdf {

std::string formatContentNumber(float value) {
    // PDF has no text for these; readers refuse or misread what would stand there.
    if (!std::isfinite(value)) throw DocumentException(std::string("A number that is not finite cannot be written."));
    if (value == 0.0f) return "0";
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    // Readers keep integers to 32 bits (qpdf to 64): a whole number beyond
    // that range is written as a real.
    constexpr float largestInteger = 2147483647.0f;
    if ((value >= largestInteger || value <= -largestInteger) && text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string formatInteger(long long value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace tessimo::pdf
