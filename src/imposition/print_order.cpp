#include "imposition/print_order.hh"

#include <algorithm>
#include <cmath>

namespace tessimo::imposition {

namespace {

// The order is defined on 32-bit integers that wrap on overflow; working in
// 64 bits and cutting back keeps absurd arguments well defined.
std::int32_t wrapped(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

}  // namespace

std::int32_t getPageToPrint(std::int32_t slot, std::int32_t pageCount, std::int32_t mode) {
    if (mode == 1) return autoDuplexBooklet(slot, pageCount);
    return slot;
}

std::int32_t autoDuplexBooklet(std::int32_t slot, std::int32_t pageCount) {
    // The quotient is exact in double for every 32-bit count, so its ceiling
    // always fits back into 32 bits; only the multiplication can overflow.
    const auto quarters = static_cast<std::int32_t>(std::ceil(pageCount / 4.0));
    const std::int32_t total = wrapped(std::int64_t{4} * quarters);
    const std::int32_t pair = wrapped(wrapped(std::int64_t{slot} - 1) / 2 + 1);
    const std::int32_t partner = wrapped(std::int64_t{total} - pair + 1);
    const bool parityDiffers = (pair % 2) + (slot % 2) == 1;
    const std::int32_t page = parityDiffers ? std::min(pair, partner) : std::max(pair, partner);
    return page > pageCount ? 0 : page;
}

std::int32_t manualDuplexBooklet(std::int32_t slot, std::int32_t /*pageCount*/) {
    return slot;
}

}  // namespace tessimo::imposition
