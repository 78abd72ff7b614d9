#pragma once

// Pages as a renderer draws them: pdftoppm's images, read back.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tessimo::fixtures {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    Image() = default;
    Image(int imageWidth, int imageHeight, std::uint8_t fill = 255)
        : width(imageWidth), height(imageHeight), rgb(static_cast<std::size_t>(imageWidth) * imageHeight * 3, fill) {}
    std::uint8_t* at(int x, int y) { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
    const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
    friend bool operator==(const Image&, const Image&) = default;
};

// Binary PPM (P6) or PGM (P5) with a maximum of 255, as pdftoppm writes them.
Image readPnm(const std::filesystem::path& path);
void writePpm(const std::filesystem::path& path, const Image& image);

// Every page of the file as a viewer shows it, in page order: pdftoppm at dpi
// writes prefix-N.ppm into folder. std::runtime_error when it fails.
std::vector<Image> renderedPages(const std::filesystem::path& pdf, int dpi, const std::filesystem::path& folder,
                                 const std::string& prefix);

}  // namespace tessimo::fixtures
