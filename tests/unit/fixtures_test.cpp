/*
 * Builds PDFs from DocumentSpec values with documentOf and pdfBytes, then reads them back through
 * inspectPdfBytes to check page boxes, rotations, content streams, inherited attributes, broken
 * trees, encryption, versions and repeatable bytes. A hand-made sheet, written with QPDFWriter,
 * checks how the inspector reads transforms, form draws, rectangles and non-plain numbers, and
 * where a rotated page puts a form. Further tests cover runProcess (captured output, exit status,
 * signals, timeouts, environment) and the TemporaryDirectory cleanup. The last test runs the
 * tessimo-fixture tool, if it was built, on good and bad arguments.
 */
#include "fixture.hh"
#include "inspect.hh"
#include "process.hh"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <set>

namespace tessimo::fixtures {
namespace {

using Box = std::array<float, 4>;

// to_chars writes no terminator, so the string is cut at the returned ptr. Sixteen chars hold any
// int, including "-2147483648", which is 11.
std::string decimalText(int value) {
    char buffer[16];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// One page spec paired with what the inspector must report for it. mediaBox is nullopt where the
// case gives no readable box, and rotate is the value read even when it is not a multiple of 360
// below 360.
struct PageCase {
    const char* name;
    PageSpec page;
    std::optional<Box> mediaBox;
    int rotate;
    const char* rotateText;  // the /Rotate entry as qpdf unparses it; empty when absent
};

TEST(FixtureTest, PagesReadBackAsSpecified) {
    const PageCase cases[] = {
        {"default", {}, Box{0, 0, 595, 842}, 0, ""},
        {"box elsewhere, unnormalised", {Numbers{310, 420, 10, 20.5}, 270LL}, Box{10, 20.5, 310, 420}, 270, "270"},
        {"real rotation", {Numbers{0, 0, 200, 100}, 90.0}, Box{0, 0, 200, 100}, 90, "90.0"},
        {"rotation 450", {Numbers{0, 0, 200, 100}, 450LL}, Box{0, 0, 200, 100}, 450, "450"},
        {"rotation a name", {Numbers{0, 0, 200, 100}, RawObject{"/R"}}, Box{0, 0, 200, 100}, 0, "/R"},
        {"box absent", {Absent{}, -90LL}, std::nullopt, -90, "-90"},
        {"box a name", {RawObject{"/Foo"}}, std::nullopt, 0, ""},
        {"box holds a name", {RawObject{"[0 0 /A 4]"}}, std::nullopt, 0, ""},
        {"box too long", {Numbers{0, 0, 100, 100, 7}}, std::nullopt, 0, ""},
        {"three uncompressed streams", {Numbers{0, 0, 300, 300}, Absent{}, 3, false}, Box{0, 0, 300, 300}, 0, ""},
    };
    for (const PageCase& pageCase : cases) {
        SCOPED_TRACE(pageCase.name);
        // Every case is built as a two-page document and checked on its second page, pages[1].
        const DocumentSpec spec = documentOf(2, pageCase.page);
        const InspectedDocument document = inspectPdfBytes(pdfBytes(spec));
        // gtest evaluates the streamed message only when the expectation fails, that is when
        // warnings is non-empty, so front() is never called on an empty vector.
        EXPECT_TRUE(document.warnings.empty()) << document.warnings.front();
        ASSERT_EQ(document.pageCount, 2);
        const InspectedPage& page = document.pages[1];
        EXPECT_EQ(page.mediaBox, pageCase.mediaBox);
        EXPECT_EQ(page.rotate, pageCase.rotate);
        QPDFObjectHandle rotate = QPDFObjectHandle(page.object).getKey("/Rotate");
        // qpdf unparses an integer as "270", a real as "90.0" and a name as "/R"; an absent key
        // reads as null and maps to "". A name as /Rotate still gives page.rotate 0.
        EXPECT_EQ(rotate.isNull() ? "" : rotate.unparse(), pageCase.rotateText);
        EXPECT_EQ(page.contentStreamCount, pageCase.page.contentStreams);
        QPDFObjectHandle contents = QPDFObjectHandle(page.object).getKey("/Contents");
        // /Contents is an array only when the page has more than one stream. For the first stream,
        // /Filter is null exactly when the spec asks for no compression.
        EXPECT_EQ(contents.isArray(), pageCase.page.contentStreams > 1);
        QPDFObjectHandle first = contents.isArray() ? contents.getArrayItem(0) : contents;
        EXPECT_EQ(first.getDict().getKey("/Filter").isNull(), !pageCase.page.compressed);
        // The marks are one drawing however they are split.
        EXPECT_EQ(page.savesOpenAtEnd, 0);
        EXPECT_EQ(page.unbalancedRestores, 0);
    }
}

TEST(FixtureTest, MarksFollowTheBoxAndDifferByPage) {
    // With the box 100 200 400 600, the background must be 300 wide (400 − 100) and 400 high (600
    // − 200).
    DocumentSpec spec = documentOf(12, PageSpec{Numbers{100, 200, 400, 600}});
    const InspectedDocument document = inspectPdfBytes(pdfBytes(spec));
    ASSERT_EQ(document.pageCount, 12);
    std::set<std::array<float, 3>> blockColours;
    for (int number = 1; number <= 12; ++number) {
        SCOPED_TRACE(number);
        const InspectedPage& page = document.pages[static_cast<std::size_t>(number) - 1];
        ASSERT_FALSE(page.rectangles.empty());
        // The first fill covers the box exactly; nothing is drawn outside it.
        const RectanglePath& background = page.rectangles.front();
        EXPECT_EQ(background.x, 100);
        EXPECT_EQ(background.y, 200);
        EXPECT_EQ(background.width, 300);
        EXPECT_EQ(background.height, 400);
        for (const RectanglePath& rectangle : page.rectangles) {
            EXPECT_GE(rectangle.x, 100);
            EXPECT_GE(rectangle.y, 200);
            // The upper edges get 1e-9 of slack; the lower edges must be met exactly.
            EXPECT_LE(rectangle.x + rectangle.width, 400 + 1e-9);
            EXPECT_LE(rectangle.y + rectangle.height, 600 + 1e-9);
        }
        bool numberShown = false;
        for (const ContentOperation& operation : page.operations) {
            // The operands must be exactly one literal string, such as {"(7)"} on page 7.
            numberShown |= operation.name == "Tj" && operation.operands == std::vector<std::string>{"(" + decimalText(number) + ")"};
        }
        EXPECT_TRUE(numberShown);
        // No operand may be of the kinds nonPlainNumbersOf collects, which the inspect test below
        // shows as "1e5", a 42-digit integer and "inf".
        EXPECT_TRUE(nonPlainNumbersOf(page).empty());
        const Colour block = markColoursOf(number).block;
        blockColours.insert({block.red, block.green, block.blue});
    }
    // Twelve distinct entries in the set means each page's block colour differs from every other
    // page's.
    EXPECT_EQ(blockColours.size(), 12u);
}

TEST(FixtureTest, InheritedAttributesComeFromTheTree) {
    DocumentSpec spec = documentOf(5, PageSpec{Absent{}});
    spec.pagesMediaBox = Numbers{10, 20, 310, 420};
    spec.pagesRotate = 90LL;
    spec.resourcesOnPagesNode = true;
    // Five pages grouped two per node force intermediate /Pages nodes between the pages and the
    // root.
    spec.kidsPerNode = 2;
    // Only page index 3 sets its own rotation; the other pages must inherit 90 from the tree.
    spec.pages[3].rotate = 180LL;
    const InspectedDocument document = inspectPdfBytes(pdfBytes(spec));
    EXPECT_TRUE(document.warnings.empty());
    ASSERT_EQ(document.pageCount, 5);
    for (const InspectedPage& page : document.pages) {
        QPDFObjectHandle object = page.object;
        EXPECT_FALSE(object.hasKey("/MediaBox"));
        // The page objects carry neither key, so the reported box must come from the /Pages node
        // by inheritance.
        EXPECT_FALSE(object.hasKey("/Resources"));
        EXPECT_EQ(page.mediaBox, (Box{10, 20, 310, 420}));
        // Grouped two by two, so the root is a grandparent at least.
        EXPECT_FALSE(object.getKey("/Parent").getKey("/Parent").isNull());
    }
    EXPECT_EQ(document.pages[0].rotate, 90);
    EXPECT_EQ(document.pages[3].rotate, 180);
    EXPECT_TRUE(document.pdf->getRoot().getKey("/Pages").getKey("/Resources").isDictionary());
}

TEST(FixtureTest, BrokenTreesAndEncryption) {
    const InspectedDocument empty = inspectPdfBytes(pdfBytes(DocumentSpec{}));
    EXPECT_EQ(empty.pageCount, 0);

    DocumentSpec loop = documentOf(3);
    loop.pageTreeLoop = true;
    // A page tree that loops must make reading throw; any std::exception satisfies the check.
    EXPECT_THROW(inspectPdfBytes(pdfBytes(loop)), std::exception);

    for (auto method : {EncryptionSpec::Method::aes256, EncryptionSpec::Method::aes128}) {
        SCOPED_TRACE(static_cast<int>(method));
        DocumentSpec encrypted = documentOf(3);
        encrypted.encryption = EncryptionSpec{method, "secret", "owner"};
        const std::string bytes = pdfBytes(encrypted);
        // Even with encryption, the same spec must give byte-identical output twice.
        EXPECT_EQ(bytes, pdfBytes(encrypted));
        try {
            // Opening without a password must throw QPDFExc with qpdf_e_password. Any other
            // exception type leaves the try block and fails the test through gtest.
            inspectPdfBytes(bytes);
            ADD_FAILURE() << "opened without the password";
        } catch (const QPDFExc& error) {
            EXPECT_EQ(error.getErrorCode(), qpdf_e_password);
        }
        // The first password given to EncryptionSpec is passed through InspectOptions; the
        // document must then open with its three pages and still report itself encrypted.
        const InspectedDocument opened = inspectPdfBytes(bytes, InspectOptions{"secret"});
        EXPECT_EQ(opened.pageCount, 3);
        EXPECT_TRUE(opened.pdf->isEncrypted());
    }
}

TEST(FixtureTest, VersionsAndDeterministicBytes) {
    for (const char* version : {"1.4", "1.7", "2.0"}) {
        SCOPED_TRACE(version);
        DocumentSpec spec = documentOf(2);
        spec.version = version;
        const std::string bytes = pdfBytes(spec);
        // "%PDF-" is five characters and each version here is three, so the first eight bytes hold
        // the whole header version.
        EXPECT_EQ(bytes.substr(0, 8), std::string("%PDF-") + version);
        EXPECT_EQ(bytes, pdfBytes(spec));
        // The written bytes contain no object streams.
        EXPECT_EQ(bytes.find("/ObjStm"), std::string::npos);
        EXPECT_EQ(inspectPdfBytes(bytes).version, version);
    }
}

TEST(FixtureTest, BenchPagesShareFontsAndImage) {
    // The bench style with four content streams per page.
    DocumentSpec spec = documentOf(3, PageSpec{Numbers{0, 0, 595, 842}, Absent{}, 4}, ContentStyle::bench);
    const InspectedDocument document = inspectPdfBytes(pdfBytes(spec));
    EXPECT_TRUE(document.warnings.empty());
    std::set<QPDFObjGen> images;
    for (const InspectedPage& page : document.pages) {
        EXPECT_EQ(page.contentStreamCount, 4);
        ASSERT_EQ(page.xobjectDraws.size(), 1u);
        EXPECT_EQ(page.xobjectDraws[0].subtype, "/Image");
        // Collecting object ids in a set, a final size of 1 shows that all three pages draw the
        // same image object.
        images.insert(QPDFObjectHandle(page.xobjectDraws[0].object).getObjGen());
        QPDFObjectHandle fonts = QPDFObjectHandle(page.object).getKey("/Resources").getKey("/Font");
        EXPECT_EQ(fonts.getKey("/T1").getKey("/Subtype").getName(), "/Type3");
        std::size_t contentSize = 0;
        for (const auto& operation : page.operations) {
            contentSize += operation.name.size();
            for (const auto& operand : operation.operands) {
                // An approximate content size: each operator name plus each operand and one
                // separator. It must fall between 300 and 4000.
                contentSize += operand.size() + 1;
            }
        }
        EXPECT_GT(contentSize, 300u);
        EXPECT_LT(contentSize, 4000u);
    }
    EXPECT_EQ(images.size(), 1u);
}

// A sheet as the imposed output writes it, made by hand.
std::string sheetBytes(const std::string& content, int rotate) {
    // One 600 by 400 page with the given /Rotate, drawing a form /Fm1 whose BBox is 10 20 110 220,
    // under a catalog with /PageMode /UseThumbs.
    auto pdf = QPDF::create();
    pdf->emptyPDF();
    auto form = pdf->newStream(std::string("0 0 m 10 10 l S"));
    form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[10 20 110 220]"));
    form.getDict().replaceKey("/Resources", QPDFObjectHandle::newDictionary());
    auto page = pdf->makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 600 400] >>"));
    page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotate));
    auto xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Fm1", form);
    auto resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", pdf->newStream(content));
    auto pages = pdf->getRoot().getKey("/Pages");
    page.replaceKey("/Parent", pages);
    // The page is linked into the empty tree by hand, so /Count is set to 1 to match the single
    // kid.
    pages.getKey("/Kids").appendItem(page);
    pages.replaceKey("/Count", QPDFObjectHandle::newInteger(1));
    pdf->getRoot().replaceKey("/PageMode", QPDFObjectHandle::newName("/UseThumbs"));
    QPDFWriter writer(*pdf);
    writer.setOutputMemory();
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

TEST(InspectTest, InterpretsTransformsDrawsAndOutlines) {
    // The content opens with a quarter-turn cm, draws the form inside one q...Q with a half scale,
    // and strokes three rectangles inside a q...Q that sets cap, colour and width. Its last line
    // has three numbers that nonPlainNumbersOf must report in order.
    const std::string content =
        "0 1 -1 0 600 0 cm\n"
        "q 0.5 0 0 0.5 30 40 cm /Fm1 Do Q\n"
        "q 2 J 0 G\n0.5 w 1 2 3 4 re S\n0.5 w 5 6 7 8 re\n9 10 11 12 re S\nQ\n"
        "1e5 2 m 100000000000000000000000000000000000000000 0 l inf 3.5 l\n";
    const InspectedDocument document = inspectPdfBytes(sheetBytes(content, 90));
    EXPECT_EQ(document.pageMode, "/UseThumbs");
    const InspectedPage& page = document.pages.at(0);
    EXPECT_EQ(page.rotate, 90);
    ASSERT_EQ(page.xobjectDraws.size(), 1u);
    const XObjectDraw& draw = page.xobjectDraws[0];
    EXPECT_EQ(draw.name, "/Fm1");
    EXPECT_EQ(draw.subtype, "/Form");
    // The Do sits inside one q, so the draw is at save depth 1. It has no /Matrix, so matrix is
    // empty.
    EXPECT_EQ(draw.saveDepth, 1);
    EXPECT_TRUE(draw.hasResources);
    EXPECT_FALSE(draw.matrix);
    // The ctm is the half scale times the quarter turn: e = 30·0 + 40·(−1) + 600 = 560 and f =
    // 30·1 + 0 = 30.
    EXPECT_EQ(draw.bbox, (std::array<double, 4>{10, 20, 110, 220}));
    // The scale comes first, then the opening quarter turn.
    EXPECT_EQ(draw.ctm, (Matrix{0, 0.5, -0.5, 0, 560, 30}));
    // The sheet shows 400 wide and 600 high; the opening turn maps the drawing straight onto it.
    const auto corners = displayedCornersOf(draw, page);
    // The form corner (10,20) goes by the ctm to (550,35), and the display turn for /Rotate 90,
    // (x,y)→(y,600−x), shows it at (35,50). The corner (110,220) lands at (85,150).
    EXPECT_EQ(boundsOf(corners), (std::array<double, 4>{35, 50, 85, 150}));
    EXPECT_EQ(corners[3], (Point{35, 150}));  // the form's top-left stays top-left

    ASSERT_EQ(page.rectangles.size(), 3u);
    for (const RectanglePath& rectangle : page.rectangles) {
        // "5 6 7 8 re" and "9 10 11 12 re" build one path painted by a single S, so both
        // rectangles still report "S".
        EXPECT_EQ(rectangle.paintOperator, "S");
        EXPECT_EQ(rectangle.lineWidth, 0.5);
        EXPECT_EQ(rectangle.lineCap, 2);
        EXPECT_EQ(rectangle.strokeColour, std::vector<double>{0});
        // The form's scale was undone by its Q, so the rectangles carry only the opening quarter
        // turn.
        EXPECT_EQ(rectangle.ctm, (Matrix{0, 1, -1, 0, 600, 0}));
    }
    EXPECT_EQ(page.rectangles[1].x, 5);
    EXPECT_EQ(page.rectangles[2].height, 12);
    EXPECT_EQ(page.savesOpenAtEnd, 0);
    EXPECT_EQ(nonPlainNumbersOf(page),
              (std::vector<std::string>{"1e5", "100000000000000000000000000000000000000000", "inf"}));
}

TEST(InspectTest, DisplayMatrixPutsTheShownLowerLeftAtTheOrigin) {
    const Box box{10, 20, 110, 320};
    const struct {
        int rotate;
        Point upperLeft;  // where the box's own upper-left corner is shown
    } cases[] = {{0, {0, 300}}, {90, {300, 100}}, {180, {100, 0}}, {-90, {0, 0}}, {450, {300, 100}}};
    for (const auto& turn : cases) {
        SCOPED_TRACE(turn.rotate);
        const Matrix display = displayMatrixOf(box, turn.rotate);
        // Rotation 90 shows the 100 by 300 box as 300 wide and 100 high; the upper-left (10,320)
        // goes to (300,100). 450 must behave as 90, and −90 puts that corner at the origin.
        EXPECT_EQ(display.apply({10, 320}), turn.upperLeft);
        const Point a = display.apply({10, 20}), b = display.apply({110, 320});
        EXPECT_EQ(std::min(a.x, b.x), 0);
        // Two opposite corners suffice here: their minima on each axis must both be 0.
        EXPECT_EQ(std::min(a.y, b.y), 0);
    }
}

TEST(ProcessTest, CapturesOutputStatusSignalsAndTimeouts) {
    TemporaryDirectory directory;
    ProcessOptions options;
    options.workingDirectory = directory.path();
    // The input holds a NUL byte and must reach cat unchanged; stderr likewise keeps its NUL.
    options.standardInput = std::string("in\0put", 6);
    ProcessResult result =
        runProcess("/bin/sh", {"-c", "pwd; cat; printf 'e\\0rr' >&2; exit 3"}, options);
    EXPECT_TRUE(result.exitedWith(3)) << describeEnd(result);
    EXPECT_EQ(result.standardOutput, directory.path().string() + "\n" + std::string("in\0put", 6));
    EXPECT_EQ(result.standardError, std::string("e\0rr", 4));

    result = runProcess("/bin/sh", {"-c", "kill -SEGV $$"});
    EXPECT_EQ(result.terminatingSignal, SIGSEGV);
    // A run ended by a signal has no exit status.
    EXPECT_FALSE(result.exitStatus);

    options = ProcessOptions{};
    options.timeout = std::chrono::milliseconds(200);
    // The sleep runs in the background while the shell waits. Output written before the 200 ms
    // timeout must still be captured.
    result = runProcess("/bin/sh", {"-c", "echo started; sleep 20 & wait"}, options);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.standardOutput, "started\n");
    // Finishing well under the 20 s sleep shows that the run does not wait for that background
    // child.
    EXPECT_LT(result.elapsed, std::chrono::seconds(5));

    options = ProcessOptions{};
    options.environment = std::vector<std::string>{"ONLY=this"};
    // env must print only the one entry given, so the given list replaces the whole environment.
    result = runProcess("/usr/bin/env", {}, options);
    EXPECT_EQ(result.standardOutput, "ONLY=this\n");

    // Running a path that does not exist must throw std::system_error rather than return a result.
    EXPECT_THROW(runProcess(directory / "missing", {}), std::system_error);
}

TEST(ProcessTest, TemporaryDirectoryGoesWithLockedContents) {
    std::filesystem::path kept;
    {
        TemporaryDirectory directory;
        kept = directory.path();
        std::filesystem::create_directories(directory / "a" / "b");
        writeFile(directory / "a" / "b" / "file", std::string("x\0y", 3));
        EXPECT_EQ(readFile(directory / "a" / "b" / "file"), std::string("x\0y", 3));
        // With no permissions on "a", the directory's destructor must still remove the whole tree.
        std::filesystem::permissions(directory / "a", std::filesystem::perms::none);
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
    // After the scope ends, reading from the removed directory must throw std::system_error.
    EXPECT_THROW(readFile(kept / "file"), std::system_error);
}

TEST(FixtureToolTest, WritesWhatItIsToldAndRefusesNonsense) {
    // The tool is looked for next to TESSIMO_BINARY; the test is skipped when it is not there.
    const std::filesystem::path tool = std::filesystem::path(TESSIMO_BINARY).parent_path() / "tessimo-fixture";
    if (!std::filesystem::exists(tool)) {
        GTEST_SKIP() << "tessimo-fixture is not built";
    }
    TemporaryDirectory directory;
    ProcessResult result = runProcess(tool, {(directory / "a.pdf").string(), "--pages", "3", "--media-box",
                                             "10,20,300,400", "--rotate", "270", "--streams", "2"});
    ASSERT_TRUE(result.exitedWith(0)) << result.standardError;
    const InspectedDocument document = inspectPdf(directory / "a.pdf");
    EXPECT_EQ(document.pageCount, 3);
    EXPECT_EQ(document.pages[2].mediaBox, (Box{10, 20, 300, 400}));
    EXPECT_EQ(document.pages[2].rotate, 270);
    EXPECT_EQ(document.pages[2].contentStreamCount, 2);

    result = runProcess(tool, {"--sample", (directory / "sample.pdf").string()});
    ASSERT_TRUE(result.exitedWith(0)) << result.standardError;
    // --sample must write exactly the bytes pdfBytes gives for sampleDocument().
    EXPECT_EQ(readFile(directory / "sample.pdf"), pdfBytes(sampleDocument()));

    for (std::vector<std::string> arguments : std::vector<std::vector<std::string>>{
             {}, {(directory / "b.pdf").string(), "--pages", "x"}, {(directory / "b.pdf").string(), "--bogus"},
             {(directory / "b.pdf").string(), "--streams", "0"}, {(directory / "b.pdf").string(), "--rotate"}}) {
        SCOPED_TRACE(arguments.size());
        result = runProcess(tool, arguments);
        // value_or(0) makes a run ended by a signal, which has no exit status, fail this check
        // just as a zero exit does.
        EXPECT_NE(result.exitStatus.value_or(0), 0);
        EXPECT_FALSE(result.standardError.empty());
        // Each refused argument list must leave no b.pdf behind and must explain itself on stderr.
        EXPECT_FALSE(std::filesystem::exists(directory / "b.pdf"));
    }
}

}  // namespace
}  // namespace tessimo::fixtures
