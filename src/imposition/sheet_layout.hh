#pragma once

#include "imposition/records.hh"
#include "pdf/rectangle.hh"

namespace tessimo::imposition {

// The sheet and its cells from the first page's size with rotation.
// Exchanges the grid's columns and rows when that page is wider than high.
SheetLayout layOutSheet(const pdf::Rectangle& firstPageSize, const RunSettings& settings, Grid& grid);

}  // namespace tessimo::imposition
