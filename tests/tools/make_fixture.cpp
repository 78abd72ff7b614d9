// tessimo-fixture: writes a generated PDF, for the README's sample, the
// benchmark and trying things by hand.

#include "fixture.hh"

#include <charconv>
#include <cstdio>
#include <exception>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tessimo::fixtures;

// Printed to standard output for --help, and to standard error after a usage error or when no
// arguments are given.
constexpr std::string_view usageText =
    "usage: tessimo-fixture OUT.pdf [options]\n"
    "       tessimo-fixture --sample OUT.pdf\n"
    "options:\n"
    "  --pages N             number of pages (default 1)\n"
    "  --media-box A,B,...   media box numbers, any count (default 0,0,595,842), or \"absent\"\n"
    "  --media-box-raw TEXT  media box written as this PDF object text\n"
    "  --rotate R            /Rotate as an integer, or as a real when R has a point\n"
    "  --rotate-raw TEXT     /Rotate written as this PDF object text\n"
    "  --inherit             media box and rotation on the page tree's root instead of each page\n"
    "  --streams K           content streams per page (default 1)\n"
    "  --uncompressed        content streams without Flate\n"
    "  --damaged-stream K    the content stream of index K keeps half its compressed bytes\n"
    "  --parent WHAT         /Parent of every page: tree (default), font or resources\n"
    "  --no-trailer-size     a trailer without /Size (classic tables only)\n"
    "  --bench               text in shared Type 3 fonts and a shared image instead of page marks\n"
    "  --version V           header version (default 1.7)\n"
    "  --object-streams      write object streams\n"
    "  --links               a link annotation on every page and an outline item for each\n"
    "  --kids-per-node N     group pages under intermediate page tree nodes\n"
    "  --loop                a page tree node that has the root as a kid\n"
    "  --password USER       encrypt (AES-256) with this user password\n";

// Not derived from std::exception, so main can tell a bad command line (exit 2, with the usage
// text) from a failure while writing (exit 1).
struct UsageError {
    std::string message;
};

// Decimal text of a long long; 32 bytes hold any value's digits and sign.
std::string decimalText(long long value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The whole text must be an integer of at least minimum, so "3x", an empty text, a value out of
// range, or "0" for a minimum of 1 all throw UsageError.
long long integerOf(std::string_view option, std::string_view text, long long minimum) {
    long long value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value < minimum) {
        throw UsageError{std::string(option) + " needs a whole number of at least " + decimalText(minimum) +
                         ", not \"" + std::string(text) + "\""};
    }
    return value;
}

// Fixed format only, so "1e3" stops at 'e' and fails the whole-text check, and a value out of a
// double's range sets ec and fails as well.
double realOf(std::string_view option, std::string_view text) {
    double value = 0.0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        throw UsageError{std::string(option) + " needs a number, not \"" + std::string(text) + "\""};
    }
    return value;
}

// Splits on commas and reads each piece as a real, e.g. "0,0,595,842" gives four numbers; any
// count is accepted, but an empty text or an empty piece such as a trailing comma throws.
Numbers numbersOf(std::string_view option, std::string_view text) {
    Numbers numbers;
    while (true) {
        const std::size_t comma = text.find(',');
        numbers.push_back(realOf(option, text.substr(0, comma)));
        if (comma == std::string_view::npos) {
            return numbers;
        }
        text.remove_prefix(comma + 1);
    }
}

// Options fill one page template and the document settings; a repeated option overwrites the
// earlier value. Only after all options are read is the template copied to every page.
DocumentSpec specOf(const std::vector<std::string_view>& options) {
    PageSpec page;
    DocumentSpec spec;
    long long pages = 1;
    bool inherit = false;
    for (std::size_t index = 0; index < options.size(); ++index) {
        const std::string_view option = options[index];
        // Takes the next argument as this option's value and advances index past it, so the value
        // is never read as an option.
        auto value = [&]() -> std::string_view {
            if (index + 1 >= options.size()) {
                throw UsageError{std::string(option) + " needs a value"};
            }
            return options[++index];
        };
        if (option == "--pages") {
            // Zero pages is accepted; the upper limit is checked once the loop ends.
            pages = integerOf(option, value(), 0);
        } else if (option == "--media-box") {
            const std::string_view text = value();
            page.mediaBox = text == "absent" ? BoxEntry(Absent{}) : BoxEntry(numbersOf(option, text));
        } else if (option == "--media-box-raw") {
            page.mediaBox = RawObject{std::string(value())};
        } else if (option == "--rotate") {
            const std::string_view text = value();
            // "90" stays an integer and may carry any sign, e.g. "-90"; "90.0" is stored as a
            // real.
            if (text.find('.') == std::string_view::npos) {
                page.rotate = integerOf(option, text, std::numeric_limits<long long>::min());
            } else {
                page.rotate = realOf(option, text);
            }
        } else if (option == "--rotate-raw") {
            page.rotate = RawObject{std::string(value())};
        } else if (option == "--inherit") {
            inherit = true;
        } else if (option == "--streams") {
            // At least one content stream per page.
            page.contentStreams = static_cast<int>(integerOf(option, value(), 1));
        } else if (option == "--damaged-stream") {
            page.damagedContentStream = static_cast<int>(integerOf(option, value(), 0));
        } else if (option == "--parent") {
            const std::string_view text = value();
            if (text == "tree") {
                page.parent = PageSpec::Parent::pageTree;
            } else if (text == "font") {
                page.parent = PageSpec::Parent::font;
            } else if (text == "resources") {
                page.parent = PageSpec::Parent::resources;
            } else {
                throw UsageError{"--parent takes tree, font or resources"};
            }
        } else if (option == "--no-trailer-size") {
            spec.trailerWithoutSize = true;
        } else if (option == "--uncompressed") {
            page.compressed = false;
        } else if (option == "--bench") {
            spec.style = ContentStyle::bench;
        } else if (option == "--version") {
            spec.version = std::string(value());
        } else if (option == "--object-streams") {
            spec.objectStreams = true;
        } else if (option == "--links") {
            spec.links = true;
        } else if (option == "--kids-per-node") {
            // Grouping needs at least two kids per node.
            spec.kidsPerNode = static_cast<int>(integerOf(option, value(), 2));
        } else if (option == "--loop") {
            spec.pageTreeLoop = true;
        } else if (option == "--password") {
            EncryptionSpec encryption;
            encryption.userPassword = std::string(value());
            // An empty user password is refused here.
            if (encryption.userPassword.empty()) {
                throw UsageError{"--password needs a non-empty user password"};
            }
            spec.encryption = encryption;
        } else {
            throw UsageError{"unknown option \"" + std::string(option) + "\""};
        }
    }
    if (pages > 1000000) {
        throw UsageError{"--pages is limited to 1000000"};
    }
    // Moves whatever media box and rotation the options left on the template to the page tree's
    // root, and leaves them absent on each page so they are inherited.
    if (inherit) {
        spec.pagesMediaBox = page.mediaBox;
        spec.pagesRotate = page.rotate;
        page.mediaBox = Absent{};
        page.rotate = Absent{};
    }
    // Each page is an identical copy of the template.
    spec.pages.assign(static_cast<std::size_t>(pages), page);
    return spec;
}

}  // namespace

// Exits with 0 on success, 2 for a usage error or no arguments, and 1 for any other exception.
int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    try {
        if (arguments.empty() || arguments[0] == "--help") {
            // data() ends with a NUL here because usageText views a string literal.
            std::fputs(usageText.data(), arguments.empty() ? stderr : stdout);
            return arguments.empty() ? 2 : 0;
        }
        // --sample takes the place of the output path and allows no other options.
        if (arguments[0] == "--sample") {
            if (arguments.size() != 2) {
                throw UsageError{"--sample takes exactly one output file"};
            }
            writePdf(std::string(arguments[1]), sampleDocument());
            return 0;
        }
        if (arguments[0].starts_with("--")) {
            throw UsageError{"the output file comes first"};
        }
        // Everything after the output path is read as options.
        const DocumentSpec spec = specOf(std::vector<std::string_view>(arguments.begin() + 1, arguments.end()));
        writePdf(std::string(arguments[0]), spec);
        return 0;
    } catch (const UsageError& error) {
        std::fprintf(stderr, "tessimo-fixture: %s\n%s", error.message.c_str(), usageText.data());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tessimo-fixture: %s\n", error.what());
        return 1;
    }
}
