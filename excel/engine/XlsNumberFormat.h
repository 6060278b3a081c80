#pragma once

#include "Workbook.h"

#include <string_view>

namespace vostrel::engine::xls {

/// How a built-in number format of BIFF4 to BIFF8 (an index without a FORMAT
/// record) reads: dates and times 14-22 and 45-47, the CJK dates 27-36 and
/// 50-58, currency 5-8, 42 and 44 (the ones that show a currency symbol), text 49.
NumberStyle builtInFormatStyle(unsigned index);

/// How a number format code (UTF-8) reads, judged by its first section: Date
/// when it holds a date or time token (y, m, d, h, s, an elapsed [h], [m] or
/// [s]) outside quotes, brackets and escapes; else Currency when it shows a
/// currency symbol ($, ¥, ￥, €, £, quoted or escaped too, or a [$SYMBOL-xxx]
/// tag); else Text for "@"; else General.
NumberStyle formatCodeStyle(std::string_view code);

} // namespace vostrel::engine::xls
