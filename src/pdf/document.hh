#pragma once

#include <array>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/output_file.hh"
#include "pdf/pdf_reader.hh"
#include "pdf/rectangle.hh"

namespace tessimo::pdf {

class DeflateJoin;
class PdfWriter;

// A page of the input as a reusable form object, bounded by its media box in
// the page's own unturned coordinates.
class PdfImportedPage {
public:
    // What a form made of several joined content streams is made from when
    // the output is written.
    struct PendingForm {
        std::string content;
        QPDFObjectHandle box;
        QPDFObjectHandle resources;
        QPDFObjectHandle group;
    };

    PdfImportedPage(QPDFObjectHandle form, int pageNumber) : form_(std::move(form)), pageNumber_(pageNumber) {}
    PdfImportedPage(std::unique_ptr<PendingForm> pending, int pageNumber)
        : pending_(std::move(pending)), pageNumber_(pageNumber) {}
    int pageNumber() const { return pageNumber_; }

private:
    friend class PdfWriter;
    // Uninitialised while the form is still pending.
    QPDFObjectHandle form_;
    std::unique_ptr<PendingForm> pending_;
    int pageNumber_;
};

// One sheet's drawing as it is built: its content and the pages it draws, by
// number, the n-th named /Fm<n> in the content.
struct Sheet {
    std::string content;
    std::vector<int> forms;
};

// The canvas: draws on whichever sheet is current.
class PdfContentByte {
public:
    explicit PdfContentByte(Sheet*& current) : current_(current) {}

    // Draws the form under [a b c d e f], inside its own saved graphics state.
    void addTemplate(const PdfImportedPage& page, float a, float b, float c, float d, float e, float f);

    void saveState();
    void restoreState();
    void setLineCap(int style);
    void setGrayStroke(float gray);
    void setLineWidth(float width);
    void rectangle(float x, float y, float width, float height);
    void stroke();

private:
    void append(std::string_view operation);
    Sheet*& current_;
};

// The output document: every sheet has the size and rotation of the
// rectangle it is made with. Sheets on which nothing was drawn add no page.
class Document {
public:
    explicit Document(const Rectangle& pageSize) : pageSize_(pageSize) {}
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    void open();
    // Ends the current sheet; true when it became a page.
    bool newPage();
    // Ends the current sheet and writes the whole output.
    void close();

    const Rectangle& pageSize() const { return pageSize_; }

private:
    friend class PdfWriter;
    Rectangle pageSize_;
    PdfWriter* writer_ = nullptr;
    bool open_ = false;
    std::vector<Sheet> sheets_;
    Sheet current_;
    Sheet* currentPointer_ = &current_;
};

// Writes a document as PDF to its output file.
class PdfWriter {
public:
    static constexpr int PageModeUseThumbs = 64;

    static std::unique_ptr<PdfWriter> getInstance(Document& document, OutputFile& outputStream);

    void setViewerPreferences(int preferences) { viewerPreferences_ |= preferences; }
    // The one canvas; DocumentException("The document is not open.") before open().
    PdfContentByte& getDirectContent();
    // The same object every time it is asked for the same page.
    const PdfImportedPage& getImportedPage(PdfReader& reader, int pageNumber);

private:
    friend class Document;
    PdfWriter(Document& document, OutputFile& outputStream)
        : document_(document), outputStream_(outputStream), canvas_(document.currentPointer_) {}
    // Each sheet is emptied once it is a page: its drawing is then held compressed.
    void write(std::vector<Sheet>& sheets);
    QPDFObjectHandle sharedResources(QPDFObjectHandle page);
    // The imported page's form, made now when it is still pending.
    QPDFObjectHandle formOf(int pageNumber);

    Document& document_;
    OutputFile& outputStream_;
    PdfContentByte canvas_;
    int viewerPreferences_ = 0;
    PdfReader* source_ = nullptr;
    std::vector<std::optional<PdfImportedPage>> importedPages_;
    std::map<QPDFObjGen, QPDFObjectHandle> resourcesByHolder_;
    std::shared_ptr<DeflateJoin> join_;
    const QPDFObjectHandle formSubtype_ = QPDFObjectHandle::newName("/Form");
    // Pages of one size share one bounding box object: a few numbers per
    // page add up to much of the memory on big documents.
    std::map<std::array<float, 4>, QPDFObjectHandle> boundingBoxes_;
};

}  // namespace tessimo::pdf
