/*
 * Prints the report for one placed page as separate lines to standard output, starting with an
 * empty line. Offsets, positions and the factor come from the placement, the portrait flag of the
 * cell from the layout, and the rotation is asked of the reader by page number. Floats go through
 * formatFloatValue, and integers and flags through their own formatters.
 */
#include "cli/diagnostics.hh"

#include "cli/number_text.hh"

namespace tessimo::cli {

namespace {
// Narrows the width or height to float so that it prints with a float's shortest digits, e.g. 595
// as "595.0".
std::string floatText(long double value) { return formatFloatValue(static_cast<float>(value)); }
}  // namespace

void printPageDiagnostics(const imposition::PagePlacement& placement, std::int32_t slot, std::int32_t pageNumber,
                          const pdf::Rectangle& pageSize, const pdf::PdfReader& reader,
                          const imposition::SheetLayout& layout, LineSink& standardOutput) {
    standardOutput.writeLine("");
    standardOutput.writeLine("X-Abweichung: " + formatFloatValue(placement.xOffset));
    standardOutput.writeLine("Y-Abweichung: " + formatFloatValue(placement.yOffset));
    // "Page" and "Processed page" print the slot, while the rotation is looked up by pageNumber.
    standardOutput.writeLine("Page: " + formatIntegerValue(slot));
    standardOutput.writeLine("Source-Width: " + floatText(pageSize.width()) +
                             " / Source-Height: " + floatText(pageSize.height()));
    standardOutput.writeLine("Rotation: " + formatIntegerValue(reader.getPageRotation(pageNumber)));
    standardOutput.writeLine("Source Portrait: " + formatFlagValue(placement.sourcePortrait));
    standardOutput.writeLine("Cell Portrait: " + formatFlagValue(layout.cellPortrait));
    standardOutput.writeLine("xpos: " + formatFloatValue(placement.xpos) + " / ypos: " + formatFloatValue(placement.ypos));
    standardOutput.writeLine("ptxpos: " + formatFloatValue(placement.ptxpos) + " / ptypos: " +
                             formatFloatValue(placement.ptypos) + " / factor: " + formatFloatValue(placement.factor));
    standardOutput.writeLine("Processed page " + formatIntegerValue(slot));
}

}  // namespace tessimo::cli
