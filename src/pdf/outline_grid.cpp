/*
 * Lays a grid of cell outlines over the area inside a sheet's margin and strokes it. outlineBoxes
 * checks the column count, the inner width and the cell count in that order. It derives one column
 * width and one row height, then builds the boxes from the top row down. drawOutlineGrid strokes
 * whatever boxes it is given.
 */
#include "pdf/outline_grid.hh"

#include <cmath>

#include "pdf/content_number.hh"
#include "pdf/exceptions.hh"

namespace tessimo::pdf {

namespace {
// The height of a row whose fixed height cannot be used: an empty cell's padding.
constexpr float emptyRowHeight = 4.0f;
}  // namespace

std::vector<OutlineBox> outlineBoxes(long double sheetWidth, long double sheetHeight, float margin,
                                     std::int32_t columns, std::int32_t rows) {
    if (columns <= 0) {
        throw InvalidArgumentException(
            std::string("The number of columns in PdfPTable constructor must be greater than zero."));
    }
    const float innerWidth = static_cast<float>(sheetWidth - 2.0L * margin);
    if (innerWidth <= 0.0f) throw RuntimeException(std::string("The table width must be greater than zero."));
    // The product is taken in long long, so that 100000 by 100000 (10^10 cells) is refused rather
    // than overflowing. With zero or fewer rows the loop below never runs and the result is empty.
    if (static_cast<long long>(columns) * rows > largestOutlineGrid) {
        throw DocumentException("The cell outlines cannot be drawn: more than " +
                                formatInteger(largestOutlineGrid) + " cells.");
    }
    const float innerHeight = static_cast<float>(sheetHeight - 2.0L * margin);
    const float fixedHeight = static_cast<float>(static_cast<long double>(innerHeight) / rows);
    // With no inner height, say a 20-point sheet with a 10-point margin, each row is 4 points tall
    // and the rows stack downward from the top margin.
    const float rowHeight = fixedHeight > 0.0f ? fixedHeight : emptyRowHeight;
    const float columnWidth = static_cast<float>(static_cast<long double>(innerWidth) / columns);

    std::vector<float> edges(static_cast<std::size_t>(columns) + 1);
    edges[0] = margin;
    // For a 612-wide sheet with a margin of 36 and 3 columns, the edges are 36, 216, 396 and 576.
    // They are summed, so rounding can pull the last edge slightly off the right margin.
    for (std::size_t column = 1; column < edges.size(); ++column) edges[column] = edges[column - 1] + columnWidth;

    std::vector<OutlineBox> boxes;
    boxes.reserve(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    float rowTop = static_cast<float>(sheetHeight - margin);
    for (std::int32_t row = 0; row < rows; ++row) {
        const float rowBottom = rowTop - rowHeight;
        for (std::int32_t column = 0; column < columns; ++column) {
            const float left = edges[static_cast<std::size_t>(column)];
            const float right = edges[static_cast<std::size_t>(column) + 1];
            OutlineBox box{left, rowBottom, right - left, rowTop - rowBottom};
            if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.width) ||
                !std::isfinite(box.height)) {
                throw DocumentException(std::string("The cell outlines cannot be drawn: their size is not finite."));
            }
            boxes.push_back(box);
        }
        rowTop = rowBottom;
    }
    return boxes;
}

void drawOutlineGrid(PdfContentByte& canvas, const std::vector<OutlineBox>& boxes) {
    constexpr int projectingSquareCap = 2;
    // The saved state keeps the cap, the gray and the width from reaching whatever is drawn after
    // the grid.
    canvas.saveState();
    canvas.setLineCap(projectingSquareCap);
    canvas.setGrayStroke(0.0f);
    for (const OutlineBox& box : boxes) {
        canvas.setLineWidth(0.5f);
        canvas.rectangle(box.x, box.y, box.width, box.height);
        canvas.stroke();
    }
    canvas.restoreState();
}

}  // namespace tessimo::pdf
