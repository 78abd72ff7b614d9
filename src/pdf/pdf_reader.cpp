#include "pdf/pdf_reader.hh"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFTokenizer.hh>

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

// qpdf parses every object of an object stream as soon as one of them is
// asked for and keeps them all, and its writer asks for every object in the
// cross-reference table. Where object streams hold link annotations, outlines
// and name trees beside the pages, those were most of a run's memory and time,
// and no sheet shows them. So the objects the output can reach are read here
// one at a time from their object streams, as qpdf reads them, and every other
// object of an object stream is set to null before qpdf parses it. Reached are
// the page tree from the catalog (through /Kids and /Parent) and, with all
// they refer to, each node's contents, resources, media box, rotation and
// group: what the reader and the imported pages use. Whatever cannot be read
// here is left to qpdf, which reads and reports it as it always did.
class ReachedObjectLoader {
public:
    explicit ReachedObjectLoader(QPDF& document) : document_(document) {
        // Only where each object stream's objects are, in object number order
        // as the table gives them: a copy of qpdf's whole table would be a
        // sizeable share of the memory left.
        for (const auto& [objectGeneration, entry] : document.getXRefTable()) {
            if (entry.getType() == 2 && objectGeneration.getGen() == 0) {
                streamOf_.emplace_back(objectGeneration.getObj(), entry.getObjStreamNumber());
            }
        }
    }

    void run() {
        if (streamOf_.empty()) return;
        try {
            QPDFObjectHandle trailer = document_.getTrailer();
            if (trailer.hasKey("/Encrypt")) follow(trailer.getKey("/Encrypt"), Role::whole);
            if (trailer.hasKey("/Root")) follow(trailer.getKey("/Root"), Role::catalog);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            // The objects reached so far are read as qpdf reads them; the rest is left to qpdf.
            return;
        }
        streams_.clear();
        for (const auto& [number, stream] : streamOf_) {
            const QPDFObjGen objectGeneration(number, 0);
            if (!reached_.count(objectGeneration)) document_.replaceObject(objectGeneration, QPDFObjectHandle::newNull());
        }
    }

private:
    // How much of a dictionary the output uses: of the catalog only the page
    // tree, of a page tree node the entries named above, of anything they
    // lead to everything.
    enum class Role : unsigned { catalog = 1, pageTree = 2, whole = 4 };

    struct ObjectStream {
        std::shared_ptr<Buffer> data;
        std::shared_ptr<InputSource> input;
        std::map<int, qpdf_offset_t> offsets;
    };

    static bool wholeOfNode(const std::string& key) {
        return key == "/Contents" || key == "/Resources" || key == "/MediaBox" || key == "/Rotate" || key == "/Group";
    }

    void follow(QPDFObjectHandle start, Role startRole) {
        std::vector<std::pair<QPDFObjectHandle, Role>> pending{{start, startRole}};
        while (!pending.empty()) {
            auto [object, role] = std::move(pending.back());
            pending.pop_back();
            // Only a direct or already loaded object may be asked its type:
            // asking an indirect one reads it through qpdf.
            if (object.isIndirect()) {
                const QPDFObjGen objectGeneration = object.getObjGen();
                unsigned& roles = reached_[objectGeneration];
                if (roles & (static_cast<unsigned>(role) | static_cast<unsigned>(Role::whole))) continue;
                roles |= static_cast<unsigned>(role);
                load(objectGeneration);
                object = document_.getObject(objectGeneration);
            }
            if (object.isStream()) {
                for (auto& [key, value] : object.getDict().getDictAsMap()) pending.emplace_back(value, Role::whole);
            } else if (object.isArray()) {
                for (QPDFObjectHandle& item : object.getArrayAsVector()) pending.emplace_back(item, role);
            } else if (object.isDictionary()) {
                for (auto& [key, value] : object.getDictAsMap()) {
                    if (role == Role::whole) {
                        pending.emplace_back(value, Role::whole);
                    } else if (role == Role::catalog) {
                        if (key == "/Pages") pending.emplace_back(value, Role::pageTree);
                    } else if (key == "/Kids" || key == "/Parent") {
                        pending.emplace_back(value, Role::pageTree);
                    } else if (wholeOfNode(key)) {
                        pending.emplace_back(value, Role::whole);
                    }
                }
            }
        }
    }

    // Puts the object into qpdf's cache parsed on its own, when it is in an
    // object stream that reads; else qpdf reads it when it is first asked for.
    void load(QPDFObjGen objectGeneration) {
        if (objectGeneration.getGen() != 0) return;
        auto holder = std::lower_bound(streamOf_.begin(), streamOf_.end(), std::pair(objectGeneration.getObj(), 0));
        if (holder == streamOf_.end() || holder->first != objectGeneration.getObj()) return;
        ObjectStream* stream = objectStream(holder->second);
        if (stream == nullptr) return;
        auto offset = stream->offsets.find(objectGeneration.getObj());
        if (offset == stream->offsets.end()) return;
        try {
            stream->input->seek(offset->second, SEEK_SET);
            QPDFTokenizer tokenizer;
            tokenizer.allowEOF();
            bool empty = false;
            QPDFObjectHandle object = QPDFObjectHandle::parse(stream->input, "object " + objectGeneration.unparse(' '),
                                                              tokenizer, empty, nullptr, &document_);
            if (!empty) document_.replaceObject(objectGeneration, object);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            // Damaged: qpdf reads it, and warns, when it is asked for.
        }
    }

    // The stream's decoded data and where each of its objects starts, read
    // once; null when it does not read as an object stream.
    ObjectStream* objectStream(int number) {
        auto [found, added] = streams_.try_emplace(number);
        if (!added) return found->second ? &*found->second : nullptr;
        try {
            QPDFObjectHandle holder = document_.getObject(number, 0);
            if (!holder.isStream()) return nullptr;
            QPDFObjectHandle dictionary = holder.getDict();
            QPDFObjectHandle count = dictionary.getKey("/N");
            QPDFObjectHandle first = dictionary.getKey("/First");
            if (!count.isInteger() || !first.isInteger()) return nullptr;
            ObjectStream stream;
            stream.data = holder.getStreamData(qpdf_dl_specialized);
            stream.input = std::make_shared<BufferInputSource>("object stream " + formatInteger(number), stream.data.get());
            QPDFTokenizer tokenizer;
            const long long firstOffset = first.getIntValue();
            for (long long index = 0; index < count.getIntValue(); ++index) {
                const QPDFTokenizer::Token objectNumber = tokenizer.readToken(stream.input, "object stream");
                const QPDFTokenizer::Token objectOffset = tokenizer.readToken(stream.input, "object stream");
                int parsedNumber = 0;
                long long parsedOffset = 0;
                if (!objectNumber.isInteger() || !objectOffset.isInteger() ||
                    !readWhole(objectNumber.getValue(), parsedNumber) || !readWhole(objectOffset.getValue(), parsedOffset)) {
                    return nullptr;
                }
                stream.offsets[parsedNumber] = parsedOffset + firstOffset;
            }
            found->second = std::move(stream);
            return &*found->second;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            return nullptr;
        }
    }

    template <typename Integer>
    static bool readWhole(const std::string& text, Integer& value) {
        const char* end = text.data() + text.size();
        auto [stop, error] = std::from_chars(text.data(), end, value);
        return error == std::errc() && stop == end;
    }

    QPDF& document_;
    // Each object in an object stream and that stream's number, by object number.
    std::vector<std::pair<int, int>> streamOf_;
    std::map<QPDFObjGen, unsigned> reached_;
    std::map<int, std::optional<ObjectStream>> streams_;
};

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
        ReachedObjectLoader(*qpdf_).run();
        for (QPDFObjectHandle page : qpdf_->getAllPages()) {
            // qpdf keeps kids that are no dictionaries; they are no pages.
            if (!page.isDictionary()) continue;
            pages_.push_back(page);
            if (page.hasKey("/Parent")) {
                QPDFObjectHandle parent = page.getKey("/Parent");
                if (parent.isIndirect()) parentsOfPages_.insert(parent.getObjGen());
            }
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        throw InvalidPdfException(std::string(error.what()));
    }
    mediaBoxes_.resize(pages_.size());
    rotations_.resize(pages_.size());
    countContentUses();
}

void PdfReader::countContentUses() {
    for (QPDFObjectHandle page : pages_) {
        try {
            if (!page.hasKey("/Contents")) continue;
            QPDFObjectHandle contents = page.getKey("/Contents");
            if (contents.isStream()) {
                contentUses_.push_back({contents.getObjGen(), 0, true});
            } else if (contents.isArray()) {
                for (QPDFObjectHandle item : contents.getArrayAsVector()) {
                    if (item.isIndirect()) contentUses_.push_back({item.getObjGen(), 1, false});
                }
            }
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            // A page whose contents cannot be read here may still name any
            // stream: then none is dropped. Importing the page reports it.
            contentUses_.clear();
            contentUses_.shrink_to_fit();
            return;
        }
    }
    std::sort(contentUses_.begin(), contentUses_.end(),
              [](const ContentUse& left, const ContentUse& right) { return left.stream < right.stream; });
    // One entry a stream, its uses summed.
    std::size_t kept = 0;
    for (std::size_t index = 0; index < contentUses_.size(); ++index) {
        if (kept > 0 && contentUses_[kept - 1].stream == contentUses_[index].stream) {
            contentUses_[kept - 1].uses += contentUses_[index].uses;
            contentUses_[kept - 1].kept = contentUses_[kept - 1].kept || contentUses_[index].kept;
        } else {
            contentUses_[kept++] = contentUses_[index];
        }
    }
    contentUses_.resize(kept);
    contentUses_.shrink_to_fit();
}

void PdfReader::releaseJoinedContent(const QPDFObjectHandle& stream) {
    if (!stream.isIndirect()) return;
    const QPDFObjGen objectGeneration = stream.getObjGen();
    auto use = std::lower_bound(contentUses_.begin(), contentUses_.end(), objectGeneration,
                                [](const ContentUse& entry, const QPDFObjGen& key) { return entry.stream < key; });
    if (use == contentUses_.end() || use->stream != objectGeneration || use->kept) return;
    if (--use->uses > 0) return;
    QPDFObjectHandle object = stream;
    if (!object.isStream() || object.getDict().hasKey("/Subtype")) return;
    qpdf_->replaceObject(objectGeneration, QPDFObjectHandle::newNull());
}

PdfReader::~PdfReader() = default;

void PdfReader::releasePage(int pageNumber) {
    const std::size_t index = indexOf(pageNumber);
    QPDFObjectHandle page = pages_[index];
    if (!page.isIndirect() || parentsOfPages_.count(page.getObjGen())) return;
    getPageMediaBox(pageNumber);
    getPageRotation(pageNumber);
    // The /Parent stays, so that the page tree can still be found from the page.
    QPDFObjectHandle rest = QPDFObjectHandle::newDictionary();
    if (page.hasKey("/Parent")) rest.replaceKey("/Parent", page.getKey("/Parent"));
    qpdf_->replaceObject(page.getObjGen(), rest);
}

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
