#pragma once

#include <cstdint>

#include "imposition/records.hh"
#include "pdf/rectangle.hh"

namespace tessimo::imposition {

// What placement needs to know of one input page.
struct PageGeometry {
    pdf::Rectangle pageSize;  // media box turned by the page's rotation
    pdf::Rectangle mediaBox;  // normalised media box, unturned
    std::int32_t rotation = 0;
};

// Fits the page into cell cellIndex and works out the drawing's matrix, so
// that the page lands exactly on its fitted box, upright as a viewer shows
// it, and turned a further quarter clockwise when auto-turned.
// ArithmeticException("/ by zero") for a grid without columns.
PagePlacement placePage(std::int32_t cellIndex, const PageGeometry& page, const RunSettings& settings,
                        const Grid& grid, const SheetLayout& layout);

}  // namespace tessimo::imposition
