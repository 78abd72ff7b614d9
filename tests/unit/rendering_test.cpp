// The imposed sheets as a renderer draws them: every placed page, rendered on
// its sheet, looks like its input page scaled into its fitted box and turned as
// a viewer shows it; nothing else is on the sheet but white and the outlines.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "fixture.hh"
#include "inspect.hh"
#include "process.hh"
#include "render.hh"
#include "run_support.hh"

namespace {

using namespace tessimo::fixtures;
using tessimo::testing::runTool;

// Low resolutions keep the run short; the input pages are rendered finer so
// that their resampling stands in for the renderer's own anti-aliasing.
constexpr int sheetDpi = 40;
// The input pages are rendered at twice the sheet resolution, so each sheet pixel averages several
// input pixels when the expected image is resampled from them.
constexpr int inputDpi = 80;
// Pixels per PDF point, at 72 points to the inch: at 40 dpi a 595 × 842 portrait sheet is 330.6 ×
// 467.8 pixels, which compareSheet rounds up to 331 × 468.
constexpr double sheetScale = sheetDpi / 72.0;
constexpr double inputScale = inputDpi / 72.0;

// Pixels this close to a fitted box's edge may hold either side's colour.
constexpr double edgeBand = 1.0;
// How far a colour channel may stray from a neighbouring expected pixel.
constexpr int channelTolerance = 32;
// The share of a page's pixels that may still differ: glyph edges at low resolution.
constexpr double allowedMismatchShare = 0.002;
// A background pixel counts as stray when its darkest channel falls below whiteFloor. An outline
// sample passes when one of the three pixels across it has every channel at or below darkCeiling.
constexpr int whiteFloor = 235;
constexpr int darkCeiling = 110;

// std::to_chars with no format gives the shortest text that reads back to the same double, with no
// locale: 20.0 gives "20" and 12.5 gives "12.5". That keeps command-line options and test names
// free of trailing zeros.
std::string textOf(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// 32 bytes hold any long long: at most 19 digits and a sign.
std::string textOf(long long value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Without these two forwarding overloads, an int or size_t argument would convert equally well to
// double or long long, and the call would be ambiguous.
std::string textOf(int value) { return textOf(static_cast<long long>(value)); }
std::string textOf(std::size_t value) { return textOf(static_cast<long long>(value)); }

// ---------------------------------------------------------------------------
// Images

// Mean colours over any axis-aligned rectangle of an image, fractional edges
// included: a summed-area table read with bilinear weights is exact for pixels
// that are constant over their squares.
class AreaMeans {
public:
    // The table has one more row and column than the image, and all its entries start at zero.
    // Entry (x, y) then holds the sum of every pixel left of column x and above row y, kept per
    // channel. As uint32 sums of 8-bit channels, the sums stay exact for images up to about 16.8
    // million pixels.
    explicit AreaMeans(const Image& image)
        : width_(image.width),
          height_(image.height),
          sums_(static_cast<std::size_t>(width_ + 1) * (height_ + 1) * 3, 0) {
        // Each row keeps a running sum along itself. The entry below-right of a pixel is then the
        // entry above it plus that row sum.
        for (int y = 0; y < height_; ++y) {
            std::array<std::uint32_t, 3> row{0, 0, 0};
            for (int x = 0; x < width_; ++x) {
                for (int channel = 0; channel < 3; ++channel) {
                    row[channel] += image.at(x, y)[channel];
                    sum(x + 1, y + 1)[channel] = sum(x + 1, y)[channel] + row[channel];
                }
            }
        }
    }

    // Over x0..x1, y0..y1 in pixel units from the top-left corner, clipped to the image.
    std::array<double, 3> mean(double x0, double y0, double x1, double y1) const {
        // Clamping keeps a rectangle that reaches past the image edge to its part inside the
        // image.
        x0 = std::clamp(x0, 0.0, static_cast<double>(width_));
        x1 = std::clamp(x1, 0.0, static_cast<double>(width_));
        y0 = std::clamp(y0, 0.0, static_cast<double>(height_));
        y1 = std::clamp(y1, 0.0, static_cast<double>(height_));
        const double area = (x1 - x0) * (y1 - y0);
        std::array<double, 3> result{255, 255, 255};
        // Written as a negated comparison so that a NaN area also fails. An empty, inverted or
        // fully clipped rectangle reads as white.
        if (!(area > 1e-9)) return result;
        for (int channel = 0; channel < 3; ++channel) {
            // Inclusion–exclusion over the four corners. For the whole image, sumAt(w,h) −
            // sumAt(0,h) − sumAt(w,0) + sumAt(0,0) is the total of every pixel, and dividing by
            // w·h gives its mean.
            result[channel] =
                (sumAt(x1, y1, channel) - sumAt(x0, y1, channel) - sumAt(x1, y0, channel) + sumAt(x0, y0, channel)) /
                area;
        }
        return result;
    }

private:
    // Corners are stored row by row with stride width_ + 1, and the three channels of a corner sit
    // next to each other.
    std::uint32_t* sum(int x, int y) { return &sums_[(static_cast<std::size_t>(y) * (width_ + 1) + x) * 3]; }
    double cornerSum(int x, int y, int channel) const {
        return sums_[(static_cast<std::size_t>(y) * (width_ + 1) + x) * 3 + channel];
    }
    // Bilinear weights between the four integer corners around (x, y). At x = 2.25 on a whole row,
    // the sum takes 0.75 of corner 2 and 0.25 of corner 3. That equals the columns before 2 plus a
    // quarter of column 2, which is exact when pixels are constant over their squares. Clamping
    // left and top to the last pixel lets x == width_ read the far corner with weight 1.
    double sumAt(double x, double y, int channel) const {
        const int left = std::min(static_cast<int>(x), width_ - 1);
        const int top = std::min(static_cast<int>(y), height_ - 1);
        const double across = x - left, down = y - top;
        return cornerSum(left, top, channel) * (1 - across) * (1 - down) +
               cornerSum(left + 1, top, channel) * across * (1 - down) +
               cornerSum(left, top + 1, channel) * (1 - across) * down +
               cornerSum(left + 1, top + 1, channel) * across * down;
    }

    int width_;
    int height_;
    // Flattened as ((y · (width_ + 1)) + x) · 3 + channel, with (width_ + 1) · (height_ + 1) · 3
    // entries.
    std::vector<std::uint32_t> sums_;
};

// ---------------------------------------------------------------------------
// Where everything should be, worked out afresh from the layout rules

struct Box {
    // PDF points with y growing upwards, as on the sheet. pixelY in compareSheet turns this into
    // pixel rows growing downwards.
    double left = 0, bottom = 0, right = 0, top = 0;
    double width() const { return right - left; }
    double height() const { return top - bottom; }
};

// Left, bottom, right, top, for failure messages.
std::string textOf(const Box& box) {
    return textOf(box.left) + " " + textOf(box.bottom) + " " + textOf(box.right) + " " + textOf(box.top);
}

// box is written as the page's media box, and rotation as its /Rotate value when it is non-zero.
struct PageShape {
    Numbers box;
    long long rotation = 0;
};

// As a viewer shows the page.
std::array<double, 2> displayedSizeOf(const PageShape& page) {
    const double width = page.box[2] - page.box[0], height = page.box[3] - page.box[1];
    // Quarter turns of 90 and 270 swap width and height; 0 and 180 keep them.
    if (page.rotation % 180 == 90) return {height, width};
    return {width, height};
}

// Damage that readers take in their stride, done to every page of the input.
enum class Damage {
    none,
    // Three content streams, the middle one failing halfway.
    middleStreamFails,
    // documentFor sets every page's parent field to the font or the resources kind for these two
    // damages.
    parentIsAFont,
    parentIsTheResources,
    // Maps to the document spec's trailerWithoutSize flag.
    trailerWithoutSize,
    // Not damage, shapes: a content stream shared by every page's /Contents
    // array; each page draws with it. And the same with the last page's only
    // content stream that shared one.
    sharedStream,
    sharedStreamLastPageOnly,
};

// Each field becomes a command-line option in optionsOf. Margin and spacing are in points, the
// same units as the media boxes.
struct RenderingCase {
    PageShape firstPage;
    int pagesPerSheet = 4;
    int pageCount = 7;
    bool booklet = false;
    double margin = 0;
    double spacing = 0;
    bool outlines = false;
    bool autoTurn = false;
    Damage damage = Damage::none;
};

// Each "Elsewhere" box has the same size as its plain partner (595 × 842 or 842 × 595) but an
// origin away from 0,0. Placement therefore cannot pass by assuming a zero origin.
const Numbers portrait{0, 0, 595, 842};
const Numbers portraitElsewhere{10, 20, 605, 862};
const Numbers landscape{0, 0, 842, 595};
const Numbers landscapeElsewhere{30, 40, 872, 635};

// The pages after the first: every orientation, both kinds of box and a square,
// so that each case places pages that are turned and pages that are not.
const std::vector<PageShape> laterPages = {
    {portrait, 0},         {landscape, 0},  {portraitElsewhere, 90}, {portrait, 180}, {landscapeElsewhere, 270},
    {{0, 0, 500, 500}, 0}, {portrait, 270}, {landscapeElsewhere, 0},
};

// The index of each row is part of its test name. The damage rows keep the default plain layout so
// that only the input's shape changes.
const RenderingCase renderingCases[] = {
    // firstPage, pages, pageCount, booklet, margin, spacing, outlines, autoTurn
    {{portrait, 0}, 1, 3, false, 0, 0, false, false},
    {{portrait, 0}, 1, 3, true, 0, 0, true, false},
    {{landscapeElsewhere, 270}, 1, 2, false, 30, 0, true, true},
    {{portrait, 0}, 2, 5, false, 20, 10, false, false},
    {{portrait, 180}, 2, 6, false, 0, 0, true, false},
    {{portraitElsewhere, 90}, 2, 5, true, 12.5, 6, false, true},
    {{portrait, 0}, 4, 7, false, 20, 10, true, true},
    {{portrait, 90}, 4, 6, false, 0, 0, false, false},
    {{portrait, 180}, 4, 6, false, 15, 0, true, true},
    {{portrait, 270}, 4, 5, true, 0, 8, true, false},
    {{portraitElsewhere, 0}, 4, 7, false, 20, 10, true, false},
    {{portraitElsewhere, 180}, 4, 9, true, 10, 4, false, true},
    {{landscape, 0}, 4, 6, false, 0, 0, true, true},
    {{portrait, 0}, 8, 11, false, 0, 0, true, false},
    {{portrait, 270}, 8, 9, true, 10, 6, false, true},
    {{portraitElsewhere, 270}, 8, 10, false, 18, 0, true, true},
    {{landscape, 180}, 8, 9, false, 15, 5, false, false},
    {{landscapeElsewhere, 90}, 8, 8, true, 0, 0, true, true},
    {{portrait, 0}, 9, 12, false, 0, 0, true, false},
    {{portrait, 90}, 9, 10, true, 10, 5, true, true},
    {{portraitElsewhere, 180}, 9, 11, false, 12, 4, true, false},
    {{landscapeElsewhere, 0}, 9, 9, false, 0, 6, false, true},
    {{portrait, 0}, 4, 5, false, 0, 0, false, false, Damage::middleStreamFails},
    {{portrait, 0}, 2, 3, false, 0, 0, false, false, Damage::parentIsAFont},
    {{portrait, 0}, 2, 3, false, 0, 0, false, false, Damage::parentIsTheResources},
    {{portrait, 0}, 2, 3, false, 0, 0, false, false, Damage::trailerWithoutSize},
    {{portrait, 0}, 4, 5, false, 0, 0, false, false, Damage::sharedStream},
    {{portrait, 0}, 2, 5, true, 0, 0, false, false, Damage::sharedStreamLastPageOnly},
    {{portrait, 0}, 4, 5, false, 0, 0, false, false, Damage::sharedStreamLastPageOnly},
};

// The page count per sheet comes first, and a zero margin or spacing leaves its option out. Case 3
// ({portrait, 0}, 2, 5, margin 20, spacing 10) gives "2 -m 20 -s 10".
std::vector<std::string> optionsOf(const RenderingCase& c) {
    std::vector<std::string> options = {textOf(c.pagesPerSheet)};
    if (c.outlines) options.push_back("-b");
    if (c.margin != 0) options.insert(options.end(), {"-m", textOf(c.margin)});
    if (c.spacing != 0) options.insert(options.end(), {"-s", textOf(c.spacing)});
    if (c.autoTurn) options.push_back("-a");
    if (c.booklet) options.insert(options.end(), {"-k", "1"});
    return options;
}

// none gives an empty name. Both callers append a damage name only when the damage is not none.
std::string nameOf(Damage damage) {
    switch (damage) {
        case Damage::middleStreamFails: return "middle_stream_fails";
        case Damage::parentIsAFont: return "parent_is_a_font";
        case Damage::parentIsTheResources: return "parent_is_the_resources";
        case Damage::trailerWithoutSize: return "trailer_without_size";
        case Damage::sharedStream: return "shared_stream";
        case Damage::sharedStreamLastPageOnly: return "shared_stream_last_page_only";
        case Damage::none: break;
    }
    return "";
}

// Written as the shell command that reproduces the run, so that the SCOPED_TRACE and the failure
// messages say how to repeat it by hand.
std::string descriptionOf(const RenderingCase& c) {
    std::string text = "first page [" + textOf(c.firstPage.box[0]) + " " + textOf(c.firstPage.box[1]) + " " +
                       textOf(c.firstPage.box[2]) + " " + textOf(c.firstPage.box[3]) + "] /Rotate " +
                       textOf(c.firstPage.rotation) + ", " + textOf(c.pageCount) + " pages";
    if (c.damage != Damage::none) text += ", " + nameOf(c.damage);
    text += ", tessimo in.pdf out.pdf";
    for (const std::string& option : optionsOf(c)) text += " " + option;
    return text;
}

// googletest accepts only letters, digits and underscores in parameter names, so every other
// character becomes '_'. Case 3 becomes "case3_0_0_595_842_r0_2__m_20__s_10", and 12.5 becomes
// "12_5". The leading index keeps names unique even when two rows would map to the same text.
std::string nameOf(const RenderingCase& c, std::size_t index) {
    std::string name = "case" + textOf(index) + "_";
    for (double corner : c.firstPage.box) name += textOf(corner) + "_";
    name += "r" + textOf(c.firstPage.rotation);
    for (const std::string& option : optionsOf(c)) name += "_" + option;
    if (c.damage != Damage::none) name += "_" + nameOf(c.damage);
    for (char& character : name) {
        if (!std::isalnum(static_cast<unsigned char>(character))) character = '_';
    }
    return name;
}

std::vector<PageShape> pagesOf(const RenderingCase& c) {
    std::vector<PageShape> pages = {c.firstPage};
    // Page p (counting from 0) takes laterPages[(p − 1) % 8]. In the 12-page case, pages 2 to 9
    // use all eight shapes, and pages 10 to 12 start the list again.
    for (int page = 1; page < c.pageCount; ++page) pages.push_back(laterPages[(page - 1) % laterPages.size()]);
    return pages;
}

// documentOf gives the plain pages, and this then overrides their boxes, rotations and damage. A
// rotation of 0 leaves the page's rotate field as documentOf set it.
DocumentSpec documentFor(const std::vector<PageShape>& pages, Damage damage) {
    DocumentSpec spec = documentOf(static_cast<int>(pages.size()));
    spec.trailerWithoutSize = damage == Damage::trailerWithoutSize;
    spec.sharedContentStream = damage == Damage::sharedStream || damage == Damage::sharedStreamLastPageOnly;
    spec.lastPageDrawsSharedStreamOnly = damage == Damage::sharedStreamLastPageOnly;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        PageSpec& page = spec.pages[index];
        page.mediaBox = pages[index].box;
        if (pages[index].rotation != 0) page.rotate = pages[index].rotation;
        if (damage == Damage::middleStreamFails) {
            // Three content streams per page, with the middle one (index 1) damaged.
            page.contentStreams = 3;
            page.damagedContentStream = 1;
        }
        if (damage == Damage::parentIsAFont) page.parent = PageSpec::Parent::font;
        if (damage == Damage::parentIsTheResources) page.parent = PageSpec::Parent::resources;
    }
    return spec;
}

struct ExpectedLayout {
    double sheetWidth = 0, sheetHeight = 0;
    double margin = 0;
    int columns = 0, rows = 0;
    double cellWidth = 0, cellHeight = 0;
};

// The grid is re-derived here rather than read from the tool. Counts 2 and 8 turn the sheet
// against the first page, and a first page shown as landscape swaps columns and rows. A portrait
// first page with 2 per sheet gives 2 × 1 cells on an 842 × 595 sheet; with margin 20 and spacing
// 10, each cell is (842 − 40 − 20) / 2 = 391 by (595 − 40 − 10) / 1 = 545. grids.at throws for any
// count not in the table.
ExpectedLayout layoutOf(const RenderingCase& c) {
    struct GridShape {
        int columns, rows;
        bool sheetTurned;
    };
    const std::map<int, GridShape> grids = {
        {1, {1, 1, false}}, {2, {2, 1, true}}, {4, {2, 2, false}}, {8, {4, 2, true}}, {9, {3, 3, false}}};
    const GridShape grid = grids.at(c.pagesPerSheet);
    const auto [firstWidth, firstHeight] = displayedSizeOf(c.firstPage);
    ExpectedLayout layout;
    layout.margin = c.margin;
    layout.columns = grid.columns;
    layout.rows = grid.rows;
    if (firstWidth > firstHeight) std::swap(layout.columns, layout.rows);
    layout.sheetWidth = grid.sheetTurned ? firstHeight : firstWidth;
    layout.sheetHeight = grid.sheetTurned ? firstWidth : firstHeight;
    // Margin on both sides, and one spacing per column or row, split as half on each side of a
    // cell.
    layout.cellWidth = (layout.sheetWidth - 2 * c.margin - layout.columns * c.spacing) / layout.columns;
    layout.cellHeight = (layout.sheetHeight - 2 * c.margin - layout.rows * c.spacing) / layout.rows;
    return layout;
}

struct PlacedPage {
    int cellIndex = 0;
    int pageNumber = 0;
    double pageWidth = 0, pageHeight = 0;  // as a viewer shows the page
    Box cell;
    Box fitted;
    // Set only with -a, when the page and its cell differ in orientation.
    bool autoTurned = false;  // a further quarter turn clockwise
};

// The saddle-stitch order worked out on its own, for comparison with the tool. With 5 pages the
// total rounds up to 8. Slot 2 has pair 1 and partner 8, the parity sum is 1, and the smaller
// gives page 1. Slot 1 has the same pair with parity sum 2, so it takes the larger, 8, which is
// above 5 and becomes blank (0). Slots 1 to 8 give 0 1 2 0 0 3 4 5.
int bookletPageOf(int slot, int pageCount) {
    const int total = (pageCount + 3) / 4 * 4;
    const int pair = (slot - 1) / 2 + 1;
    const int partner = total - pair + 1;
    const int page = (pair % 2 + slot % 2) == 1 ? std::min(pair, partner) : std::max(pair, partner);
    return page > pageCount ? 0 : page;
}

// The pages of every output page, in drawing order; a sheet with outlines alone has none.
std::vector<std::vector<PlacedPage>> expectedSheetsOf(const RenderingCase& c, const std::vector<PageShape>& pages) {
    const ExpectedLayout layout = layoutOf(c);
    const bool cellPortrait = layout.cellHeight > layout.cellWidth;
    std::vector<std::vector<PlacedPage>> sheets;
    std::vector<bool> sheetDrawn;
    int placed = 0;
    for (int slot = 1; placed < c.pageCount; ++slot) {
        const int sheet = (slot - 1) / c.pagesPerSheet;
        const int cellIndex = (slot - 1) % c.pagesPerSheet;
        if (sheet == static_cast<int>(sheets.size())) {
            sheets.emplace_back();
            sheetDrawn.push_back(c.outlines);
        }
        const int pageNumber = c.booklet ? bookletPageOf(slot, c.pageCount) : slot;
        if (pageNumber == 0) continue;
        ++placed;
        sheetDrawn[sheet] = true;
        PlacedPage page;
        page.cellIndex = cellIndex;
        page.pageNumber = pageNumber;
        const auto size = displayedSizeOf(pages[pageNumber - 1]);
        page.pageWidth = size[0];
        page.pageHeight = size[1];
        const int column = cellIndex % layout.columns;
        // Cell indices run left to right from the top row, while sheet y grows upwards, so the row
        // is counted from the bottom.
        const int rowFromBottom = layout.rows - 1 - cellIndex / layout.columns;
        // For the case-3 layout, cell 1 spans 20 + 5 + 1 · (391 + 10) = 426 to 817 across, and 25
        // to 570 up.
        page.cell.left = c.margin + c.spacing / 2 + column * (layout.cellWidth + c.spacing);
        page.cell.bottom = c.margin + c.spacing / 2 + rowFromBottom * (layout.cellHeight + c.spacing);
        page.cell.right = page.cell.left + layout.cellWidth;
        page.cell.top = page.cell.bottom + layout.cellHeight;
        // Pages whose height equals their width count as landscape here, as do square cells. Only
        // a page whose orientation differs from its cell's is turned.
        page.autoTurned = c.autoTurn && (page.pageHeight > page.pageWidth) != cellPortrait;
        const double across = page.autoTurned ? page.pageHeight : page.pageWidth;
        const double down = page.autoTurned ? page.pageWidth : page.pageHeight;
        // The page keeps its proportions and is centred in its cell. A 595 × 842 page in a 391 ×
        // 545 cell takes factor min(0.657, 0.6473) = 0.6473, so it is 385.1 wide and starts about
        // 2.9 points in from the cell's left.
        const double factor = std::min(layout.cellWidth / across, layout.cellHeight / down);
        page.fitted.left = page.cell.left + (layout.cellWidth - factor * across) / 2;
        page.fitted.bottom = page.cell.bottom + (layout.cellHeight - factor * down) / 2;
        page.fitted.right = page.fitted.left + factor * across;
        page.fitted.top = page.fitted.bottom + factor * down;
        sheets[sheet].push_back(page);
    }
    // Sheets whose every cell is blank, with no outlines, are dropped here.
    std::vector<std::vector<PlacedPage>> output;
    for (std::size_t sheet = 0; sheet < sheets.size(); ++sheet) {
        if (sheetDrawn[sheet]) output.push_back(sheets[sheet]);
    }
    return output;
}

// The outline grid: the area inside the margin divided into columns and rows.
std::vector<Box> outlineBoxesOf(const RenderingCase& c) {
    const ExpectedLayout layout = layoutOf(c);
    const double width = (layout.sheetWidth - 2 * c.margin) / layout.columns;
    const double height = (layout.sheetHeight - 2 * c.margin) / layout.rows;
    std::vector<Box> boxes;
    for (int row = 0; row < layout.rows; ++row) {
        for (int column = 0; column < layout.columns; ++column) {
            const double top = layout.sheetHeight - c.margin - row * height;
            boxes.push_back({c.margin + column * width, top - height, c.margin + (column + 1) * width, top});
        }
    }
    return boxes;
}

// ---------------------------------------------------------------------------
// The comparison

struct SheetComparison {
    std::vector<std::string> problems;
    // What the sheet should look like at sheetDpi; it fills in only inside the fitted boxes and
    // along the outlines.
    Image expected;
    // The rendering faded, with every pixel that failed in red.
    Image differences;
};

// Compares one rendered sheet with what it should show: inside every fitted box
// the input page resampled (turned a further quarter clockwise when auto-turned),
// white everywhere else but on the outlines, and dark pixels along every outline.
SheetComparison compareSheet(const Image& rendered, const ExpectedLayout& layout, const std::vector<PlacedPage>& pages,
                             const std::vector<Image>& inputPages, const std::vector<Box>& outlines) {
    SheetComparison comparison;
    // The 1e-6 keeps a width that is an exact number of pixels from being rounded up by
    // floating-point error. A size off by at most one pixel is accepted. A larger gap, such as
    // width and height swapped, stops the comparison at once.
    const int width = static_cast<int>(std::ceil(layout.sheetWidth * sheetScale - 1e-6));
    const int height = static_cast<int>(std::ceil(layout.sheetHeight * sheetScale - 1e-6));
    comparison.expected = Image(width, height);
    if (std::abs(rendered.width - width) > 1 || std::abs(rendered.height - height) > 1) {
        comparison.problems.push_back("the sheet renders " + textOf(rendered.width) + " x " + textOf(rendered.height) +
                                      " pixels, not " + textOf(width) + " x " + textOf(height) +
                                      ": its size or turn is wrong");
        comparison.differences = rendered;
        return comparison;
    }
    // Pixels are compared only where both images exist.
    const int columns = std::min(width, rendered.width), rows = std::min(height, rendered.height);

    // Sheet points (y up) to pixel units (y down).
    auto pixelX = [](double x) { return x * sheetScale; };
    auto pixelY = [&](double y) { return (layout.sheetHeight - y) * sheetScale; };
    struct PixelBox {
        double x0, y0, x1, y1;
    };
    auto pixelBoxOf = [&](const Box& box) {
        return PixelBox{pixelX(box.left), pixelY(box.top), pixelX(box.right), pixelY(box.bottom)};
    };

    // Labels: background pixels must be near white; ignored pixels are not checked; a label of 0
    // or more names the placed page whose fitted box holds the pixel with room to spare.
    constexpr int background = -1, ignored = -2;
    std::vector<int> labels(static_cast<std::size_t>(width) * height, background);
    auto labelAt = [&](int x, int y) -> int& { return labels[static_cast<std::size_t>(y) * width + x]; };

    for (std::size_t index = 0; index < pages.size(); ++index) {
        const PlacedPage& page = pages[index];
        const Image& input = inputPages[static_cast<std::size_t>(page.pageNumber - 1)];
        const AreaMeans means(input);
        const double factor = page.fitted.width() / (page.autoTurned ? page.pageHeight : page.pageWidth);
        const PixelBox box = pixelBoxOf(page.fitted);
        // The scan covers the box plus edgeBand on each side, clamped to the sheet, so that pixels
        // partly covered by the box also get their blended colour.
        const int firstX = std::max(0, static_cast<int>(std::floor(box.x0 - edgeBand)));
        const int lastX = std::min(width - 1, static_cast<int>(std::ceil(box.x1 + edgeBand)));
        const int firstY = std::max(0, static_cast<int>(std::floor(box.y0 - edgeBand)));
        const int lastY = std::min(height - 1, static_cast<int>(std::ceil(box.y1 + edgeBand)));
        for (int y = firstY; y <= lastY; ++y) {
            for (int x = firstX; x <= lastX; ++x) {
                // Only a pixel whose whole square lies at least edgeBand inside the box is
                // compared. The band around it becomes ignored, and a pixel already labelled by
                // another page keeps that label.
                const bool inside = x >= box.x0 + edgeBand && x + 1 <= box.x1 - edgeBand && y >= box.y0 + edgeBand &&
                                    y + 1 <= box.y1 - edgeBand;
                if (inside) {
                    labelAt(x, y) = static_cast<int>(index);
                } else if (labelAt(x, y) == background) {
                    labelAt(x, y) = ignored;
                }
                // The pixel's square clipped to the box.
                const double x0 = std::max<double>(x, box.x0), x1 = std::min<double>(x + 1, box.x1);
                const double y0 = std::max<double>(y, box.y0), y1 = std::min<double>(y + 1, box.y1);
                if (x1 <= x0 || y1 <= y0) continue;
                // The share of the pixel's square that the box covers, from 0 to 1. The input
                // colour is blended over what the expected image already holds there by this
                // share.
                const double coverage = (x1 - x0) * (y1 - y0);
                // The clipped square in points, measured from the fitted box's left edge and,
                // downwards, from its top edge.
                const double fromLeft0 = x0 / sheetScale - page.fitted.left;
                const double fromLeft1 = x1 / sheetScale - page.fitted.left;
                const double fromTop0 = y0 / sheetScale - (layout.sheetHeight - page.fitted.top);
                const double fromTop1 = y1 / sheetScale - (layout.sheetHeight - page.fitted.top);
                // Into the input rendering, pixel units from its top-left corner.
                std::array<double, 3> colour;
                // A clockwise quarter turn maps the box's x to the page's y from the top, and its
                // y to the page's x. The box's top-left corner (0, 0) reads input point (0,
                // pageHeight), the page's bottom-left, which a clockwise turn brings to the
                // top-left. fromLeft1 and fromLeft0 swap so that the input rectangle keeps y0 <
                // y1.
                if (page.autoTurned) {
                    // Turned clockwise: the page's left edge lies along the box's top, its top edge
                    // along the box's right.
                    colour =
                        means.mean(fromTop0 / factor * inputScale, (page.pageHeight - fromLeft1 / factor) * inputScale,
                                   fromTop1 / factor * inputScale, (page.pageHeight - fromLeft0 / factor) * inputScale);
                } else {
                    // Unturned, both axes divide by the same factor and scale to input pixels.
                    colour = means.mean(fromLeft0 / factor * inputScale, fromTop0 / factor * inputScale,
                                        fromLeft1 / factor * inputScale, fromTop1 / factor * inputScale);
                }
                std::uint8_t* target = comparison.expected.at(x, y);
                for (int channel = 0; channel < 3; ++channel) {
                    const double value = target[channel] * (1 - coverage) + colour[channel] * coverage;
                    // Rounded and clamped to 0–255 before storing in 8 bits.
                    target[channel] = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
                }
            }
        }
    }

    // Along every outline edge: the pixels it may darken, and where a page does not cover it, a sample.
    struct OutlineSample {
        int x, y;
        bool vertical;
        std::size_t box;
        int edge;
    };
    std::vector<OutlineSample> outlineSamples;
    // Outline samples within edgeBand + 1.5 pixels of any fitted box are skipped, since the page's
    // own pixels there may cover or merge with the line.
    auto nearFittedBox = [&](double x, double y) {
        for (const PlacedPage& page : pages) {
            const PixelBox box = pixelBoxOf(page.fitted);
            const double reach = edgeBand + 1.5;
            if (x > box.x0 - reach && x < box.x1 + reach && y > box.y0 - reach && y < box.y1 + reach) return true;
        }
        return false;
    };
    for (std::size_t index = 0; index < outlines.size(); ++index) {
        const PixelBox box = pixelBoxOf(outlines[index]);
        // In pixel units y grows downwards, so the top edge lies at y0. The order left, right,
        // top, bottom matches edgeNames below.
        const std::array<std::array<double, 4>, 4> edges = {{
            {box.x0, box.y0, box.x0, box.y1},  // left
            {box.x1, box.y0, box.x1, box.y1},  // right
            {box.x0, box.y0, box.x1, box.y0},  // top
            {box.x0, box.y1, box.x1, box.y1},  // bottom
        }};
        for (int edge = 0; edge < 4; ++edge) {
            const auto [ex0, ey0, ex1, ey1] = edges[edge];
            const bool vertical = ex0 == ex1;
            // On the sheet's border half the line is clipped away, and the renderer may drop the rest.
            const double linePosition = vertical ? ex0 : ey0;
            // A line within one pixel of the sheet's edge is still drawn in the expected image,
            // but it gives no samples.
            const bool onBorder = linePosition < 1 || linePosition > (vertical ? width : height) - 1;
            // A neighbourhood of 1.5 pixels around each edge becomes ignored, where it was
            // background, so that the anti-aliased spread of the line does not count as stray.
            for (int y = std::max(0, static_cast<int>(std::floor(ey0 - 1.5)));
                 y <= std::min(height - 1, static_cast<int>(std::ceil(ey1 + 1.5))); ++y) {
                for (int x = std::max(0, static_cast<int>(std::floor(ex0 - 1.5)));
                     x <= std::min(width - 1, static_cast<int>(std::ceil(ex1 + 1.5))); ++x) {
                    if (labelAt(x, y) == background) labelAt(x, y) = ignored;
                    const double along = vertical ? y + 0.5 : x + 0.5;
                    const double across = vertical ? x + 0.5 : y + 0.5;
                    const double line = vertical ? ex0 : ey0;
                    // A pixel counts as on the line when its centre is within half a pixel of it
                    // and more than one pixel from either end. A vertical line at x = 100.3 takes
                    // the column with centre 100.5, not the one at 99.5. Drawn after the pages,
                    // the black overrides any page colour there.
                    if (std::abs(across - line) <= 0.5 && along > (vertical ? ey0 : ex0) + 1 &&
                        along < (vertical ? ey1 : ex1) - 1) {
                        std::fill_n(comparison.expected.at(x, y), 3, std::uint8_t{0});
                        if (!onBorder && !nearFittedBox(x + 0.5, y + 0.5))
                            outlineSamples.push_back({x, y, vertical, index, edge});
                    }
                }
            }
        }
    }

    // Channel values 0–255 map to 160–255 (0 → 160, 255 → 255), so the failed pixels, marked pure
    // red, stand out against the faded rendering.
    comparison.differences = Image(rendered.width, rendered.height);
    for (int y = 0; y < rendered.height; ++y) {
        for (int x = 0; x < rendered.width; ++x) {
            for (int channel = 0; channel < 3; ++channel) {
                comparison.differences.at(x, y)[channel] =
                    static_cast<std::uint8_t>(160 + rendered.at(x, y)[channel] * 95 / 255);
            }
        }
    }
    // Outline samples and labels come from the expected size, which can be a pixel larger than the
    // rendering.
    auto markFailed = [&](int x, int y) {
        if (x >= rendered.width || y >= rendered.height) return;
        std::uint8_t* pixel = comparison.differences.at(x, y);
        pixel[0] = 255, pixel[1] = 0, pixel[2] = 0;
    };
    // A pixel matches when each of its channels lies within the range that channel
    // spans next to it (itself included) in the other image, give or take the
    // tolerance: edges may land a pixel apart, and each renderer anti-aliases in its own way.
    auto matchesNearby = [&](const Image& image, int x, int y, const Image& other) {
        std::array<int, 3> lowest{255, 255, 255}, highest{0, 0, 0};
        for (int ny = std::max(0, y - 1); ny <= std::min(rows - 1, y + 1); ++ny) {
            for (int nx = std::max(0, x - 1); nx <= std::min(columns - 1, x + 1); ++nx) {
                for (int channel = 0; channel < 3; ++channel) {
                    lowest[channel] = std::min<int>(lowest[channel], other.at(nx, ny)[channel]);
                    highest[channel] = std::max<int>(highest[channel], other.at(nx, ny)[channel]);
                }
            }
        }
        for (int channel = 0; channel < 3; ++channel) {
            const int value = image.at(x, y)[channel];
            if (value < lowest[channel] - channelTolerance || value > highest[channel] + channelTolerance) return false;
        }
        return true;
    };
    // The cell whose share of the area inside the margin holds the pixel.
    auto cellNameAt = [&](int x, int y) -> std::string {
        const double fromLeft = (x + 0.5) / sheetScale - layout.margin,
                     fromTop = (y + 0.5) / sheetScale - layout.margin;
        const double innerWidth = layout.sheetWidth - 2 * layout.margin;
        const double innerHeight = layout.sheetHeight - 2 * layout.margin;
        if (fromLeft < 0 || fromTop < 0 || fromLeft >= innerWidth || fromTop >= innerHeight) return "the margin";
        const int column = static_cast<int>(fromLeft / (innerWidth / layout.columns));
        const int rowFromTop = static_cast<int>(fromTop / (innerHeight / layout.rows));
        return "cell " + textOf(rowFromTop * layout.columns + column);
    };

    // Per placed page: pixels compared, pixels failed, and the first failure's position.
    std::vector<long long> compared(pages.size(), 0), failed(pages.size(), 0);
    std::vector<std::array<int, 2>> firstFailure(pages.size(), {-1, -1});
    long long strayPixels = 0;
    std::string firstStray;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            const int label = labelAt(x, y);
            if (label >= 0) {
                ++compared[label];
                // Checked both ways, so that a feature missing from either image fails: the
                // rendering against the expected image, and the expected image against the
                // rendering.
                if (!matchesNearby(rendered, x, y, comparison.expected) ||
                    !matchesNearby(comparison.expected, x, y, rendered)) {
                    if (failed[label]++ == 0) firstFailure[label] = {x, y};
                    markFailed(x, y);
                }
            } else if (label == background) {
                const std::uint8_t* pixel = rendered.at(x, y);
                if (std::min({pixel[0], pixel[1], pixel[2]}) < whiteFloor) {
                    if (strayPixels++ == 0)
                        firstStray = "pixel " + textOf(x) + "," + textOf(y) + " in " + cellNameAt(x, y);
                    markFailed(x, y);
                }
            }
        }
    }
    for (std::size_t index = 0; index < pages.size(); ++index) {
        const PlacedPage& page = pages[index];
        // A fitted box smaller than a pixel plus the two edge bands has no interior pixel to
        // compare.
        if (compared[index] == 0) {
            comparison.problems.push_back("cell " + textOf(page.cellIndex) + " (page " + textOf(page.pageNumber) +
                                          "): its fitted box holds no whole pixel");
        } else if (static_cast<double>(failed[index]) > allowedMismatchShare * static_cast<double>(compared[index])) {
            comparison.problems.push_back(
                "cell " + textOf(page.cellIndex) + " (page " + textOf(page.pageNumber) + ", fitted box " +
                textOf(page.fitted) + (page.autoTurned ? ", auto-turned" : "") + "): " + textOf(failed[index]) +
                " of " + textOf(compared[index]) + " pixels differ from the input page, the first at pixel " +
                textOf(firstFailure[index][0]) + "," + textOf(firstFailure[index][1]));
        }
    }
    if (strayPixels > 0) {
        comparison.problems.push_back(textOf(strayPixels) +
                                      " pixels outside every fitted box and outline are not white, the first " +
                                      firstStray);
    }
    // Keyed by outline box and edge; counts[0] is the light samples and counts[1] is all samples.
    std::map<std::pair<std::size_t, int>, std::array<int, 2>> edgeCounts;  // light samples, all samples
    for (const OutlineSample& sample : outlineSamples) {
        int darkest = 255;
        // The sample and its neighbours on either side across the line are examined, each by its
        // brightest channel, and the darkest of the three is kept. A line drawn one pixel off, or
        // in a dark colour, still passes.
        for (int offset = -1; offset <= 1; ++offset) {
            const int x = sample.vertical ? sample.x + offset : sample.x;
            const int y = sample.vertical ? sample.y : sample.y + offset;
            if (x < 0 || y < 0 || x >= columns || y >= rows) continue;
            const std::uint8_t* pixel = rendered.at(x, y);
            darkest = std::min(darkest, static_cast<int>(std::max({pixel[0], pixel[1], pixel[2]})));
        }
        auto& counts = edgeCounts[{sample.box, sample.edge}];
        ++counts[1];
        if (darkest > darkCeiling) {
            ++counts[0];
            markFailed(sample.x, sample.y);
        }
    }
    const char* edgeNames[] = {"left", "right", "top", "bottom"};
    for (const auto& [key, counts] : edgeCounts) {
        if (counts[0] > 0) {
            comparison.problems.push_back("outline of cell " + textOf(key.first) + ": " + textOf(counts[0]) + " of " +
                                          textOf(counts[1]) + " pixels along its " + edgeNames[key.second] +
                                          " edge are not dark");
        }
    }
    return comparison;
}

// Kept beside the build, so that a failure's images outlive the test's temporary folder.
std::filesystem::path failureFolderOf(const std::string& caseName) {
    return std::filesystem::path(TESSIMO_BINARY).parent_path() / "rendering-failures" / caseName;
}

// The parameter is an index into renderingCases.
class RenderingTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RenderingTest, EveryPageLooksLikeItsInputInItsFittedBox) {
    const RenderingCase& renderingCase = renderingCases[GetParam()];
    const std::string caseName = nameOf(renderingCase, GetParam());
    const std::string description = descriptionOf(renderingCase);
    SCOPED_TRACE(description);
    const std::filesystem::path failures = failureFolderOf(caseName);
    // Removes images that an earlier run left, so that the folder only ever holds this run's
    // failures.
    std::filesystem::remove_all(failures);

    TemporaryDirectory folder("tessimo-rendering");
    const std::vector<PageShape> pages = pagesOf(renderingCase);
    writePdf(folder / "in.pdf", documentFor(pages, renderingCase.damage));
    std::vector<std::string> arguments = {(folder / "in.pdf").string(), (folder / "out.pdf").string()};
    for (const std::string& option : optionsOf(renderingCase)) arguments.push_back(option);
    const auto run = runTool(arguments);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;

    const InspectedDocument output = inspectPdf(folder / "out.pdf");
    const std::vector<std::vector<PlacedPage>> sheets = expectedSheetsOf(renderingCase, pages);
    // Output sheets holding only outlines count here too, as expectedSheetsOf keeps them.
    ASSERT_EQ(static_cast<std::size_t>(output.pageCount), sheets.size());
    // Inputs are rendered at inputDpi and sheets at sheetDpi, matching inputScale and sheetScale
    // in compareSheet.
    const std::vector<Image> inputImages = renderedPages(folder / "in.pdf", inputDpi, folder.path(), "in");
    const std::vector<Image> sheetImages = renderedPages(folder / "out.pdf", sheetDpi, folder.path(), "sheet");
    ASSERT_EQ(inputImages.size(), pages.size());
    ASSERT_EQ(sheetImages.size(), sheets.size());
    const ExpectedLayout layout = layoutOf(renderingCase);
    // Outlines are expected only with -b; an empty list makes compareSheet expect white everywhere
    // outside the fitted boxes.
    const std::vector<Box> outlines = renderingCase.outlines ? outlineBoxesOf(renderingCase) : std::vector<Box>{};

    for (std::size_t sheet = 0; sheet < sheets.size(); ++sheet) {
        const std::string sheetName = "sheet " + textOf(sheet + 1);
        std::vector<std::string> problems;
        // Where the drawn forms' boxes land, read back from the output.
        const InspectedPage& outputPage = output.pages[sheet];
        // Draws are paired with placed pages in order, so the tool must draw pages in slot order
        // and skip blanks.
        if (outputPage.xobjectDraws.size() != sheets[sheet].size()) {
            problems.push_back(textOf(outputPage.xobjectDraws.size()) + " pages drawn, not " +
                               textOf(sheets[sheet].size()));
        } else {
            for (std::size_t index = 0; index < sheets[sheet].size(); ++index) {
                const PlacedPage& page = sheets[sheet][index];
                // The bounds are compared as left, bottom, right, top with the fitted box, within
                // 0.01 points. Breaking after the first corner that differs reports each page
                // once.
                const auto bounds = boundsOf(displayedCornersOf(outputPage.xobjectDraws[index], outputPage));
                const std::array<double, 4> expected = {page.fitted.left, page.fitted.bottom, page.fitted.right,
                                                        page.fitted.top};
                for (int corner = 0; corner < 4; ++corner) {
                    if (std::abs(bounds[corner] - expected[corner]) > 0.01) {
                        problems.push_back("cell " + textOf(page.cellIndex) + " (page " + textOf(page.pageNumber) +
                                           "): drawn box lands on " + textOf(bounds[0]) + " " + textOf(bounds[1]) +
                                           " " + textOf(bounds[2]) + " " + textOf(bounds[3]) + ", its fitted box is " +
                                           textOf(page.fitted));
                        break;
                    }
                }
            }
        }
        // The pixel comparison runs even when the draws did not match, so that one message shows
        // both kinds of problem.
        SheetComparison comparison = compareSheet(sheetImages[sheet], layout, sheets[sheet], inputImages, outlines);
        problems.insert(problems.end(), comparison.problems.begin(), comparison.problems.end());
        // On a problem, the three images and both PDFs are kept, and each failing sheet adds its
        // own failure without stopping the later sheets.
        if (problems.empty()) continue;
        std::filesystem::create_directories(failures);
        const std::string stem = "sheet" + textOf(sheet + 1);
        writePpm(failures / (stem + "-rendered.ppm"), sheetImages[sheet]);
        writePpm(failures / (stem + "-expected.ppm"), comparison.expected);
        writePpm(failures / (stem + "-differences.ppm"), comparison.differences);
        std::filesystem::copy_file(folder / "in.pdf", failures / "in.pdf",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(folder / "out.pdf", failures / "out.pdf",
                                   std::filesystem::copy_options::overwrite_existing);
        std::string message = description + ", " + sheetName + ":";
        for (const std::string& problem : problems) message += "\n  " + problem;
        message += "\n  images: " + (failures / (stem + "-{rendered,expected,differences}.ppm")).string();
        ADD_FAILURE() << message;
    }
}

// The name generator reuses nameOf, so each test's name carries its index, first-page shape,
// options and damage.
INSTANTIATE_TEST_SUITE_P(Cases, RenderingTest, ::testing::Range<std::size_t>(0, std::size(renderingCases)),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return nameOf(renderingCases[info.param], info.param);
                         });

}  // namespace
