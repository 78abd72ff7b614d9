/*
 * Checks the two steps that position pages on a sheet. layOutSheet picks the sheet, its rotation
 * and the cell size from the first page's box, the settings and the grid, and may swap the grid's
 * columns and rows. placePage then gives each page's cell position, centring offsets, scale factor
 * and a matrix mapping page coordinates onto the sheet. Helpers build one layout per run and place
 * pages into it with the same settings and grid. Most values are compared as formatFloatValue
 * text, which pins each float exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cli/number_text.hh"
#include "imposition/placement.hh"
#include "imposition/sheet_layout.hh"
#include "pdf/exceptions.hh"

namespace {

using tessimo::cli::formatFloatValue;
using tessimo::imposition::Grid;
using tessimo::imposition::layOutSheet;
using tessimo::imposition::PageGeometry;
using tessimo::imposition::PagePlacement;
using tessimo::imposition::placePage;
using tessimo::imposition::RunSettings;
using tessimo::imposition::SheetLayout;
using tessimo::pdf::Rectangle;

// Applies one rotate() per 90 degrees of rotation, giving the box as it is shown; a zero or
// negative rotation leaves it unchanged.
Rectangle turned(Rectangle box, int rotation) {
    for (int left = rotation; left > 0; left -= 90) box = box.rotate();
    return box;
}

// The grids makeGrid gives for these counts, as columns, rows, n. Any other count fails the test
// and returns an empty grid.
Grid gridFor(int pages) {
    switch (pages) {
        case 1: return {1, 1, 0};
        case 2: return {2, 1, 1};
        case 4: return {2, 2, 0};
        case 8: return {4, 2, 1};
        case 9: return {3, 3, 0};
        default: ADD_FAILURE() << "no grid for " << pages; return {};
    }
}

struct LayoutCase {
    Rectangle mediaBox;
    int rotation;
    int pages;
    Rectangle sheet;  // with its rotation
    int columns;
    int rows;
    const char* cellWidth;
    const char* cellHeight;
    bool cellPortrait;
    bool firstPagePortrait;
};

TEST(SheetLayoutTest, WorkedLayouts) {
    // In every row, a grid with n 1 gives the sheet a quarter turn more than the page's rotation,
    // and n 0 keeps it. A4 portrait at 8 per sheet gives an 842 by 595 sheet at 90 with 4 by 2
    // cells of 210.5 by 297.5. For a landscape first page the grid comes back as 2 columns by 4
    // rows, so layOutSheet swaps them through its grid argument.
    const LayoutCase cases[] = {
        {{0, 0, 595, 842}, 0, 4, {0, 0, 595, 842, 0}, 2, 2, "297.5", "421.0", true, true},
        {{0, 0, 595, 842}, 0, 8, {0, 0, 842, 595, 90}, 4, 2, "210.5", "297.5", true, true},
        {{0, 0, 842, 595}, 0, 8, {0, 0, 595, 842, 90}, 2, 4, "297.5", "210.5", false, false},
        {{0, 0, 595, 842}, 90, 4, {0, 0, 842, 595, 90}, 2, 2, "421.0", "297.5", false, false},
        {{0, 0, 595, 842}, 90, 8, {0, 0, 595, 842, 180}, 2, 4, "297.5", "210.5", false, false},
        {{0, 0, 600, 600}, 0, 2, {0, 0, 600, 600, 90}, 2, 1, "300.0", "600.0", true, true},
    };
    for (const LayoutCase& layoutCase : cases) {
        SCOPED_TRACE(std::to_string(layoutCase.pages) + " per sheet, rotation " + std::to_string(layoutCase.rotation));
        Grid grid = gridFor(layoutCase.pages);
        RunSettings settings;
        settings.pages = layoutCase.pages;
        SheetLayout layout = layOutSheet(turned(layoutCase.mediaBox, layoutCase.rotation), settings, grid);
        EXPECT_EQ(layout.sheetSize, layoutCase.sheet);
        EXPECT_EQ(grid.columns, layoutCase.columns);
        EXPECT_EQ(grid.rows, layoutCase.rows);
        EXPECT_EQ(formatFloatValue(layout.cellWidth), layoutCase.cellWidth);
        EXPECT_EQ(formatFloatValue(layout.cellHeight), layoutCase.cellHeight);
        EXPECT_EQ(layout.cellPortrait, layoutCase.cellPortrait);
        EXPECT_EQ(layout.firstPagePortrait, layoutCase.firstPagePortrait);
    }
}

TEST(SheetLayoutTest, CellSizesRoundOnlyAtTheEnd) {
    struct {
        float margin;
        float spacing;
        int columns;
        const char* cellWidth;
        const char* cellHeight;
    } cases[] = {
        {0.0f, 3.3f, 3, "195.03334", "277.36667"},
        {10.0f, 5.0f, 3, "186.66667", "269.0"},
        {300.0f, 0.0f, 2, "-2.5", "121.0"},
    };
    for (const auto& sizeCase : cases) {
        SCOPED_TRACE(sizeCase.cellWidth);
        // Three columns take the 3 by 3 grid of nine pages, and two take the 2 by 2 grid of four.
        Grid grid = gridFor(sizeCase.columns == 3 ? 9 : 4);
        RunSettings settings;
        settings.margin = sizeCase.margin;
        settings.spacing = sizeCase.spacing;
        SheetLayout layout = layOutSheet(Rectangle(0, 0, 595, 842), settings, grid);
        EXPECT_EQ(formatFloatValue(layout.cellWidth), sizeCase.cellWidth);
        EXPECT_EQ(formatFloatValue(layout.cellHeight), sizeCase.cellHeight);
    }
    // The exact quotient 195.0333333810... rounds to this float, not to the one
    // that single-precision intermediate results would give.
    Grid grid = gridFor(9);
    RunSettings settings;
    settings.spacing = 3.3f;
    EXPECT_EQ(layOutSheet(Rectangle(0, 0, 595, 842), settings, grid).cellWidth, 195.03334045410156f);
}

struct Expected {
    int cellIndex;
    const char* xpos;
    const char* ypos;
    const char* xOffset;
    const char* yOffset;
    const char* ptxpos;
    const char* ptypos;
    const char* factor;
};

void expectPlacement(const PagePlacement& placement, const Expected& expected) {
    EXPECT_EQ(formatFloatValue(placement.xpos), expected.xpos);
    EXPECT_EQ(formatFloatValue(placement.ypos), expected.ypos);
    EXPECT_EQ(formatFloatValue(placement.xOffset), expected.xOffset);
    EXPECT_EQ(formatFloatValue(placement.yOffset), expected.yOffset);
    EXPECT_EQ(formatFloatValue(placement.ptxpos), expected.ptxpos);
    EXPECT_EQ(formatFloatValue(placement.ptypos), expected.ptypos);
    EXPECT_EQ(formatFloatValue(placement.factor), expected.factor);
}

struct ImposedRun {
    RunSettings settings;
    Grid grid;
    SheetLayout layout;
};

// Lays out against an A4 portrait first page unless told otherwise; the same run then places pages
// of any box.
ImposedRun layOut(int pages, float margin, float spacing, bool autoTurn, Rectangle firstPage = {0, 0, 595, 842}) {
    ImposedRun run;
    run.settings.pages = pages;
    run.settings.margin = margin;
    run.settings.spacing = spacing;
    run.settings.autoTurn = autoTurn;
    run.grid = gridFor(pages);
    run.layout = layOutSheet(firstPage, run.settings, run.grid);
    return run;
}

PagePlacement place(const ImposedRun& run, int cellIndex, Rectangle mediaBox, int rotation = 0) {
    return placePage(cellIndex, PageGeometry{turned(mediaBox, rotation), mediaBox, rotation}, run.settings, run.grid,
                     run.layout);
}

// Cells fill left to right from the top row, with ypos counted from the bottom, so cell 0 of four
// sits at (0, 1). With margin 20 and spacing 10, cells are 267.5 by 391 and the factor is
// min(267.5 / 595, 391 / 842) = 0.44958. The vertical gap is (391 - 842 * 0.44958) / 2 = 6.2269,
// and cell 0's ptypos is 20 + 5 + 401 + 6.2269 = 432.2269.
TEST(PlacementTest, WorkedExamplesOfUpturnedPages) {
    const Rectangle a4(0, 0, 595, 842);
    struct Example {
        const char* name;
        ImposedRun run;
        Expected expected;
    } examples[] = {
        {"four per sheet, cell 0", layOut(4, 0, 0, false), {0, "0.0", "1.0", "0.0", "0.0", "0.0", "421.0", "0.5"}},
        {"four per sheet, cell 1", layOut(4, 0, 0, false), {1, "1.0", "1.0", "0.0", "0.0", "297.5", "421.0", "0.5"}},
        {"four per sheet, cell 2", layOut(4, 0, 0, false), {2, "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.5"}},
        {"four per sheet, cell 3", layOut(4, 0, 0, false), {3, "1.0", "0.0", "0.0", "0.0", "297.5", "0.0", "0.5"}},
        {"two per sheet, cell 0", layOut(2, 0, 0, false),
         {0, "0.0", "0.0", "0.2713712", "0.0", "0.2713712", "0.0", "0.70665085"}},
        {"two per sheet, cell 1", layOut(2, 0, 0, false),
         {1, "1.0", "0.0", "0.2713712", "0.0", "421.27136", "0.0", "0.70665085"}},
        {"margin and spacing, cell 0", layOut(4, 20, 10, false),
         {0, "0.0", "1.0", "0.0", "6.2268896", "25.0", "432.2269", "0.44957983"}},
        {"margin and spacing, cell 3", layOut(4, 20, 10, false),
         {3, "1.0", "0.0", "0.0", "6.2268896", "302.5", "31.22689", "0.44957983"}},
        {"nine per sheet, cell 0", layOut(9, 0, 0, false),
         {0, "0.0", "2.0", "0.0", "3.2782555E-6", "0.0", "561.3333", "0.3333333"}},
        {"nine per sheet, cell 6", layOut(9, 0, 0, false),
         {6, "0.0", "0.0", "0.0", "3.2782555E-6", "0.0", "3.2782555E-6", "0.3333333"}},
        // A portrait page in a portrait cell is not turned, so -a changes nothing.
        {"margin and spacing with -a", layOut(4, 20, 10, true),
         {0, "0.0", "1.0", "0.0", "6.2268896", "25.0", "432.2269", "0.44957983"}},
    };
    // At two per sheet, cells are 421 by 595 and the factor is 595 / 842 = 0.70665, leaving (421 -
    // 595 * 0.70665) / 2 = 0.2714 on each side. At nine, rounding of the factor leaves 3.3E-6 as
    // yOffset.
    for (const Example& example : examples) {
        SCOPED_TRACE(example.name);
        PagePlacement placement = place(example.run, example.expected.cellIndex, a4);
        expectPlacement(placement, example.expected);
        // An upright page is only scaled and moved: a and d are the factor, b and c are zero, and
        // e and f are the placement point.
        EXPECT_EQ(placement.matrix.a, placement.factor);
        EXPECT_EQ(placement.matrix.b, 0.0f);
        EXPECT_EQ(placement.matrix.c, 0.0f);
        EXPECT_EQ(placement.matrix.d, placement.factor);
        EXPECT_EQ(placement.matrix.e, placement.ptxpos);
        EXPECT_EQ(placement.matrix.f, placement.ptypos);
    }
}

// 297.5 / 595 and 421 / 842 are both exactly 0.5, so the page fills the cell's width and xOffset
// is 0.
TEST(PlacementTest, EqualFactorsTakeTheHorizontalOne) {
    PagePlacement placement = place(layOut(4, 0, 0, false), 0, {0, 0, 595, 842});
    EXPECT_EQ(placement.factor, 0.5f);
    EXPECT_EQ(placement.xOffset, 0.0f);
}

// Nothing is rejected here. A zero-width page takes the height factor 421 / 842 = 0.5 and is
// centred at (297.5 - 0) / 2 = 148.75. A 0 by 0 page gives an infinite factor and NaN offsets from
// 0 * Infinity. A 300 margin makes cells -2.5 wide, so the factor is -2.5 / 595.
TEST(PlacementTest, DegenerateBoxesGiveTheValuesTheArithmeticGives) {
    ImposedRun run = layOut(4, 0, 0, false);
    PagePlacement zeroWidth = place(run, 0, {0, 0, 0, 842});
    EXPECT_EQ(formatFloatValue(zeroWidth.factor), "0.5");
    EXPECT_EQ(formatFloatValue(zeroWidth.xOffset), "148.75");
    PagePlacement empty = place(run, 0, {0, 0, 0, 0});
    EXPECT_EQ(formatFloatValue(empty.factor), "Infinity");
    EXPECT_EQ(formatFloatValue(empty.yOffset), "NaN");
    EXPECT_EQ(formatFloatValue(empty.ptypos), "NaN");
    PagePlacement negative = place(layOut(4, 300, 0, false), 0, {0, 0, 595, 842});
    EXPECT_EQ(formatFloatValue(negative.factor), "-0.004201681");
}

// Where a point of the page's own coordinates lands on the sheet.
struct Point {
    long double x;
    long double y;
};
// Applies the placement matrix in long double as x = a u + c v + e and y = b u + d v + f, so the
// check works wider than the float values it tests.
Point map(const PagePlacement& placement, long double u, long double v) {
    const auto& m = placement.matrix;
    return {m.a * u + m.c * v + m.e, m.b * u + m.d * v + m.f};
}

struct TurnCase {
    Rectangle mediaBox;
    int rotation;
    bool autoTurn;
    int firstPagePages;
};

// Every page must land exactly on its fitted box, its top pointing up as a
// viewer shows it, a further quarter clockwise when auto-turned.
TEST(PlacementTest, EveryPageLandsOnItsFittedBoxTurnedAsShown) {
    // Boxes with and without an offset origin, in portrait and landscape, are placed into layouts
    // built from an A4 portrait first page, so landscape boxes meet portrait cells.
    const Rectangle boxes[] = {{0, 0, 595, 842}, {10, 20, 605, 862}, {0, 0, 842, 595}, {10, 20, 852, 615}};
    for (const Rectangle& box : boxes) {
        for (int rotation : {0, 90, 180, 270}) {
            for (bool autoTurn : {false, true}) {
                for (int pages : {2, 4}) {
                    for (float spacing : {0.0f, 10.0f}) {
                        SCOPED_TRACE("box " + std::to_string(box.left()) + "," + std::to_string(box.bottom()) + " " +
                                     std::to_string(box.right()) + "x" + std::to_string(box.top()) + " rotation " +
                                     std::to_string(rotation) + (autoTurn ? " -a" : "") + " pages " +
                                     std::to_string(pages) + " spacing " + std::to_string(spacing));
                        ImposedRun run = layOut(pages, 20, spacing, autoTurn);
                        for (int cellIndex = 0; cellIndex < pages; ++cellIndex) {
                            PagePlacement placement = place(run, cellIndex, box, rotation);
                            const Rectangle size = turned(box, rotation);
                            // A page is auto-turned only when -a is set and its shown orientation
                            // differs from the cell's. Its shown width then runs down the cell and
                            // its height across.
                            const bool autoTurned = autoTurn && placement.sourcePortrait != run.layout.cellPortrait;
                            const long double across = (autoTurned ? size.height() : size.width()) * placement.factor;
                            const long double down = (autoTurned ? size.width() : size.height()) * placement.factor;
                            // The cell corner is margin + spacing / 2 + position * (cell size +
                            // spacing), with margin 20.
                            const long double cellLeft = 20 + spacing / 2 + placement.xpos * (run.layout.cellWidth + spacing);
                            const long double cellBottom =
                                20 + spacing / 2 + placement.ypos * (run.layout.cellHeight + spacing);
                            // The fitted box fills the cell one way and is centred the other.
                            const long double fittedLeft = cellLeft + (run.layout.cellWidth - across) / 2;
                            const long double fittedBottom = cellBottom + (run.layout.cellHeight - down) / 2;

                            // Takes the bounding box of the four mapped corners, which a matrix of
                            // quarter turns sends to the corners of the fitted box.
                            long double minX = 1e30L, minY = 1e30L, maxX = -1e30L, maxY = -1e30L;
                            for (float u : {box.left(), box.right()}) {
                                for (float v : {box.bottom(), box.top()}) {
                                    Point p = map(placement, u, v);
                                    minX = std::min(minX, p.x);
                                    maxX = std::max(maxX, p.x);
                                    minY = std::min(minY, p.y);
                                    maxY = std::max(maxY, p.y);
                                }
                            }
                            constexpr long double tolerance = 0.01L;
                            EXPECT_NEAR(minX, fittedLeft, tolerance);
                            EXPECT_NEAR(minY, fittedBottom, tolerance);
                            EXPECT_NEAR(maxX, fittedLeft + across, tolerance);
                            EXPECT_NEAR(maxY, fittedBottom + down, tolerance);
                            // Horizontally the placed page must stay inside its cell, up to the
                            // tolerance.
                            EXPECT_GE(minX + tolerance, cellLeft);
                            EXPECT_LE(maxX - tolerance, cellLeft + run.layout.cellWidth);

                            const long double midU = (static_cast<long double>(box.left()) + box.right()) / 2;
                            const long double midV = (static_cast<long double>(box.bottom()) + box.top()) / 2;
                            Point centre = map(placement, midU, midV);
                            Point topMiddle = map(placement, midU, box.top());
                            // The direction of the page's top from its centre: rotation 90 or an
                            // auto-turn sends it right, and each further quarter turns it
                            // clockwise, so 270 with an auto-turn points up again.
                            const int turns = (rotation / 90 + (autoTurned ? 1 : 0)) % 4;
                            const long double dx = topMiddle.x - centre.x;
                            const long double dy = topMiddle.y - centre.y;
                            switch (turns) {
                                case 0: EXPECT_TRUE(dy > 0 && std::fabs(dx) < tolerance); break;
                                case 1: EXPECT_TRUE(dx > 0 && std::fabs(dy) < tolerance); break;
                                case 2: EXPECT_TRUE(dy < 0 && std::fabs(dx) < tolerance); break;
                                default: EXPECT_TRUE(dx < 0 && std::fabs(dy) < tolerance); break;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(PlacementTest, TurnedPagesReportOffsetsOfTheirDrawingOrigin) {
    // A 595 x 842 page of rotation 90 in cell 0 of four per sheet: the drawing's
    // origin is the fitted box's upper-left corner.
    PagePlacement placement = place(layOut(4, 0, 0, false), 0, {0, 0, 595, 842}, 90);
    // The turned page is 842 by 595 in a 297.5 by 421 cell, so the factor is 297.5 / 842 and the
    // page fills the width, leaving xOffset 0.
    EXPECT_EQ(formatFloatValue(placement.factor), "0.35332543");
    EXPECT_EQ(formatFloatValue(placement.xOffset), "0.0");
    // The centring gap (421 - 595 * factor) / 2 = 105.386 plus the fitted height 595 * factor puts
    // the offset at the box's top edge.
    EXPECT_EQ(placement.yOffset, static_cast<float>(105.38569f + 0.35332543L * 595));
    EXPECT_EQ(placement.ptypos, static_cast<float>(421.0L + placement.yOffset));
    // With a 0, b -factor, c factor and d 0, the page's v axis points right on the sheet and its u
    // axis points down, a quarter turn clockwise.
    EXPECT_EQ(placement.matrix.a, 0.0f);
    EXPECT_EQ(placement.matrix.b, -placement.factor);
    EXPECT_EQ(placement.matrix.c, placement.factor);
    EXPECT_EQ(placement.matrix.d, 0.0f);
}

TEST(PlacementTest, NoColumnsIsADivisionByZero) {
    ImposedRun run = layOut(4, 0, 0, false);
    // The layout was built with a real grid, so only placePage sees zero columns; it must throw
    // tessimo.imposition.ArithmeticException rather than return an infinite or NaN value.
    run.grid = {0, 0, 0};
    try {
        place(run, 0, {0, 0, 595, 842});
        FAIL() << "no error";
    } catch (const tessimo::Error& error) {
        EXPECT_EQ(error.typeName(), "tessimo.imposition.ArithmeticException");
        EXPECT_EQ(error.message(), "/ by zero");
    }
}

}  // namespace
