#include "pdf/pdf_reader.hh"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/QPDFLogger.hh>

#include "pdf/content_number.hh"
#include "pdf/exceptions.hh"
#include "pdf/file_input_source.hh"

namespace tessimo::pdf {

namespace {

constexpr std::size_t headerWindow = 1024;
// US Letter, what readers take for a page without a usable media box.
constexpr Rectangle defaultMediaBox(0, 0, 612, 792);

bool holdsHeaderSignature(std::FILE* file) {
    char buffer[headerWindow];
    std::size_t length = std::fread(buffer, 1, sizeof buffer, file);
    std::string_view window(buffer, length);
    return window.find("%PDF-1.") != std::string_view::npos || window.find("%PDF-2.") != std::string_view::npos;
}

float toFloat(double value) {
    constexpr double largest = std::numeric_limits<float>::max();
    if (value > largest) return std::numeric_limits<float>::infinity();
    if (value < -largest) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

std::string pageLabel(int pageNumber) { return "Page " + formatInteger(pageNumber); }

// An inheritable entry of a page, its own or the nearest ancestor's; a null
// handle when none has it. A page tree is shallow, so a bound on the walk
// is enough to stop a loop of /Parent entries.
QPDFObjectHandle inheritedEntry(QPDFObjectHandle node, const std::string& key) {
    constexpr int deepestTree = 256;
    // hasKey before getKey: qpdf makes a described null for every absent key.
    for (int depth = 0; depth < deepestTree && node.isDictionary(); ++depth) {
        if (node.hasKey(key)) return node.getKey(key);
        if (!node.hasKey("/Parent")) break;
        node = node.getKey("/Parent");
    }
    return QPDFObjectHandle::newNull();
}

}  // namespace

void silenceLibraryMessages(QPDF& document) {
    static const bool defaultSilenced = [] {
        auto logger = QPDFLogger::defaultLogger();
        logger->setWarn(logger->discard());
        logger->setInfo(logger->discard());
        logger->setError(logger->discard());
        return true;
    }();
    (void)defaultSilenced;
    auto logger = QPDFLogger::create();
    logger->setWarn(logger->discard());
    logger->setInfo(logger->discard());
    logger->setError(logger->discard());
    document.setLogger(logger);
    document.setSuppressWarnings(true);
}

PdfReader::PdfReader(const std::string& fileName) : qpdf_(std::make_unique<QPDF>()) {
    silenceLibraryMessages(*qpdf_);
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    struct stat status {};
    if (file != nullptr && (::fstat(fileno(file), &status) != 0 || S_ISDIR(status.st_mode))) {
        std::fclose(file);
        file = nullptr;
    }
    if (file == nullptr) throw IOException(fileName + " not found as file or resource.");
    if (!holdsHeaderSignature(file)) {
        std::fclose(file);
        throw IOException(std::string("PDF header signature not found."));
    }
    int descriptor = ::dup(fileno(file));
    std::fclose(file);
    if (descriptor < 0) throw IOException(fileName + " not found as file or resource.");
    try {
        qpdf_->processInputSource(std::make_shared<FileInputSource>(fileName, descriptor));
        for (QPDFObjectHandle page : qpdf_->getAllPages()) {
            // qpdf keeps kids that are no dictionaries; they are no pages.
            if (page.isDictionary()) pages_.push_back(page);
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        throw InvalidPdfException(std::string(error.what()));
    }
    mediaBoxes_.resize(pages_.size());
    rotations_.resize(pages_.size());
}

PdfReader::~PdfReader() = default;

void PdfReader::releasePageTree() {
    // Only the tree itself goes, as reached from the catalog through /Kids:
    // a malformed /Parent may lead to a font or resources the output still
    // draws with. A released object reads as null, so a loop ends there.
    QPDFObjectHandle root = qpdf_->getTrailer().getKey("/Root");
    std::vector<QPDFObjectHandle> nodes;
    if (root.isDictionary()) nodes.push_back(root.getKey("/Pages"));
    while (!nodes.empty()) {
        QPDFObjectHandle node = nodes.back();
        nodes.pop_back();
        if (!node.isIndirect() || !node.isDictionary()) continue;
        QPDFObjectHandle kids = node.getKey("/Kids");
        qpdf_->replaceObject(node.getObjGen(), QPDFObjectHandle::newNull());
        if (kids.isArray()) {
            for (QPDFObjectHandle kid : kids.getArrayAsVector()) nodes.push_back(kid);
        }
    }
    if (root.isIndirect()) qpdf_->replaceObject(root.getObjGen(), QPDFObjectHandle::newNull());
    pages_.clear();
    mediaBoxes_.clear();
    rotations_.clear();
}

std::size_t PdfReader::indexOf(int pageNumber) const {
    if (pageNumber < 1 || pageNumber > getNumberOfPages()) throw NullReferenceException();
    return static_cast<std::size_t>(pageNumber - 1);
}

QPDFObjectHandle PdfReader::page(int pageNumber) const { return pages_[indexOf(pageNumber)]; }

Rectangle PdfReader::getPageMediaBox(int pageNumber) const {
    std::optional<Rectangle>& cached = mediaBoxes_[indexOf(pageNumber)];
    if (!cached) cached = readMediaBox(pageNumber);
    return *cached;
}

int PdfReader::getPageRotation(int pageNumber) const {
    std::optional<int>& cached = rotations_[indexOf(pageNumber)];
    if (!cached) cached = readRotation(pageNumber);
    return *cached;
}

QPDFObjectHandle PdfReader::pageEntry(int pageNumber, const std::string& key) const {
    QPDFObjectHandle node = page(pageNumber);
    try {
        return inheritedEntry(node, key);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        // The entry's object is read only now, and may be damaged.
        throw InvalidPdfException(std::string(error.what()));
    }
}

Rectangle PdfReader::readMediaBox(int pageNumber) const {
    QPDFObjectHandle box = pageEntry(pageNumber, "/MediaBox");
    if (box.isNull()) return defaultMediaBox;
    if (!box.isArray() || box.getArrayNItems() < 4) {
        throw InvalidPdfException(pageLabel(pageNumber) + ": the media box is not an array of four numbers.");
    }
    float corners[4];
    for (int index = 0; index < 4; ++index) {
        QPDFObjectHandle item = box.getArrayItem(index);
        if (!item.isNumber()) {
            throw InvalidPdfException(pageLabel(pageNumber) + ": the media box is not an array of four numbers.");
        }
        corners[index] = toFloat(item.getNumericValue());
    }
    Rectangle normalised(std::min(corners[0], corners[2]), std::min(corners[1], corners[3]),
                         std::max(corners[0], corners[2]), std::max(corners[1], corners[3]));
    // Readers show a page whose box has no area, or no size a float can hold,
    // at the default size, as if it had no box at all.
    const long double width = normalised.width(), height = normalised.height();
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) return defaultMediaBox;
    return normalised;
}

Rectangle PdfReader::getPageSizeWithRotation(int pageNumber) const {
    Rectangle size = getPageMediaBox(pageNumber);
    for (int rotation = getPageRotation(pageNumber); rotation > 0; rotation -= 90) size = size.rotate();
    return size;
}

int PdfReader::readRotation(int pageNumber) const {
    QPDFObjectHandle rotate = pageEntry(pageNumber, "/Rotate");
    if (rotate.isNull()) return 0;
    if (!rotate.isNumber() || !std::isfinite(rotate.getNumericValue())) throw InvalidPdfException(pageLabel(pageNumber) + ": the rotation is not a number.");
    // A real rotation counts by its whole part, as an integer entry would.
    double degrees = std::fmod(std::trunc(rotate.getNumericValue()), 360.0);
    if (degrees < 0) degrees += 360.0;
    return static_cast<int>(degrees);
}

}  // namespace tessimo::pdf
