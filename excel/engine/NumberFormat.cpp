#include "excel/engine/NumberFormat.h"
#include "excel/engine/Ascii.h"

namespace vostrel::engine {

NumberStyle builtinNumberStyle(unsigned id) {
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
        (id >= 50 && id <= 58))
        return NumberStyle::Date;
    if ((id >= 5 && id <= 8) || id == 42 || id == 44)
        return NumberStyle::Currency;
    if (id == 49)
        return NumberStyle::Text;
    return NumberStyle::General;
}

namespace {

/// Length of the UTF-8 sequence starting with byte c (1 for a stray byte).
std::size_t sequenceLength(unsigned char c) {
    return c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
}

bool isCurrencySymbolAt(std::string_view s, std::size_t i) {
    const std::string_view rest = s.substr(i);
    return rest.starts_with("$") || rest.starts_with("\u00A5") || rest.starts_with("\uFFE5") ||
           rest.starts_with("\u20AC") || rest.starts_with("\u00A3");
}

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

/// The length of a name of the general format at the start of `rest` (General
/// in any case, the Chinese G/通用格式), 0 when there is none.
std::size_t generalNameLength(std::string_view rest) {
    constexpr std::string_view chinese = "G/\u901A\u7528\u683C\u5F0F";
    if (startsWithIgnoringAsciiCase(rest, "general"))
        return 7;
    return rest.starts_with(chinese) ? chinese.size() : 0;
}

/// True when `rest` starts with a date code of the East Asian locales: a
/// weekday name (aaa, aaaa: three or more a), an era name (g, gg, ggg) or a
/// year of the era (e; an e followed by a sign is a scientific exponent).
bool startsWithEastAsianDateCode(std::string_view rest) {
    const char c = asciiLower(rest[0]);
    if (c == 'a')
        return startsWithIgnoringAsciiCase(rest, "aaa");
    if (c == 'e')
        return rest.size() < 2 || (rest[1] != '+' && rest[1] != '-');
    return c == 'g';
}

/// Where the first `close` at or after `from` stands; the end when there is none.
std::size_t closingAt(std::string_view code, char close, std::size_t from) {
    const std::size_t at = code.find(close, from);
    return at == std::string_view::npos ? code.size() : at;
}

} // namespace

NumberStyle numberStyleOfCode(std::string_view code) {
    bool currency = false;
    bool at = false;
    bool digits = false;
    std::size_t i = 0;
    while (i < code.size()) {
        const char c = code[i];
        if (c == ';')
            break;
        if (c == '"') {
            const std::size_t stop = closingAt(code, '"', i + 1);
            for (std::size_t k = i + 1; k < stop && !currency; ++k)
                currency = isCurrencySymbolAt(code, k);
            i = stop + 1;
            continue;
        }
        if (c == '\\' || c == '_' || c == '*') {
            // An escaped character, a space as wide as a character, a fill character.
            ++i;
            if (i < code.size()) {
                currency = currency || (c == '\\' && isCurrencySymbolAt(code, i));
                i += sequenceLength(static_cast<unsigned char>(code[i]));
            }
            continue;
        }
        if (c == '[') {
            const std::size_t stop = closingAt(code, ']', i + 1);
            const std::string_view inner = code.substr(i + 1, stop - i - 1);
            if (!inner.empty() && inner.find_first_not_of("hHmMsS") == std::string_view::npos)
                return NumberStyle::Date;
            if (inner.size() >= 2 && inner[0] == '$' && inner[1] != '-')
                currency = true;
            i = stop + 1;
            continue;
        }
        if (const std::size_t general = generalNameLength(code.substr(i))) {
            i += general;
            continue;
        }
        if (isDateLetter(c) || startsWithEastAsianDateCode(code.substr(i)))
            return NumberStyle::Date;
        if (isCurrencySymbolAt(code, i))
            currency = true;
        else if (c == '@')
            at = true;
        else if (c == '0' || c == '#' || c == '?')
            digits = true;
        i += sequenceLength(static_cast<unsigned char>(c));
    }
    if (currency)
        return NumberStyle::Currency;
    if (at && !digits)
        return NumberStyle::Text;
    return NumberStyle::General;
}

} // namespace vostrel::engine
