/*
 * Turns a PDF into one RGB image per page by running pdftoppm, and reads and writes the binary PNM
 * images it makes. renderedPages runs pdftoppm with a timeout and gathers the prefix-N.ppm files
 * it wrote into the folder. It orders them by page number and decodes each with readPnm. readPnm
 * expands gray samples to three equal channels, so every Image holds RGB. writePpm writes a P6
 * header with a maximum of 255 and the raw rgb bytes, which readPnm accepts.
 */
#include "render.hh"

#include <cctype>
#include <charconv>
#include <chrono>
#include <map>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "process.hh"

namespace tessimo::fixtures {
namespace {

// Formats an int as decimal text; to_chars returns the end of the written digits, and the string
// takes exactly that range.
std::string textOf(int value) {
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

Image readPnm(const std::filesystem::path& path) {
    const std::string bytes = readFile(path);
    std::size_t position = 0;
    // Skips whitespace and '#' comments that run to the line end, then returns the following run
    // of non-space bytes, or an empty view at the end of the data.
    auto nextToken = [&]() {
        while (position < bytes.size()) {
            if (bytes[position] == '#') {
                while (position < bytes.size() && bytes[position] != '\n') ++position;
            } else if (std::isspace(static_cast<unsigned char>(bytes[position]))) {
                ++position;
            } else {
                break;
            }
        }
        const std::size_t start = position;
        while (position < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[position]))) ++position;
        return std::string_view(bytes).substr(start, position - start);
    };
    auto nextNumber = [&]() {
        const std::string_view token = nextToken();
        // An empty or non-numeric token leaves value at -1, which the checks below reject as
        // width, height or maximum.
        int value = -1;
        std::from_chars(token.data(), token.data() + token.size(), value);
        return value;
    };
    const std::string_view magic = nextToken();
    const int width = nextNumber();
    const int height = nextNumber();
    const int maximum = nextNumber();
    const int channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
    // nextToken stopped on the single whitespace byte after the maximum; samples start right after
    // it, and skipping more could swallow sample bytes whose value counts as whitespace.
    ++position;  // the one blank after the header
    if (channels == 0 || width <= 0 || height <= 0 || maximum != 255 ||
        bytes.size() < position + static_cast<std::size_t>(width) * height * channels) {
        throw std::runtime_error("not a PPM or PGM of 8-bit samples: " + path.string());
    }
    Image image(width, height);
    for (std::size_t pixel = 0; pixel < static_cast<std::size_t>(width) * height; ++pixel) {
        // For P5 the sample offset ignores channel, so the one gray byte fills all three channels;
        // for P6 each channel reads its own byte.
        for (int channel = 0; channel < 3; ++channel) {
            image.rgb[pixel * 3 + channel] =
                static_cast<std::uint8_t>(bytes[position + pixel * channels + (channels == 3 ? channel : 0)]);
        }
    }
    return image;
}

void writePpm(const std::filesystem::path& path, const Image& image) {
    std::string bytes = "P6\n" + textOf(image.width) + " " + textOf(image.height) + "\n255\n";
    bytes.append(image.rgb.begin(), image.rgb.end());
    writeFile(path, bytes);
}

std::vector<Image> renderedPages(const std::filesystem::path& pdf, int dpi, const std::filesystem::path& folder,
                                 const std::string& prefix) {
    ProcessOptions options;
    // The rendering may run for up to 60 seconds before it is stopped.
    options.timeout = std::chrono::milliseconds(60000);
    ProcessResult result;
    try {
        result = runProcess("pdftoppm", {"-r", textOf(dpi), pdf.string(), (folder / prefix).string()}, options);
    } catch (const std::system_error& error) {
        throw std::runtime_error(std::string("pdftoppm cannot be started (scripts/setup installs poppler-utils): ") +
                                 error.what());
    }
    // Any end other than exit status 0 fails, with pdftoppm's error output in the message.
    if (!result.exitedWith(0)) {
        throw std::runtime_error("pdftoppm on " + pdf.string() + " ended with " + describeEnd(result) + ": " +
                                 result.standardError);
    }
    // pdftoppm pads the page number to the width of the page count.
    std::map<int, std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Keeps only names of the form prefix-digits.ppm; the name must be longer than prefix, '-'
        // and ".ppm" together, e.g. "page-1.ppm" (10) against prefix "page" (9).
        if (name.size() <= prefix.size() + 5 || name.compare(0, prefix.size() + 1, prefix + "-") != 0 ||
            entry.path().extension() != ".ppm") {
            continue;
        }
        // Takes what lies between the '-' and ".ppm", e.g. "page-07.ppm" gives "07".
        const std::string digits = name.substr(prefix.size() + 1, name.size() - prefix.size() - 5);
        int number = 0;
        auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        // The whole middle must parse as a number, so "07" becomes page 7 and a name such as
        // "page-x.ppm" is skipped.
        if (parsed.ec == std::errc() && parsed.ptr == digits.data() + digits.size()) files[number] = entry.path();
    }
    std::vector<Image> images;
    // The map iterates in ascending page number, so the images come in page order whatever the
    // padding or directory order.
    for (const auto& [number, path] : files) images.push_back(readPnm(path));
    return images;
}

}  // namespace tessimo::fixtures
