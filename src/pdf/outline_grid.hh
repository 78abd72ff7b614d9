#pragma once

#include <cstdint>
#include <vector>

#include "pdf/document.hh"

namespace tessimo::pdf {

struct OutlineBox {
    float x;
    float y;
    float width;
    float height;
    friend bool operator==(const OutlineBox&, const OutlineBox&) = default;
};

// Grids with more cells than this are refused: their outlines alone would
// exhaust memory long before they were written.
inline constexpr long long largestOutlineGrid = 1'000'000;

// The boxes that divide the area inside the margin into columns and rows,
// row by row from the top, each row from the left; edges run in single
// precision. InvalidArgumentException without columns, RuntimeException
// without width, DocumentException when a box would not be finite.
std::vector<OutlineBox> outlineBoxes(long double sheetWidth, long double sheetHeight, float margin,
                                     std::int32_t columns, std::int32_t rows);

// Strokes the boxes in black, 0.5 point wide, inside one saved graphics state.
void drawOutlineGrid(PdfContentByte& canvas, const std::vector<OutlineBox>& boxes);

}  // namespace tessimo::pdf
