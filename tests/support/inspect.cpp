/*
 * Opens a PDF with qpdf, from a file or from memory, and reads each page's inherited media box,
 * rotation and content streams into an InspectedDocument. When asked, it joins a page's streams
 * and runs them through a token-level interpreter. The interpreter follows a small graphics state
 * across q and Q and records every operator with its operands as written, every rectangle together
 * with the state at its painting operator, and every XObject draw. qpdf's warnings are placed
 * ahead of the pages' content errors in the document's warnings. Helpers then map a drawn
 * XObject's box onto the displayed sheet, and list operands written in a form other than a plain
 * decimal that fits a float.
 */
#include "inspect.hh"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace tessimo::fixtures {

// Composes in PDF's row-vector convention, so applying the result equals applying first and then
// then. Example: first a translation by (10, 0), then a scale by 2, gives e = 10 * 2 = 20.
Matrix operator*(const Matrix& first, const Matrix& then) {
    return Matrix{first.a * then.a + first.b * then.c,
                  first.a * then.b + first.b * then.d,
                  first.c * then.a + first.d * then.c,
                  first.c * then.b + first.d * then.d,
                  first.e * then.a + first.f * then.c + then.e,
                  first.e * then.b + first.f * then.d + then.f};
}

// Maps the page's default user space onto the displayed sheet, with the origin at the sheet's
// lower-left corner, after a clockwise turn by rotate. Example at 90 with box 0 0 595 842: x' = y
// and y' = 595 - x, so the top-left corner (0, 842) lands at (842, 595), the sheet's top-right
// corner.
Matrix displayMatrixOf(const std::array<float, 4>& mediaBox, int rotate) {
    const double llx = mediaBox[0], lly = mediaBox[1], urx = mediaBox[2], ury = mediaBox[3];
    // C++ % keeps the sign of its left operand, so adding 360 folds a negative turn into range:
    // -90 gives -90 + 360 = 270.
    switch (((rotate % 360) + 360) % 360) {
        case 0: return Matrix{1, 0, 0, 1, -llx, -lly};
        // A clockwise quarter turn takes the box's top edge to the right.
        case 90: return Matrix{0, -1, 1, 0, -lly, urx};
        // The box's upper-right corner (urx, ury) lands on the origin.
        case 180: return Matrix{-1, 0, 0, -1, urx, ury};
        // The box's top edge goes to the left: the top-left corner (llx, ury) lands on (0, 0).
        case 270: return Matrix{0, 1, -1, 0, ury, -llx};
        // Any value that is not a quarter turn, for example 45, ends here; displayedCornersOf
        // passes this exception on.
        default: throw std::invalid_argument("page rotation is not a multiple of 90");
    }
}

namespace {

// The parts of the graphics state that the interpreter follows; q copies the whole of it. The
// defaults are PDF's initial values: line width 1, butt cap, and black in DeviceGray.
struct GraphicsState {
    Matrix ctm;
    double lineWidth = 1.0;
    int lineCap = 0;
    std::string strokeColourSpace = "/DeviceGray";
    std::vector<double> strokeColour{0.0};
};

// Black in each device or calibrated family. Any other space named by CS, such as a resource name,
// gets an empty colour.
std::vector<double> initialColourOf(const std::string& space) {
    if (space == "/DeviceGray" || space == "/CalGray") {
        return {0.0};
    }
    if (space == "/DeviceRGB" || space == "/CalRGB" || space == "/Lab") {
        return {0.0, 0.0, 0.0};
    }
    if (space == "/DeviceCMYK") {
        return {0.0, 0.0, 0.0, 1.0};
    }
    return {};
}

// Keeps the four numbers in the order written. Unlike the media box in inspectOpened, they are not
// normalised.
std::optional<std::array<double, 4>> numbersOfRectangle(QPDFObjectHandle array) {
    if (!array.isRectangle()) {
        return std::nullopt;
    }
    std::array<double, 4> numbers{};
    for (int index = 0; index < 4; ++index) {
        numbers[static_cast<std::size_t>(index)] = array.getArrayItem(index).getNumericValue();
    }
    return numbers;
}

// text is the raw token, which is what gets reported. value is the tokenizer's decoded value and
// is read only for names.
struct Operand {
    QPDFTokenizer::token_type_e type = QPDFTokenizer::tt_bad;
    std::string text;   // as written
    std::string value;  // a name's value
};

// std::from_chars rejects a leading '+', so the sign is stripped first. An out-of-range result is
// still accepted, and from_chars then leaves value at its initial 0.0.
std::optional<double> numberOf(const Operand& operand) {
    if (operand.type != QPDFTokenizer::tt_integer && operand.type != QPDFTokenizer::tt_real) {
        return std::nullopt;
    }
    std::string_view text = operand.text;
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0.0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (result.ec != std::errc() && result.ec != std::errc::result_out_of_range) {
        return std::nullopt;
    }
    return value;
}

// qpdf's own content parser gives up at an integer beyond 64 bits, so the
// interpreter reads tokens and keeps numbers as written.
class ContentInterpreter {
public:
    ContentInterpreter(InspectedPage& page, QPDFObjectHandle xobjects) : page_(page), xobjects_(std::move(xobjects)) {}

    // Operands collect until a word token, which is treated as an operator. A bad token is
    // reported and then still kept as an operand. A whole array or dictionary becomes one operand
    // holding its source text.
    void run(const std::string& data) {
        auto input = std::make_shared<BufferInputSource>("content", data);
        QPDFTokenizer tokenizer;
        // Makes the end of the data come back as tt_eof instead of an error.
        tokenizer.allowEOF();
        std::vector<Operand> operands;
        int nesting = 0;
        qpdf_offset_t nestedStart = 0;
        for (;;) {
            // With allow_bad set, a malformed token is returned as tt_bad instead of throwing.
            QPDFTokenizer::Token token = tokenizer.readToken(input, "content", true);
            const auto type = token.getType();
            if (type == QPDFTokenizer::tt_eof) {
                break;
            }
            if (type == QPDFTokenizer::tt_bad) {
                page_.contentErrors.push_back("bad token \"" + token.getRawValue() + "\": " + token.getErrorMessage());
            }
            if (type == QPDFTokenizer::tt_array_open || type == QPDFTokenizer::tt_dict_open) {
                // Only the outermost opening token marks where the operand text starts;
                // getLastOffset is that token's start.
                if (nesting++ == 0) {
                    nestedStart = input->getLastOffset();
                }
                continue;
            }
            if (type == QPDFTokenizer::tt_array_close || type == QPDFTokenizer::tt_dict_close) {
                // Only the depth is counted, so a mismatched pair such as "[ >>" still closes. The
                // operand's type then follows the closing token, and its text runs from the outer
                // opening token to just past this one.
                if (nesting > 0 && --nesting == 0) {
                    const auto length = static_cast<std::size_t>(input->tell() - nestedStart);
                    operands.push_back(Operand{type == QPDFTokenizer::tt_array_close ? QPDFTokenizer::tt_array_open
                                                                                      : QPDFTokenizer::tt_dict_open,
                                               data.substr(static_cast<std::size_t>(nestedStart), length), ""});
                } else if (nesting == 0) {
                    // A closing token at depth 0 is reported and dropped.
                    page_.contentErrors.push_back("unbalanced \"" + token.getRawValue() + "\"");
                }
                continue;
            }
            // Tokens inside an array or dictionary survive only as part of the outer operand's
            // text.
            if (nesting > 0) {
                continue;
            }
            if (type != QPDFTokenizer::tt_word) {
                operands.push_back(Operand{type, token.getRawValue(), token.getValue()});
                continue;
            }
            const std::string name = token.getValue();
            // Runs before the operand texts are moved out below, because interpret reads them.
            interpret(name, operands);
            std::vector<std::string> texts;
            for (Operand& operand : operands) {
                texts.push_back(std::move(operand.text));
            }
            page_.operations.push_back(ContentOperation{name, std::move(texts)});
            operands.clear();
            // One white-space byte separates ID from the binary data and is consumed here.
            // expectInlineImage then makes the next token the image data up to EI, and the
            // placeholder operand is left for the following EI operation.
            if (name == "ID") {
                char separator;
                input->read(&separator, 1);
                tokenizer.expectInlineImage(input);
                QPDFTokenizer::Token image = tokenizer.readToken(input, "content", true);
                if (image.getType() != QPDFTokenizer::tt_inline_image) {
                    page_.contentErrors.push_back("inline image without EI");
                    // Stops reading the whole content, because the image data's length is unknown.
                    break;
                }
                operands.push_back(Operand{QPDFTokenizer::tt_inline_image, "<inline image data>", ""});
            }
        }
        // A depth still above 0 means the last opened array or dictionary, and everything after
        // it, was never turned into an operand.
        if (nesting > 0) {
            page_.contentErrors.push_back("unclosed array or dictionary at the end");
        }
        // Operands that no operator follows are kept as an operation with an empty name.
        if (!operands.empty()) {
            std::vector<std::string> texts;
            for (Operand& operand : operands) {
                texts.push_back(std::move(operand.text));
            }
            page_.operations.push_back(ContentOperation{"", std::move(texts)});
        }
        // The number of q operators that no Q closed.
        page_.savesOpenAtEnd = static_cast<int>(saved_.size());
    }

private:
    // All operands as numbers, when there are exactly count of them.
    static std::optional<std::vector<double>> numbers(const std::vector<Operand>& operands, std::size_t count) {
        if (operands.size() != count) {
            return std::nullopt;
        }
        std::vector<double> values;
        for (const Operand& operand : operands) {
            auto value = numberOf(operand);
            if (!value) {
                return std::nullopt;
            }
            values.push_back(*value);
        }
        return values;
    }

    void interpret(const std::string& name, const std::vector<Operand>& operands) {
        if (name == "q") {
            saved_.push_back(state_);
        } else if (name == "Q") {
            // A Q without a saved state is counted and otherwise ignored.
            if (saved_.empty()) {
                ++page_.unbalancedRestores;
            } else {
                state_ = saved_.back();
                saved_.pop_back();
            }
        } else if (name == "cm") {
            if (auto m = numbers(operands, 6)) {
                const auto& v = *m;
                // The new matrix is applied before the current CTM. Example: with the CTM a
                // translation by (100, 0), "2 0 0 2 0 0 cm" sends (1, 0) to (2, 0) and then to
                // (102, 0).
                state_.ctm = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]} * state_.ctm;
            }
        } else if (name == "w") {
            if (auto values = numbers(operands, 1)) {
                state_.lineWidth = values->front();
            }
        } else if (name == "J") {
            if (auto values = numbers(operands, 1)) {
                // The cast truncates toward zero, so 1.9 gives cap 1.
                state_.lineCap = static_cast<int>(values->front());
            }
        } else if (name == "G" || name == "RG" || name == "K") {
            // The operand count follows the operator: 1 for G, 3 for RG and 4 for K.
            if (auto values = numbers(operands, name == "G" ? 1 : name == "RG" ? 3 : 4)) {
                state_.strokeColourSpace = name == "G" ? "/DeviceGray" : name == "RG" ? "/DeviceRGB" : "/DeviceCMYK";
                state_.strokeColour = *values;
            }
        } else if (name == "CS") {
            if (operands.size() == 1 && operands[0].type == QPDFTokenizer::tt_name) {
                state_.strokeColourSpace = operands[0].value;
                // Setting a space also resets the colour to that space's initial value, as PDF
                // requires.
                state_.strokeColour = initialColourOf(state_.strokeColourSpace);
            }
        } else if (name == "SC" || name == "SCN") {
            // Only numeric operands are kept, so a pattern name given to SCN is dropped and the
            // space stays as it was. The count is not checked against the space.
            std::vector<double> values;
            for (const Operand& operand : operands) {
                if (auto value = numberOf(operand)) {
                    values.push_back(*value);
                }
            }
            state_.strokeColour = values;
        } else if (name == "re") {
            if (auto values = numbers(operands, 4)) {
                RectanglePath path;
                path.x = (*values)[0];
                path.y = (*values)[1];
                path.width = (*values)[2];
                path.height = (*values)[3];
                path.ctm = state_.ctm;
                path.saveDepth = static_cast<int>(saved_.size());
                // The CTM and save depth are taken here, but the paint attributes are filled in by
                // the next painting operator, which finds the rectangle through this index.
                pendingRectangles_.push_back(page_.rectangles.size());
                page_.rectangles.push_back(std::move(path));
            }
        } else if (name == "S" || name == "s" || name == "f" || name == "F" || name == "f*" || name == "B" ||
                   name == "B*" || name == "b" || name == "b*" || name == "n") {
            // Line width, cap and stroke colour are taken as they stand at the painting operator,
            // since that is when PDF applies them. A rectangle that no painting operator follows
            // keeps the fields RectanglePath starts with.
            for (std::size_t index : pendingRectangles_) {
                RectanglePath& path = page_.rectangles[index];
                path.paintOperator = name;
                path.lineWidth = state_.lineWidth;
                path.lineCap = state_.lineCap;
                path.strokeColourSpace = state_.strokeColourSpace;
                path.strokeColour = state_.strokeColour;
            }
            // Each painting operator ends the current path, so later rectangles wait for a later
            // painting operator.
            pendingRectangles_.clear();
        } else if (name == "Do") {
            recordDraw(operands);
        }
    }

    // A draw is recorded even when its name is missing or does not resolve. The object fields are
    // filled only for a stream listed under the page's /XObject.
    void recordDraw(const std::vector<Operand>& operands) {
        XObjectDraw draw;
        if (operands.size() == 1 && operands[0].type == QPDFTokenizer::tt_name) {
            draw.name = operands[0].value;
        }
        draw.ctm = state_.ctm;
        draw.saveDepth = static_cast<int>(saved_.size());
        if (!draw.name.empty() && xobjects_.isDictionary() && xobjects_.hasKey(draw.name)) {
            QPDFObjectHandle object = xobjects_.getKey(draw.name);
            if (object.isStream()) {
                QPDFObjectHandle dictionary = object.getDict();
                draw.object = object;
                QPDFObjectHandle subtype = dictionary.getKey("/Subtype");
                draw.subtype = subtype.isName() ? subtype.getName() : "";
                draw.bbox = numbersOfRectangle(dictionary.getKey("/BBox"));
                QPDFObjectHandle matrix = dictionary.getKey("/Matrix");
                // Only a valid six-number /Matrix is kept. Without one, displayedCornersOf uses a
                // default-constructed Matrix.
                if (matrix.isMatrix()) {
                    auto m = matrix.getArrayAsMatrix();
                    draw.matrix = Matrix{m.a, m.b, m.c, m.d, m.e, m.f};
                }
                draw.hasResources = dictionary.getKey("/Resources").isDictionary();
            }
        }
        page_.xobjectDraws.push_back(std::move(draw));
    }

    InspectedPage& page_;
    QPDFObjectHandle xobjects_;
    GraphicsState state_;
    std::vector<GraphicsState> saved_;
    std::vector<std::size_t> pendingRectangles_;
};

// Non-stream items of a /Contents array are skipped, so the count covers streams only. A page
// without /Contents has none.
std::vector<QPDFObjectHandle> contentStreamsOf(QPDFObjectHandle page) {
    QPDFObjectHandle contents = page.getKey("/Contents");
    std::vector<QPDFObjectHandle> streams;
    if (contents.isStream()) {
        streams.push_back(contents);
    } else if (contents.isArray()) {
        for (int index = 0; index < contents.getArrayNItems(); ++index) {
            QPDFObjectHandle item = contents.getArrayItem(index);
            if (item.isStream()) {
                streams.push_back(item);
            }
        }
    }
    return streams;
}

std::vector<std::string> messagesOf(const std::vector<QPDFExc>& warnings) {
    std::vector<std::string> messages;
    for (const auto& warning : warnings) {
        messages.emplace_back(warning.what());
    }
    return messages;
}

void interpretContents(InspectedPage& page, const std::vector<QPDFObjectHandle>& streams) {
    std::string data;
    for (QPDFObjectHandle stream : streams) {
        try {
            // When decoding throws, the message is recorded and that stream adds no bytes, though
            // its separator is still appended.
            std::shared_ptr<Buffer> bytes = stream.getStreamData(qpdf_dl_generalized);
            data.append(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize());
        } catch (const std::exception& error) {
            page.contentErrors.emplace_back(error.what());
        }
        // Streams of one page join as if separated by white space.
        data += '\n';
    }
    // getAttribute also finds /Resources inherited from the page tree, so resources kept on a
    // /Pages node resolve.
    QPDFObjectHandle resources = QPDFPageObjectHelper(page.object).getAttribute("/Resources", false);
    // Resources that are not a dictionary give a null handle, and then no draw resolves.
    QPDFObjectHandle xobjects = resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle();
    ContentInterpreter interpreter(page, xobjects);
    // An exception ends the interpretation, but the operations recorded up to that point stay on
    // the page.
    try {
        interpreter.run(data);
    } catch (const std::exception& error) {
        page.contentErrors.emplace_back(error.what());
    }
}

InspectedDocument inspectOpened(std::shared_ptr<QPDF> pdf, const InspectOptions& options) {
    InspectedDocument document;
    document.pdf = pdf;
    document.version = pdf->getPDFVersion();
    document.extensionLevel = pdf->getExtensionLevel();
    QPDFObjectHandle pageMode = pdf->getRoot().getKey("/PageMode");
    document.pageMode = pageMode.isName() ? pageMode.getName() : "";
    const std::vector<QPDFObjectHandle>& pages = pdf->getAllPages();
    document.pageCount = static_cast<int>(pages.size());

    document.pages.reserve(pages.size());
    for (QPDFObjectHandle object : pages) {
        InspectedPage page;
        page.object = object;
        QPDFPageObjectHelper helper(object);
        QPDFObjectHandle box = helper.getAttribute("/MediaBox", false);
        // The corners are normalised, so a box written as [595 842 0 0] reads as 0 0 595 842. A
        // box that is not a rectangle leaves mediaBox empty, and displayedCornersOf rejects that.
        if (box.isRectangle()) {
            auto r = box.getArrayAsRectangle();
            page.mediaBox = std::array<float, 4>{static_cast<float>(std::min(r.llx, r.urx)),
                                                 static_cast<float>(std::min(r.lly, r.ury)),
                                                 static_cast<float>(std::max(r.llx, r.urx)),
                                                 static_cast<float>(std::max(r.lly, r.ury))};
        }
        QPDFObjectHandle rotate = helper.getAttribute("/Rotate", false);
        if (rotate.isNumber()) {
            // Rounds to the nearest whole number, so 90.4 reads as 90. A magnitude that reaches
            // INT_MAX is skipped so that the cast stays defined, and the page keeps its default
            // rotate.
            double value = std::round(rotate.getNumericValue());
            if (std::fabs(value) < static_cast<double>(std::numeric_limits<int>::max())) {
                page.rotate = static_cast<int>(value);
            }
        }
        std::vector<QPDFObjectHandle> streams = contentStreamsOf(object);
        page.contentStreamCount = static_cast<int>(streams.size());
        if (options.interpretContents) {
            interpretContents(page, streams);
            document.warnings.insert(document.warnings.end(), page.contentErrors.begin(), page.contentErrors.end());
        }
        document.pages.push_back(std::move(page));
    }
    auto warnings = messagesOf(pdf->getWarnings());
    // qpdf's warnings are read only after every page has been walked and its streams decoded, and
    // are put ahead of the content errors.
    document.warnings.insert(document.warnings.begin(), warnings.begin(), warnings.end());
    return document;
}

// Returns a qpdf object that reports nothing on its own streams; warnings still collect in
// getWarnings.
std::shared_ptr<QPDF> quietPdf() {
    auto pdf = QPDF::create();
    pdf->setSuppressWarnings(true);
    // Some of qpdf's warnings bypass the per-document switch.
    auto logger = QPDFLogger::create();
    logger->setWarn(logger->discard());
    logger->setInfo(logger->discard());
    logger->setError(logger->discard());
    pdf->setLogger(logger);
    return pdf;
}

// Judges by the first character alone, so "-" and ".x" both count.
bool looksNumeric(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    const char first = text.front();
    return std::isdigit(static_cast<unsigned char>(first)) || first == '+' || first == '-' || first == '.';
}

// Accepts an optional sign, then digits with at most one point and at least one digit: "1.5",
// "-.5" and "3." pass, while "1e5", "1.2.3" and "--1" fail.
bool isPlainDecimal(std::string_view text) {
    std::size_t index = 0;
    if (index < text.size() && (text[index] == '+' || text[index] == '-')) {
        ++index;
    }
    bool digits = false, point = false;
    for (; index < text.size(); ++index) {
        const char c = text[index];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}

// Fails when the value lies beyond float's range, for example a 41-digit integer.
bool fitsFloat(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    float value = 0.0f;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    return result.ec == std::errc() && std::isfinite(value);
}

// Case-insensitive and with an optional sign, so "-Inf" and "NaN" both match.
bool namesNonFinite(std::string_view text) {
    std::string lower;
    for (char c : text) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (!lower.empty() && (lower.front() == '+' || lower.front() == '-')) {
        lower.erase(0, 1);
    }
    return lower == "inf" || lower == "infinity" || lower == "nan";
}

}  // namespace

// An empty password is passed as no password. qpdf's exceptions, such as a wrong password, reach
// the caller.
InspectedDocument inspectPdf(const std::filesystem::path& path, const InspectOptions& options) {
    auto pdf = quietPdf();
    pdf->processFile(path.c_str(), options.password.empty() ? nullptr : options.password.c_str());
    return inspectOpened(pdf, options);
}

InspectedDocument inspectPdfBytes(const std::string& bytes, const InspectOptions& options) {
    auto pdf = quietPdf();
    pdf->processInputSource(std::make_shared<BufferInputSource>("pdf in memory", bytes),
                            options.password.empty() ? nullptr : options.password.c_str());
    return inspectOpened(pdf, options);
}

// Returns the /BBox corners in the order lower-left, lower-right, upper-right, upper-left. Each
// corner goes through the form's /Matrix, then the CTM at the draw, then the page's display
// matrix.
std::array<Point, 4> displayedCornersOf(const XObjectDraw& draw, const InspectedPage& page) {
    if (!draw.bbox) {
        throw std::invalid_argument("the drawn XObject " + draw.name + " has no /BBox");
    }
    if (!page.mediaBox) {
        throw std::invalid_argument("the page has no media box");
    }
    const Matrix toSheet = draw.matrix.value_or(Matrix{}) * draw.ctm * displayMatrixOf(*page.mediaBox, page.rotate);
    const auto& box = *draw.bbox;
    return {toSheet.apply({box[0], box[1]}), toSheet.apply({box[2], box[1]}), toSheet.apply({box[2], box[3]}),
            toSheet.apply({box[0], box[3]})};
}

// Gives x min, y min, x max and y max.
std::array<double, 4> boundsOf(const std::array<Point, 4>& corners) {
    std::array<double, 4> bounds{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const Point& corner : corners) {
        bounds[0] = std::min(bounds[0], corner.x);
        bounds[1] = std::min(bounds[1], corner.y);
        bounds[2] = std::max(bounds[2], corner.x);
        bounds[3] = std::max(bounds[3], corner.y);
    }
    return bounds;
}

// Reports operands that start like a number but are not plain decimals fitting a float. Array and
// dictionary operands begin with a bracket, so they are never reported. An operator name holding a
// digit or naming a non-finite value is reported once per operation.
std::vector<std::string> nonPlainNumbersOf(const InspectedPage& page) {
    std::vector<std::string> found;
    for (const ContentOperation& operation : page.operations) {
        for (const std::string& operand : operation.operands) {
            if (looksNumeric(operand) && (!isPlainDecimal(operand) || !fitsFloat(operand))) {
                found.push_back(operand);
            }
        }
        // qpdf reads a token such as 1e5 or inf as an operator.
        const std::string& name = operation.name;
        if (namesNonFinite(name) ||
            std::any_of(name.begin(), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
            found.push_back(name);
        }
    }
    return found;
}

}  // namespace tessimo::fixtures
