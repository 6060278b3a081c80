/*
 * Classifies BIFF number formats as Date, Currency, Text or General, either by a built-in index or
 * by scanning the first section of a format code one byte at a time. The scanner treats quoted
 * text, escapes and bracketed tags as single units. Inside them it looks only for currency symbols
 * and elapsed-time tags. It always advances by whole UTF-8 characters, so the bytes of a symbol
 * are never read as separate tokens.
 */
#include "XlsNumberFormat.h"

namespace vostrel::engine::xls {

namespace {

bool startsWithCurrencySymbol(std::string_view s) {
    return s.starts_with("$") || s.starts_with("\u00A5") || s.starts_with("\uFFE5") ||
           s.starts_with("\u20AC") || s.starts_with("\u00A3");
}

// Tries every byte offset, not only the starts of characters. Each symbol begins with an ASCII or
// lead byte, never a continuation byte, so an offset in the middle of a character cannot match.
bool containsCurrencySymbol(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (startsWithCurrencySymbol(s.substr(i)))
            return true;
    }
    return false;
}

// The byte length of the UTF-8 character starting at `c`.
std::size_t characterLength(unsigned char c) {
    // A continuation byte (0x80 to 0xBF) counts as 1, so a stray byte still moves the scan
    // forward.
    return c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
}

} // namespace

NumberStyle builtInFormatStyle(unsigned index) {
    if ((index >= 14 && index <= 22) || (index >= 27 && index <= 36) ||
        (index >= 45 && index <= 47) || (index >= 50 && index <= 58))
        return NumberStyle::Date;
    if ((index >= 5 && index <= 8) || index == 42 || index == 44)
        return NumberStyle::Currency;
    if (index == 49)
        return NumberStyle::Text;
    return NumberStyle::General;
}

NumberStyle formatCodeStyle(std::string_view code) {
    bool currency = false;
    bool text = false;
    std::size_t i = 0;
    while (i < code.size()) {
        const char c = code[i];
        if (c == ';')
            break;
        // An unclosed quote runs to the end of the code, which leaves i past the end and ends the
        // scan.
        if (c == '"') {
            const std::size_t close = code.find('"', i + 1);
            const std::size_t end = close == std::string_view::npos ? code.size() : close;
            currency = currency || containsCurrencySymbol(code.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        if (c == '\\' || c == '_' || c == '*') {
            // An escaped character, a space as wide as a character, a fill character.
            ++i;
            if (i < code.size()) {
                const std::size_t length = characterLength(static_cast<unsigned char>(code[i]));
                currency = currency || (c == '\\' && startsWithCurrencySymbol(code.substr(i)));
                i += length;
            }
            continue;
        }
        if (c == '[') {
            const std::size_t close = code.find(']', i + 1);
            const std::size_t end = close == std::string_view::npos ? code.size() : close;
            const std::string_view inside = code.substr(i + 1, end - i - 1);
            // [h], [mm] and [ss] are elapsed times and decide Date at once. A tag such as [Red]
            // holds other letters and is skipped without effect.
            if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos)
                return NumberStyle::Date;
            // A tag where '$' is followed by '-' only names a locale. A '$' followed by anything
            // else shows that symbol.
            if (inside.size() >= 2 && inside[0] == '$' && inside[1] != '-')
                currency = true;
            i = end + 1;
            continue;
        }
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
            // Any date letter decides the result at once, so "$ yyyy" reads as Date even though a
            // currency symbol came first.
            return NumberStyle::Date;
        case '@':
            text = true;
            break;
        default:
            currency = currency || startsWithCurrencySymbol(code.substr(i));
            break;
        }
        i += characterLength(static_cast<unsigned char>(c));
    }
    if (currency)
        return NumberStyle::Currency;
    if (text)
        return NumberStyle::Text;
    return NumberStyle::General;
}

} // namespace vostrel::engine::xls
