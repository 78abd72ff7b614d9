#pragma once

#include <cstdint>

#include "cli/console.hh"
#include "imposition/records.hh"
#include "pdf/pdf_reader.hh"
#include "pdf/rectangle.hh"

namespace tessimo::cli {

// The eleven lines that report one placed page.
void printPageDiagnostics(const imposition::PagePlacement& placement, std::int32_t slot, std::int32_t pageNumber,
                          const pdf::Rectangle& pageSize, const pdf::PdfReader& reader,
                          const imposition::SheetLayout& layout, LineSink& standardOutput);

}  // namespace tessimo::cli
