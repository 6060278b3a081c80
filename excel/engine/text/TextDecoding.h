#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace vostrel::engine {
class FileBytes;
}

namespace vostrel::engine::text {

/// File content decoded to UTF-8. `text` views either `owned` or the bytes
/// given to decodeText (plain UTF-8 without a BOM is not copied), so the
/// bytes must outlive it.
struct DecodedText {
    std::string owned;
    std::string_view text;
    std::string encoding; // "UTF-8", "UTF-16LE", "UTF-16BE", "GB18030" or a declared charset
};

/// Decodes a text file. A BOM decides (UTF-8, UTF-16LE, UTF-16BE); without one,
/// UTF-16 when the file's shape says so (zero bytes in every other position),
/// then the charset `declared` by the file itself as browsers read the label
/// (see webEncodingOfLabel; a label they do not know, or one the content
/// contradicts, is passed over), then valid UTF-8, otherwise GB18030. Throws EngineError
/// NotSpreadsheet naming `name` and the line when the content decodes in none of them or holds NUL
/// characters.
DecodedText decodeText(std::span<const std::uint8_t> bytes, const std::string& name,
                       std::string_view declared = {});

/// Takes a piece of UTF-8 text; `last` when the text ends with it. Returns the
/// bytes it has dealt with: the rest is handed again, with more after it.
using TextConsumer = std::function<std::size_t(std::string_view text, bool last)>;

/// Decodes a text file as decodeText does without a declared charset, handing
/// the UTF-8 text on in pieces: UTF-8 content as it lies in the file's bytes,
/// other encodings read and converted a block at a time (in a thread of their
/// own for a file of some size), so the whole text is never held twice.
/// Reports the bytes consumed to the reading's progress. Bytes the FileBytes
/// owns are given back to the system as the reading passes them.
/// Throws as decodeText does, and EngineError NotReadable.
/// `ahead`, when set, is called by the converting thread after each block it
/// makes, for work it may do ahead of the reader.
void decodeTextInPieces(FileBytes& file, const std::string& name, const TextConsumer& consume,
                        const std::function<void()>& ahead = {});
void decodeTextInPieces(std::span<const std::uint8_t> bytes, const std::string& name,
                        const TextConsumer& consume);

/// What a text file holds, judged on its first characters that are not blank
/// or a comment.
enum class TextKind : std::uint8_t { Delimited, Html, Mhtml, Xml2003 };

/// Judges the kind from the start of the content (a few hundred bytes suffice);
/// UTF-16 content is judged after decoding it.
TextKind sniffText(std::span<const std::uint8_t> firstBytes);

/// True when the first bytes may start a text file: not empty, no UTF-32
/// byte-order mark, and without NUL bytes unless they are UTF-16 (by BOM, or by
/// shape when they are of an even number). A file of binary data is so
/// refused from its first bytes.
bool mayBeText(std::span<const std::uint8_t> head);

/// Why a file whose first bytes no format claims is no text file, when that
/// can be said of them: empty; a UTF-32 byte-order mark; a NUL character in
/// what is otherwise text (naming its line). Empty when nothing can be said.
std::string notTextReason(std::span<const std::uint8_t> head);

/// The sheet name of a text, web-page or archive file: the file name without
/// its folder and extension, cut to 31 characters (UTF-16 units, never inside
/// a character); "Sheet1" when nothing is left.
std::string sheetNameFromPath(std::string_view path);

/// The start of UTF-8 `name` that fits in `units` UTF-16 units (a sheet name
/// holds 31), never cut inside a character.
std::string cutSheetName(std::string_view name, std::size_t units = 31);

/// True when `path`'s extension is `extension` (with its dot, ASCII letters, any case).
bool hasExtension(std::string_view path, std::string_view extension);

/// The 1-based line of byte `offset` in an ASCII-compatible text.
std::size_t lineAt(std::string_view text, std::size_t offset);

} // namespace vostrel::engine::text
