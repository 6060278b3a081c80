#pragma once

#include "Workbook.h"

#include <string_view>

namespace vostrel::engine::xlsx {

/// How a built-in number format (numFmtId 0 to 163 without a numFmt element)
/// reads: dates and times (14-22, 45-47, the CJK dates 27-36 and 50-58),
/// currency where the format shows a currency symbol (5-8, 42, 44), text (49).
NumberStyle builtinNumberStyle(unsigned id);

/// How a number format code reads: Date when it holds a date or time token
/// (y, m, d, h, s, an elapsed [h]/[m]/[s], AM/PM) outside quotes, brackets and
/// escapes; else Currency when it shows a currency symbol ($, ¥, ￥, €, £, or a
/// [$SYMBOL-locale] tag), quoted or not; else Text for "@"; else General.
/// Only the first section (the one for positive numbers) decides.
NumberStyle numberStyleOfCode(std::string_view code);

} // namespace vostrel::engine::xlsx
