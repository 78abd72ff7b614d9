#include "cli/run.hh"

#include <csignal>
#include <cstdlib>
#include <new>
#include <optional>

#include "cli/diagnostics.hh"
#include "cli/number_text.hh"
#include "cli/options.hh"
#include "cli/usage.hh"
#include "imposition/pages_rule.hh"
#include "imposition/placement.hh"
#include "imposition/print_order.hh"
#include "imposition/sheet_layout.hh"
#include "pdf/document.hh"
#include "pdf/exceptions.hh"
#include "pdf/outline_grid.hh"
#include "pdf/output_file.hh"
#include "pdf/pdf_reader.hh"

namespace tessimo::cli {

namespace {

using imposition::Grid;
using imposition::RunSettings;
using imposition::SheetLayout;

void runImposition(const std::vector<std::string>& arguments, Console& console, Ending ending) {
    RunSettings settings;
    readOptions(arguments, settings, console.standardOutput);

    settings.pages = readPagesArgument(arguments[2]);
    Grid grid = imposition::makeGrid(settings.pages);

    auto input = std::make_unique<pdf::PdfReader>(arguments[0]);
    pdf::PdfReader& reader = *input;
    const std::int32_t pageCount = reader.getNumberOfPages();
    console.standardOutput.writeLine("There are " + formatIntegerValue(pageCount) + " pages in the original file.");
    const pdf::Rectangle firstPageSize = reader.getPageSizeWithRotation(1);
    const SheetLayout layout = imposition::layOutSheet(firstPageSize, settings, grid);
    if (imposition::lacksRoomForCells(layout, settings)) {
        throw pdf::DocumentException(std::string("The margin and spacing leave no room for the cells."));
    }
    pdf::Document document(layout.sheetSize);
    pdf::OutputFile outputStream(arguments[1]);
    std::unique_ptr<pdf::PdfWriter> writer = pdf::PdfWriter::getInstance(document, outputStream);
    writer->setViewerPreferences(pdf::PdfWriter::PageModeUseThumbs);
    document.open();
    pdf::PdfContentByte& canvas = writer->getDirectContent();

    // Every sheet gets the same outline grid; it is worked out when first drawn.
    std::optional<std::vector<pdf::OutlineBox>> outlines;
    std::int32_t cellIndex = 0;
    std::int32_t slot = 0;
    std::int32_t placedCount = 0;
    while (placedCount < pageCount) {
        ++slot;
        const std::int32_t pageNumber = imposition::getPageToPrint(slot, pageCount, settings.mode);
        if (pageNumber != 0) {
            ++placedCount;
            const imposition::PageGeometry page{reader.getPageSizeWithRotation(pageNumber),
                                                reader.getPageMediaBox(pageNumber),
                                                reader.getPageRotation(pageNumber)};
            const imposition::PagePlacement placement = imposition::placePage(cellIndex, page, settings, grid, layout);
            const pdf::PdfImportedPage& importedPage = writer->getImportedPage(reader, pageNumber);
            const imposition::Matrix& matrix = placement.matrix;
            canvas.addTemplate(importedPage, matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f);
            printPageDiagnostics(placement, slot, pageNumber, page.pageSize, reader, layout, console.standardOutput);
            // Every page is placed once; its form is all the output needs of it.
            reader.releasePage(pageNumber);
        }
        if (cellIndex == 0 && settings.drawBoxes) {
            if (!outlines) {
                outlines = pdf::outlineBoxes(layout.sheetSize.width(), layout.sheetSize.height(), settings.margin,
                                             grid.columns, grid.rows);
            }
            pdf::drawOutlineGrid(canvas, *outlines);
        }
        ++cellIndex;
        if (cellIndex == settings.pages) {
            cellIndex = 0;
            document.newPage();
        }
    }
    document.close();
    // Taking a big document apart object by object costs a tenth of the run;
    // when the process ends right after, the system takes it back at once.
    if (ending == Ending::processExits) (void)input.release();
}

std::string errorLine(std::string_view typeName, const std::optional<std::string>& message) {
    return std::string(typeName) + ": " + (message ? *message : std::string("null"));
}

}  // namespace

int main(const std::vector<std::string>& arguments, Console& console, Ending ending) {
    if (arguments.size() < 3) {
        for (std::string_view line : usageLines) console.standardError.writeLine(line);
        return exitUsage;
    }
    try {
        try {
            runImposition(arguments, console, ending);
            return exitSuccess;
        } catch (const Error& error) {
            console.standardError.writeLine(errorLine(error.typeName(), error.message()));
            return exitFailure;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& error) {
            console.standardError.writeLine(errorLine("tessimo.cli.InternalError", std::string(error.what())));
            return exitFailure;
        }
    } catch (const std::bad_alloc&) {
        // Whole lines: building one could run out of memory again.
        console.standardError.writeLine("tessimo.cli.InternalError: out of memory");
    } catch (...) {
        console.standardError.writeLine("tessimo.cli.InternalError: unexpected failure");
    }
    return exitFailure;
}

int main(const std::vector<std::string>& arguments) {
    // First of all: a closed standard stream would hand its number to the
    // next file opened, the output, and console lines would land in it.
    if (const std::string failure = openClosedStandardDescriptors(); !failure.empty()) {
        FileDescriptorSink standardError(2);
        standardError.writeLine(errorLine("tessimo.cli.InternalError", failure));
        std::_Exit(exitFailure);
    }
    pdf::removeTemporaryFileOnStopSignals();
    // A closed standard output must not end the run; writes just fail.
    std::signal(SIGPIPE, SIG_IGN);
    FileDescriptorSink standardOutput(1);
    FileDescriptorSink standardError(2);
    Console console{standardOutput, standardError};
    const int status = main(arguments, console, Ending::processExits);
    // Every line went out as it was written; nothing is left to flush.
    std::_Exit(status);
}

}  // namespace tessimo::cli
