#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tessimo::pdf {

// Flate-compresses the sheets' small content streams with one reused
// compressor: setting up a fresh one for every sheet costs more than the
// compression itself.
class ContentCompressor {
public:
    ContentCompressor();
    ~ContentCompressor();
    ContentCompressor(const ContentCompressor&) = delete;
    ContentCompressor& operator=(const ContentCompressor&) = delete;

    std::string compress(std::string_view content);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tessimo::pdf
