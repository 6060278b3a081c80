#pragma once

#include "excel/engine/Workbook.h"

#include <string_view>

namespace vostrel::engine {

/// How a built-in number format reads (an .xlsx numFmtId without a numFmt
/// element, a BIFF4-8 format index without a FORMAT record): dates and times
/// 14-22 and 45-47, the CJK dates 27-36 and 50-58; currency 5-8, 42 and 44 (the
/// ones that show a currency symbol); text 49; anything else general.
NumberStyle builtinNumberStyle(unsigned id);

/// How a number format code (UTF-8) reads, judged by its first section (the one
/// for positive numbers): Date when it holds a date or time token (y, m, d, h,
/// s, which covers AM/PM, an elapsed [h], [m], [s], the weekday names aaa and
/// aaaa, the era codes e, g, gg, ggg) outside quotes, brackets, escapes and the
/// general format's names (General, G/通用格式); else Currency when it shows a currency symbol ($,
/// ¥, ￥, €, £, quoted or escaped too, or a [$SYMBOL-locale] tag; [$-locale] alone is none); else
/// Text when it has "@" and no digit placeholder; else General. Never throws; any byte sequence is
/// accepted.
NumberStyle numberStyleOfCode(std::string_view code);

} // namespace vostrel::engine
