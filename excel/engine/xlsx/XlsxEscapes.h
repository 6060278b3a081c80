#pragma once

#include <string>
#include <string_view>

namespace vostrel::engine::xlsx {

// The "_xHHHH_" escapes of OOXML texts: HHHH, four hexadecimal digits of
// either case, is a UTF-16 code unit. They carry the characters XML 1.0 cannot
// hold; "_x005F_" is the underscore, which keeps a text's own "_xHHHH_" as it is.

/// Writes `text` (valid UTF-8, so no surrogates) to `out`, replacing it:
/// control characters other than tab and line feed (a carriage return too:
/// XML reads a raw one as a line feed), U+FFFE and U+FFFF escaped, and the
/// underscore of a "_xHHHH_" lookalike (an underscore, x or X, four hex digits,
/// whatever follows) as "_x005F_". decodeEscapes gives `text` back. True when
/// no byte of `text` is below 0x20, 0xEF or an underscore: the text is copied
/// as it is, and holds no character that XML does not allow.
bool encodeEscapes(std::string_view text, std::string& out);

/// Decodes the escapes of `text` in place: UTF-16 code units, surrogate pairs
/// joined, a lone surrogate becomes U+FFFD.
void decodeEscapes(std::string& text);

} // namespace vostrel::engine::xlsx
