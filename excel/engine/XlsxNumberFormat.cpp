/*
 * Classifies .xlsx number formats by a built-in numFmtId or by scanning the first section of a
 * format code. The scan treats quoted text, escapes and bracketed tags as single units, looking
 * into them only for currency symbols and elapsed-time tags. It stops at the first date token. The
 * flags it gathers are then ranked in this order: Date, Currency, Text, General.
 */
#include "XlsxNumberFormat.h"

namespace vostrel::engine::xlsx {

NumberStyle builtinNumberStyle(unsigned id) {
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
        (id >= 50 && id <= 58)) {
        return NumberStyle::Date;
    }
    if ((id >= 5 && id <= 8) || id == 42 || id == 44) {
        return NumberStyle::Currency;
    }
    if (id == 49) {
        return NumberStyle::Text;
    }
    return NumberStyle::General;
}

namespace {

/// Length of the UTF-8 sequence starting with byte c (1 for a stray byte).
std::size_t sequenceLength(unsigned char c) {
    if (c >= 0xF0) {
        return 4;
    }
    if (c >= 0xE0) {
        return 3;
    }
    if (c >= 0xC0) {
        return 2;
    }
    return 1;
}

bool isCurrencySymbolAt(std::string_view s, std::size_t i) {
    const std::string_view rest = s.substr(i);
    return rest.starts_with("$") || rest.starts_with("\u00A5") || rest.starts_with("\uFFE5") ||
           rest.starts_with("\u20AC") || rest.starts_with("\u00A3");
}

// 'M' also makes an AM/PM marker read as Date.
bool isDateLetter(char c) {
    switch (c) {
    case 'y':
    case 'Y':
    case 'm':
    case 'M':
    case 'd':
    case 'D':
    case 'h':
    case 'H':
    case 's':
    case 'S':
        return true;
    default:
        return false;
    }
}

} // namespace

NumberStyle numberStyleOfCode(std::string_view code) {
    bool date = false;
    bool currency = false;
    bool at = false;
    bool digits = false;
    std::size_t i = 0;
    // Setting date ends the loop: once a date token is seen, nothing later can change the result.
    while (i < code.size() && !date) {
        const char c = code[i];
        if (c == ';') {
            break;
        }
        if (c == '"') {
            const std::size_t close = code.find('"', i + 1);
            const std::size_t stop = close == std::string_view::npos ? code.size() : close;
            for (std::size_t k = i + 1; k < stop; ++k) {
                currency = currency || isCurrencySymbolAt(code, k);
            }
            i = stop + 1;
            continue;
        }
        if (c == '\\' || c == '_' || c == '*') {
            // Only a backslash escape can show a currency symbol. '_' and '*' take the next
            // character as a width or a fill character.
            if (c == '\\' && i + 1 < code.size()) {
                currency = currency || isCurrencySymbolAt(code, i + 1);
            }
            i += 1;
            if (i < code.size()) {
                i += sequenceLength(static_cast<unsigned char>(code[i]));
            }
            continue;
        }
        if (c == '[') {
            const std::size_t close = code.find(']', i + 1);
            const std::size_t stop = close == std::string_view::npos ? code.size() : close;
            const std::string_view inner = code.substr(i + 1, stop - i - 1);
            // The '$' check comes first, so a [$...] tag never counts as elapsed time. A [$-...]
            // tag names only a locale and sets no flag.
            if (inner.size() >= 2 && inner[0] == '$' && inner[1] != '-') {
                currency = true;
            } else if (!inner.empty() &&
                       inner.find_first_not_of("hHmMsS") == std::string_view::npos) {
                date = true;
            }
            i = stop + 1;
            continue;
        }
        if (isDateLetter(c)) {
            date = true;
        } else if (isCurrencySymbolAt(code, i)) {
            currency = true;
        } else if (c == '@') {
            at = true;
        } else if (c == '0' || c == '#' || c == '?') {
            digits = true;
        }
        // A stray continuation byte moves the scan forward by 1. A lead byte at the end of a
        // truncated code may push i past the end, which simply ends the loop.
        i += sequenceLength(static_cast<unsigned char>(c));
    }
    if (date) {
        return NumberStyle::Date;
    }
    if (currency) {
        return NumberStyle::Currency;
    }
    if (at && !digits) {
        return NumberStyle::Text;
    }
    return NumberStyle::General;
}

} // namespace vostrel::engine::xlsx
