#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vostrel::engine {

/// The longest text a cell holds, in UTF-16 code units, the unit both file
/// formats count in. Readers cut longer texts to it (fitToCell) and saves refuse
/// them, so that every text a workbook holds can be saved again.
inline constexpr std::size_t kMaxTextUnits = 32'767;

/// One UTF-8 sequence: its length in bytes and its code point.
struct Utf8Sequence {
    int length = 0;
    char32_t codePoint = 0;
};

/// The UTF-8 sequence at the start of [p, end), which is not empty: length 1
/// to 4 for a well-formed one (no overlong form, no surrogate, nothing above
/// U+10FFFF); 0 when the data ends inside one that may yet be well-formed; -1
/// when it is not.
inline Utf8Sequence decodeUtf8(const char* p, const char* end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x80)
        return {1, c};
    int length = 0;
    char32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        cp = c & 0x07;
    } else {
        return {-1, 0};
    }
    for (int i = 1; i < length; ++i) {
        if (end - p <= i)
            return {0, 0};
        const auto b = static_cast<unsigned char>(p[i]);
        if ((b & 0xC0) != 0x80)
            return {-1, 0};
        cp = (cp << 6) | (b & 0x3F);
    }
    if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return {-1, 0};
    return {length, cp};
}

/// How many bytes `text` starts with that are plain ASCII: the common case of
/// the texts a workbook holds, so looked at eight bytes at a time.
inline std::size_t asciiPrefixLength(std::string_view text) {
    std::size_t at = 0;
    for (std::uint64_t word; at + 8 <= text.size(); at += 8) {
        std::memcpy(&word, text.data() + at, 8);
        if ((word & 0x8080808080808080u) != 0)
            break;
    }
    while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80)
        ++at;
    return at;
}

/// The offset of the first byte of `text` that does not start a well-formed
/// UTF-8 sequence (one cut short by the end included), or npos when there is
/// none.
std::size_t invalidUtf8At(std::string_view text);

/// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
/// nothing above U+10FFFF).
bool isValidUtf8(std::string_view text);

/// The number of UTF-16 code units of UTF-8 `text`.
std::size_t utf16Length(std::string_view text);

/// The length in bytes of the longest prefix of UTF-8 `text` that takes at most
/// `units` UTF-16 code units and ends on a code point.
std::size_t utf8PrefixOfUtf16Units(std::string_view text, std::size_t units);

/// `text` cut to the cell limit of kMaxTextUnits UTF-16 units, on a code point.
std::string_view fitToCell(std::string_view text);

/// The UTF-8 bytes of code point `c` written at `out`, which has room for 4;
/// returns how many were written. `c` is a scalar value (no surrogate).
std::size_t encodeUtf8(char32_t c, char* out);

/// Appends code point `c` (a scalar value) to `out` as UTF-8.
void appendUtf8(std::string& out, char32_t c);

/// Appends UTF-16 code units as UTF-8; an unpaired surrogate becomes U+FFFD.
void appendUtf16(std::string& out, std::u16string_view units);

/// The UTF-16 code units of well-formed UTF-8 `text`, written to `out` after clearing it.
void toUtf16(std::string_view text, std::u16string& out);

} // namespace vostrel::engine
