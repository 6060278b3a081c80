/*
 * Parses the plain decimal form of a cell's number text by adding every digit, of the integer and
 * fraction parts alike, into one 64-bit integer and then dividing once by the power of ten that
 * matches the fraction's length. Any other form gives nothing.
 */
#include "excel/engine/xlsx/XlsxPackage.h"

#include <cstdint>

namespace vostrel::engine::xlsx {

std::optional<double> plainDecimal(std::string_view s) {
    constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const bool negative = !s.empty() && s.front() == '-';
    std::size_t i = negative ? 1 : 0;
    std::uint64_t whole = 0;
    int digitCount = 0;
    int decimals = 0;
    const std::size_t intStart = i;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digitCount) {
        whole = whole * 10 + static_cast<std::uint64_t>(s[i] - '0');
    }
    if (i == intStart) {
        return std::nullopt;
    }
    if (i < s.size() && s[i] == '.') {
        const std::size_t fractionStart = ++i;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digitCount, ++decimals) {
            whole = whole * 10 + static_cast<std::uint64_t>(s[i] - '0');
            // The check comes after the digit is added. A count of 15 here means this digit is the
            // sixteenth, so a long fraction stops as soon as it passes the limit.
            if (digitCount >= 15) {
                return std::nullopt;
            }
        }
        if (i == fractionStart) {
            return std::nullopt;
        }
    }
    if (i != s.size() || digitCount > 15) {
        return std::nullopt;
    }
    // For "-12.50", whole is 1250 and decimals is 2, so 1250 / 1e2 gives 12.5, which is then
    // negated. Decimals is at most 15, so the index stays inside kPowers.
    const double value = static_cast<double>(whole) / kPowers[decimals];
    return negative ? -value : value;
}

} // namespace vostrel::engine::xlsx
