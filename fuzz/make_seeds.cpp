// tessimo_fuzz_seeds DIR: writes the fuzzer's seed corpus, generated
// fixtures each behind the option bytes that pick a command line for it.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include "fixture.hh"
#include "fuzz_input.hh"
#include "process.hh"

namespace {

using namespace tessimo::fixtures;
using namespace tessimo::fuzz;

// Indexes into pagesChoices and lengthChoices.
enum Pages : std::uint8_t { one, two, four, eight, nine, eighteen };
// The order must match lengthChoices, so that huge picks "1e30". optionPrefix packs a margin index
// into the low four bits and a spacing index into the high four, so every index here must stay
// below 16.
enum Length : std::uint8_t { zero, five, twelveAndAHalf, thirtySix, threeHundred, minusTen, huge, half };

// The name is the file written into the output folder. spec builds the document only when the seed
// is written. prefix holds the optionBytes bytes that argumentsOf turns into the command line.
struct Seed {
    const char* name;
    std::function<DocumentSpec()> spec;
    std::string prefix;
};

// Builds a default PageSpec in which only the media box and the rotate entry are set; rotate is
// Absent{} unless given.
PageSpec pageOf(BoxEntry box, RotateEntry rotate = Absent{}) {
    PageSpec page;
    page.mediaBox = std::move(box);
    page.rotate = std::move(rotate);
    return page;
}

// Seven pages, of which indexes 1 to 5 are replaced and 0 and 6 keep documentOf's default. The
// replacements are a landscape box, a portrait box turned 90, an offset box turned 180, a box with
// swapped corners turned 270, and a box with a negative origin turned -90.
DocumentSpec mixedPages() {
    DocumentSpec spec = documentOf(7);
    spec.pages[1] = pageOf(Numbers{0, 0, 842, 595});
    spec.pages[2] = pageOf(Numbers{0, 0, 595, 842}, 90LL);
    spec.pages[3] = pageOf(Numbers{10, 20, 310, 620}, 180LL);
    spec.pages[4] = pageOf(Numbers{595, 842, 0, 0}, 270LL);
    spec.pages[5] = pageOf(Numbers{-100, -50, 200, 150}, -90LL);
    return spec;
}

// Each seed is written as prefix followed by pdfBytes. For "sample-margin-spacing" the third byte
// is 2 | 1 << 4 = 0x12, so argumentsOf gives "8 -a -m 12.5 -s 5": lengthChoices[0x12 % 8 = 2] is
// the margin and lengthChoices[(0x12 >> 4) % 8 = 1] is the spacing.
const Seed seeds[] = {
    {"one-page", [] { return documentOf(1); }, optionPrefix(one, 0, zero, zero)},
    {"five-pages-outlines", [] { return documentOf(5); }, optionPrefix(four, drawBoxes, zero, zero)},
    {"sample-margin-spacing", sampleDocument,
     optionPrefix(eight, turnPages | withMargin | withSpacing, twelveAndAHalf, five)},
    {"landscape", [] { return documentOf(3, pageOf(Numbers{0, 0, 842, 595})); }, optionPrefix(two, 0, zero, zero)},
    {"mixed-turns", mixedPages, optionPrefix(nine, turnPages | drawBoxes, zero, zero)},
    {"mixed-booklet", mixedPages, optionPrefix(eighteen, booklet | drawBoxes | withSpacing, zero, thirtySix)},
    {"inherited",
     [] {
         // The pages carry no media box of their own. Box, rotation and resources are set only on
         // the Pages node.
         DocumentSpec spec = documentOf(5, pageOf(Absent{}));
         spec.pagesMediaBox = Numbers{0, 0, 420, 595};
         spec.pagesRotate = 90LL;
         spec.resourcesOnPagesNode = true;
         return spec;
     },
     optionPrefix(four, booklet, zero, zero)},
    {"deep-tree",
     [] {
         DocumentSpec spec = documentOf(11);
         spec.kidsPerNode = 2;
         return spec;
     },
     optionPrefix(eighteen, booklet | drawBoxes, zero, zero)},
    {"object-streams",
     [] {
         // Object streams exist only from PDF 1.5 on, hence the version.
         DocumentSpec spec = documentOf(4);
         spec.objectStreams = true;
         spec.version = "1.5";
         return spec;
     },
     optionPrefix(four, withMargin, thirtySix, zero)},
    {"owner-password-only",
     [] {
         DocumentSpec spec = documentOf(2);
         spec.encryption = EncryptionSpec{EncryptionSpec::Method::aes128, "", "owner"};
         return spec;
     },
     optionPrefix(two, 0, zero, zero)},
    {"bench", [] { return documentOf(3, PageSpec{}, ContentStyle::bench); }, optionPrefix(four, drawBoxes, zero, zero)},
    {"split-streams",
     [] {
         // Every page gets four content streams except index 1, which gets two.
         PageSpec page;
         page.contentStreams = 4;
         DocumentSpec spec = documentOf(3, page);
         spec.pages[1].contentStreams = 2;
         return spec;
     },
     optionPrefix(four, drawBoxes | turnPages, zero, zero)},
    {"split-plain-streams",
     [] {
         PageSpec page;
         page.contentStreams = 3;
         page.compressed = false;
         return documentOf(2, page);
     },
     optionPrefix(one, drawBoxes | withMargin, thirtySix, zero)},
    {"version-1.4-offset-box",
     [] {
         // A box away from the origin. The third byte is 5 | 7 << 4, which gives "-m -10" and "-s
         // .5": a negative margin with a fractional spacing.
         DocumentSpec spec = documentOf(3, pageOf(Numbers{50, 60, 450, 700}));
         spec.version = "1.4";
         return spec;
     },
     optionPrefix(eight, withSpacing | withMargin, minusTen, half)},
    {"version-2.0", [] {
         DocumentSpec spec = documentOf(2);
         spec.version = "2.0";
         return spec;
     },
     optionPrefix(nine, drawBoxes | withMargin, threeHundred, zero)},
    {"real-rotation", [] { return documentOf(2, pageOf(Numbers{0, 0, 595, 842}, 90.0)); },
     optionPrefix(two, turnPages, zero, zero)},
    {"huge-margin", [] { return documentOf(1); }, optionPrefix(four, withMargin, huge, zero)},
    {"media-box-absent", [] { return documentOf(2, pageOf(Absent{})); }, optionPrefix(four, 0, zero, zero)},
    {"media-box-name", [] { return documentOf(2, pageOf(RawObject{"[0 0 /A4 842]"})); },
     optionPrefix(four, 0, zero, zero)},
    {"rotate-name", [] { return documentOf(2, pageOf(Numbers{0, 0, 595, 842}, RawObject{"/R"})); },
     optionPrefix(four, 0, zero, zero)},
    {"page-tree-loop",
     [] {
         DocumentSpec spec = documentOf(3);
         spec.pageTreeLoop = true;
         return spec;
     },
     optionPrefix(four, 0, zero, zero)},
    {"no-pages", [] { return DocumentSpec{}; }, optionPrefix(four, 0, zero, zero)},
    {"trailer-without-size",
     [] {
         DocumentSpec spec = documentOf(3);
         spec.trailerWithoutSize = true;
         return spec;
     },
     optionPrefix(four, drawBoxes, zero, zero)},
    {"damaged-middle-stream",
     [] {
         // The middle of three streams is damaged on every page except index 2, where the first
         // one is.
         PageSpec page;
         page.contentStreams = 3;
         page.damagedContentStream = 1;
         DocumentSpec spec = documentOf(3, page);
         spec.pages[2].damagedContentStream = 0;
         return spec;
     },
     optionPrefix(four, turnPages, zero, zero)},
    {"damaged-only-stream",
     [] {
         PageSpec page;
         page.damagedContentStream = 0;
         return documentOf(2, page);
     },
     optionPrefix(two, 0, zero, zero)},
    {"parent-is-a-font",
     [] {
         PageSpec page;
         page.parent = PageSpec::Parent::font;
         return documentOf(3, page);
     },
     optionPrefix(four, 0, zero, zero)},
    {"parent-is-the-resources",
     [] {
         PageSpec page;
         page.parent = PageSpec::Parent::resources;
         DocumentSpec spec = documentOf(3, page);
         spec.kidsPerNode = 2;
         return spec;
     },
     optionPrefix(nine, booklet | drawBoxes, zero, zero)},
    {"box-without-area",
     [] {
         // Three ways to have no area: all corners zero, zero height on a page turned 90, and zero
         // width with both x values at 300.
         DocumentSpec spec = documentOf(3, pageOf(Numbers{0, 0, 0, 0}));
         spec.pages[1] = pageOf(Numbers{0, 0, 595, 0}, 90LL);
         spec.pages[2] = pageOf(Numbers{300, 0, 300, 842});
         return spec;
     },
     optionPrefix(four, drawBoxes | withMargin | withSpacing, twelveAndAHalf, five)},
    {"no-room-down", [] { return documentOf(2, pageOf(Numbers{0, 0, 842, 30})); },
     optionPrefix(nine, drawBoxes | withMargin | withSpacing, thirtySix, five)},
};

}  // namespace

// Exits with 2 on a wrong argument count. Exits with 1 when creating the folder, building a
// fixture or writing a file throws a std::exception, so seeds before the failing one stay written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: tessimo_fuzz_seeds DIR\n", stderr);
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        // seed.spec() runs here, so each fixture is built only as it is written.
        for (const Seed& seed : seeds) writeFile(folder / seed.name, seed.prefix + pdfBytes(seed.spec()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tessimo_fuzz_seeds: %s\n", error.what());
        return 1;
    }
    return 0;
}
