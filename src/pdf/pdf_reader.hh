#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/rectangle.hh"

namespace tessimo::pdf {

// The input document, opened by name. Its structure is read at once; page
// contents are read only when the output is written, so the reader must
// outlive the writer's close.
class PdfReader {
public:
    explicit PdfReader(const std::string& fileName);
    PdfReader(const PdfReader&) = delete;
    PdfReader& operator=(const PdfReader&) = delete;
    ~PdfReader();

    int getNumberOfPages() const { return static_cast<int>(pages_.size()); }

    // The media box, normalised and turned once per started 90 degrees of
    // the page's rotation; 612 x 792 for a page without one.
    Rectangle getPageSizeWithRotation(int pageNumber) const;

    // The rotation entry, own or inherited, reduced to 0..359; 0 when absent.
    int getPageRotation(int pageNumber) const;

    // The normalised media box as the page's own coordinates have it, unturned.
    Rectangle getPageMediaBox(int pageNumber) const;

    // The underlying qpdf objects, for the writer.
    QPDF& qpdf() { return *qpdf_; }
    QPDFObjectHandle page(int pageNumber) const;
    std::string pdfVersion() const { return qpdf_->getPDFVersion(); }

    // Drops one page's dictionary once its form has been made: the output
    // never reaches it, and on documents of many pages the dictionaries were
    // a third of the peak memory. Its box and rotation are still answered. A
    // page that another page names as its /Parent (a damaged tree) is kept,
    // since that page inherits through it.
    void releasePage(int pageNumber);

    // Called for each stream of a page's /Contents array once that page's
    // content has been joined into its form. When no page still to be
    // imported names the stream, it is dropped: with several streams a page,
    // the input's stream objects were the biggest share of the peak memory.
    // A stream that is some page's only content is that page's form and is
    // kept, and so is one with a /Subtype (a form or image that resources
    // may name as well).
    void releaseJoinedContent(const QPDFObjectHandle& stream);

    // Drops the input's page objects, page tree and catalog from memory once
    // every page has been imported: the output is written without them, and
    // nothing that refers to them drags them back in. The reader answers no
    // question about its pages afterwards.
    void releasePageTree();

private:
    std::size_t indexOf(int pageNumber) const;
    QPDFObjectHandle pageEntry(int pageNumber, const std::string& key) const;
    Rectangle readMediaBox(int pageNumber) const;
    int readRotation(int pageNumber) const;

    std::unique_ptr<QPDF> qpdf_;
    std::vector<QPDFObjectHandle> pages_;
    // Each page's entries are looked up once: qpdf walks the page tree for
    // every inherited entry it is asked for.
    mutable std::vector<std::optional<Rectangle>> mediaBoxes_;
    mutable std::vector<std::optional<int>> rotations_;
    std::set<QPDFObjGen> parentsOfPages_;
    void countContentUses();
    // The streams of pages' /Contents arrays, by object, with how many
    // arrays of pages not yet imported still name them; sorted.
    struct ContentUse {
        QPDFObjGen stream;
        int uses = 0;
        // Also some page's only content stream.
        bool kept = false;
    };
    std::vector<ContentUse> contentUses_;
};

// Silences qpdf's own reporting of repaired damage on the process's console.
void silenceLibraryMessages(QPDF& document);

}  // namespace tessimo::pdf
