/*
 * Validates UTF-8, counts and cuts UTF-8 text in UTF-16 code units, and converts between UTF-8,
 * UTF-16 and code points. invalidUtf8At skips ASCII runs with asciiPrefixLength and hands the
 * bytes after each run to decodeUtf8; isValidUtf8 builds on it. fitToCell cuts through
 * utf8PrefixOfUtf16Units. appendUtf16 encodes through appendUtf8 and encodeUtf8. toUtf16 expects
 * well-formed input. No function keeps state.
 */
#include "excel/engine/Unicode.h"

#include <algorithm>
#include <cstdint>

namespace vostrel::engine {

std::size_t invalidUtf8At(std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Skips the ASCII run eight bytes at a time, so decodeUtf8 only sees non-ASCII lead bytes.
        i += asciiPrefixLength(text.substr(i));
        if (i >= n)
            break;
        const Utf8Sequence sequence = decodeUtf8(p + i, p + n);
        // Both a sequence cut short (0) and an ill-formed one (-1) count as invalid here.
        if (sequence.length <= 0)
            return i;
        i += static_cast<std::size_t>(sequence.length);
    }
    return std::string_view::npos;
}

bool isValidUtf8(std::string_view text) {
    return invalidUtf8At(text) == std::string_view::npos;
}

std::size_t utf16Length(std::string_view text) {
    // Counts without validating. Every byte that is not a continuation byte starts one unit, and
    // lead bytes from 0xF0 up add a second. A 1-, 3- and 4-byte sequence together give 1 + 1 + 2 =
    // 4.
    std::size_t units = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c & 0xC0) != 0x80)
            ++units; // a lead byte or ASCII starts a code point
        if (c >= 0xF0)
            ++units; // four-byte forms need a surrogate pair
    }
    return units;
}

std::size_t utf8PrefixOfUtf16Units(std::string_view text, std::size_t units) {
    // Each UTF-16 unit takes at least one UTF-8 byte, so text this short fits whole.
    if (text.size() <= units)
        return text.size(); // a UTF-16 unit never takes less than one UTF-8 byte
    std::size_t counted = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto c = static_cast<unsigned char>(text[at]);
        // Width comes from the lead byte; a stray continuation byte (below 0xE0) counts as width
        // 2.
        const std::size_t width = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        const std::size_t needed = width == 4 ? 2 : 1;
        // Stops before a code point that would go over the limit: with units = 1, a 4-byte
        // sequence gives an empty prefix.
        if (counted + needed > units)
            break;
        counted += needed;
        at += width;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at; // continuation bytes of a malformed sequence stay with their lead
    }
    // The width can step past the end of a sequence cut short, so the result is clamped.
    return std::min(at, text.size());
}

std::string_view fitToCell(std::string_view text) {
    return text.substr(0, utf8PrefixOfUtf16Units(text, kMaxTextUnits));
}

std::size_t encodeUtf8(char32_t c, char* out) {
    // Picks the shortest form by range, placing six bits in each continuation byte.
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

void appendUtf8(std::string& out, char32_t c) {
    char bytes[4];
    out.append(bytes, encodeUtf8(c, bytes));
}

void appendUtf16(std::string& out, std::u16string_view units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                   units[i + 1] <= 0xDFFF) {
            // Joins the pair: the high surrogate's ten bits go above the low surrogate's ten, on
            // top of 0x10000.
            appendUtf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, u);
        }
    }
}

void toUtf16(std::string_view text, std::u16string& out) {
    out.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    // The lead byte alone sets how many continuation bytes follow, and their low six bits are
    // taken unchecked, so the input must be well-formed.
    while (p < end) {
        std::uint32_t cp = *p;
        int extra = 0;
        if (cp >= 0xF0) {
            cp &= 0x07;
            extra = 3;
        } else if (cp >= 0xE0) {
            cp &= 0x0F;
            extra = 2;
        } else if (cp >= 0xC0) {
            cp &= 0x1F;
            extra = 1;
        }
        ++p;
        // A sequence cut short by the end keeps the bits read so far.
        for (int i = 0; i < extra && p < end; ++i, ++p)
            cp = (cp << 6) | (*p & 0x3F);
        // Code points above the BMP become a high and a low surrogate of ten bits each.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
}

} // namespace vostrel::engine
