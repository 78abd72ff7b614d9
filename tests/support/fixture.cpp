/*
 * Builds test PDF documents with qpdf from a DocumentSpec and writes them to memory or to a file.
 * buildDocument makes one shared resources dictionary and draws each page's content, either
 * numbered colour marks or text in Type 3 fonts with an image. It splits that content over the
 * requested number of streams and can damage one of them, then adds links and a page tree of the
 * requested shape, which may loop or give pages a /Parent that is not a tree node. configure fixes
 * the writer's settings and installs a seeded random source for the write, and pdfBytes can cut
 * /Size out of the trailer afterwards. markColoursOf and markBoxOf are public, so callers can work
 * out the colours and box a page is drawn with.
 */
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include "fixture.hh"
#include "process.hh"

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>
#include <qpdf/RandomDataProvider.hh>

#include <algorithm>
#include <charconv>
#include <malloc.h>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <zlib.h>

namespace tessimo::fixtures {
namespace {

// Shortest text that reads back to the same double, never with an exponent.
std::string exactNumberText(double value) {
    // Non-finite values have no PDF number form, so they are refused here rather than written out
    // as text such as "inf".
    if (!std::isfinite(value)) {
        throw std::invalid_argument("fixture numbers must be finite");
    }
    char buffer[400];
    // Shortest round-trip digits in fixed notation: 0.1 gives "0.1" and 1e20 gives twenty-one
    // digits; negative zero gives "-0", which is returned as "0".
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    return text == "-0" ? "0" : text;
}

// Three fraction digits are plenty for drawing and keep the streams short.
std::string drawingNumberText(double value) {
    char buffer[400];
    // Rounds to three fraction digits, then cuts the trailing zeros and a bare point: 12.5 gives
    // "12.500" and then "12.5", 3 gives "3", and -0.0004 rounds to "-0.000", shrinks to "-0" and
    // is written as "0".
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    std::string text(buffer, result.ptr);
    while (text.back() == '0') {
        text.pop_back();
    }
    if (text.back() == '.') {
        text.pop_back();
    }
    return text == "-0" ? "0" : text;
}

std::string decimalText(long long value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

QPDFObjectHandle numberObject(double value) {
    // Whole values below 9e15 in magnitude, where a double still holds every integer exactly,
    // become integer objects, so 612 is written as 612; any other value becomes a real spelled by
    // exactNumberText, so 0.5 is written as 0.5.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e15) {
        return QPDFObjectHandle::newInteger(static_cast<long long>(value));
    }
    return QPDFObjectHandle::newReal(exactNumberText(value));
}

QPDFObjectHandle rawObject(const RawObject& raw) {
    try {
        // Raw text lets a spec put any object straight into a dictionary, whether or not it is a
        // usable box or rotation; qpdf's parse errors are rethrown as invalid_argument and name
        // the text.
        return QPDFObjectHandle::parse(raw.text, "fixture raw object");
    } catch (const std::exception& error) {
        throw std::invalid_argument("raw object \"" + raw.text + "\" does not parse: " + error.what());
    }
}

// The entry's object, or a null handle when it is absent.
QPDFObjectHandle entryObject(const BoxEntry& entry) {
    // Numbers become an array with one integer or real object per value, with no check on count or
    // range here; usableBox applies those checks only when the drawing box is chosen.
    if (const auto* numbers = std::get_if<Numbers>(&entry)) {
        auto array = QPDFObjectHandle::newArray();
        for (double value : *numbers) {
            array.appendItem(numberObject(value));
        }
        return array;
    }
    if (const auto* raw = std::get_if<RawObject>(&entry)) {
        return rawObject(*raw);
    }
    // An absent entry comes back as an uninitialised handle, which setEntry reads as leaving the
    // key out.
    return QPDFObjectHandle();
}

QPDFObjectHandle entryObject(const RotateEntry& entry) {
    if (const auto* integer = std::get_if<long long>(&entry)) {
        return QPDFObjectHandle::newInteger(*integer);
    }
    if (const auto* real = std::get_if<double>(&entry)) {
        // A double rotation stays a real even when it is whole: 90.0 prints as "90" and becomes
        // "90.0", so the file holds a real and not the integer 90.
        std::string text = exactNumberText(*real);
        if (text.find('.') == std::string::npos) {
            text += ".0";
        }
        return QPDFObjectHandle::newReal(text);
    }
    if (const auto* raw = std::get_if<RawObject>(&entry)) {
        return rawObject(*raw);
    }
    return QPDFObjectHandle();
}

void setEntry(QPDFObjectHandle dictionary, const std::string& key, QPDFObjectHandle value) {
    // Leaving the key out, rather than writing a null, is what lets a page inherit the entry from
    // the pages node.
    if (value.isInitialized()) {
        dictionary.replaceKey(key, value);
    }
}

std::optional<std::array<double, 4>> usableBox(const BoxEntry& entry) {
    const auto* numbers = std::get_if<Numbers>(&entry);
    // Only a Numbers entry with at least four values counts; values past the fourth are ignored,
    // and raw objects never count.
    if (numbers == nullptr || numbers->size() < 4) {
        return std::nullopt;
    }
    const Numbers& n = *numbers;
    if (!std::all_of(n.begin(), n.begin() + 4, [](double value) { return std::isfinite(value); })) {
        return std::nullopt;
    }
    // Corners are normalised, so [612 792 0 0] becomes [0 0 612 792].
    std::array<double, 4> box{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])};
    // The negated comparisons also reject NaN. A zero width or height is refused, and so is a
    // difference that overflows, such as from -1.7e308 to 1.7e308.
    if (!(box[2] - box[0] > 0.0) || !(box[3] - box[1] > 0.0) || !std::isfinite(box[2] - box[0]) ||
        !std::isfinite(box[3] - box[1])) {
        return std::nullopt;
    }
    return box;
}

std::string deflate(std::string_view data) {
    std::string compressed;
    // finish below flushes the whole pipeline, so compressed holds the complete zlib stream that
    // /FlateDecode expects.
    Pl_String sink("fixture deflated", nullptr, compressed);
    Pl_Flate flate("fixture deflate", &sink, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    flate.finish();
    return compressed;
}

// The first half of the content's lines, deflated up to a block boundary,
// then a block of the one type deflate does not have: inflating gives that
// half and then fails, as it does on real damage.
std::string damagedDeflate(const std::string& content) {
    // The cut falls just after the first line end at or past the midpoint: 100 bytes with a
    // newline at offset 57 give 58 bytes. With no newline there, the whole content is kept.
    std::size_t half = content.size() / 2;
    const std::size_t lineEnd = content.find('\n', half);
    half = lineEnd == std::string::npos ? content.size() : lineEnd + 1;
    z_stream stream{};
    // deflateInit writes the zlib header that /FlateDecode expects; the stream is never finished,
    // so no checksum follows the data.
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) {
        throw std::runtime_error("zlib cannot start");
    }
    // The buffer is larger than deflate's bound for this input, so one deflate call takes all of
    // it.
    std::string compressed(deflateBound(&stream, static_cast<uLong>(half)) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(half);
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = static_cast<uInt>(compressed.size());
    // Z_SYNC_FLUSH ends the output on a byte boundary, so the byte appended below is read as the
    // header of a new block.
    const int result = ::deflate(&stream, Z_SYNC_FLUSH);
    compressed.resize(compressed.size() - stream.avail_out);
    deflateEnd(&stream);
    if (result != Z_OK) {
        throw std::runtime_error("zlib cannot deflate");
    }
    // Final bit set, block type 3.
    compressed += static_cast<char>(0x07);
    compressed += std::string(8, '\0');
    return compressed;
}

QPDFObjectHandle streamOf(QPDF& pdf, const std::string& data, bool compressed) {
    QPDFObjectHandle stream = pdf.newStream();
    if (compressed) {
        // Compressed data is deflated here and marked /FlateDecode; configure turns off
        // recompression and decoding, so these bytes reach the file unchanged.
        stream.replaceStreamData(deflate(data), QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    } else {
        stream.replaceStreamData(data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    }
    return stream;
}

// Content text built one operator to a line, so it can be split at any line end.
class ContentText {
public:
    // Every value is followed by a space, so calls to number, word and colour chain into one
    // operator's operands.
    ContentText& number(double value) {
        text_ += drawingNumberText(value);
        text_ += ' ';
        return *this;
    }
    ContentText& word(std::string_view word) {
        text_ += word;
        text_ += ' ';
        return *this;
    }
    ContentText& colour(const Colour& colour) { return number(colour.red).number(colour.green).number(colour.blue); }
    ContentText& rectangle(double x, double y, double width, double height) {
        return number(x).number(y).number(width).number(height).word("re");
    }
    // end writes the operator and the newline that splitContent cuts at, so a piece boundary can
    // only fall between whole operators.
    ContentText& end(std::string_view operatorName) {
        text_ += operatorName;
        text_ += '\n';
        return *this;
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

Colour colourOfHue(double hue, double saturation, double value) {
    // This is HSV to RGB with the hue in turns. For a hue of 0.25, h is 1.5, giving sector 1 and
    // fraction 0.5, so r = value·(1 − 0.5·saturation), g = value and b = value·(1 − saturation).
    double h = std::fmod(hue, 1.0) * 6.0;
    int sector = static_cast<int>(h) % 6;
    double fraction = h - std::floor(h);
    double p = value * (1.0 - saturation);
    double q = value * (1.0 - saturation * fraction);
    double t = value * (1.0 - saturation * (1.0 - fraction));
    double r = value, g = t, b = p;
    switch (sector) {
        case 1: r = q, g = value, b = p; break;
        case 2: r = p, g = value, b = t; break;
        case 3: r = p, g = q, b = value; break;
        case 4: r = t, g = p, b = value; break;
        case 5: r = value, g = p, b = q; break;
        default: break;
    }
    // Components are rounded to three decimals, the precision drawingNumberText writes, so the
    // colour returned matches the one the content stream spells.
    auto rounded = [](double component) { return static_cast<float>(std::round(component * 1000.0) / 1000.0); };
    return Colour{rounded(r), rounded(g), rounded(b)};
}

std::string marksContent(const std::array<double, 4>& box, int pageNumber) {
    const double x0 = box[0], y0 = box[1], x1 = box[2], y1 = box[3];
    // On a 612 x 792 page, side is 612, the bar is 63.36 high, the inset is 24.48, the block is
    // 153 square and the line width is 6.12.
    const double width = x1 - x0, height = y1 - y0, side = std::min(width, height);
    const PageMarkColours colours = markColoursOf(pageNumber);
    const double barHeight = height * 0.08;
    const double inset = side * 0.04;
    const double blockSide = side * 0.25;
    const double lineWidth = side * 0.01;
    // For a one-digit number on that page the font size is min(214.2, 489.6 / 0.556 ≈ 880.6) =
    // 214.2; the width limit only wins from five digits upward.
    const std::string digits = decimalText(pageNumber);
    // Helvetica's digits are all 556/1000 wide and about 718/1000 high.
    const double fontSize = std::min(side * 0.35, width * 0.8 / (0.556 * static_cast<double>(digits.size())));
    ContentText content;
    // q and Q bracket the whole drawing, so its colours and line width do not carry over to a
    // stream drawn after it, such as the shared one.
    content.end("q");
    content.colour(colours.background).end("rg");
    content.rectangle(x0, y0, width, height).end("f");
    content.colour(colours.bar).end("rg");
    content.rectangle(x0, y1 - barHeight, width, barHeight).end("f");
    content.colour(colours.block).end("rg");
    content.rectangle(x0 + inset, y1 - barHeight - inset - blockSide, blockSide, blockSide).end("f");
    content.number(lineWidth).end("w");
    content.word("0").end("G");
    // The border is inset by half the line width, so the stroke lies wholly inside the box.
    content.rectangle(x0 + lineWidth / 2, y0 + lineWidth / 2, width - lineWidth, height - lineWidth).end("S");
    content.end("BT");
    content.word("0").end("g");
    content.word("/F1").number(fontSize).end("Tf");
    // Text is centred from the same metrics: for one digit, x = 0 + (612 − 0.556·214.2)/2 ≈
    // 246.45. y subtracts the digit height the same way.
    content.number(x0 + (width - 0.556 * fontSize * static_cast<double>(digits.size())) / 2)
        .number(y0 + (height - 0.718 * fontSize) / 2)
        .end("Td");
    content.word("(" + digits + ")").end("Tj");
    content.end("ET");
    content.end("Q");
    return content.text();
}

// Deterministic words of capitals and digits, the characters the bench fonts have.
class WordSource {
public:
    // Each seed starts its own fixed sequence, so a given page number always gets the same words.
    explicit WordSource(int seed) : state_(static_cast<std::uint32_t>(seed) * 2654435761u + 12345u) {}
    std::uint32_t next(std::uint32_t bound) {
        state_ = state_ * 1664525u + 1013904223u;
        // The state's low eight bits are shifted away before the modulo, since the low bits of a
        // power-of-two linear congruential generator repeat with short periods.
        return (state_ >> 8) % bound;
    }
    std::string line(std::size_t length) {
        std::string text;
        while (text.size() < length) {
            // Words are 2 to 9 characters long. Each character is one of 36 picks, 0–25 for A–Z
            // and 26–35 for 0–9, and each word ends with a space.
            std::uint32_t wordLength = 2 + next(8);
            for (std::uint32_t i = 0; i < wordLength; ++i) {
                std::uint32_t pick = next(36);
                text += static_cast<char>(pick < 26 ? 'A' + pick : '0' + (pick - 26));
            }
            text += ' ';
        }
        // The line is cut to exactly length characters, which may split a word or leave a trailing
        // space.
        text.resize(length);
        return text;
    }

private:
    std::uint32_t state_;
};

std::string benchContent(const std::array<double, 4>& box, int pageNumber) {
    const double x0 = box[0], y0 = box[1], width = box[2] - box[0], height = box[3] - box[1];
    // On a page 792 high, the font is 12.672 points and the leading is about 17.74; the title is
    // set at 1.6 times that size.
    const double fontSize = height * 0.016;
    const double leading = fontSize * 1.4;
    WordSource words(pageNumber);
    ContentText content;
    content.end("BT");
    content.word("0.1 0.1 0.2").end("rg");
    content.word("/T1").number(fontSize * 1.6).end("Tf");
    content.number(x0 + width * 0.08).number(y0 + height * 0.92).end("Td");
    // TL sets the distance each ' operator below moves down before it shows its line.
    content.number(leading).end("TL");
    content.word("(PAGE " + decimalText(pageNumber) + ")").end("Tj");
    const char* fonts[] = {"/T1", "/T2", "/T3"};
    // The loop writes 18 lines of 42 characters, switching fonts every six lines, so T1, T2 and T3
    // each set six lines.
    for (int line = 0; line < 18; ++line) {
        if (line % 6 == 0) {
            content.word(fonts[(line / 6) % 3]).number(fontSize).end("Tf");
        }
        content.word("(" + words.line(42) + ")").end("'");
    }
    content.end("ET");
    content.end("q");
    // cm scales the unit-square image to a square 0.3 of the page width, with its lower left 62%
    // across and 6% up; q and Q keep that scale away from later content.
    content.number(width * 0.3).word("0 0").number(width * 0.3).number(x0 + width * 0.62).number(y0 + height * 0.06).end("cm");
    content.word("/Im1").end("Do");
    content.end("Q");
    return content.text();
}

// A Type 3 font whose glyphs are filled shapes: bars, wedges or diamonds.
QPDFObjectHandle benchFont(QPDF& pdf, int shape) {
    // Space, digits and capitals, 37 codes in all: every character that WordSource and the "PAGE
    // n" title use.
    std::string codes = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    auto charProcs = QPDFObjectHandle::newDictionary();
    auto differences = QPDFObjectHandle::newArray();
    auto widths = QPDFObjectHandle::newArray();
    // Widths cover codes 32 to 90 to match /FirstChar and /LastChar; codes not in the set keep a
    // width of 0.
    for (int code = ' '; code <= 'Z'; ++code) {
        widths.appendItem(QPDFObjectHandle::newInteger(0));
    }
    for (std::size_t index = 0; index < codes.size(); ++index) {
        const char code = codes[index];
        const std::string glyph = code == ' ' ? "/space" : std::string("/g") + code;
        // Sizes vary from glyph to glyph: '0', at index 1, is 553 wide and 437 high; the space is
        // 300 wide and draws nothing.
        const int width = code == ' ' ? 300 : 500 + static_cast<int>((index * 53) % 250);
        const int height = 400 + static_cast<int>((index * 37) % 300);
        ContentText proc;
        if (code == ' ') {
            proc.number(width).word("0 0 0 0 0").end("d1");
        } else {
            proc.number(width).word("0 0 0").number(width).number(height).end("d1");
            if (shape == 0) {
                proc.rectangle(50, 0, width - 100, height).end("f");
            } else if (shape == 1) {
                // width / 2 is integer division, so for a width of 553 the apex sits at 276.
                proc.word("50 0").end("m").number(width - 50).word("0").end("l").number(width / 2).number(height).end("l");
                proc.end("f");
            } else {
                proc.number(width / 2).word("0").end("m").number(width - 50).number(height / 2).end("l");
                proc.number(width / 2).number(height).end("l").word("50").number(height / 2).end("l").end("f");
            }
        }
        charProcs.replaceKey(glyph, streamOf(pdf, proc.text(), false));
        differences.appendItem(QPDFObjectHandle::newInteger(code));
        differences.appendItem(QPDFObjectHandle::newName(glyph));
        widths.setArrayItem(code - ' ', QPDFObjectHandle::newInteger(width));
    }
    auto encoding = QPDFObjectHandle::newDictionary();
    encoding.replaceKey("/Type", QPDFObjectHandle::newName("/Encoding"));
    encoding.replaceKey("/Differences", differences);
    // The font matrix makes 1000 glyph units one text unit, so a width of 553 advances 0.553 of
    // the font size.
    auto font = QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0]"
        " /FirstChar 32 /LastChar 90 /Resources << >> >>");
    font.replaceKey("/CharProcs", charProcs);
    font.replaceKey("/Encoding", encoding);
    font.replaceKey("/Widths", widths);
    return pdf.makeIndirectObject(font);
}

QPDFObjectHandle benchImage(QPDF& pdf) {
    // The image is 48 × 48 RGB, 6912 bytes. Red follows x and green follows y, each in steps of 5
    // up to 235; blue is (x xor y)·5 kept to a byte, so 63 gives 315, stored as 59.
    constexpr int side = 48;
    std::string pixels;
    pixels.reserve(side * side * 3);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            pixels += static_cast<char>(x * 5);
            pixels += static_cast<char>(y * 5);
            pixels += static_cast<char>(((x ^ y) * 5) & 0xff);
        }
    }
    QPDFObjectHandle image = streamOf(pdf, pixels, true);
    QPDFObjectHandle dictionary = image.getDict();
    dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dictionary.replaceKey("/Width", QPDFObjectHandle::newInteger(side));
    dictionary.replaceKey("/Height", QPDFObjectHandle::newInteger(side));
    dictionary.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    dictionary.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    return image;
}

// One indirect dictionary serves every page, or the pages node when resources sit there. Marks
// pages get only Helvetica as /F1; bench pages get three Type 3 fonts and the image /Im1.
QPDFObjectHandle sharedResources(QPDF& pdf, ContentStyle style) {
    auto resources = QPDFObjectHandle::newDictionary();
    auto fonts = QPDFObjectHandle::newDictionary();
    if (style == ContentStyle::marks) {
        fonts.replaceKey("/F1", pdf.makeIndirectObject(QPDFObjectHandle::parse(
                                    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")));
    } else {
        fonts.replaceKey("/T1", benchFont(pdf, 0));
        fonts.replaceKey("/T2", benchFont(pdf, 1));
        fonts.replaceKey("/T3", benchFont(pdf, 2));
        auto xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Im1", benchImage(pdf));
        resources.replaceKey("/XObject", xobjects);
    }
    resources.replaceKey("/Font", fonts);
    return pdf.makeIndirectObject(resources);
}

// Splits content at line ends into count pieces of about equal line counts.
std::vector<std::string> splitContent(const std::string& content, int count) {
    std::vector<std::string_view> lines;
    std::string_view rest = content;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        // Each line keeps its newline, so joining the pieces gives back the content exactly.
        end = end == std::string_view::npos ? rest.size() : end + 1;
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    std::vector<std::string> pieces(static_cast<std::size_t>(count));
    const std::size_t total = lines.size();
    for (std::size_t index = 0; index < total; ++index) {
        // Line i goes to piece i·count/total, so 10 lines in 3 pieces give 4, 3 and 3 lines. A
        // count larger than the number of lines leaves some pieces empty: 3 lines in 5 fill pieces
        // 0, 1 and 3.
        pieces[index * static_cast<std::size_t>(count) / total] += lines[index];
    }
    return pieces;
}

QPDFObjectHandle pagesNode(QPDF& pdf, const std::vector<QPDFObjectHandle>& kids, long long count) {
    auto node = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages >>"));
    auto array = QPDFObjectHandle::newArray();
    for (const auto& kid : kids) {
        // kids is const, so each handle is copied before replaceKey; the copy refers to the same
        // indirect object, so the kid's own /Parent is set.
        QPDFObjectHandle(kid).replaceKey("/Parent", node);
        array.appendItem(kid);
    }
    node.replaceKey("/Kids", array);
    // count is the number of pages below the node, passed in by the caller; it is not the number
    // of kids.
    node.replaceKey("/Count", QPDFObjectHandle::newInteger(count));
    return node;
}

void buildPageTree(QPDF& pdf, const DocumentSpec& spec, std::vector<QPDFObjectHandle> pages) {
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    std::vector<QPDFObjectHandle> nodes = std::move(pages);
    std::vector<long long> counts(nodes.size(), 1);
    QPDFObjectHandle lastPageParent;
    // group replaces nodes with new Pages nodes of up to size kids each and sums their counts;
    // only its first call records the node that holds the last pages.
    auto group = [&](std::size_t size) {
        std::vector<QPDFObjectHandle> grouped;
        std::vector<long long> groupedCounts;
        for (std::size_t first = 0; first < nodes.size(); first += size) {
            std::size_t last = std::min(nodes.size(), first + size);
            std::vector<QPDFObjectHandle> kids(nodes.begin() + static_cast<std::ptrdiff_t>(first),
                                               nodes.begin() + static_cast<std::ptrdiff_t>(last));
            long long count = 0;
            for (std::size_t index = first; index < last; ++index) {
                count += counts[index];
            }
            grouped.push_back(pagesNode(pdf, kids, count));
            groupedCounts.push_back(count);
        }
        if (!lastPageParent.isInitialized() && !grouped.empty()) {
            lastPageParent = grouped.back();
        }
        nodes = std::move(grouped);
        counts = std::move(groupedCounts);
    };
    if (spec.kidsPerNode > 0) {
        // With 10 pages and kidsPerNode 3, the first pass makes nodes of 3, 3, 3 and 1 pages. Four
        // nodes are still more than 3, so a second pass makes one node over nine pages and one
        // over the last page, and the root gets two kids.
        while (nodes.size() > static_cast<std::size_t>(spec.kidsPerNode)) {
            group(static_cast<std::size_t>(spec.kidsPerNode));
        }
    }
    // A loop needs a node to hang the root under. With no pages, an empty node is made; when no
    // grouping has happened, every page is put under one node.
    if (spec.pageTreeLoop && !lastPageParent.isInitialized()) {
        if (nodes.empty()) {
            nodes.push_back(pagesNode(pdf, {}, 0));
            counts.push_back(0);
            lastPageParent = nodes.back();
        } else {
            group(nodes.size());
        }
    }
    long long total = 0;
    auto kids = QPDFObjectHandle::newArray();
    for (std::size_t index = 0; index < nodes.size(); ++index) {
        nodes[index].replaceKey("/Parent", root);
        kids.appendItem(nodes[index]);
        total += counts[index];
    }
    root.replaceKey("/Kids", kids);
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(total));
    if (spec.pageTreeLoop) {
        // The root joins the kids of the node holding the last pages, so a walk down from the root
        // leads back to it; /Count was summed before this and does not include it.
        lastPageParent.getKey("/Kids").appendItem(root);
    }
}

// Page n's link goes to page n + 1 (the last page's to the first), and the
// outline lists every page in order.
void addLinks(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages) {
    if (pages.empty()) {
        return;
    }
    auto outlines = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
    QPDFObjectHandle previous;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        QPDFObjectHandle page = pages[index];
        // Destinations wrap around, so with 3 pages, page 3 links to page 1.
        auto destination = QPDFObjectHandle::newArray(
            std::vector<QPDFObjectHandle>{pages[(index + 1) % pages.size()], QPDFObjectHandle::newName("/Fit")});
        auto link = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Annot /Subtype /Link /Rect [10 10 110 40] /Border [0 0 0] /H /I >>"));
        auto action = QPDFObjectHandle::parse("<< /S /GoTo >>");
        action.replaceKey("/D", destination);
        link.replaceKey("/A", action);
        // /Annots is replaced, so this link is each page's only annotation.
        page.replaceKey("/Annots", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{link}));
        auto item = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString("Page " + decimalText(static_cast<long long>(index) + 1)));
        item.replaceKey("/Parent", outlines);
        item.replaceKey("/Dest", QPDFObjectHandle::newArray(
                                     std::vector<QPDFObjectHandle>{page, QPDFObjectHandle::newName("/Fit")}));
        // Items are chained both ways through /Prev and /Next, and /First and /Last on the outline
        // root mark the ends.
        if (previous.isInitialized()) {
            item.replaceKey("/Prev", previous);
            previous.replaceKey("/Next", item);
        } else {
            outlines.replaceKey("/First", item);
        }
        previous = item;
    }
    outlines.replaceKey("/Last", previous);
    outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
    pdf.getRoot().replaceKey("/Outlines", outlines);
}

std::shared_ptr<QPDF> buildDocument(const DocumentSpec& spec) {
    // With kidsPerNode 1, each group would hold a single node, so buildPageTree's grouping would
    // never reduce the node count and would loop forever; 0 leaves the tree flat.
    if (spec.kidsPerNode < 0 || spec.kidsPerNode == 1) {
        throw std::invalid_argument("kidsPerNode must be 0 or at least 2");
    }
    // zlib's state for every compressed stream is freed at the top of the heap;
    // without this, glibc hands it back to the system and faults it in again each time.
    static const bool heapKept = mallopt(M_TRIM_THRESHOLD, 64 << 20) == 1;
    (void)heapKept;
    auto pdf = QPDF::create();
    // emptyPDF gives a catalog with an empty /Pages root, which the rest of the build fills in.
    pdf->emptyPDF();
    pdf->setSuppressWarnings(true);
    QPDFObjectHandle resources = sharedResources(*pdf, spec.style);
    QPDFObjectHandle root = pdf->getRoot().getKey("/Pages");
    // Entries on the pages node are inherited by pages that leave their own out.
    setEntry(root, "/MediaBox", entryObject(spec.pagesMediaBox));
    setEntry(root, "/Rotate", entryObject(spec.pagesRotate));
    if (spec.resourcesOnPagesNode) {
        root.replaceKey("/Resources", resources);
    }
    QPDFObjectHandle sharedStream;
    // One stream object is appended to every page's /Contents, so the same stream is named by
    // several pages.
    if (spec.sharedContentStream) sharedStream = streamOf(*pdf, "q 0.2 0.1 0.1 rg 20 20 60 60 re f Q\n", true);
    std::vector<QPDFObjectHandle> pages;
    pages.reserve(spec.pages.size());
    int pageNumber = 0;
    for (const PageSpec& page : spec.pages) {
        ++pageNumber;
        if (page.contentStreams < 1) {
            throw std::invalid_argument("a page needs at least one content stream");
        }
        auto dictionary = pdf->makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page >>"));
        setEntry(dictionary, "/MediaBox", entryObject(page.mediaBox));
        setEntry(dictionary, "/Rotate", entryObject(page.rotate));
        if (!spec.resourcesOnPagesNode) {
            dictionary.replaceKey("/Resources", resources);
        }
        const std::array<double, 4> box = markBoxOf(spec, page);
        const std::string content =
            spec.style == ContentStyle::marks ? marksContent(box, pageNumber) : benchContent(box, pageNumber);
        // A negative damagedContentStream means no damage; otherwise the index must name one of
        // the page's streams, and those streams must be compressed.
        if (page.damagedContentStream >= page.contentStreams || (page.damagedContentStream >= 0 && !page.compressed)) {
            throw std::invalid_argument("the damaged content stream must be a compressed one of the page's");
        }
        const std::vector<std::string> pieces = splitContent(content, page.contentStreams);
        std::vector<QPDFObjectHandle> streams;
        for (const std::string& piece : pieces) {
            streams.push_back(streamOf(*pdf, piece, page.compressed));
        }
        if (page.damagedContentStream >= 0) {
            const std::size_t index = static_cast<std::size_t>(page.damagedContentStream);
            streams[index].replaceStreamData(damagedDeflate(pieces[index]), QPDFObjectHandle::newName("/FlateDecode"),
                                             QPDFObjectHandle::newNull());
        }
        if (sharedStream.isInitialized()) {
            // Clearing this page's own streams leaves the shared stream as its only content.
            if (spec.lastPageDrawsSharedStreamOnly && pageNumber == static_cast<int>(spec.pages.size())) streams.clear();
            streams.push_back(sharedStream);
        }
        // A single stream is placed directly as /Contents; two or more, including the shared one,
        // go into an array.
        if (streams.size() == 1) {
            dictionary.replaceKey("/Contents", streams.front());
        } else {
            dictionary.replaceKey("/Contents", QPDFObjectHandle::newArray(streams));
        }
        pages.push_back(dictionary);
    }
    if (spec.links) {
        addLinks(*pdf, pages);
    }
    buildPageTree(*pdf, spec, pages);
    for (std::size_t index = 0; index < pages.size(); ++index) {
        const PageSpec::Parent parent = spec.pages[index].parent;
        // Pages marked otherwise stay in the tree's /Kids, but their /Parent is pointed away from
        // it, at the resources dictionary or at a font.
        if (parent == PageSpec::Parent::pageTree) {
            continue;
        }
        QPDFObjectHandle pageResources = spec.resourcesOnPagesNode ? root.getKey("/Resources") : resources;
        QPDFObjectHandle fonts = pageResources.getKey("/Font");
        // getKeys returns a sorted set, so the first font key is /F1 for marks and /T1 for bench.
        pages[index].replaceKey("/Parent", parent == PageSpec::Parent::resources
                                               ? pageResources
                                               : fonts.getKey(*fonts.getKeys().begin()));
    }
    return pdf;
}

// Encryption draws salts, keys and vectors from qpdf's random source; a seeded
// one keeps encrypted fixtures byte for byte the same.
class SeededRandomData : public RandomDataProvider {
public:
    void provideRandomData(unsigned char* data, size_t length) override {
        for (size_t index = 0; index < length; ++index) {
            // Each byte is the top eight bits of the state after one step. A new provider starts
            // again from the same state, so every write draws the same bytes.
            state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
            data[index] = static_cast<unsigned char>(state_ >> 56);
        }
    }

private:
    std::uint64_t state_ = 0x7e55'1a0f'0000'0001ull;
};

class ScopedRandomData {
public:
    // The seeded source is in effect only while this object lives; the destructor unsets it by
    // passing nullptr.
    ScopedRandomData() { QUtil::setRandomDataProvider(&provider_); }
    ~ScopedRandomData() { QUtil::setRandomDataProvider(nullptr); }
    ScopedRandomData(const ScopedRandomData&) = delete;
    ScopedRandomData& operator=(const ScopedRandomData&) = delete;

private:
    SeededRandomData provider_;
};

void configure(QPDFWriter& writer, const DocumentSpec& spec) {
    // Streams go out as built: compressed exactly where the description asks.
    writer.setCompressStreams(false);
    // With decoding off as well, the deliberately damaged stream is copied as it is and never
    // decoded during the write.
    writer.setDecodeLevel(qpdf_dl_none);
    // Generated object streams also bring a cross-reference stream, which is why a trailer without
    // /Size refuses them.
    writer.setObjectStreamMode(spec.objectStreams ? qpdf_o_generate : qpdf_o_disable);
    if (spec.encryption) {
        // qpdf cannot derive an ID from content it has yet to encrypt.
        writer.setStaticID(true);
        // Encrypted output sets the version only as a minimum, while plain output below forces it
        // exactly.
        writer.setMinimumPDFVersion(spec.version);
        const EncryptionSpec& encryption = *spec.encryption;
        if (encryption.method == EncryptionSpec::Method::aes256) {
            // Every permission is allowed and printing is full, so only the passwords differ
            // between fixtures.
            writer.setR6EncryptionParameters(encryption.userPassword.c_str(), encryption.ownerPassword.c_str(), true,
                                             true, true, true, true, true, qpdf_r3p_full, true);
        } else {
            writer.setR4EncryptionParametersInsecure(encryption.userPassword.c_str(),
                                                     encryption.ownerPassword.c_str(), true, true, true, true, true,
                                                     true, qpdf_r3p_full, true, true);
        }
    } else {
        // The deterministic ID is derived from the written content, so identical specs give
        // identical files.
        writer.setDeterministicID(true);
        writer.forcePDFVersion(spec.version);
    }
}

}  // namespace

DocumentSpec documentOf(int pageCount, const PageSpec& page, ContentStyle style) {
    DocumentSpec spec;
    // A negative count gives a document with no pages.
    spec.pages.assign(static_cast<std::size_t>(std::max(pageCount, 0)), page);
    spec.style = style;
    return spec;
}

DocumentSpec sampleDocument() {
    DocumentSpec spec = documentOf(10);
    // Page 4 gets a landscape box of its own and page 7 an integer rotation; the other pages keep
    // the defaults.
    spec.pages[3].mediaBox = Numbers{0, 0, 842, 595};
    spec.pages[6].rotate = 90LL;
    return spec;
}

std::string pdfBytes(const DocumentSpec& spec) {
    if (spec.trailerWithoutSize && (spec.objectStreams || spec.encryption)) {
        throw std::invalid_argument("a trailer without /Size needs classic cross-reference tables");
    }
    std::shared_ptr<QPDF> pdf = buildDocument(spec);
    // randomData is built before writer, so the writer is destroyed first and the seeded source
    // stays installed for the writer's whole life.
    ScopedRandomData randomData;
    QPDFWriter writer(*pdf);
    writer.setOutputMemory();
    configure(writer, spec);
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    std::string bytes(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    if (spec.trailerWithoutSize) {
        // The trailer follows the table, so no offset moves.
        const std::size_t trailer = bytes.rfind("trailer");
        const std::size_t size = bytes.find("/Size ", trailer);
        if (trailer == std::string::npos || size == std::string::npos) {
            throw std::logic_error("qpdf wrote no /Size in the trailer");
        }
        // From "/Size 42 /Root" the erase removes "/Size 42", leaving " /Root".
        const std::size_t end = bytes.find_first_not_of("0123456789", size + 6);
        bytes.erase(size, end - size);
    }
    return bytes;
}

void writePdf(const std::filesystem::path& path, const DocumentSpec& spec) {
    // Removing /Size needs the bytes in memory, so that case writes the edited bytes rather than
    // going through the file writer.
    if (spec.trailerWithoutSize) {
        writeFile(path, pdfBytes(spec));
        return;
    }
    std::shared_ptr<QPDF> pdf = buildDocument(spec);
    ScopedRandomData randomData;
    QPDFWriter writer(*pdf, path.c_str());
    configure(writer, spec);
    writer.write();
}

PageMarkColours markColoursOf(int pageNumber) {
    // Steps of the golden ratio keep neighbouring page numbers far apart in hue.
    const double hue = std::fmod(static_cast<double>(pageNumber) * 0.6180339887498949, 1.0);
    return PageMarkColours{colourOfHue(hue, 0.18, 1.0), colourOfHue(hue, 0.8, 0.85),
                           colourOfHue(hue + 0.5, 0.9, 0.5)};
}

std::array<double, 4> markBoxOf(const DocumentSpec& spec, const PageSpec& page) {
    // An unusable box on the page itself falls back to 612 x 792, not to the pages node's box;
    // only a page with no entry at all takes the inherited one.
    if (auto box = usableBox(page.mediaBox)) {
        return *box;
    }
    if (std::holds_alternative<Absent>(page.mediaBox)) {
        if (auto box = usableBox(spec.pagesMediaBox)) {
            return *box;
        }
    }
    return {0, 0, 612, 792};
}

}  // namespace tessimo::fixtures
