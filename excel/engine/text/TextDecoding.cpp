#include "excel/engine/text/TextDecoding.h"

#include "excel/engine/Ascii.h"
#include "excel/engine/EngineError.h"
#include "excel/engine/FileBytes.h"
#include "excel/engine/ReadAhead.h"
#include "excel/engine/ReadProgress.h"
#include "excel/engine/Unicode.h"
#include "excel/engine/text/Gb18030.h"
#include "excel/engine/text/WebEncodings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <optional>

namespace vostrel::engine::text {

namespace {

[[noreturn]] void refuse(const std::string& name, const std::string& why) {
    throw EngineError(EngineErrc::NotSpreadsheet, ErrorPlace::ofFile(name), why);
}

std::string nulReason(std::size_t line) {
    return "第" + std::to_string(line) + "行含有空字符（NUL）";
}

constexpr const char* kUtf32Reason = "这是UTF-32文本，不能读取，请另存为UTF-8或UTF-16文本";

/// A UTF-32 byte-order mark starts the bytes (little- or big-endian).
bool isUtf32(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 &&
           ((bytes[0] == 0xFF && bytes[1] == 0xFE && bytes[2] == 0 && bytes[3] == 0) ||
            (bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0xFE && bytes[3] == 0xFF));
}

/// A converter to UTF-8: GB18030 through its own table-driven decoder (the
/// common case of files without a BOM that are not UTF-8), anything else
/// through iconv.
class IconvHandle {
public:
    explicit IconvHandle(const char* from) {
        if (std::strcmp(from, "GB18030") == 0)
            gb18030_.emplace();
        else
            cd_ = iconv_open("UTF-8", from);
    }
    ~IconvHandle() {
        if (cd_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool valid() const {
        return gb18030_ ? gb18030_->valid() : cd_ != reinterpret_cast<iconv_t>(-1);
    }
    /// As iconv(3).
    std::size_t convert(char** in, std::size_t* inLeft, char** out, std::size_t* outLeft) {
        if (gb18030_)
            return gb18030_->convert(in, inLeft, out, outLeft);
        return iconv(cd_, in, inLeft, out, outLeft);
    }

private:
    iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
    std::optional<Gb18030ToUtf8> gb18030_;
};

/// Where a conversion stopped on bytes the encoding does not have.
struct ConversionFailure {
    std::size_t inputOffset;
    std::size_t outputLength;
};

/// Converts `in` from `from` to UTF-8 into `out`, a slice at a time so the
/// reading's progress hears of the bytes consumed (and may cancel); the failure
/// when a byte sequence is invalid or cut off at the end.
std::optional<ConversionFailure> convert(IconvHandle& handle, std::string_view in,
                                         std::string& out) {
    constexpr std::size_t kSlice = 1 << 20;
    out.clear();
    // Room for the usual growth (two GB18030 or UTF-16 bytes give at most three
    // UTF-8 bytes); a larger expansion grows the buffer below.
    out.resize(in.size() + in.size() / 2 + 16);
    char* inPtr = const_cast<char*>(in.data());
    const char* const inEnd = in.data() + in.size();
    std::size_t written = 0;
    reportReading(0, in.size());
    while (inPtr < inEnd) {
        const bool lastSlice = static_cast<std::size_t>(inEnd - inPtr) <= kSlice;
        std::size_t inLeft = lastSlice ? static_cast<std::size_t>(inEnd - inPtr) : kSlice;
        char* outPtr = out.data() + written;
        std::size_t outLeft = out.size() - written;
        const std::size_t result = handle.convert(&inPtr, &inLeft, &outPtr, &outLeft);
        written = out.size() - outLeft;
        if (result == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) {
                out.resize(out.size() + out.size() / 2 + 16);
                continue;
            }
            // A character cut by the slice's end goes on in the next slice.
            if (errno != EINVAL || lastSlice) {
                out.resize(written);
                return ConversionFailure{static_cast<std::size_t>(inPtr - in.data()), written};
            }
        }
        reportReading(static_cast<std::size_t>(inPtr - in.data()), in.size());
    }
    out.resize(written);
    return std::nullopt;
}

std::size_t countLines(std::string_view s) {
    return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')) + 1;
}

enum class Utf16 : std::uint8_t { No, LittleEndian, BigEndian };

/// UTF-16 without a BOM: ASCII characters (digits, separators, line ends) give
/// zero bytes in every other position and none in the others, in a file of
/// `wholeSize` bytes, an even number (an odd one is 8-bit text with a NUL).
Utf16 utf16Shape(std::span<const std::uint8_t> bytes, std::uint64_t wholeSize) {
    if (wholeSize % 2 != 0)
        return Utf16::No;
    const std::size_t n = std::min<std::size_t>(bytes.size(), 4096) & ~std::size_t{1};
    if (n < 2)
        return Utf16::No;
    std::size_t evenZeros = 0, oddZeros = 0;
    for (std::size_t i = 0; i < n; i += 2) {
        evenZeros += bytes[i] == 0;
        oddZeros += bytes[i + 1] == 0;
    }
    const std::size_t units = n / 2;
    if (evenZeros == 0 && oddZeros * 8 >= units)
        return Utf16::LittleEndian;
    if (oddZeros == 0 && evenZeros * 8 >= units)
        return Utf16::BigEndian;
    return Utf16::No;
}

/// Bytes 0x80 to 0xFF as U+F780 to U+F7FF, the rest as they are: the
/// Encoding Standard's x-user-defined.
std::string fromUserDefined(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            out += c;
        else
            appendUtf8(out, static_cast<char32_t>(0xF780 + byte - 0x80));
    }
    return out;
}

void refuseNul(const DecodedText& decoded, const std::string& name) {
    const std::size_t at = decoded.text.find('\0');
    if (at != std::string_view::npos)
        refuse(name, nulReason(lineAt(decoded.text, at)));
}

DecodedText viaIconv(std::string_view in, const char* from, const std::string& name) {
    DecodedText decoded;
    decoded.encoding = from;
    IconvHandle handle(from);
    if (!handle.valid())
        throw std::bad_alloc();
    if (const auto failure = convert(handle, in, decoded.owned)) {
        const std::size_t line = countLines(decoded.owned);
        refuse(name, "第" + std::to_string(line) + "行的字节不是有效的" + decoded.encoding +
                         "文本，也不是UTF-8或UTF-16文本");
    }
    decoded.text = decoded.owned;
    return decoded;
}

} // namespace

std::size_t lineAt(std::string_view text, std::size_t offset) {
    return countLines(text.substr(0, offset));
}

DecodedText decodeText(std::span<const std::uint8_t> bytes, const std::string& name,
                       std::string_view declared) {
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    DecodedText decoded;

    std::optional<Utf16> utf16;
    std::string_view body = raw;
    if (raw.starts_with("\xEF\xBB\xBF")) {
        body = raw.substr(3);
        if (const std::size_t bad = invalidUtf8At(body); bad != std::string_view::npos)
            refuse(name, "第" + std::to_string(lineAt(body, bad)) +
                             "行的字节不是有效的UTF-8文本（文件以UTF-8的BOM开头）");
        decoded.encoding = "UTF-8";
        decoded.text = body;
        refuseNul(decoded, name);
        return decoded;
    }
    if (raw.starts_with("\xFF\xFE")) {
        utf16 = Utf16::LittleEndian;
        body = raw.substr(2);
    } else if (raw.starts_with("\xFE\xFF")) {
        utf16 = Utf16::BigEndian;
        body = raw.substr(2);
    } else if (const Utf16 shape = utf16Shape(bytes, bytes.size()); shape != Utf16::No) {
        utf16 = shape;
    }
    if (utf16) {
        if (isUtf32(bytes))
            refuse(name, kUtf32Reason);
        if (body.size() % 2 != 0)
            refuse(name, "UTF-16文本的字节数为奇数，文件不完整");
        decoded = viaIconv(body, *utf16 == Utf16::LittleEndian ? "UTF-16LE" : "UTF-16BE", name);
        refuseNul(decoded, name);
        return decoded;
    }

    // A declared charset is read as browsers read it; a label they do not
    // know, or one the content contradicts, leaves the file judged like an
    // undeclared one.
    const WebEncodingLabel label = webEncodingOfLabel(declared);
    if (label.encoding == WebEncoding::Utf8 && invalidUtf8At(raw) == std::string_view::npos) {
        decoded.encoding = "UTF-8";
        decoded.text = raw;
        refuseNul(decoded, name);
        return decoded;
    }
    if (label.encoding == WebEncoding::XUserDefined) {
        decoded.encoding = "x-user-defined";
        decoded.owned = fromUserDefined(raw);
        decoded.text = decoded.owned;
        refuseNul(decoded, name);
        return decoded;
    }
    if (label.encoding == WebEncoding::Converted) {
        IconvHandle handle(label.iconvName);
        if (handle.valid() && !convert(handle, raw, decoded.owned)) {
            decoded.encoding = label.iconvName;
            decoded.text = decoded.owned;
            refuseNul(decoded, name);
            return decoded;
        }
        decoded = DecodedText{};
    }

    if (invalidUtf8At(raw) == std::string_view::npos) {
        decoded.encoding = "UTF-8";
        decoded.text = raw;
    } else {
        decoded = viaIconv(raw, "GB18030", name);
    }
    refuseNul(decoded, name);
    return decoded;
}

namespace {

/// Bytes of the file given back at a time when the caller lets them go.
constexpr std::size_t kDropBytes = 4 << 20;

/// UTF-8 text is handed on as it lies in the file's bytes, a slice more at a time.
void utf8InPieces(FileBytes& file, std::size_t offset, const std::string& name,
                  const TextConsumer& consume) {
    const std::string_view body(reinterpret_cast<const char*>(file.data()) + offset,
                                file.ensure(file.size()) - offset);
    constexpr std::size_t kSlice = 128 << 10;
    std::size_t windowStart = 0;
    std::size_t windowEnd = 0;
    std::size_t linesDone = 0; // line ends before the window
    std::size_t dropped = 0;   // bytes of `body` given back
    reportReading(0, body.size());
    for (;;) {
        // A row longer than the slice asks for a larger one, so its bytes are
        // scanned a bounded number of times.
        const std::size_t take =
            std::min(std::max(kSlice, windowEnd - windowStart), body.size() - windowEnd);
        const std::string_view added = body.substr(windowEnd, take);
        windowEnd += take;
        const std::string_view window = body.substr(windowStart, windowEnd - windowStart);
        if (const std::size_t nul = added.find('\0'); nul != std::string_view::npos)
            refuse(name, nulReason(linesDone + lineAt(window, window.size() - take + nul)));
        const bool last = windowEnd == body.size();
        const std::size_t used = std::min(consume(window, last), window.size());
        linesDone +=
            static_cast<std::size_t>(std::count(window.begin(), window.begin() + used, '\n'));
        windowStart += used;
        if (windowStart - dropped >= kDropBytes || (last && windowStart > dropped)) {
            file.drop(offset + dropped, offset + windowStart);
            dropped = windowStart;
        }
        reportReading(windowEnd, body.size());
        if (last)
            return;
    }
}

/// Other encodings are converted to UTF-8 in blocks, from a file of some size
/// in a thread of their own so converting overlaps with reading the rows.
/// What the reader leaves unfinished of a block is copied in front of the
/// next one; when it outgrows that room, blocks are gathered after it in a
/// string of its own until they at least double it, so a long row's bytes
/// are read a bounded number of times.
void convertedInPieces(FileBytes& file, std::size_t offset, const char* from,
                       const std::string& name, const TextConsumer& consume,
                       const std::function<void()>& ahead) {
    constexpr std::size_t kBlockBytes = 128 << 10;
    constexpr std::size_t kHead = 64 << 10;
    constexpr std::size_t kThreadFloor = 1 << 20;
    IconvHandle handle(from);
    if (!handle.valid())
        throw std::bad_alloc();

    // The making side's own state: bytes of the text converted and line ends
    // made, for the line an error names. Bad bytes and NUL characters are
    // refused by it, in place of the block that holds them.
    std::size_t taken = 0;
    std::size_t linesMade = 0;
    std::size_t dropped = 0; // bytes of the text given back
    const auto fill = [&](ReadAhead::Block& block) {
        char* out = block.data();
        std::size_t outLeft = kBlockBytes;
        bool failed = false;
        // The file is read a piece at a time; a character cut by the end of
        // a piece is converted with the next one.
        for (;;) {
            const auto input = file.piece(offset + taken, 64);
            char* in = const_cast<char*>(reinterpret_cast<const char*>(input.data()));
            std::size_t inLeft = input.size();
            const bool stopped =
                handle.convert(&in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1);
            const int error = errno;
            taken += input.size() - inLeft;
            const bool more = offset + taken + inLeft < file.size();
            if (stopped && error != E2BIG && !(error == EINVAL && more)) {
                failed = true;
                break;
            }
            if ((stopped && error == E2BIG) || !more || outLeft < 8)
                break;
        }
        block.size = static_cast<std::size_t>(out - block.data());
        const std::string_view made(block.data(), block.size);
        if (const std::size_t nul = made.find('\0'); nul != std::string_view::npos)
            refuse(name, nulReason(linesMade + lineAt(made, nul)));
        if (failed)
            refuse(name, "第" + std::to_string(linesMade + lineAt(made, made.size())) +
                             "行的字节不是有效的" + from + "文本，也不是UTF-8或UTF-16文本");
        linesMade += static_cast<std::size_t>(std::count(made.begin(), made.end(), '\n'));
        block.mark = taken;
        block.last = taken == file.size() - offset;
        // The bytes converted are not read again: given back by this thread,
        // off the reader's way.
        if (taken - dropped >= kDropBytes || (block.last && taken > dropped)) {
            file.drop(offset + dropped, offset + taken);
            dropped = taken;
        }
    };
    const bool threaded = file.size() - offset >= kThreadFloor;
    const auto make = [&](ReadAhead::Block& block) {
        fill(block);
        if (threaded && ahead)
            ahead();
    };
    ReadAhead blocks(make, kHead, kBlockBytes, threaded);

    std::string_view rest;            // what the reader left unfinished
    ReadAhead::Block* held = nullptr; // the block `rest` lies in
    std::string spill;                // `rest` grown beyond the room in front of a block
    bool spilling = false;
    std::size_t gathered = 0; // bytes added to `spill` since the reader last ran
    reportReading(0, file.size() - offset);
    for (;;) {
        ReadAhead::Block* block = blocks.next();
        const bool last = block->last;
        const std::size_t done = block->mark;
        std::string_view window;
        if (!spilling && rest.size() <= kHead) {
            char* start = block->data() - rest.size();
            if (!rest.empty())
                std::memcpy(start, rest.data(), rest.size());
            window = std::string_view(start, rest.size() + block->size);
            if (held)
                blocks.release(held);
            held = block;
        } else {
            if (!spilling) {
                spill.assign(rest);
                spilling = true;
                gathered = 0;
            }
            spill.append(block->data(), block->size);
            gathered += block->size;
            blocks.release(block);
            if (held) {
                blocks.release(held);
                held = nullptr;
            }
            window = spill;
        }
        if (!spilling || last || gathered * 2 >= spill.size()) {
            const std::size_t used = std::min(consume(window, last), window.size());
            rest = window.substr(used);
            if (spilling) {
                spill.erase(0, used);
                rest = spill;
                gathered = 0;
                spilling = rest.size() > kHead;
            }
        }
        reportReading(done, file.size() - offset);
        if (last)
            return;
    }
}

/// The offset of the first byte from `start` on that does not start a
/// well-formed UTF-8 sequence, or npos: read and judged a piece at a time, so
/// a file in another encoding is told apart by its first piece.
std::size_t invalidUtf8From(FileBytes& file, std::size_t start) {
    constexpr std::size_t kPiece = 1 << 20;
    std::size_t from = start;
    for (;;) {
        const std::size_t present = file.ensure(from + kPiece);
        const std::string_view piece(reinterpret_cast<const char*>(file.data()) + from,
                                     present - from);
        const std::size_t bad = invalidUtf8At(piece);
        const bool more = present < file.size();
        if (bad == std::string_view::npos) {
            if (!more)
                return bad;
            from = present;
        } else if (more && piece.size() - bad < 4) {
            from += bad; // a sequence cut by the piece's end: judged with what follows
        } else {
            return from + bad;
        }
    }
}

} // namespace

void decodeTextInPieces(FileBytes& file, const std::string& name, const TextConsumer& consume,
                        const std::function<void()>& ahead) {
    // Enough for a BOM and the UTF-16 shape.
    const std::size_t head = file.ensure(4096);
    const std::string_view raw(reinterpret_cast<const char*>(file.data()), head);
    std::size_t offset = 0;
    const char* from = nullptr;
    if (raw.starts_with("\xEF\xBB\xBF")) {
        offset = 3;
        if (const std::size_t bad = invalidUtf8From(file, offset); bad != std::string_view::npos) {
            const std::string_view body(reinterpret_cast<const char*>(file.data()) + offset,
                                        bad - offset);
            refuse(name, "第" + std::to_string(lineAt(body, body.size())) +
                             "行的字节不是有效的UTF-8文本（文件以UTF-8的BOM开头）");
        }
    } else if (raw.starts_with("\xFF\xFE") || raw.starts_with("\xFE\xFF")) {
        from = raw[0] == '\xFF' ? "UTF-16LE" : "UTF-16BE";
        offset = 2;
    } else if (const Utf16 shape = utf16Shape(std::span(file.data(), head), file.size());
               shape != Utf16::No) {
        from = shape == Utf16::LittleEndian ? "UTF-16LE" : "UTF-16BE";
    } else if (invalidUtf8From(file, 0) != std::string_view::npos) {
        from = "GB18030";
    }
    if (isUtf32(std::span(file.data(), head)))
        refuse(name, kUtf32Reason);
    if (from && from[0] == 'U' && (file.size() - offset) % 2 != 0)
        refuse(name, "UTF-16文本的字节数为奇数，文件不完整");
    if (from)
        convertedInPieces(file, offset, from, name, consume, ahead);
    else
        utf8InPieces(file, offset, name, consume);
}

void decodeTextInPieces(std::span<const std::uint8_t> bytes, const std::string& name,
                        const TextConsumer& consume) {
    FileBytes file(bytes);
    decodeTextInPieces(file, name, consume);
}

namespace {

/// The start of the content as ASCII, other characters as 0x80: enough to
/// judge the kind of any encoding decodeText accepts.
std::string asciiProjection(std::span<const std::uint8_t> bytes) {
    std::span<const std::uint8_t> b = bytes.first(std::min<std::size_t>(bytes.size(), 8192));
    std::optional<Utf16> utf16;
    if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        b = b.subspan(3);
    } else if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        utf16 = Utf16::LittleEndian;
        b = b.subspan(2);
    } else if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        utf16 = Utf16::BigEndian;
        b = b.subspan(2);
    } else if (const Utf16 shape = utf16Shape(bytes, bytes.size()); shape != Utf16::No) {
        utf16 = shape;
    }
    std::string out;
    if (utf16) {
        for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
            const unsigned unit =
                *utf16 == Utf16::LittleEndian ? b[i] | (b[i + 1] << 8) : (b[i] << 8) | b[i + 1];
            out += unit < 0x80 ? static_cast<char>(unit) : '\x80';
        }
    } else {
        for (const std::uint8_t c : b)
            out += c < 0x80 ? static_cast<char>(c) : '\x80';
    }
    return out;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
           c == '-' || c == '_' || c == '.';
}

/// Skips blanks, comments, processing instructions and (when `declarations`)
/// a DOCTYPE; returns the rest.
std::string_view skipProlog(std::string_view s, bool declarations) {
    for (;;) {
        while (!s.empty() && isBlank(s.front()))
            s.remove_prefix(1);
        std::size_t end = std::string_view::npos;
        if (s.starts_with("<!--")) {
            end = s.find("-->", 4);
            end = end == std::string_view::npos ? s.size() : end + 3;
        } else if (declarations && s.starts_with("<?")) {
            end = s.find("?>", 2);
            end = end == std::string_view::npos ? s.size() : end + 2;
        } else if (declarations && startsWithIgnoringAsciiCase(s, "<!doctype")) {
            // An internal subset in brackets may hold ">" of its own.
            const std::size_t bracket = s.find('[');
            end = s.find('>');
            if (bracket != std::string_view::npos && bracket < end)
                end = s.find("]", bracket) == std::string_view::npos
                          ? std::string_view::npos
                          : s.find('>', s.find("]", bracket));
            end = end == std::string_view::npos ? s.size() : end + 1;
        } else {
            return s;
        }
        s.remove_prefix(end);
    }
}

/// The element name right after "<" at the start of `s`, or empty.
std::string_view elementName(std::string_view s) {
    if (!s.starts_with("<"))
        return {};
    std::size_t end = 1;
    while (end < s.size() && isNameChar(s[end]))
        ++end;
    return s.substr(1, end - 1);
}

/// A MIME header block: "Name: value" lines up to the first empty line, one
/// of them "MIME-Version:".
bool isMimeHeader(std::string_view s) {
    // Archives start with one of these; the MIME-Version header may lie beyond
    // the first bytes after a long location or subject.
    bool archiveStart = false;
    for (const std::string_view start : {"from:", "snapshot-content-location:", "subject:", "date:",
                                         "content-type:", "content-location:"})
        archiveStart = archiveStart || startsWithIgnoringAsciiCase(s, start);
    std::size_t lines = 0;
    while (!s.empty() && lines < 64) {
        const std::size_t end = std::min(s.find('\n'), s.size());
        std::string_view line = s.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.empty())
            return false;
        if (startsWithIgnoringAsciiCase(line, "mime-version:"))
            return true;
        const bool continuation = isBlank(line.front());
        std::size_t colon = 0;
        while (colon < line.size() && line[colon] != ':' && !isBlank(line[colon]) &&
               static_cast<unsigned char>(line[colon]) < 0x80)
            ++colon;
        if (!continuation && (colon == 0 || colon == line.size() || line[colon] != ':'))
            return false;
        if (end == s.size())
            return archiveStart && lines > 0; // the header block goes on past the head
        s.remove_prefix(end + 1);
        ++lines;
    }
    return false;
}

} // namespace

bool mayBeText(std::span<const std::uint8_t> head) {
    if (head.empty() || isUtf32(head))
        return false;
    if ((head.size() >= 2 &&
         ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF))) ||
        utf16Shape(head, head.size()) != Utf16::No)
        return true;
    return std::find(head.begin(), head.end(), std::uint8_t{0}) == head.end();
}

std::string notTextReason(std::span<const std::uint8_t> head) {
    if (head.empty())
        return "文件是空的（0字节）";
    if (isUtf32(head))
        return std::string(kUtf32Reason);
    const auto nul = std::find(head.begin(), head.end(), std::uint8_t{0});
    if (nul == head.end() || mayBeText(head))
        return {};
    // Text up to the NUL (no control characters but blanks and line ends):
    // a text file with a NUL in it, not some other kind of file.
    const bool text = std::none_of(head.begin(), nul, [](std::uint8_t c) {
        return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F;
    });
    if (!text)
        return {};
    const std::string_view before(reinterpret_cast<const char*>(head.data()),
                                  static_cast<std::size_t>(nul - head.begin()));
    return nulReason(lineAt(before, before.size()));
}

TextKind sniffText(std::span<const std::uint8_t> firstBytes) {
    const std::string projection = asciiProjection(firstBytes);
    std::string_view s = projection;
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    if (isMimeHeader(s))
        return TextKind::Mhtml;
    const bool xmlDeclaration = s.starts_with("<?xml");
    s = skipProlog(s, xmlDeclaration);
    const std::string_view element = elementName(s);
    if (element.empty()) {
        if (startsWithIgnoringAsciiCase(s, "<!doctype html"))
            return TextKind::Html;
        return TextKind::Delimited;
    }
    const std::size_t colon = element.find(':');
    const std::string_view local =
        colon == std::string_view::npos ? element : element.substr(colon + 1);
    // The namespace may lie beyond the first bytes: the reader checks it.
    if (local == "Workbook")
        return TextKind::Xml2003;
    for (const std::string_view html : {"html", "table", "head", "body", "meta"}) {
        if (equalsIgnoringAsciiCase(element, html))
            return TextKind::Html;
    }
    return TextKind::Delimited;
}

bool hasExtension(std::string_view path, std::string_view extension) {
    const std::size_t slash = path.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return file.size() > extension.size() &&
           equalsIgnoringAsciiCase(file.substr(file.size() - extension.size()), extension);
}

std::string cutSheetName(std::string_view name, std::size_t units) {
    std::string out;
    std::size_t used = 0;
    std::size_t i = 0;
    while (i < name.size()) {
        const auto c = static_cast<unsigned char>(name[i]);
        const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        const std::size_t charUnits = c >= 0xF0 ? 2 : 1;
        if (used + charUnits > units || i + length > name.size())
            break;
        out.append(name.substr(i, length));
        used += charUnits;
        i += length;
    }
    return out;
}

std::string sheetNameFromPath(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = file.rfind('.');
    if (dot != std::string_view::npos && dot > 0)
        file = file.substr(0, dot);
    std::string name = cutSheetName(file);
    return name.empty() ? std::string("Sheet1") : name;
}

} // namespace vostrel::engine::text
