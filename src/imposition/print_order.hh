#pragma once

#include <cstdint>

namespace tessimo::imposition {

// The input page for a print slot (1-based), 0 for a blank cell.
std::int32_t getPageToPrint(std::int32_t slot, std::int32_t pageCount, std::int32_t mode);
std::int32_t autoDuplexBooklet(std::int32_t slot, std::int32_t pageCount);
std::int32_t manualDuplexBooklet(std::int32_t slot, std::int32_t pageCount);

}  // namespace tessimo::imposition
