#pragma once

#include <string_view>

namespace vostrel::merge {

struct Workbench;

/// The row fields' text-to-integer rule: full-width forms U+FF01 to U+FF5E read
/// as U+0021 to U+007E and U+3000 as a blank; leading blanks (and other ASCII
/// white space) skipped; one optional "+" or "-"; then decimal digits up to the
/// first other character. A text without leading digits gives 0. Values beyond
/// the range of long long saturate at its ends.
long long textToInteger(std::string_view text);

/// The row-range check of an insertion. Accepted without reading anything while
/// 行选择框 is unchecked. Otherwise refuses with a notice (caption "提示") an empty
/// first or last field, a first row after the last, and a first row of 1; an
/// accepted range stores rangeStartRow := first and sourceRowCount := last −
/// first + 1. A refusal stores nothing.
bool validateRowRange(Workbench& workbench);

} // namespace vostrel::merge
