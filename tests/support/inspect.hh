#pragma once

// Reads a PDF back with qpdf and interprets its pages' content streams.

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessimo::fixtures {

struct Point {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const Point&, const Point&) = default;
};

// [a b c d e f]: x' = a·x + c·y + e, y' = b·x + d·y + f.
struct Matrix {
    double a = 1.0, b = 0.0, c = 0.0, d = 1.0, e = 0.0, f = 0.0;

    Point apply(Point point) const { return {a * point.x + c * point.y + e, b * point.x + d * point.y + f}; }
    // A direction: the matrix without its translation.
    Point applyToVector(Point vector) const { return {a * vector.x + c * vector.y, b * vector.x + d * vector.y}; }
    friend bool operator==(const Matrix&, const Matrix&) = default;
};

// PDF's row-vector product: (first * then) maps by first, then by then. A `cm`
// with operand M turns the CTM into M * CTM.
Matrix operator*(const Matrix& first, const Matrix& then);

// Page space to the page as a viewer shows it, turned clockwise by rotate
// degrees, with (0, 0) at the displayed lower-left corner. mediaBox is normalised.
Matrix displayMatrixOf(const std::array<float, 4>& mediaBox, int rotate);

struct ContentOperation {
    std::string name;
    // Each operand as written in the stream.
    std::vector<std::string> operands;
};

// One `Do`.
struct XObjectDraw {
    std::string name;  // "/Fm1"
    Matrix ctm;
    int saveDepth = 0;  // q levels open at the Do
    QPDFObjectHandle object;  // null when the name is not in the resources
    std::string subtype;      // "/Form", "/Image", or empty
    std::optional<std::array<double, 4>> bbox;  // as written
    std::optional<Matrix> matrix;               // the form's /Matrix
    bool hasResources = false;
};

// One `re`, with the state in effect when its path was painted.
struct RectanglePath {
    double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
    Matrix ctm;  // at the `re`
    int saveDepth = 0;
    std::string paintOperator;  // "S", "f", "B*", "n", …; empty when never painted
    double lineWidth = 1.0;
    int lineCap = 0;
    std::string strokeColourSpace = "/DeviceGray";
    std::vector<double> strokeColour{0.0};
};

struct InspectedPage {
    QPDFObjectHandle object;
    // Own or inherited, normalised; none when absent or not four numbers.
    std::optional<std::array<float, 4>> mediaBox;
    // Own or inherited, as written (rounded when real); 0 when absent or no number.
    int rotate = 0;
    int contentStreamCount = 0;
    std::vector<ContentOperation> operations;
    std::vector<XObjectDraw> xobjectDraws;
    std::vector<RectanglePath> rectangles;
    int unbalancedRestores = 0;  // Q with no q open
    int savesOpenAtEnd = 0;
    // What could not be read in the content: bad tokens, undecodable streams.
    std::vector<std::string> contentErrors;
};

struct InspectedDocument {
    // Kept open so the page objects stay usable.
    std::shared_ptr<QPDF> pdf;
    std::string version;  // "1.7"
    int extensionLevel = 0;
    std::string pageMode;  // "/UseThumbs", or empty when absent
    int pageCount = 0;
    std::vector<InspectedPage> pages;
    // Everything qpdf warned about while reading and interpreting.
    std::vector<std::string> warnings;
};

struct InspectOptions {
    std::string password;
    // Off, only boxes, rotations and stream counts are read: quick on big files.
    bool interpretContents = true;
};

// Throws what qpdf throws for a file it cannot read.
InspectedDocument inspectPdf(const std::filesystem::path& path, const InspectOptions& options = {});
InspectedDocument inspectPdfBytes(const std::string& bytes, const InspectOptions& options = {});

// Corners of the drawn XObject's /BBox, lower-left, lower-right, upper-right,
// upper-left in its own space, mapped by its /Matrix, the CTM and the sheet's
// displayMatrixOf: where they land on the sheet as displayed. Throws
// std::invalid_argument when the draw has no /BBox or the page no media box.
std::array<Point, 4> displayedCornersOf(const XObjectDraw& draw, const InspectedPage& page);

// llx, lly, urx, ury enclosing the points.
std::array<double, 4> boundsOf(const std::array<Point, 4>& corners);

// Operand texts and operator names of the page that are not plain decimal
// numbers although they look numeric (an exponent, "inf", "nan"), or whose
// value does not fit a float. Names, strings, arrays and dictionaries are skipped.
std::vector<std::string> nonPlainNumbersOf(const InspectedPage& page);

}  // namespace tessimo::fixtures
