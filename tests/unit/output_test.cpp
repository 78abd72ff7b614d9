// The imposed PDF read back: sheets, their boxes and turns, where every page
// lands, the cell outlines, the diagnostic blocks and the ends of a run.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>

#include "fixture.hh"
#include "inspect.hh"
#include "process.hh"
#include "render.hh"
#include "run_support.hh"

namespace {

using namespace tessimo::fixtures;
using tessimo::testing::consoleLines;
using tessimo::testing::filesIn;
using tessimo::testing::runTool;

// The result of a run, with the output read back. output stays default-constructed when the run
// fails, so callers must check it before indexing its pages.
struct Imposed {
    tessimo::testing::RunResult run;
    InspectedDocument output;
};

// Writes the input, then runs the tool with the input path, the output path and the options, where
// the per-sheet count comes first. EXPECT is used instead of ASSERT so that a failed run still
// returns. The output is read only when the exit status is 0. Reusing a folder overwrites its
// in.pdf and out.pdf.
Imposed impose(const TemporaryDirectory& folder, const DocumentSpec& input, std::vector<std::string> options) {
    writePdf(folder / "in.pdf", input);
    std::vector<std::string> arguments = {(folder / "in.pdf").string(), (folder / "out.pdf").string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    Imposed imposed{runTool(arguments), {}};
    EXPECT_EQ(imposed.run.exitStatus, 0) << imposed.run.standardError;
    EXPECT_EQ(imposed.run.standardError, "");
    if (imposed.run.exitStatus == 0) imposed.output = inspectPdf(folder / "out.pdf");
    return imposed;
}

// A rotation of 0 leaves the page's rotate at its default rather than setting it explicitly.
PageSpec pageOf(Numbers box, long long rotation = 0) {
    PageSpec page;
    page.mediaBox = std::move(box);
    if (rotation != 0) page.rotate = rotation;
    return page;
}

// The opening transformation is the CTM in effect before anything is saved.
Matrix openingOf(const InspectedPage& page) {
    // Multiplies together the leading cm operations and stops at the first operator of any other
    // kind.
    Matrix ctm;
    for (const ContentOperation& operation : page.operations) {
        if (operation.name != "cm") break;
        Matrix step{std::stod(operation.operands[0]), std::stod(operation.operands[1]),
                    std::stod(operation.operands[2]), std::stod(operation.operands[3]),
                    std::stod(operation.operands[4]), std::stod(operation.operands[5])};
        // Each later cm premultiplies the current matrix, following the PDF rule that the new CTM
        // is the step times the current CTM.
        ctm = step * ctm;
    }
    return ctm;
}

TEST(OutputTest, SheetsTakeTheFirstPagesBoxRotationAndOpening) {
    // Each case gives the input page's box and rotation, the per-sheet count, and what every sheet
    // must carry. A count of 4 keeps the page's rotation, while 8 and 2 add 90 degrees. For
    // example, upright A4 with 8 per sheet expects rotate 90 and the opening {0,1,-1,0,595,0},
    // which draws a landscape canvas onto the portrait box. An offset box shifts the opening, such
    // as a translation of 10, 20 for rotation 0.
    struct {
        Numbers box;
        long long rotation;
        std::string pages;
        std::array<float, 4> mediaBox;
        int rotate;
        Matrix opening;
    } cases[] = {
        {{0, 0, 595, 842}, 0, "4", {0, 0, 595, 842}, 0, {1, 0, 0, 1, 0, 0}},
        {{0, 0, 595, 842}, 0, "8", {0, 0, 595, 842}, 90, {0, 1, -1, 0, 595, 0}},
        {{0, 0, 842, 595}, 0, "8", {0, 0, 842, 595}, 90, {0, 1, -1, 0, 842, 0}},
        {{0, 0, 595, 842}, 90, "4", {0, 0, 595, 842}, 90, {0, 1, -1, 0, 595, 0}},
        {{0, 0, 595, 842}, 90, "8", {0, 0, 595, 842}, 180, {-1, 0, 0, -1, 595, 842}},
        {{0, 0, 600, 600}, 0, "2", {0, 0, 600, 600}, 90, {0, 1, -1, 0, 600, 0}},
        // A box away from the origin: the canvas still starts at the displayed corner.
        {{10, 20, 605, 862}, 0, "4", {10, 20, 605, 862}, 0, {1, 0, 0, 1, 10, 20}},
        {{10, 20, 605, 862}, 0, "2", {10, 20, 605, 862}, 90, {0, 1, -1, 0, 605, 20}},
        {{10, 20, 605, 862}, 180, "4", {10, 20, 605, 862}, 180, {-1, 0, 0, -1, 605, 862}},
        {{10, 20, 605, 862}, 270, "4", {10, 20, 605, 862}, 270, {0, -1, 1, 0, 10, 862}},
        // The box's corners in any order are normalised.
        {{595, 842, 0, 0}, 0, "4", {0, 0, 595, 842}, 0, {1, 0, 0, 1, 0, 0}},
    };
    for (const auto& sheetCase : cases) {
        SCOPED_TRACE(std::to_string(sheetCase.rotation) + " " + sheetCase.pages);
        TemporaryDirectory folder;
        // Three identical pages, so every sheet has the same input to follow.
        Imposed imposed = impose(folder, documentOf(3, pageOf(sheetCase.box, sheetCase.rotation)), {sheetCase.pages});
        ASSERT_FALSE(imposed.output.pages.empty());
        EXPECT_EQ(imposed.output.pageMode, "/UseThumbs");
        EXPECT_TRUE(imposed.output.warnings.empty());
        // Every sheet is checked, not only the first one.
        for (const InspectedPage& sheet : imposed.output.pages) {
            EXPECT_EQ(sheet.mediaBox, sheetCase.mediaBox);
            EXPECT_EQ(sheet.rotate, sheetCase.rotate);
            EXPECT_EQ(openingOf(sheet), sheetCase.opening);
        }
    }
}

TEST(OutputTest, SheetCountsFollowTheSlots) {
    struct {
        int pageCount;
        std::vector<std::string> options;
        int sheets;
        std::vector<std::size_t> drawsPerSheet;
    } cases[] = {
        {8, {"4"}, 2, {4, 4}},
        {5, {"4"}, 2, {4, 1}},
        {3, {"1"}, 3, {1, 1, 1}},
        {1, {"1", "-k", "1"}, 1, {1}},
        {1, {"1", "-k", "1", "-b"}, 2, {0, 1}},
        {5, {"1", "-k", "1"}, 5, {1, 1, 1, 1, 1}},
        {5, {"1", "-k", "1", "-b"}, 8, {0, 1, 1, 0, 0, 1, 1, 1}},
        {5, {"2", "-k", "1"}, 4, {1, 1, 1, 2}},
        {5, {"4", "-b"}, 2, {4, 1}},
    };
    for (const auto& countCase : cases) {
        // The trace labels a case "booklet" whenever any option follows the count.
        SCOPED_TRACE(std::to_string(countCase.pageCount) + " pages, " + countCase.options[0] + " per sheet" +
                     (countCase.options.size() > 1 ? " booklet" : "") +
                     (countCase.options.back() == "-b" ? " -b" : ""));
        TemporaryDirectory folder;
        Imposed imposed = impose(folder, documentOf(countCase.pageCount), countCase.options);
        ASSERT_EQ(imposed.output.pageCount, countCase.sheets);
        for (std::size_t sheet = 0; sheet < countCase.drawsPerSheet.size(); ++sheet) {
            EXPECT_EQ(imposed.output.pages[sheet].xobjectDraws.size(), countCase.drawsPerSheet[sheet]) << sheet;
            // Outlines are expected exactly when the last option is -b, so every sheet has
            // rectangles in that case and none otherwise.
            const bool outlines = countCase.options.back() == "-b";
            EXPECT_EQ(imposed.output.pages[sheet].rectangles.empty(), !outlines) << sheet;
        }
    }
}

// The fitted box of slot cellIndex worked out afresh from the displayed sheet.
std::array<double, 4> fittedBox(double sheetWidth, double sheetHeight, int columns, int rows, double margin,
                                double spacing, int cellIndex, double pageWidth, double pageHeight, bool autoTurn) {
    // The width inside the margins is reduced by one spacing per column and then split evenly,
    // which gives each cell half a spacing on either side. For example, 595 wide with 2 columns,
    // margin 12 and spacing 6 gives (595 - 24 - 12) / 2 = 279.5.
    const double cellWidth = (sheetWidth - 2 * margin - columns * spacing) / columns;
    const double cellHeight = (sheetHeight - 2 * margin - rows * spacing) / rows;
    // With autoTurn, the page's width and height are swapped when the page and the cell differ in
    // which side is taller.
    if (autoTurn && (pageHeight > pageWidth) != (cellHeight > cellWidth)) std::swap(pageWidth, pageHeight);
    // One scale for both axes, chosen by the tighter axis, so the page keeps its proportions.
    const double scale = std::min(cellWidth / pageWidth, cellHeight / pageHeight);
    const int column = cellIndex % columns;
    // Cell indices run row by row from the top, but PDF y grows upward. So with 2 rows, index 0
    // lies in row 1 counted from the bottom.
    const int rowFromBottom = rows - 1 - cellIndex / columns;
    // The fitted page is centred in its cell, so the unused width is split equally to the left and
    // the right.
    const double left = margin + spacing / 2 + column * (cellWidth + spacing) + (cellWidth - scale * pageWidth) / 2;
    const double bottom =
        margin + spacing / 2 + rowFromBottom * (cellHeight + spacing) + (cellHeight - scale * pageHeight) / 2;
    return {left, bottom, left + scale * pageWidth, bottom + scale * pageHeight};
}

TEST(OutputTest, EveryPageLandsOnItsFittedBoxUprightOrTurnedOnce) {
    // The boxes are A4 at the origin, A4 offset by 10, 20, and landscape A4. With four rotations,
    // with and without -a, and with 2 or 4 per sheet, that makes 48 runs.
    const Numbers boxes[] = {{0, 0, 595, 842}, {10, 20, 605, 862}, {0, 0, 842, 595}};
    for (const Numbers& box : boxes) {
        for (long long rotation : {0LL, 90LL, 180LL, 270LL}) {
            for (bool autoTurn : {false, true}) {
                for (int pages : {2, 4}) {
                    SCOPED_TRACE("box " + std::to_string(box[0]) + "," + std::to_string(box[1]) + "," +
                                 std::to_string(box[2]) + "," + std::to_string(box[3]) + " rotation " +
                                 std::to_string(rotation) + (autoTurn ? " -a" : "") + " " + std::to_string(pages));
                    // The first page is upright A4; the case's pages follow it.
                    DocumentSpec input = documentOf(1 + pages);
                    for (int page = 1; page <= pages; ++page) {
                        // Index 0 stays upright A4. The input then has pages + 1 pages, so the
                        // last tested page falls alone onto the second sheet, in cell 0.
                        input.pages[static_cast<std::size_t>(page)] = pageOf(box, rotation);
                    }
                    TemporaryDirectory folder;
                    std::vector<std::string> options = {std::to_string(pages), "-m", "12", "-s", "6"};
                    if (autoTurn) options.push_back("-a");
                    Imposed imposed = impose(folder, input, options);
                    ASSERT_EQ(imposed.output.pageCount, 2);
                    const InspectedPage& sheet = imposed.output.pages[1];
                    ASSERT_EQ(sheet.xobjectDraws.size(), 1u);
                    // A quarter turn swaps the displayed width and height. For example, the box
                    // 10,20,605,862 at 90 degrees shows as 842 wide and 595 high.
                    const bool quarter = rotation % 180 == 90;
                    const double pageWidth = quarter ? box[3] - box[1] : box[2] - box[0];
                    const double pageHeight = quarter ? box[2] - box[0] : box[3] - box[1];
                    const bool twoUp = pages == 2;
                    // Two per sheet shows as landscape 842 by 595 with 2 columns and 1 row. Four
                    // per sheet shows as portrait 595 by 842 in a 2 by 2 grid.
                    auto expected = fittedBox(twoUp ? 842 : 595, twoUp ? 595 : 842, 2, twoUp ? 1 : 2, 12, 6, 0,
                                              pageWidth, pageHeight, autoTurn);
                    // The same box on the sheet's second page, as displayed.
                    const XObjectDraw& draw = sheet.xobjectDraws[0];
                    auto corners = displayedCornersOf(draw, sheet);
                    auto bounds = boundsOf(corners);
                    // Each bound must match within 0.01 point.
                    for (int index = 0; index < 4; ++index) EXPECT_NEAR(bounds[index], expected[index], 0.01) << index;
                    // The page's top edge runs from its upper-left to its upper-right corner.
                    const Point up{corners[3].x - corners[0].x, corners[3].y - corners[0].y};
                    // Both layouts have portrait cells.
                    const bool autoTurned = autoTurn && !(pageHeight > pageWidth);
                    // Counts quarter turns: the page's own rotation plus one more when it was
                    // auto-turned, taken modulo 4. For example, the 842 by 595 box at rotation 0
                    // with -a gives 1.
                    const int turns = static_cast<int>(rotation / 90 + (autoTurned ? 1 : 0)) % 4;
                    // Each entry is the previous one turned a quarter turn clockwise, indexed by
                    // the number of turns.
                    const Point expectedUp[] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
                    // Normalising by the length compares only the direction, whatever the scale
                    // factor.
                    const double length = std::hypot(up.x, up.y);
                    EXPECT_NEAR(up.x / length, expectedUp[turns].x, 1e-6);
                    EXPECT_NEAR(up.y / length, expectedUp[turns].y, 1e-6);
                    EXPECT_FALSE(draw.matrix.has_value());
                    EXPECT_EQ(draw.subtype, "/Form");
                    EXPECT_TRUE(nonPlainNumbersOf(sheet).empty());
                }
            }
        }
    }
}

TEST(OutputTest, OutlinesDivideTheAreaInsideTheMargin) {
    struct {
        Numbers firstPage;
        std::vector<std::string> options;
        // For 4 per sheet with margin 20 and spacing 10, each outline is (595 - 40) / 2 = 277.5
        // wide and (842 - 40) / 2 = 401 high. The outlines cover the area inside the margins
        // without the spacing gaps. The 2-up boxes are laid out 842 wide, in the turned canvas,
        // even though the first page is portrait.
        std::vector<std::array<double, 4>> boxes;  // x, y, width, height as drawn
    } cases[] = {
        {{0, 0, 595, 842},
         {"4", "-b", "-m", "20", "-s", "10"},
         {{20, 421, 277.5, 401}, {297.5, 421, 277.5, 401}, {20, 20, 277.5, 401}, {297.5, 20, 277.5, 401}}},
        {{0, 0, 595, 842}, {"2", "-b"}, {{0, 0, 421, 595}, {421, 0, 421, 595}}},
    };
    for (const auto& outlineCase : cases) {
        SCOPED_TRACE(outlineCase.options[0]);
        TemporaryDirectory folder;
        Imposed imposed = impose(folder, documentOf(1, pageOf(outlineCase.firstPage)), outlineCase.options);
        ASSERT_EQ(imposed.output.pageCount, 1);
        const InspectedPage& sheet = imposed.output.pages[0];
        ASSERT_EQ(sheet.rectangles.size(), outlineCase.boxes.size());
        for (std::size_t index = 0; index < outlineCase.boxes.size(); ++index) {
            const RectanglePath& box = sheet.rectangles[index];
            // Exact equality is used, so these coordinates must come out exactly, with no
            // rounding.
            EXPECT_EQ((std::array<double, 4>{box.x, box.y, box.width, box.height}), outlineCase.boxes[index]);
            EXPECT_EQ(box.paintOperator, "S");
            EXPECT_EQ(box.lineWidth, 0.5);
            // Line cap 2 is the projecting square cap of PDF, so outline corners meet without
            // notches.
            EXPECT_EQ(box.lineCap, 2);
            EXPECT_EQ(box.strokeColour, std::vector<double>{0.0});
            // Every outline must be drawn inside exactly one saved graphics state.
            EXPECT_EQ(box.saveDepth, 1);
        }
        // The page of the first slot lies below the outlines.
        ASSERT_FALSE(sheet.xobjectDraws.empty());
        // Returns the operation count when the operator is absent, so a missing operator compares
        // as coming last.
        auto positionOf = [&](const std::string& name) {
            for (std::size_t index = 0; index < sheet.operations.size(); ++index) {
                if (sheet.operations[index].name == name) return index;
            }
            return sheet.operations.size();
        };
        EXPECT_LT(positionOf("Do"), positionOf("re"));
        // Saves and restores must pair up: no restore without a matching save, and no save left
        // open at the end.
        EXPECT_EQ(sheet.unbalancedRestores, 0);
        EXPECT_EQ(sheet.savesOpenAtEnd, 0);
    }
}

TEST(OutputTest, NineOutlineRowsRunInSinglePrecision) {
    TemporaryDirectory folder;
    // Nine per sheet gives three rows of height 842 / 3.
    Imposed imposed = impose(folder, documentOf(1), {"9", "-b"});
    const auto& boxes = imposed.output.pages.at(0).rectangles;
    ASSERT_EQ(boxes.size(), 9u);
    EXPECT_FLOAT_EQ(static_cast<float>(boxes[0].y + boxes[0].height), 842.0f);
    // Exact float values: these row tops are computed in single precision, so 561.33337 and
    // 280.66672 carry its rounding.
    EXPECT_EQ(static_cast<float>(boxes[3].y + boxes[3].height), 561.33337f);
    EXPECT_EQ(static_cast<float>(boxes[6].y + boxes[6].height), 280.66672f);
    // Because of that rounding, the bottom row starts about 0.000061 above zero rather than at
    // zero.
    EXPECT_NEAR(boxes[6].y, 0.000061, 0.000001);
}

std::string blockOf(const std::vector<std::string>& lines) {
    // Each diagnostic block begins with an empty line.
    std::vector<std::string> block = {""};
    block.insert(block.end(), lines.begin(), lines.end());
    return consoleLines(block);
}

TEST(OutputTest, DiagnosticBlocksAreExact) {
    TemporaryDirectory folder;
    {
        Imposed imposed = impose(folder, documentOf(1), {"9"});
        // With 9 per sheet, the single page lands in row 2 of the grid: factor 0.3333333 and
        // ptypos 561.3333, which is one row height above the bottom row.
        EXPECT_EQ(imposed.run.standardOutput, consoleLines({"There are 1 pages in the original file."}) +
                                                  blockOf({"X-Abweichung: 0.0", "Y-Abweichung: 3.2782555E-6", "Page: 1",
                                                           "Source-Width: 595.0 / Source-Height: 842.0", "Rotation: 0",
                                                           "Source Portrait: true", "Cell Portrait: true",
                                                           "xpos: 0.0 / ypos: 2.0",
                                                           "ptxpos: 0.0 / ptypos: 561.3333 / factor: 0.3333333",
                                                           "Processed page 1"}));
    }
    {
        Imposed imposed = impose(folder, documentOf(2), {"2"});
        // Cells of 421 by 595 hold a 595 by 842 page at factor min(421/595, 595/842) = 0.70665085.
        // The page is then 420.457 wide, which leaves an X offset of (421 - 420.457) / 2 =
        // 0.2713712. The second cell adds 421, giving 421.27136.
        EXPECT_EQ(imposed.run.standardOutput,
                  consoleLines({"There are 2 pages in the original file."}) +
                      blockOf({"X-Abweichung: 0.2713712", "Y-Abweichung: 0.0", "Page: 1",
                               "Source-Width: 595.0 / Source-Height: 842.0", "Rotation: 0", "Source Portrait: true",
                               "Cell Portrait: true", "xpos: 0.0 / ypos: 0.0",
                               "ptxpos: 0.2713712 / ptypos: 0.0 / factor: 0.70665085", "Processed page 1"}) +
                      blockOf({"X-Abweichung: 0.2713712", "Y-Abweichung: 0.0", "Page: 2",
                               "Source-Width: 595.0 / Source-Height: 842.0", "Rotation: 0", "Source Portrait: true",
                               "Cell Portrait: true", "xpos: 1.0 / ypos: 0.0",
                               "ptxpos: 421.27136 / ptypos: 0.0 / factor: 0.70665085", "Processed page 2"}));
    }
    // With margin 20 and spacing 10, the cells are 267.5 by 391, so the factor is 267.5/595 =
    // 0.44957983. The Y offset is (391 - 842 × 0.44957983) / 2 = 6.2268896. ptxpos 25 is the
    // margin plus half a spacing, and the upper row's ptypos is 25 + 391 + 10 + 6.227.
    struct FourPerSheet {
        std::vector<std::string> options;
        std::string yOffset;
        std::string factor;
        std::array<std::string, 4> positions;
    } fourPerSheet[] = {
        {{"4"},
         "0.0",
         "0.5",
         {"ptxpos: 0.0 / ptypos: 421.0", "ptxpos: 297.5 / ptypos: 421.0", "ptxpos: 0.0 / ptypos: 0.0",
          "ptxpos: 297.5 / ptypos: 0.0"}},
        {{"4", "-m", "20", "-s", "10"},
         "6.2268896",
         "0.44957983",
         {"ptxpos: 25.0 / ptypos: 432.2269", "ptxpos: 302.5 / ptypos: 432.2269", "ptxpos: 25.0 / ptypos: 31.22689",
          "ptxpos: 302.5 / ptypos: 31.22689"}},
    };
    for (const FourPerSheet& run : fourPerSheet) {
        SCOPED_TRACE(run.options.size());
        Imposed imposed = impose(folder, documentOf(4), run.options);
        // The upper row is ypos 1, because rows are counted from the bottom.
        const char* cells[] = {"xpos: 0.0 / ypos: 1.0", "xpos: 1.0 / ypos: 1.0", "xpos: 0.0 / ypos: 0.0",
                               "xpos: 1.0 / ypos: 0.0"};
        std::string expected = consoleLines({"There are 4 pages in the original file."});
        for (int slot = 1; slot <= 4; ++slot) {
            expected += blockOf({"X-Abweichung: 0.0", "Y-Abweichung: " + run.yOffset, "Page: " + std::to_string(slot),
                                 "Source-Width: 595.0 / Source-Height: 842.0", "Rotation: 0", "Source Portrait: true",
                                 "Cell Portrait: true", cells[slot - 1],
                                 run.positions[static_cast<std::size_t>(slot - 1)] + " / factor: " + run.factor,
                                 "Processed page " + std::to_string(slot)});
        }
        EXPECT_EQ(imposed.run.standardOutput, expected);
    }
    {
        // Four per sheet with an upright first page; a page of rotation 90 in
        // the first cell of the second sheet hangs from its fitted box's top.
        DocumentSpec input = documentOf(5);
        // This page at index 4 is page 5, the first slot of the second sheet.
        input.pages[4].rotate = 90LL;
        Imposed imposed = impose(folder, input, {"4"});
        const std::string& text = imposed.run.standardOutput;
        // Cuts at the last blank line but keeps that line's \r\n, so the text starts like the
        // output of blockOf.
        const std::string block = text.substr(text.rfind("\r\n\r\n") + 2);
        // The landscape page fits the 297.5 by 421 cell at factor 0.35332543. Its lower gap is
        // (421 - 0.35332543 × 595) / 2 ≈ 105.386, so the Y offset is 421 - 105.386 = 315.61432,
        // and ptypos is 421 plus that.
        EXPECT_EQ(block, blockOf({"X-Abweichung: 0.0", "Y-Abweichung: 315.61432", "Page: 5",
                                  "Source-Width: 842.0 / Source-Height: 595.0", "Rotation: 90",
                                  "Source Portrait: false", "Cell Portrait: true", "xpos: 0.0 / ypos: 1.0",
                                  "ptxpos: 0.0 / ptypos: 736.6143 / factor: 0.35332543", "Processed page 5"}));
    }
}

TEST(OutputTest, BookletBlocksShowTheirSlots) {
    struct {
        int pageCount;
        std::vector<int> slots;
        std::vector<std::string> widths;
    } cases[] = {{8, {1, 2, 3, 4, 5, 6, 7, 8}, {}}, {5, {2, 3, 6, 7, 8}, {}}};
    for (const auto& bookletCase : cases) {
        SCOPED_TRACE(bookletCase.pageCount);
        TemporaryDirectory folder;
        Imposed imposed = impose(folder, documentOf(bookletCase.pageCount), {"2", "-k", "1"});
        std::vector<int> slots;
        const std::string& text = imposed.run.standardOutput;
        // Each search starts one character past the last match, so every occurrence is counted
        // once.
        for (std::size_t at = text.find("Processed page "); at != std::string::npos;
             at = text.find("Processed page ", at + 1)) {
            // 15 is the length of "Processed page ". std::stoi reads the digits that follow and
            // stops at the line end.
            slots.push_back(std::stoi(text.substr(at + 15)));
        }
        EXPECT_EQ(slots, bookletCase.slots);
    }
}

TEST(OutputTest, FailedRunsLeaveNothingAndKeepWhatWasThere) {
    // The folder holds exactly these five files, and every failing case must leave it that way.
    TemporaryDirectory folder;
    writePdf(folder / "in.pdf", documentOf(2));
    writeFile(folder / "text.pdf", "just some text\n");
    writePdf(folder / "empty.pdf", DocumentSpec{});
    writeFile(folder / "keep.pdf", "precious");
    writePdf(folder / "wide.pdf", documentOf(2, pageOf({0, 0, 842, 595})));
    const std::string in = (folder / "in.pdf").string();
    struct {
        std::vector<std::string> arguments;
        std::string standardOutput;
        std::string standardError;
    } cases[] = {
        {{(folder / "missing.pdf").string(), (folder / "keep.pdf").string(), "4"},
         "",
         "tessimo.pdf.IOException: " + (folder / "missing.pdf").string() + " not found as file or resource.\r\n"},
        {{(folder / "text.pdf").string(), (folder / "keep.pdf").string(), "4"},
         "",
         "tessimo.pdf.IOException: PDF header signature not found.\r\n"},
        {{(folder / "empty.pdf").string(), (folder / "keep.pdf").string(), "4"},
         "There are 0 pages in the original file.\r\n",
         "tessimo.pdf.NullReferenceException: null\r\n"},
        {{in, (folder / "no/such/folder/out.pdf").string(), "4"},
         "There are 2 pages in the original file.\r\n",
         "tessimo.pdf.FileNotFoundException: " + (folder / "no/such/folder/out.pdf").string() +
             ": No such file or directory\r\n"},
        {{in, folder.path().string(), "4"},
         "There are 2 pages in the original file.\r\n",
         "tessimo.pdf.FileNotFoundException: " + folder.path().string() + ": Is a directory\r\n"},
        {{in, (folder / "keep.pdf").string(), "4", "-b", "-m", "300"},
         "",
         "tessimo.pdf.RuntimeException: The table width must be greater than zero.\r\n"},
        // Cells of no size would take pages mirrored or not at all, and outline rows below the sheet.
        {{in, (folder / "keep.pdf").string(), "4", "-m", "1e39"},
         "There are 2 pages in the original file.\r\n",
         "tessimo.pdf.DocumentException: The margin and spacing leave no room for the cells.\r\n"},
        {{(folder / "wide.pdf").string(), (folder / "keep.pdf").string(), "4", "-b", "-m", "300"},
         "There are 2 pages in the original file.\r\n",
         "tessimo.pdf.DocumentException: The margin and spacing leave no room for the cells.\r\n"},
        // No number that is not finite is ever written into a sheet.
        {{in, (folder / "keep.pdf").string(), "4", "-m", "-1e39"},
         "",
         "tessimo.pdf.DocumentException: Page 1 cannot be drawn: its transformation is not finite.\r\n"},
        {{in, (folder / "keep.pdf").string(), "1", "-k", "1", "-b", "-m", "-1e39"},
         "",
         "tessimo.pdf.DocumentException: The cell outlines cannot be drawn: their size is not finite.\r\n"},
    };
    for (const auto& failure : cases) {
        SCOPED_TRACE(failure.standardError);
        auto result = runTool(failure.arguments);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.standardError, failure.standardError);
        // Only a prefix is compared, so later output in the same run is allowed.
        if (!failure.standardOutput.empty()) {
            EXPECT_EQ(result.standardOutput.substr(0, failure.standardOutput.size()), failure.standardOutput);
        }
        // A failed run must leave an existing output file's bytes untouched.
        EXPECT_EQ(readFile(folder / "keep.pdf"), "precious");
        // No partial or temporary file may remain in the folder after a failure.
        EXPECT_EQ(filesIn(folder.path()), (std::set<std::string>{"empty.pdf", "in.pdf", "keep.pdf", "text.pdf", "wide.pdf"}));
    }
}

// The output path is a symbolic link to the input file itself.
TEST(OutputTest, ImposesInPlaceKeepingModeAndLinks) {
    TemporaryDirectory folder;
    writePdf(folder / "a.pdf", documentOf(8));
    ::chmod((folder / "a.pdf").c_str(), 0640);
    std::filesystem::create_symlink("a.pdf", folder / "link.pdf");
    auto result = runTool({(folder / "a.pdf").string(), (folder / "link.pdf").string(), "4"});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    // The link must still be a link after the run, so the result goes to the file it points to.
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.pdf"));
    InspectedDocument output = inspectPdf(folder / "a.pdf");
    EXPECT_EQ(output.pageCount, 2);
    EXPECT_EQ(output.pages[0].xobjectDraws.size(), 4u);
    struct stat status {};
    ASSERT_EQ(::stat((folder / "a.pdf").c_str(), &status), 0);
    // The permission bits 0640 set before the run must survive the run.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // Only a.pdf and the link remain, so no temporary file is left behind.
    EXPECT_EQ(filesIn(folder.path()).size(), 2u);
}

TEST(OutputTest, TheSameRunGivesTheSameBytes) {
    TemporaryDirectory folder;
    writePdf(folder / "in.pdf", documentOf(6));
    for (const char* name : {"one.pdf", "two.pdf"}) {
        ASSERT_EQ(runTool({(folder / "in.pdf").string(), (folder / name).string(), "4", "-b"}).exitStatus, 0);
    }
    // Two runs with the same input and options must give identical files, byte for byte.
    EXPECT_EQ(readFile(folder / "one.pdf"), readFile(folder / "two.pdf"));
    InspectedDocument output = inspectPdf(folder / "one.pdf");
    // This compares strings lexicographically, which orders "1.7" and "2.0" correctly.
    EXPECT_GE(output.version, "1.7");
}

}  // namespace

namespace {

// Every object of the output that qpdf reaches, by its type.
std::map<std::string, int> objectTypesOf(const std::filesystem::path& path) {
    // The input is opened with an empty password and without interpreting the content streams,
    // since only the object dictionaries are read.
    InspectedDocument document = inspectPdf(path, {.password = "", .interpretContents = false});
    std::map<std::string, int> types;
    for (QPDFObjectHandle object : document.pdf->getAllObjects()) {
        // Streams are classified by their dictionary's /Subtype, and other dictionaries by /Type.
        // Objects that have no name in that key are not counted.
        QPDFObjectHandle dictionary = object.isStream() ? object.getDict() : object;
        if (!dictionary.isDictionary()) continue;
        QPDFObjectHandle type = dictionary.getKey(object.isStream() ? "/Subtype" : "/Type");
        if (type.isName()) ++types[type.getName()];
    }
    return types;
}

TEST(OutputTest, PassesQpdfsCheckAndKeepsTheVersion) {
    struct {
        std::string version;
        std::vector<std::string> options;
        std::string outputVersion;
    } cases[] = {
        {"1.4", {"4", "-b"}, "1.5"},
        {"1.7", {"8", "-a", "-m", "10", "-s", "4"}, "1.7"},
        {"2.0", {"2", "-k", "1", "-b"}, "2.0"},
    };
    for (const auto& checkCase : cases) {
        SCOPED_TRACE(checkCase.version);
        TemporaryDirectory folder;
        DocumentSpec input = documentOf(7);
        input.version = checkCase.version;
        // A turned page, an offset box and a page of three content streams all pass through qpdf's
        // check.
        input.pages[2].rotate = 90LL;
        input.pages[3].mediaBox = Numbers{10, 20, 852, 615};
        input.pages[4].contentStreams = 3;
        Imposed imposed = impose(folder, input, checkCase.options);
        EXPECT_EQ(imposed.output.version, checkCase.outputVersion);
        auto check = runProcess("qpdf", {"--check", (folder / "out.pdf").string()});
        EXPECT_TRUE(check.exitedWith(0)) << check.standardOutput << check.standardError;
        // qpdf can report warnings and still exit 0, so its output is also searched for "WARNING".
        EXPECT_EQ(check.standardOutput.find("WARNING"), std::string::npos) << check.standardOutput;
        EXPECT_EQ(check.standardError, "");
    }
}

TEST(OutputTest, SharedResourcesAreWrittenOnce) {
    TemporaryDirectory folder;
    for (bool onPagesNode : {false, true}) {
        SCOPED_TRACE(onPagesNode);
        // Forty pages at 4 per sheet give 10 sheets and one form per page.
        DocumentSpec input = documentOf(40, PageSpec{}, ContentStyle::bench);
        input.resourcesOnPagesNode = onPagesNode;
        input.kidsPerNode = onPagesNode ? 0 : 8;
        writePdf(folder / "in.pdf", input);
        ASSERT_EQ(runTool({(folder / "in.pdf").string(), (folder / "out.pdf").string(), "4"}).exitStatus, 0);
        auto inputTypes = objectTypesOf(folder / "in.pdf");
        auto outputTypes = objectTypesOf(folder / "out.pdf");
        // Equal font and image counts show that shared resources are written once, not once per
        // form.
        EXPECT_EQ(outputTypes["/Font"], inputTypes["/Font"]);
        EXPECT_EQ(outputTypes["/Image"], inputTypes["/Image"]);
        EXPECT_EQ(outputTypes["/Form"], 40);
        EXPECT_EQ(outputTypes["/Page"], 10);
        InspectedDocument output = inspectPdf(folder / "out.pdf");
        // Every form names the same resources object when the pages share one.
        std::set<QPDFObjGen> resources;
        for (const InspectedPage& sheet : output.pages) {
            for (const XObjectDraw& draw : sheet.xobjectDraws) {
                QPDFObjectHandle form = draw.object;
                // Resources are collected by object identity, not by content.
                resources.insert(form.getDict().getKey("/Resources").getObjGen());
            }
        }
        // Only a resources object on the pages node must give a single shared object. The other
        // layout is not checked here.
        if (onPagesNode) {
            EXPECT_EQ(resources.size(), 1u);
        }
    }
}

// Only what the sheets reach is read from object streams; annotations and
// outlines beside the pages are not. The sheets must show all the same.
TEST(OutputTest, PagesInObjectStreamsBesideLinksLookAsWithout) {
    auto mixed = [] {
        DocumentSpec spec = documentOf(9);
        spec.pages[2].mediaBox = Numbers{0, 0, 842, 595};
        spec.pages[4].rotate = 90LL;
        spec.pages[5].contentStreams = 3;
        spec.pages[6].contentStreams = 2;
        spec.pages[6].compressed = false;
        return spec;
    };
    auto inherited = [] {
        DocumentSpec spec = documentOf(7, PageSpec{Absent{}});
        spec.pagesMediaBox = Numbers{10, 20, 310, 420};
        spec.pagesRotate = 90LL;
        spec.resourcesOnPagesNode = true;
        spec.kidsPerNode = 3;
        spec.pages[3].rotate = 180LL;
        return spec;
    };
    auto bench = [] { return documentOf(6, PageSpec{}, ContentStyle::bench); };
    auto encrypted = [] {
        DocumentSpec spec = documentOf(5);
        spec.encryption = EncryptionSpec{EncryptionSpec::Method::aes256, "", "owner"};
        return spec;
    };
    const struct {
        const char* name;
        std::function<DocumentSpec()> spec;
        std::vector<std::string> options;
    } cases[] = {
        {"boxes, turns and several streams", mixed, {"4"}},
        {"inherited through intermediate nodes", inherited, {"2", "-k", "1"}},
        {"Type 3 fonts and an image", bench, {"9", "-b"}},
        {"encrypted, empty user password", encrypted, {"4", "-a"}},
    };
    for (const auto& shape : cases) {
        SCOPED_TRACE(shape.name);
        TemporaryDirectory folder;
        // The same document is built twice. The packed copy differs only by object streams and
        // links.
        DocumentSpec plain = shape.spec();
        DocumentSpec packed = shape.spec();
        packed.objectStreams = true;
        packed.links = true;
        std::vector<std::vector<Image>> renderings;
        for (const DocumentSpec* input : {&plain, &packed}) {
            Imposed imposed = impose(folder, *input, shape.options);
            ASSERT_EQ(imposed.run.exitStatus, 0);
            const ProcessResult check = runProcess("qpdf", {"--check", (folder / "out.pdf").string()});
            EXPECT_TRUE(check.exitedWith(0)) << check.standardOutput << check.standardError;
            // No annotation from the input may reach the output.
            EXPECT_EQ(objectTypesOf(folder / "out.pdf")["/Annot"], 0);
            // The prefix keeps the two renderings' files apart in the shared folder.
            const std::string prefix = input == &plain ? "plain" : "packed";
            renderings.push_back(renderedPages(folder / "out.pdf", 30, folder.path(), prefix));
        }
        ASSERT_FALSE(renderings[0].empty());
        // Both renderings must match exactly.
        EXPECT_TRUE(renderings[0] == renderings[1]) << "the sheets of the input with object streams look different";
    }
}

}  // namespace

namespace {

// The decoded bytes of a stream.
std::string streamText(QPDFObjectHandle stream) {
    // qpdf_dl_all asks qpdf to decode every filter, so compressed and uncompressed streams compare
    // as plain bytes.
    auto buffer = stream.getStreamData(qpdf_dl_all);
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

TEST(OutputTest, APageOfSeveralStreamsIsDrawnWhole) {
    TemporaryDirectory folder;
    DocumentSpec input = documentOf(3);
    input.pages[1].contentStreams = 3;
    input.pages[2].contentStreams = 2;
    input.pages[2].compressed = false;
    Imposed imposed = impose(folder, input, {"4"});
    InspectedDocument original = inspectPdf(folder / "in.pdf", {.password = "", .interpretContents = false});
    ASSERT_EQ(imposed.output.pages.size(), 1u);
    const auto& draws = imposed.output.pages[0].xobjectDraws;
    ASSERT_EQ(draws.size(), 3u);
    for (std::size_t page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        std::string expected;
        QPDFObjectHandle contents = original.pages[page].object.getKey("/Contents");
        // A content array is expected as each stream followed by "\n", in order. A single stream
        // is expected exactly as it is.
        if (contents.isArray()) {
            for (QPDFObjectHandle stream : contents.getArrayAsVector()) expected += streamText(stream) + "\n";
        } else {
            expected = streamText(contents);
        }
        // The form drawn for each page must hold exactly that joined text.
        EXPECT_EQ(streamText(draws[page].object), expected);
    }
}

}  // namespace
