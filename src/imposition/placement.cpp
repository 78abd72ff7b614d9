/*
 * Places one input page in one cell of the sheet: the cell's column and row come from the running
 * cell index, the page is scaled to fit the cell with its proportions kept and centred in the
 * spare direction, and the matrix turns it by its viewer rotation plus any auto-turn. The cell's
 * place on the sheet goes into the matrix's translation last.
 */
#include "imposition/placement.hh"

#include "pdf/exceptions.hh"

namespace tessimo::imposition {

PagePlacement placePage(std::int32_t cellIndex, const PageGeometry& page, const RunSettings& settings,
                        const Grid& grid, const SheetLayout& layout) {
    if (grid.columns == 0) throw ArithmeticException(std::string("/ by zero"));
    PagePlacement placement;
    placement.xpos = static_cast<float>(cellIndex % grid.columns);
    // Rows are counted from the top, since PDF's y grows upward: with 3 rows, index 0 gets ypos 2.
    placement.ypos = static_cast<float>(grid.rows - (cellIndex / grid.columns) - 1);

    const long double width = page.pageSize.width();
    const long double height = page.pageSize.height();
    placement.sourceWidth = width;
    placement.sourceHeight = height;
    placement.sourcePortrait = static_cast<float>(height) > width;
    placement.rotation = page.rotation;

    const long double cellWidth = layout.cellWidth;
    const long double cellHeight = layout.cellHeight;
    const bool autoTurned = settings.autoTurn && placement.sourcePortrait != layout.cellPortrait;
    // An auto-turned page is fitted as it will stand after its quarter turn.
    const long double across = autoTurned ? height : width;
    const long double down = autoTurned ? width : height;
    const float fitX = static_cast<float>(cellWidth / across);
    const float fitY = static_cast<float>(cellHeight / down);
    float centringX = 0.0f;
    float centringY = 0.0f;
    // The smaller factor wins so the whole page fits; e.g. cell 100x200 and page 100x100 give fitX
    // 1, fitY 2, factor 1, and the spare 100 of height becomes centringY 50.
    if (fitX > fitY) {
        placement.factor = fitY;
        centringX = static_cast<float>((cellWidth - across * fitY) / 2);
    } else {
        placement.factor = fitX;
        centringY = static_cast<float>((cellHeight - down * fitX) / 2);
    }

    // Quarter turns clockwise from the page's own coordinates to the drawing.
    const int viewerTurns = (page.pageSize.rotation() / 90) % 4;
    // Auto-turn adds one clockwise quarter; with viewer rotation 270 that wraps to 0.
    const int turns = autoTurned ? (viewerTurns + 1) % 4 : viewerTurns;
    const long double f = placement.factor;
    const long double left = page.mediaBox.left();
    const long double bottom = page.mediaBox.bottom();
    const long double right = page.mediaBox.right();
    const long double top = page.mediaBox.top();
    long double shiftX = 0;
    long double shiftY = 0;
    Matrix& matrix = placement.matrix;
    const float factor = placement.factor;
    // Each shift brings the scaled, turned media box's lower-left corner to the origin; e.g.
    // unturned with left 10, shiftX is -10 times the factor.
    switch (turns) {
        case 0:
            matrix = {factor, 0, 0, factor, 0, 0};
            shiftX = -f * left;
            shiftY = -f * bottom;
            break;
        case 1:
            matrix = {0, -factor, factor, 0, 0, 0};
            shiftX = -f * bottom;
            shiftY = f * right;
            break;
        case 2:
            matrix = {-factor, 0, 0, -factor, 0, 0};
            shiftX = f * right;
            shiftY = f * top;
            break;
        default:
            matrix = {0, factor, -factor, 0, 0, 0};
            shiftX = f * top;
            shiftY = -f * left;
            break;
    }
    placement.xOffset = static_cast<float>(centringX + shiftX);
    placement.yOffset = static_cast<float>(centringY + shiftY);

    const long double margin = settings.margin;
    const long double spacing = settings.spacing;
    // Each column owns a cell width plus one spacing, after the margin; the page sits half a
    // spacing in.
    const float columnStart = static_cast<float>((cellWidth + spacing) * placement.xpos + margin);
    const float rowStart = static_cast<float>((cellHeight + spacing) * placement.ypos + margin);
    placement.ptxpos = static_cast<float>(columnStart + spacing / 2 + placement.xOffset);
    placement.ptypos = static_cast<float>(rowStart + spacing / 2 + placement.yOffset);
    matrix.e = placement.ptxpos;
    matrix.f = placement.ptypos;
    return placement;
}

}  // namespace tessimo::imposition
