/*
 * Derives the sheet from the first page and shares what the margin and spacing leave among equal
 * cells, then checks that room remains. layOutSheet must run before placement, as it may swap the
 * grid's columns and rows in place.
 */
#include "imposition/sheet_layout.hh"

#include <utility>

namespace tessimo::imposition {

SheetLayout layOutSheet(const pdf::Rectangle& firstPageSize, const RunSettings& settings, Grid& grid) {
    SheetLayout layout;
    long double firstWidth = firstPageSize.width();
    long double firstHeight = firstPageSize.height();
    // A landscape first page swaps the grid: columns 4, rows 2 becomes columns 2, rows 4.
    if (static_cast<float>(firstWidth) > firstHeight) {
        layout.firstPagePortrait = false;
        std::swap(grid.columns, grid.rows);
    }
    // For odd n the sheet is the first page turned a quarter.
    layout.sheetSize = (grid.n % 2 == 1) ? firstPageSize.rotate() : firstPageSize;

    long double sheetWidth = layout.sheetSize.width();
    long double sheetHeight = layout.sheetSize.height();
    long double margin = settings.margin;
    long double spacing = settings.spacing;
    long double columns = grid.columns;
    long double rows = grid.rows;
    // E.g. width 600, margin 10, spacing 5, 2 columns: (600 - 20 - 10) / 2 gives 285 per cell.
    layout.cellWidth = static_cast<float>(((sheetWidth - margin * 2) - columns * spacing) / columns);
    layout.cellHeight = static_cast<float>(((sheetHeight - margin * 2) - rows * spacing) / rows);
    layout.cellPortrait = layout.cellHeight > layout.cellWidth;
    return layout;
}

bool lacksRoomForCells(const SheetLayout& layout, const RunSettings& settings) {
    const long double margin = settings.margin;
    const float innerWidth = static_cast<float>(layout.sheetSize.width() - margin * 2);
    const float innerHeight = static_cast<float>(layout.sheetSize.height() - margin * 2);
    // Outlines with no inner width count as having room here, since the outline grid reports that
    // case itself.
    if (settings.drawBoxes && !(innerWidth > 0.0f)) return false;
    if (!(layout.cellWidth > 0.0f) || !(layout.cellHeight > 0.0f)) return true;
    return settings.drawBoxes && !(innerHeight > 0.0f);
}

}  // namespace tessimo::imposition
