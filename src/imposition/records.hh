/*
 * Plain value records passed from option reading through grid and sheet layout to page placement;
 * Matrix equality is their only behaviour.
 */
#pragma once

#include <cstdint>

#include "pdf/rectangle.hh"

namespace tessimo::imposition {

struct RunSettings {
    std::int32_t pages = 0;
    float margin = 0.0f;
    float spacing = 0.0f;
    std::int32_t mode = 0;
    bool drawBoxes = false;
    bool autoTurn = false;
};

struct Grid {
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    // How often makeGrid halved the page count; an odd count turns the sheet a quarter.
    std::int32_t n = 0;
};

struct SheetLayout {
    pdf::Rectangle sheetSize{0, 0, 0, 0};
    float cellWidth = 0.0f;
    float cellHeight = 0.0f;
    bool cellPortrait = false;
    // Starts true; layOutSheet clears it only for a first page wider than high.
    bool firstPagePortrait = true;
};

// The six numbers [a b c d e f] of a drawing's transformation.
struct Matrix {
    float a = 1.0f, b = 0.0f, c = 0.0f, d = 1.0f, e = 0.0f, f = 0.0f;
    friend bool operator==(const Matrix&, const Matrix&) = default;
};

struct PagePlacement {
    // The cell's column and row as floats; ypos 0 is the bottom row of the sheet.
    float xpos = 0.0f;
    float ypos = 0.0f;
    long double sourceWidth = 0.0L;
    long double sourceHeight = 0.0L;
    bool sourcePortrait = false;
    std::int32_t rotation = 0;
    float factor = 0.0f;
    float xOffset = 0.0f;
    float yOffset = 0.0f;
    float ptxpos = 0.0f;
    float ptypos = 0.0f;
    Matrix matrix;
};

}  // namespace tessimo::imposition
