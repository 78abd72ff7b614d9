// Hostile inputs and outputs, each tried in a process of its own: every run
// ends in a complete output or in exactly one error line, never in a signal,
// a hang, a second line or a file left behind.

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "fixture.hh"
#include "inspect.hh"
#include "process.hh"
#include "run_support.hh"

namespace {

using namespace tessimo::fixtures;
using tessimo::testing::filesIn;
namespace fs = std::filesystem;

// Puts the case's files into the run's working folder.
using Prepare = std::function<void(const fs::path& folder)>;

struct BadInputCase {
    std::string name;
    Prepare prepare;
    // A complete output and exit status 0; else exactly one error line and 1.
    bool succeeds = false;
    // On failure, the error line without its line end matches this.
    std::string errorPattern = ".*";
    // On success, standard output holds this.
    std::string outputHolds;
    // On success, the first sheet's media box.
    std::optional<std::array<float, 4>> sheetBox;
    // On success, every line a reader may complain with while it draws the sheets.
    std::string renderComplaint;
    std::vector<std::string> arguments;
};

// Keeps test names readable where a case is printed.
void PrintTo(const BadInputCase& badInput, std::ostream* stream) { *stream << badInput.name; }

const std::vector<std::string> defaultArguments = {"in.pdf", "out.pdf", "4"};

BadInputCase fails(std::string name, Prepare prepare, std::string errorPattern,
                   std::vector<std::string> arguments = defaultArguments) {
    BadInputCase badInput;
    badInput.name = std::move(name);
    badInput.prepare = std::move(prepare);
    badInput.errorPattern = std::move(errorPattern);
    badInput.arguments = std::move(arguments);
    return badInput;
}

BadInputCase succeeds(std::string name, Prepare prepare, std::string outputHolds,
                      std::vector<std::string> arguments = defaultArguments,
                      std::optional<std::array<float, 4>> sheetBox = std::nullopt,
                      std::string renderComplaint = {}) {
    BadInputCase badInput;
    badInput.renderComplaint = std::move(renderComplaint);
    badInput.name = std::move(name);
    badInput.prepare = std::move(prepare);
    badInput.succeeds = true;
    badInput.outputHolds = std::move(outputHolds);
    badInput.arguments = std::move(arguments);
    badInput.sheetBox = sheetBox;
    return badInput;
}

std::string literal(std::string_view text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(std::string(text), special, R"(\$&)");
}

Prepare inputBytes(std::function<std::string()> bytes) {
    return [bytes](const fs::path& folder) { writeFile(folder / "in.pdf", bytes()); };
}

Prepare inputPdf(std::function<DocumentSpec()> spec) {
    return [spec](const fs::path& folder) { writePdf(folder / "in.pdf", spec()); };
}

Prepare inputPdf(const PageSpec& page, int pageCount = 3) {
    return inputPdf([page, pageCount] { return documentOf(pageCount, page); });
}

// Three good pages and, as the last, one that is broken as given: the run
// fails only after the output was opened.
Prepare lastPageBroken(const PageSpec& broken) {
    return inputPdf([broken] {
        DocumentSpec spec = documentOf(3);
        spec.pages.push_back(broken);
        return spec;
    });
}

PageSpec withMediaBox(BoxEntry box) {
    PageSpec page;
    page.mediaBox = std::move(box);
    return page;
}

PageSpec withDamagedStream(int contentStreams, int damaged) {
    PageSpec page;
    page.contentStreams = contentStreams;
    page.damagedContentStream = damaged;
    return page;
}

PageSpec withParent(PageSpec::Parent parent) {
    PageSpec page;
    page.parent = parent;
    return page;
}

PageSpec withRotate(RotateEntry rotate) {
    PageSpec page;
    page.rotate = std::move(rotate);
    return page;
}

// Uncompressed pages, so the cut points fall in objects, streams, the
// cross-reference table and the trailer of a file with classic tables.
std::string plainDocument() {
    PageSpec page;
    page.compressed = false;
    return pdfBytes(documentOf(6, page));
}

std::string cutAt(double fraction) {
    std::string bytes = plainDocument();
    bytes.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * fraction));
    return bytes;
}

std::string cutBefore(std::string_view marker) {
    std::string bytes = plainDocument();
    const std::size_t at = bytes.rfind(marker);
    if (at == std::string::npos) throw std::logic_error("the fixture has no " + std::string(marker));
    bytes.resize(at);
    return bytes;
}

// The fixture with every in-use entry of its cross-reference table pointing
// at offset instead, the entries keeping their length.
std::string withOffsetsAt(std::string_view offset) {
    std::string bytes = plainDocument();
    const std::size_t table = bytes.rfind("\nxref\n");
    if (table == std::string::npos) throw std::logic_error("the fixture has no cross-reference table");
    int replaced = 0;
    // Entries are 20 bytes, "oooooooooo ggggg n \n", after the subsection's header line.
    for (std::size_t entry = bytes.find('\n', table + 6) + 1;
         entry + 20 <= bytes.size() && bytes[entry + 10] == ' ' && bytes[entry + 16] == ' '; entry += 20) {
        if (bytes[entry + 17] == 'n') {
            bytes.replace(entry, 10, offset);
            ++replaced;
        }
    }
    if (replaced < 6) throw std::logic_error("the fixture's cross-reference table has too few entries");
    return bytes;
}

std::string withStartxrefInsideAStream() {
    std::string bytes = plainDocument();
    const std::size_t at = bytes.rfind("startxref\n");
    const std::size_t stream = bytes.find("stream\n");
    bytes.replace(at + 10, bytes.find('\n', at + 10) - (at + 10), std::to_string(stream + 10));
    return bytes;
}

// Every page's media box written as this text, for numbers the fixture
// cannot write; the cross-reference table no longer fits and is rebuilt.
std::string withMediaBoxText(std::string_view box) {
    std::string bytes = plainDocument();
    const std::string_view written = "/MediaBox [ 0 0 595 842 ]";
    int replaced = 0;
    for (std::size_t at = bytes.find(written); at != std::string::npos; at = bytes.find(written, at + box.size())) {
        bytes.replace(at, written.size(), box);
        ++replaced;
    }
    if (replaced != 6) throw std::logic_error("the fixture's media boxes are not written as expected");
    return bytes;
}

// Sixty linked pages in object streams, written out uncompressed so that their
// text can be damaged in place: in the object stream that holds the last page,
// "((" is put at the start of the first object holding the text given, or of
// the stream's header when no text is given. Offsets and lengths keep.
std::string withObjectStreamDamage(std::string_view objectText = {}) {
    DocumentSpec spec = documentOf(60);
    spec.objectStreams = true;
    spec.links = true;
    const std::string packed = pdfBytes(spec);
    QPDF document;
    document.setSuppressWarnings(true);
    document.processMemoryFile("packed", packed.data(), packed.size());
    QPDFWriter writer(document);
    writer.setOutputMemory();
    writer.setObjectStreamMode(qpdf_o_preserve);
    writer.setCompressStreams(false);
    writer.setDecodeLevel(qpdf_dl_generalized);
    writer.setDeterministicID(true);
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    std::string bytes(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    const std::size_t page = bytes.rfind("/Type /Page >>");
    const std::size_t header = bytes.rfind("stream\n", page);
    if (page == std::string::npos || header == std::string::npos || bytes.rfind("/ObjStm", header) == std::string::npos) {
        throw std::logic_error("the fixture's pages are not in an object stream");
    }
    std::size_t at = header + 7;
    if (!objectText.empty()) {
        const std::size_t found = bytes.find(objectText, header);
        if (found == std::string::npos || found > bytes.find("endstream", header)) {
            throw std::logic_error("the object stream holds no " + std::string(objectText));
        }
        at = bytes.rfind("<<", found);
    }
    bytes.replace(at, 2, "((");
    return bytes;
}

// Two pages, the second naming the first as its /Parent and inheriting its
// media box through it, as a damaged tree may.
std::string pageAsParent() {
    QPDF document;
    document.emptyPDF();
    QPDFObjectHandle pages = document.getRoot().getKey("/Pages");
    auto page = [&](const char* dictionary, QPDFObjectHandle parent) {
        QPDFObjectHandle object = document.makeIndirectObject(QPDFObjectHandle::parse(dictionary));
        object.replaceKey("/Parent", parent);
        object.replaceKey("/Contents", document.newStream(std::string("0 0 m 100 100 l S\n")));
        return object;
    };
    QPDFObjectHandle first = page("<< /Type /Page /MediaBox [0 0 300 400] >>", pages);
    QPDFObjectHandle second = page("<< /Type /Page >>", first);
    pages.replaceKey("/Kids", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{first, second}));
    pages.replaceKey("/Count", QPDFObjectHandle::newInteger(2));
    QPDFWriter writer(document);
    writer.setOutputMemory();
    writer.setDeterministicID(true);
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

DocumentSpec encrypted(std::string userPassword, EncryptionSpec::Method method) {
    DocumentSpec spec = documentOf(3);
    spec.encryption = EncryptionSpec{method, std::move(userPassword), "owner"};
    return spec;
}

const std::string inputUnreadable = literal("tessimo.pdf.InvalidPdfException: in.pdf") + "[ :].+";
const std::string noHeader = literal("tessimo.pdf.IOException: PDF header signature not found.");
const std::string boxNotNumbers = literal("tessimo.pdf.InvalidPdfException: Page ") + "[14]" +
                                  literal(": the media box is not an array of four numbers.");
const std::string rotationNotNumber =
    literal("tessimo.pdf.InvalidPdfException: Page ") + "[14]" + literal(": the rotation is not a number.");
const std::string sixPages = "There are 6 pages in the original file.\r\n";
const std::string letterSize = "Source-Width: 612.0 / Source-Height: 792.0\r\n";
const std::array<float, 4> letterBox{0, 0, 612, 792};
const std::string noRoom = literal("tessimo.pdf.DocumentException: The margin and spacing leave no room for the cells.");
const std::string passwordRefused = literal("tessimo.pdf.InvalidPdfException: in.pdf: ") + ".*password.*";

const BadInputCase badInputCases[] = {
    fails("EmptyFile", inputBytes([] { return std::string(); }), noHeader),
    fails("TextFile", inputBytes([] { return std::string("Dear reader,\nthis is no PDF at all.\n"); }), noHeader),
    fails("HeaderOnly", inputBytes([] { return std::string("%PDF-1.7\n"); }), inputUnreadable),
    fails("CutAtTenPercent", inputBytes([] { return cutAt(0.1); }), inputUnreadable),
    fails("CutAtHalf", inputBytes([] { return cutAt(0.5); }), inputUnreadable),
    fails("CutAtNinetyPercent", inputBytes([] { return cutAt(0.9); }), inputUnreadable),
    fails("CutInTheTrailer", inputBytes([] { return cutBefore("/Root"); }), inputUnreadable),
    succeeds("CutBeforeEndOfFileMarker", inputBytes([] { return cutBefore("%%EOF"); }), sixPages),
    // qpdf rebuilds the table from the objects themselves.
    succeeds("CrossReferenceOffsetsIntoTheHeader", inputBytes([] { return withOffsetsAt("0000000011"); }), sixPages),
    succeeds("CrossReferenceOffsetsPastTheEnd", inputBytes([] { return withOffsetsAt("9999999999"); }), sixPages),
    succeeds("StartxrefInsideAStream", inputBytes(withStartxrefInsideAStream), sixPages),
    // An object stream qpdf cannot read is left to qpdf, object by object:
    // whatever it holds reads as null, and only what the sheets use matters.
    fails("ObjectStreamHeaderDamaged", inputBytes([] { return withObjectStreamDamage(); }),
          literal("tessimo.pdf.NullReferenceException: null")),
    succeeds("PageInAnObjectStreamDamaged", inputBytes([] { return withObjectStreamDamage("/Type /Page >>"); }),
             "There are 59 pages in the original file.\r\n"),
    succeeds("LinkInAnObjectStreamDamaged", inputBytes([] { return withObjectStreamDamage("/Subtype /Link"); }),
             "There are 60 pages in the original file.\r\n"),
    // The first page is placed before the second reads its box through it.
    succeeds("PageIsAnotherPagesParent", inputBytes(pageAsParent),
             "Page: 2\r\nSource-Width: 300.0 / Source-Height: 400.0\r\n"),
    fails("PageTreeLoop",
          inputPdf([] {
              DocumentSpec spec = documentOf(3);
              spec.pageTreeLoop = true;
              return spec;
          }),
          inputUnreadable),
    fails("PageTreeWithoutPages", inputPdf([] { return DocumentSpec{}; }),
          literal("tessimo.pdf.NullReferenceException: null")),
    succeeds("MediaBoxMissing", inputPdf(withMediaBox(Absent{})), "Source-Width: 612.0 / Source-Height: 792.0\r\n",
             defaultArguments, std::array<float, 4>{0, 0, 612, 792}),
    fails("MediaBoxNotAnArray", inputPdf(withMediaBox(RawObject{"595"})), boxNotNumbers),
    fails("MediaBoxADictionary", inputPdf(withMediaBox(RawObject{"<< /W 595 /H 842 >>"})), boxNotNumbers),
    fails("MediaBoxTooShort", inputPdf(withMediaBox(Numbers{0, 0, 595})), boxNotNumbers),
    fails("MediaBoxEmpty", inputPdf(withMediaBox(Numbers{})), boxNotNumbers),
    fails("MediaBoxHoldsAName", inputPdf(withMediaBox(RawObject{"[0 0 /A4 842]"})), boxNotNumbers),
    fails("MediaBoxIsAName", inputPdf(withMediaBox(RawObject{"/A4"})), boxNotNumbers),
    // A box without area, or without a size a float holds, is read as no box at all.
    succeeds("MediaBoxWithoutArea", inputPdf(withMediaBox(Numbers{0, 0, 0, 0})), letterSize, defaultArguments,
             letterBox),
    succeeds("MediaBoxWithoutWidth", inputPdf(withMediaBox(Numbers{300, 0, 300, 842})), letterSize, defaultArguments,
             letterBox),
    succeeds("MediaBoxWithoutHeightWithOutlines", inputPdf(withMediaBox(Numbers{0, 0, 595, 0})), letterSize,
             {"in.pdf", "out.pdf", "9", "-b", "-m", "10", "-s", "5"}, letterBox),
    succeeds("MediaBoxBeyondSinglePrecision",
             inputBytes([] { return withMediaBoxText("/MediaBox [0 0 1" + std::string(40, '0') + ".5 842]"); }),
             letterSize, defaultArguments, letterBox),
    succeeds("LastPageMediaBoxBeyondSinglePrecision",
             lastPageBroken(withMediaBox(RawObject{"[0 0 999999999999999939709166371603178586112.0 842]"})),
             "Processed page 4\r\n"),
    // qpdf reads such a page as null, so the input has no pages left.
    fails("MediaBoxBeyondAnyInteger",
          inputBytes([] { return withMediaBoxText("/MediaBox [0 0 1" + std::string(30, '0') + " 842]"); }),
          literal("tessimo.pdf.NullReferenceException: null")),
    fails("LastPageMediaBoxHoldsAName", lastPageBroken(withMediaBox(RawObject{"[0 0 595 /Top]"})), boxNotNumbers),
    // qpdf repairs the trailer; the output's is complete whatever the input's held.
    succeeds("TrailerWithoutSize",
             inputPdf([] {
                 DocumentSpec spec = documentOf(3);
                 spec.trailerWithoutSize = true;
                 return spec;
             }),
             "Processed page 3\r\n"),
    // What can be decoded of a damaged stream is drawn, as a reader draws it.
    succeeds("DamagedMiddleContentStream", inputPdf(withDamagedStream(3, 1)), "Processed page 3\r\n"),
    // A page's one stream is copied as it is, damage and all.
    succeeds("DamagedOnlyContentStream", inputPdf(withDamagedStream(1, 0)), "Processed page 3\r\n", defaultArguments,
             std::nullopt, R"(Syntax Error \([0-9]+\): Bad block header in flate stream)"),
    succeeds("ParentIsAFont", inputPdf(withParent(PageSpec::Parent::font)), "Processed page 3\r\n"),
    succeeds("ParentIsTheResources", inputPdf(withParent(PageSpec::Parent::resources)), "Processed page 3\r\n"),
    fails("RotateIsAName", inputPdf(withRotate(RawObject{"/Ninety"})), rotationNotNumber),
    fails("LastPageRotateIsAName", lastPageBroken(withRotate(RawObject{"/Ninety"})), rotationNotNumber),
    succeeds("RotateIsReal", inputPdf(withRotate(90.0)), "Rotation: 90\r\n"),
    succeeds("RotateIsNegative", inputPdf(withRotate(-90LL)), "Rotation: 270\r\n"),
    succeeds("RotateBeyondAFullTurn", inputPdf(withRotate(450LL)), "Rotation: 90\r\n"),
    fails("NoRoomAcross", inputPdf(PageSpec{}), noRoom, {"in.pdf", "out.pdf", "9", "-m", "300"}),
    fails("NoRoomAcrossForSpacingWithOutlines", inputPdf(PageSpec{}), noRoom, {"in.pdf", "out.pdf", "4", "-b", "-s", "300"}),
    // The outline grid's own refusal of a margin wider than the sheet stands.
    fails("NoRoomAcrossWithOutlines", inputPdf(PageSpec{}),
          literal("tessimo.pdf.RuntimeException: The table width must be greater than zero."),
          {"in.pdf", "out.pdf", "9", "-b", "-m", "300"}),
    fails("NoRoomDown", inputPdf(withMediaBox(Numbers{0, 0, 842, 30})), noRoom,
          {"in.pdf", "out.pdf", "9", "-m", "20", "-s", "10"}),
    fails("NoRoomDownWithOutlines", inputPdf(withMediaBox(Numbers{0, 0, 842, 30})), noRoom,
          {"in.pdf", "out.pdf", "9", "-b", "-m", "20", "-s", "10"}),
    // Cells kept apart by a negative spacing, but the outlines would have no height.
    fails("NoRoomDownForOutlinesOnly", inputPdf(withMediaBox(Numbers{0, 0, 842, 30})), noRoom,
          {"in.pdf", "out.pdf", "4", "-b", "-m", "20", "-s", "-40"}),
    fails("EncryptedWithUserPassword", inputPdf([] { return encrypted("secret", EncryptionSpec::Method::aes256); }),
          passwordRefused),
    fails("EncryptedWithUserPasswordAes128",
          inputPdf([] { return encrypted("secret", EncryptionSpec::Method::aes128); }), passwordRefused),
    // The empty user password opens it, as a viewer would.
    succeeds("EncryptedWithOwnerPasswordOnly", inputPdf([] { return encrypted("", EncryptionSpec::Method::aes256); }),
             "There are 3 pages in the original file.\r\n"),
    fails("InputIsAFolder", [](const fs::path& folder) { fs::create_directory(folder / "in.pdf"); },
          literal("tessimo.pdf.IOException: in.pdf not found as file or resource.")),
    fails("OutputOnAFullDevice", inputPdf(PageSpec{}),
          literal(std::string("tessimo.pdf.ExceptionConverter: /dev/full: ") + std::strerror(ENOSPC)),
          {"in.pdf", "/dev/full", "4"}),
    fails("OutputInAMissingFolder", inputPdf(PageSpec{}),
          literal(std::string("tessimo.pdf.FileNotFoundException: missing/out.pdf: ") + std::strerror(ENOENT)),
          {"in.pdf", "missing/out.pdf", "4"}),
    succeeds("OutputIsTheInput", inputPdf(PageSpec{}), "There are 3 pages in the original file.\r\n",
             {"in.pdf", "in.pdf", "4"}),
    succeeds("LargestSquareOfPages", inputPdf(PageSpec{}), "Processed page 3\r\n",
             {"in.pdf", "out.pdf", "2147395600"}),
    fails("LargestSquareOfPagesWithOutlines", inputPdf(PageSpec{}),
          literal("tessimo.pdf.DocumentException: The cell outlines cannot be drawn: more than 1000000 cells."),
          {"in.pdf", "out.pdf", "2147395600", "-k", "1", "-b", "-a"}),
};

class BadInputTest : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(BadInputTest, EndsInACompleteOutputOrOneErrorLine) {
    const BadInputCase& badInput = GetParam();
    TemporaryDirectory folder("tessimo-bad-input");
    badInput.prepare(folder.path());
    std::set<std::string> expectedFiles = filesIn(folder.path());

    ProcessOptions options;
    options.workingDirectory = folder.path();
    options.timeout = std::chrono::milliseconds(5000);
    const ProcessResult result = runProcess(TESSIMO_BINARY, badInput.arguments, options);
    ASSERT_TRUE(result.exitedWith(0) || result.exitedWith(1)) << describeEnd(result) << "\n" << result.standardError;

    const fs::path output = badInput.arguments[1];
    if (result.exitedWith(0)) {
        EXPECT_TRUE(badInput.succeeds) << "succeeded; expected the error line " << badInput.errorPattern;
        EXPECT_EQ(result.standardError, "");
        EXPECT_NE(result.standardOutput.find(badInput.outputHolds), std::string::npos) << result.standardOutput;
        const fs::path written = folder / output;
        if (output.parent_path().empty()) expectedFiles.insert(output.string());
        ASSERT_TRUE(fs::is_regular_file(written));
        const ProcessResult check = runProcess("qpdf", {"--check", written.string()});
        EXPECT_TRUE(check.exitedWith(0)) << describeEnd(check) << "\n" << check.standardOutput << check.standardError;
        // A reader draws every sheet without a complaint.
        TemporaryDirectory renders("tessimo-bad-input-render");
        const ProcessResult render = runProcess("pdftoppm", {"-r", "10", written.string(), (renders / "sheet").string()});
        EXPECT_TRUE(render.exitedWith(0)) << describeEnd(render);
        std::istringstream complaints(render.standardError);
        for (std::string complaint; std::getline(complaints, complaint);) {
            EXPECT_TRUE(std::regex_match(complaint, std::regex(badInput.renderComplaint))) << complaint;
        }
        EXPECT_FALSE(filesIn(renders.path()).empty());
        if (badInput.sheetBox) {
            InspectOptions quick;
            quick.interpretContents = false;
            const InspectedDocument imposed = inspectPdf(written, quick);
            ASSERT_GE(imposed.pageCount, 1);
            EXPECT_EQ(imposed.pages[0].mediaBox, badInput.sheetBox);
        }
    } else {
        EXPECT_FALSE(badInput.succeeds) << "failed with " << result.standardError;
        const std::string& error = result.standardError;
        ASSERT_TRUE(error.size() >= 2 && error.ends_with("\r\n") && error.find('\n') == error.size() - 1)
            << "not exactly one line on standard error:\n"
            << error;
        const std::string line = error.substr(0, error.size() - 2);
        EXPECT_TRUE(std::regex_match(line, std::regex(badInput.errorPattern)))
            << line << "\ndoes not match\n" << badInput.errorPattern;
    }
    EXPECT_EQ(filesIn(folder.path()), expectedFiles);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInputTest, ::testing::ValuesIn(badInputCases),
                         [](const ::testing::TestParamInfo<BadInputCase>& info) { return info.param.name; });

}  // namespace
