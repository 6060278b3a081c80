#pragma once

#include <string>

namespace vostrel::engine {

// How values read as text (the zh-CN standard conversion), shared by the
// automation variants and the cells that give them.

/// "%.15G" in the C locale, written out without an exponent when 15 digits
/// after the point suffice ("0.000056789"); a negative zero gives "0".
std::string numberText(double value);

/// A currency value: at most 4 decimals, trailing zeros dropped.
std::string currencyText(double value);

/// An automation date: "2026/1/5" (no time), "9:05:03" (day 0), or both;
/// seconds rounded. A serial outside years 100 to 9999 gives numberText(serial).
std::string dateText(double serial);

} // namespace vostrel::engine
