#pragma once

#include <string_view>

#include "pdf/rectangle.hh"

namespace tessimo::imposition {

// The named page size of that exact name, or A4 for any other text.
const pdf::Rectangle& getPageSizeFromString(std::string_view name);

}  // namespace tessimo::imposition
