#pragma once

#include "imposition/records.hh"
#include "pdf/rectangle.hh"

namespace tessimo::imposition {

// The sheet and its cells from the first page's size with rotation.
// Exchanges the grid's columns and rows when that page is wider than high.
SheetLayout layOutSheet(const pdf::Rectangle& firstPageSize, const RunSettings& settings, Grid& grid);

// True when the margin and spacing leave a cell no positive width or height,
// or the outlines no height inside the margin: pages would be drawn at a scale
// of zero or below (half turned, off the sheet) and outline rows below the
// sheet. Outlines over a margin that leaves no width are refused by the
// outline grid itself, with its own message, so that case is not counted.
bool lacksRoomForCells(const SheetLayout& layout, const RunSettings& settings);

}  // namespace tessimo::imposition
