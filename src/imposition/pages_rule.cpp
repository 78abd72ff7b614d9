#include "imposition/pages_rule.hh"

#include <cmath>
#include <string>

#include "pdf/exceptions.hh"

namespace tessimo::imposition {

bool isSqrt(double x) {
    const double root = std::sqrt(x);
    return std::floor(root) == root;
}

bool isInteger(double x) { return std::floor(x) == x; }

Grid makeGrid(std::int32_t pages) {
    // Zero is a square and would pass the rule, only to fail on the first
    // page with no columns after the output file exists.
    if (pages == 0) throw pdf::DocumentException(std::string(pagesRuleMessage));

    Grid grid;
    double working = static_cast<double>(pages);
    // Halve while even and not yet a square; a negative value is never a
    // square, so it is halved down to an odd number and refused.
    while (!isSqrt(working)) {
        if (std::fmod(working, 2.0) != 0.0) break;
        ++grid.n;
        working /= 2.0;
    }
    if (!isSqrt(working)) throw pdf::DocumentException(std::string(pagesRuleMessage));

    const double root = std::sqrt(working);
    grid.columns = static_cast<std::int32_t>(std::pow(2.0, static_cast<double>(grid.n)) * root);
    grid.rows = static_cast<std::int32_t>(root);
    return grid;
}

}  // namespace tessimo::imposition
