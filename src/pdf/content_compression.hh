#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace tessimo::pdf {

// Flate-compresses content streams quickly, with reused compressors whose
// window fits the content: setting up or resetting one sized for large data
// costs more than compressing a few hundred bytes, and tens of thousands of
// such streams are usual.
class ContentCompressor {
public:
    ContentCompressor();
    ~ContentCompressor();
    ContentCompressor(const ContentCompressor&) = delete;
    ContentCompressor& operator=(const ContentCompressor&) = delete;

    std::string compress(std::string_view content);

private:
    struct State;
    static constexpr int smallestWindow = 9;
    static constexpr int largestWindow = 15;
    std::array<std::unique_ptr<State>, largestWindow - smallestWindow + 1> states_;
};

}  // namespace tessimo::pdf
