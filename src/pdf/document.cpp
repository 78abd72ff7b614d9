#include "pdf/document.hh"

#include <cmath>
#include <set>
#include <stdexcept>

#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFWriter.hh>

#include "pdf/content_compression.hh"
#include "pdf/content_number.hh"
#include "pdf/deflate_join.hh"
#include "pdf/exceptions.hh"

namespace tessimo::pdf {

namespace {

std::string numbers(std::initializer_list<float> values) {
    std::string text;
    for (float value : values) {
        if (!text.empty()) text += ' ';
        text += formatContentNumber(value);
    }
    return text;
}

// The name a sheet's resources give the form it draws as its count-th.
std::string formName(std::size_t count) { return "/Fm" + formatInteger(static_cast<long long>(count)); }

QPDFObjectHandle numberArray(const Rectangle& box) {
    return QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
        QPDFObjectHandle::newReal(formatContentNumber(box.left())),
        QPDFObjectHandle::newReal(formatContentNumber(box.bottom())),
        QPDFObjectHandle::newReal(formatContentNumber(box.right())),
        QPDFObjectHandle::newReal(formatContentNumber(box.top()))});
}

// The media box the sheet was turned from: every quarter turn exchanged x and y.
Rectangle unturnedBox(const Rectangle& sheet) {
    if (sheet.rotation() % 180 == 90) return Rectangle(sheet.bottom(), sheet.left(), sheet.top(), sheet.right());
    return Rectangle(sheet.left(), sheet.bottom(), sheet.right(), sheet.top());
}

// Maps the canvas's origin to the lower-left corner of the sheet as displayed.
std::string openingTransformation(const Rectangle& box, int rotation) {
    switch (rotation) {
        case 90: return numbers({0, 1, -1, 0, box.right(), box.bottom()}) + " cm\n";
        case 180: return numbers({-1, 0, 0, -1, box.right(), box.top()}) + " cm\n";
        case 270: return numbers({0, -1, 1, 0, box.left(), box.top()}) + " cm\n";
        default:
            if (box.left() == 0.0f && box.bottom() == 0.0f) return {};
            return numbers({1, 0, 0, 1, box.left(), box.bottom()}) + " cm\n";
    }
}

// Makes a stream's dictionary a page's form: the page's box, resources and
// transparency group (uninitialised when the page has none), in the page's
// own coordinates.
void makeForm(QPDFObjectHandle dictionary, const QPDFObjectHandle& subtype, const QPDFObjectHandle& box,
              const QPDFObjectHandle& resources, const QPDFObjectHandle& group) {
    dictionary.removeKey("/Type");
    dictionary.removeKey("/Matrix");
    dictionary.replaceKey("/Subtype", subtype);
    if (group.isInitialized()) dictionary.replaceKey("/Group", group);
    dictionary.replaceKey("/BBox", box);
    dictionary.replaceKey("/Resources", resources);
}

// Flate alone, with no predictor: the stored bytes are a zlib stream.
bool isPlainFlate(QPDFObjectHandle& stream) {
    QPDFObjectHandle dictionary = stream.getDict();
    QPDFObjectHandle filter = dictionary.getKey("/Filter");
    if (filter.isArray() && filter.getArrayNItems() == 1) filter = filter.getArrayItem(0);
    if (!filter.isNameAndEquals("/FlateDecode")) return false;
    QPDFObjectHandle parameters = dictionary.getKey("/DecodeParms");
    if (parameters.isArray() && parameters.getArrayNItems() == 1) parameters = parameters.getArrayItem(0);
    return parameters.isNull() || (parameters.isDictionary() && parameters.getKeys().empty());
}

// A stream that cannot be decoded to its end adds what can be decoded of
// it, and one that cannot be read at all adds nothing: readers draw such
// pages so, and one damaged stream must not cost the whole document.
// Compressed streams are joined as they are, without compressing them again.
void appendStream(DeflateJoin& join, QPDFObjectHandle& stream) {
    try {
        if (isPlainFlate(stream)) {
            auto raw = stream.getRawStreamData();
            std::string_view data(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
            if (!join.appendCompressed(data)) join.appendPlain(inflateReadablePart(data));
            return;
        }
        std::string content;
        Pl_String decoded("page content", nullptr, content);
        // False when the data fails part way; what came through is kept.
        (void)stream.pipeStreamData(&decoded, 0, qpdf_dl_specialized);
        join.appendPlain(content);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
    }
}

// The content of a page made of several streams, joined as a viewer joins
// them, as one zlib stream.
std::string joinedContents(DeflateJoin& join, std::vector<QPDFObjectHandle>& streams) {
    for (std::size_t index = 0; index < streams.size(); ++index) {
        if (index > 0) join.appendLineEnd();
        appendStream(join, streams[index]);
    }
    return join.finish();
}

}  // namespace

void PdfContentByte::append(std::string_view operation) {
    current_->content.append(operation);
    current_->content.push_back('\n');
}

void PdfContentByte::addTemplate(const PdfImportedPage& page, float a, float b, float c, float d, float e, float f) {
    for (float value : {a, b, c, d, e, f}) {
        if (!std::isfinite(value)) {
            throw DocumentException("Page " + formatInteger(page.pageNumber()) +
                                    " cannot be drawn: its transformation is not finite.");
        }
    }
    Sheet& sheet = *current_;
    sheet.forms.push_back(page.pageNumber());
    const std::string name = formName(sheet.forms.size());
    append("q " + numbers({a, b, c, d, e, f}) + " cm " + name + " Do Q");
}

void PdfContentByte::saveState() { append("q"); }
void PdfContentByte::restoreState() { append("Q"); }
void PdfContentByte::setLineCap(int style) { append(formatInteger(style) + " J"); }
void PdfContentByte::setGrayStroke(float gray) { append(numbers({gray}) + " G"); }
void PdfContentByte::setLineWidth(float width) { append(numbers({width}) + " w"); }
void PdfContentByte::rectangle(float x, float y, float width, float height) {
    append(numbers({x, y, width, height}) + " re");
}
void PdfContentByte::stroke() { append("S"); }

void Document::open() { open_ = true; }

bool Document::newPage() {
    if (current_.content.empty()) return false;
    sheets_.push_back(std::move(current_));
    current_ = Sheet{};
    return true;
}

void Document::close() {
    newPage();
    if (writer_ != nullptr) writer_->write(sheets_);
    open_ = false;
}

std::unique_ptr<PdfWriter> PdfWriter::getInstance(Document& document, OutputFile& outputStream) {
    std::unique_ptr<PdfWriter> writer(new PdfWriter(document, outputStream));
    document.writer_ = writer.get();
    return writer;
}

PdfContentByte& PdfWriter::getDirectContent() {
    if (!document_.open_) throw DocumentException(std::string("The document is not open."));
    return canvas_;
}

QPDFObjectHandle PdfWriter::sharedResources(QPDFObjectHandle page) {
    std::set<QPDFObjGen> visited;
    for (QPDFObjectHandle node = page; node.isDictionary(); node = node.getKey("/Parent")) {
        if (node.isIndirect() && !visited.insert(node.getObjGen()).second) break;
        if (!node.hasKey("/Resources")) continue;
        QPDFObjectHandle resources = node.getKey("/Resources");
        if (!resources.isDictionary()) break;
        if (resources.isIndirect() || node.getObjGen() == page.getObjGen()) return resources;
        // Inherited and direct: make it one object that every page under this node shares.
        auto [entry, added] = resourcesByHolder_.try_emplace(node.getObjGen());
        if (added) entry->second = source_->qpdf().makeIndirectObject(resources.shallowCopy());
        return entry->second;
    }
    return QPDFObjectHandle::newDictionary();
}

const PdfImportedPage& PdfWriter::getImportedPage(PdfReader& reader, int pageNumber) {
    QPDFObjectHandle page = reader.page(pageNumber);
    if (importedPages_.empty()) importedPages_.resize(static_cast<std::size_t>(reader.getNumberOfPages()));
    std::optional<PdfImportedPage>& imported = importedPages_[static_cast<std::size_t>(pageNumber - 1)];
    if (imported) return *imported;
    source_ = &reader;
    const Rectangle mediaBox = reader.getPageMediaBox(pageNumber);
    auto [boxEntry, newBox] = boundingBoxes_.try_emplace(
        std::array<float, 4>{mediaBox.left(), mediaBox.bottom(), mediaBox.right(), mediaBox.top()});
    if (newBox) boxEntry->second = numberArray(mediaBox);
    const QPDFObjectHandle& box = boxEntry->second;
    try {
        QPDFObjectHandle resources = sharedResources(page);
        QPDFObjectHandle contents = page.getKey("/Contents");
        QPDFObjectHandle group;
        if (page.hasKey("/Group")) group = page.getKey("/Group");
        // A content stream has no /Subtype until an earlier page shared it and made it a form.
        if (contents.isStream() && contents.isIndirect() && !contents.getDict().hasKey("/Subtype")) {
            // A page's one content stream becomes the form itself, so its bytes
            // are copied as they are, never decoded and encoded again.
            makeForm(contents.getDict(), formSubtype_, box, resources, group);
            imported.emplace(contents, pageNumber);
        } else {
            std::vector<QPDFObjectHandle> streams;
            if (contents.isStream()) streams.push_back(contents);
            if (contents.isArray()) {
                for (QPDFObjectHandle item : contents.getArrayAsVector()) {
                    if (item.isStream()) streams.push_back(item);
                }
            }
            if (!join_) join_ = std::make_shared<DeflateJoin>();
            // Joined now, not when the output is written, so that the input
            // streams no later page names can go (see releaseJoinedContent).
            // The form itself is made only when the output is written: qpdf
            // reads every object of the input into memory at once when the
            // first new object is made, all content streams included.
            auto pending = std::make_unique<PdfImportedPage::PendingForm>();
            pending->content = joinedContents(*join_, streams);
            pending->box = box;
            pending->resources = resources;
            pending->group = group;
            if (contents.isArray()) {
                for (const QPDFObjectHandle& stream : streams) reader.releaseJoinedContent(stream);
            }
            imported.emplace(std::move(pending), pageNumber);
        }
        return *imported;
    } catch (const tessimo::Error&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        throw InvalidPdfException(std::string(error.what()));
    }
}

QPDFObjectHandle PdfWriter::formOf(int pageNumber) {
    PdfImportedPage& imported = *importedPages_[static_cast<std::size_t>(pageNumber - 1)];
    if (imported.pending_) {
        PdfImportedPage::PendingForm& pending = *imported.pending_;
        QPDFObjectHandle form = QPDFObjectHandle::newStream(&source_->qpdf());
        form.replaceStreamData(pending.content, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
        makeForm(form.getDict(), formSubtype_, pending.box, pending.resources, pending.group);
        imported.form_ = form;
        imported.pending_.reset();
    }
    return imported.form_;
}

void PdfWriter::write(std::vector<Sheet>& sheets) {
    try {
        std::unique_ptr<QPDF> empty;
        QPDF* target = nullptr;
        if (source_ != nullptr) {
            target = &source_->qpdf();
            source_->releasePageTree();
        } else {
            empty = std::make_unique<QPDF>();
            silenceLibraryMessages(*empty);
            empty->emptyPDF();
            target = empty.get();
        }
        const Rectangle& sheetSize = document_.pageSize();
        Rectangle box = unturnedBox(sheetSize);
        std::string opening = openingTransformation(box, sheetSize.rotation());

        QPDFObjectHandle pagesNode = target->makeIndirectObject(QPDFObjectHandle::newDictionary());
        QPDFObjectHandle kids = QPDFObjectHandle::newArray();
        // Entries every sheet has alike are one object each, not one per sheet.
        const QPDFObjectHandle pageType = QPDFObjectHandle::newName("/Page");
        const QPDFObjectHandle mediaBox = numberArray(box);
        const QPDFObjectHandle rotate = QPDFObjectHandle::newInteger(sheetSize.rotation());
        const QPDFObjectHandle flateFilter = QPDFObjectHandle::newName("/FlateDecode");
        ContentCompressor compressor;
        for (Sheet& sheet : sheets) {
            QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
            for (std::size_t index = 0; index < sheet.forms.size(); ++index) {
                xobjects.replaceKey(formName(index + 1), formOf(sheet.forms[index]));
            }
            QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
            if (!sheet.forms.empty()) resources.replaceKey("/XObject", xobjects);
            QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
            page.replaceKey("/Type", pageType);
            page.replaceKey("/Parent", pagesNode);
            page.replaceKey("/MediaBox", mediaBox);
            if (sheetSize.rotation() != 0) page.replaceKey("/Rotate", rotate);
            page.replaceKey("/Resources", resources);
            QPDFObjectHandle contents = target->newStream();
            contents.replaceStreamData(compressor.compress(opening + sheet.content), flateFilter,
                                       QPDFObjectHandle::newNull());
            page.replaceKey("/Contents", contents);
            kids.appendItem(target->makeIndirectObject(page));
            sheet = Sheet{};
        }
        pagesNode.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
        pagesNode.replaceKey("/Kids", kids);
        pagesNode.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(sheets.size())));

        QPDFObjectHandle catalog = QPDFObjectHandle::newDictionary();
        catalog.replaceKey("/Type", QPDFObjectHandle::newName("/Catalog"));
        catalog.replaceKey("/Pages", pagesNode);
        if (viewerPreferences_ & PageModeUseThumbs) catalog.replaceKey("/PageMode", QPDFObjectHandle::newName("/UseThumbs"));

        // Only the new catalog is written; nothing else of the input's trailer
        // (document information, outlines, structure) is carried over or loaded.
        QPDFObjectHandle trailer = target->getTrailer();
        for (const std::string& key : trailer.getKeys()) {
            if (key != "/Encrypt" && key != "/ID") trailer.removeKey(key);
        }
        trailer.replaceKey("/Root", target->makeIndirectObject(catalog));
        // qpdf writes its own count in the place of /Size, but only where the
        // trailer has that key: an input repaired without it would give a
        // cross-reference stream that readers refuse.
        trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(0));

        // The writer asks qpdf for the pages and their contents. qpdf's list
        // still held the input's released pages, and a warning was kept for
        // every one of them (a null has no /Contents): a page's worth of
        // memory per page of the input until the run ended.
        target->updateAllPagesCache();
        QPDFWriter writer(*target);
        writer.setOutputPipeline(&outputStream_.stream());
        writer.setPreserveEncryption(false);
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.setCompressStreams(true);
        writer.setDecodeLevel(qpdf_dl_generalized);
        writer.setDeterministicID(true);
        if (source_ != nullptr) writer.setMinimumPDFVersion(source_->pdfVersion());
        writer.write();
    } catch (const tessimo::Error&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        throw ExceptionConverter(std::string(error.what()));
    }
    outputStream_.commit();
}

}  // namespace tessimo::pdf
