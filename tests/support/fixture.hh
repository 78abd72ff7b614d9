#pragma once

// Small PDFs for tests, described by a struct and written with qpdf.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tessimo::fixtures {

// An entry left out of its dictionary.
struct Absent {
    friend bool operator==(const Absent&, const Absent&) = default;
};

// An entry written as this PDF object text, for malformed cases ("/Foo", "5",
// "[0 0 /A 4]", "90.0"). It must parse as one PDF object.
struct RawObject {
    std::string text;
    friend bool operator==(const RawObject&, const RawObject&) = default;
};

// An array of numbers of any length; whole values are written as integers.
using Numbers = std::vector<double>;

using BoxEntry = std::variant<Absent, Numbers, RawObject>;
// A long long is written as an integer, a double always as a real ("90.0").
using RotateEntry = std::variant<Absent, long long, double, RawObject>;

enum class ContentStyle {
    // Drawn on the page's own, unturned box: a pale background, a thin black frame,
    // a bar along the top edge, a square in the upper-left corner below it and the
    // page number large in Helvetica at the centre, so that any quarter turn, half
    // turn or mirror of the page shows in its pixels.
    marks,
    // Text in shared Type 3 fonts and a shared image: a stand-in for a real document.
    bench,
};

struct PageSpec {
    BoxEntry mediaBox = Numbers{0, 0, 595, 842};
    RotateEntry rotate = Absent{};
    // More than one gives /Contents as an array; the content is split at line ends.
    int contentStreams = 1;
    bool compressed = true;
    // Above -1, the content stream of this index is damaged halfway: its
    // compressed data holds the first half of its lines and then data that
    // cannot be inflated, so a reader decodes that half alone.
    int damagedContentStream = -1;
    // Where the page's /Parent points: its node of the page tree, or (malformed)
    // an object the page's drawing uses.
    enum class Parent { pageTree, font, resources };
    Parent parent = Parent::pageTree;
};

struct EncryptionSpec {
    enum class Method {
        aes256,  // R6
        aes128,  // R4
    };
    Method method = Method::aes256;
    std::string userPassword = "user";
    std::string ownerPassword = "owner";
};

struct DocumentSpec {
    std::string version = "1.7";
    // No pages gives an empty page tree (/Count 0, /Kids []).
    std::vector<PageSpec> pages;
    ContentStyle style = ContentStyle::marks;
    // Entries of the root page tree node, inherited by pages that leave theirs out.
    BoxEntry pagesMediaBox = Absent{};
    RotateEntry pagesRotate = Absent{};
    // One /Resources on the root page tree node instead of one on every page.
    bool resourcesOnPagesNode = false;
    // Above 0, pages are grouped under intermediate /Pages nodes of at most this many kids.
    int kidsPerNode = 0;
    // The last intermediate /Pages node (one is made when there is none) gets the
    // root node as a further kid.
    bool pageTreeLoop = false;
    std::optional<EncryptionSpec> encryption;
    bool objectStreams = false;
    // A trailer without /Size, which readers repair; needs classic
    // cross-reference tables (no object streams, no encryption).
    bool trailerWithoutSize = false;
    // A link annotation on every page, to the next page, and an outline item
    // for every page: what a viewer uses and the sheets do not. With object
    // streams they are written in the streams that hold the pages.
    bool links = false;
    // One stream all pages share, a dark square near the box's lower-left
    // corner: it ends every page's /Contents array (one made of a page's one
    // stream and it).
    bool sharedContentStream = false;
    // With it, the last page's only content stream is the shared one.
    bool lastPageDrawsSharedStreamOnly = false;
};

// pageCount copies of page.
DocumentSpec documentOf(int pageCount, const PageSpec& page = {}, ContentStyle style = ContentStyle::marks);

// The bundled sample: ten A4 pages with marks, page 4 landscape, page 7 with /Rotate 90.
DocumentSpec sampleDocument();

// The file's bytes; the same spec always gives the same bytes. Throws
// std::invalid_argument for a spec that cannot be written (a raw object that
// does not parse, a number that is not finite, no content streams, a damaged
// stream that is no compressed one of the page's, a kidsPerNode of 1 or below
// 0, a trailer without /Size with object streams or encryption).
std::string pdfBytes(const DocumentSpec& spec);
void writePdf(const std::filesystem::path& path, const DocumentSpec& spec);

struct Colour {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    friend bool operator==(const Colour&, const Colour&) = default;
};

// The colours of a page's marks; they differ from one page number to the next.
struct PageMarkColours {
    Colour background;  // fills the box
    Colour block;       // the square in the upper-left corner
    Colour bar;         // the bar along the top edge
};
PageMarkColours markColoursOf(int pageNumber);

// The box a page's marks are drawn on: its own media box when that reads as
// at least four finite numbers spanning an area (the first four, normalised),
// else, when the page has no /MediaBox, the root node's read the same way,
// else 0 0 612 792.
std::array<double, 4> markBoxOf(const DocumentSpec& spec, const PageSpec& page);

}  // namespace tessimo::fixtures
