#include "excel/engine/xlsx/XlsxEscapes.h"

#include "excel/engine/Ascii.h"
#include "excel/engine/Unicode.h"

namespace vostrel::engine::xlsx {

namespace {

/// The code unit of "_xHHHH" at text[i] (the escape without its closing
/// underscore), or -1.
int unitAfterMarker(std::string_view text, std::size_t i) {
    if (i + 6 > text.size() || text[i] != '_' || (text[i + 1] != 'x' && text[i + 1] != 'X'))
        return -1;
    int value = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const int digit = hexDigitValue(text[k]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

/// The code unit of an escape "_xHHHH_" at text[i], or -1.
int escapeAt(std::string_view text, std::size_t i) {
    if (i + 7 > text.size() || text[i + 6] != '_')
        return -1;
    return unitAfterMarker(text, i);
}

} // namespace

bool encodeEscapes(std::string_view text, std::string& out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto escape = [&out](unsigned unit) {
        out += "_x";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += kHex[(unit >> shift) & 0xF];
        out += '_';
    };
    // Nearly every text needs none of this: it is copied whole, and the
    // byte-by-byte pass starts only at the first byte that may need it.
    std::size_t plain = 0;
    while (plain < text.size()) {
        const auto c = static_cast<unsigned char>(text[plain]);
        if (c < 0x20 || c == 0xEF || c == '_')
            break;
        ++plain;
    }
    out.assign(text.substr(0, plain));
    if (plain == text.size())
        return true;
    for (std::size_t i = plain; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t' && c != '\n') {
            escape(c);
        } else if (c == 0xEF && i + 2 < text.size() && text[i + 1] == '\xBF' &&
                   (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
            escape(text[i + 2] == '\xBE' ? 0xFFFE : 0xFFFF);
            i += 2;
        } else if (c == '_' && unitAfterMarker(text, i) >= 0) {
            out += "_x005F_";
        } else {
            out += static_cast<char>(c);
        }
    }
    return false;
}

void decodeEscapes(std::string& text) {
    std::size_t i = text.find("_x");
    const std::size_t upper = text.find("_X");
    if (upper < i)
        i = upper;
    if (i == std::string::npos)
        return;
    // Each escape is 7 bytes and decodes to at most 4 (a pair of 14 to 4), so
    // the decoded text never overtakes the reading position.
    std::size_t out = i;
    while (i < text.size()) {
        const int unit = text[i] == '_' ? escapeAt(text, i) : -1;
        if (unit < 0) {
            text[out++] = text[i++];
            continue;
        }
        i += 7;
        char32_t c = static_cast<char32_t>(unit);
        if (c >= 0xD800 && c <= 0xDBFF) {
            const int low = escapeAt(text, i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
                i += 7;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        out += encodeUtf8(c, &text[out]);
    }
    text.resize(out);
}

} // namespace vostrel::engine::xlsx
