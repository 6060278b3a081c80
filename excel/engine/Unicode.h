#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vostrel::engine {

/// The longest text a cell holds, in UTF-16 code units, the unit both file
/// formats count in. Readers cut longer texts to it (fitToCell) and saves refuse
/// them, so that every text a workbook holds can be saved again.
inline constexpr std::size_t kMaxTextUnits = 32'767;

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
