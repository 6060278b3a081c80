#include "excel/engine/html/MhtmlReader.h"

#include "excel/engine/Ascii.h"
#include "excel/engine/EngineError.h"
#include "excel/engine/html/HtmlReader.h"
#include "excel/engine/text/TextCells.h"
#include "excel/engine/text/TextDecoding.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace vostrel::engine::html {

namespace {

/// Multipart messages inside multipart messages, at most this deep.
constexpr int kMaxNesting = 8;

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

struct Part {
    std::string contentType;      // lowercased type/subtype
    std::string contentTypeLine;  // the whole header value, as written
    std::string transferEncoding; // lowercased
    std::string_view body;
};

/// Splits a MIME entity into its headers (folded lines joined) and its body.
Part parsePart(std::string_view entity) {
    Part part;
    std::string current;
    auto finish = [&] {
        const std::size_t colon = current.find(':');
        if (colon == std::string::npos)
            return;
        const std::string name = asciiLowered(trimmed(std::string_view(current).substr(0, colon)));
        const std::string_view value = trimmed(std::string_view(current).substr(colon + 1));
        if (name == "content-type") {
            part.contentTypeLine = value;
            part.contentType = asciiLowered(trimmed(value.substr(0, value.find(';'))));
        } else if (name == "content-transfer-encoding") {
            part.transferEncoding = asciiLowered(value);
        }
    };
    std::size_t at = 0;
    for (;;) {
        if (at >= entity.size()) {
            finish();
            part.body = {};
            return part;
        }
        const std::size_t end = std::min(entity.find('\n', at), entity.size());
        std::string_view line = entity.substr(at, end - at);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        at = std::min(end + 1, entity.size());
        if (line.empty()) {
            finish();
            part.body = entity.substr(at);
            return part;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            current += ' ';
            current += trimmed(line);
        } else {
            finish();
            current = line;
        }
    }
}

/// A parameter of a header value ("boundary", "charset"), quotes removed.
std::string parameter(std::string_view value, std::string_view name) {
    const std::string low = asciiLowered(value);
    std::size_t at = 0;
    while ((at = low.find(name, at)) != std::string::npos) {
        const bool starts =
            at == 0 || low[at - 1] == ';' || low[at - 1] == ' ' || low[at - 1] == '\t';
        std::size_t p = at + name.size();
        while (p < low.size() && low[p] == ' ')
            ++p;
        if (!starts || p >= low.size() || low[p] != '=') {
            at += name.size();
            continue;
        }
        ++p;
        while (p < low.size() && low[p] == ' ')
            ++p;
        if (p < value.size() && value[p] == '"') {
            const std::size_t close = value.find('"', p + 1);
            return std::string(value.substr(
                p + 1, close == std::string_view::npos ? std::string_view::npos : close - p - 1));
        }
        std::size_t q = p;
        while (q < value.size() && value[q] != ';' && value[q] != ' ' && value[q] != '\t')
            ++q;
        return std::string(value.substr(p, q - p));
    }
    return {};
}

/// Quoted-printable: "=XX" a byte, "=" at a line end a soft break; false on
/// any other "=".
bool decodeQuotedPrintable(std::string_view in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '=') {
            out += in[i];
            continue;
        }
        std::size_t j = i + 1;
        while (j < in.size() && (in[j] == ' ' || in[j] == '\t'))
            ++j;
        if (j == in.size()) {
            i = j;
            continue;
        }
        if (in[j] == '\r' || in[j] == '\n') {
            i = in[j] == '\r' && j + 1 < in.size() && in[j + 1] == '\n' ? j + 1 : j;
            continue;
        }
        if (i + 2 >= in.size() || hexDigitValue(in[i + 1]) < 0 || hexDigitValue(in[i + 2]) < 0)
            return false;
        out += static_cast<char>(hexDigitValue(in[i + 1]) * 16 + hexDigitValue(in[i + 2]));
        i += 2;
    }
    return true;
}

/// Base64 with line breaks and blanks between groups; false on any other
/// character, on data after the padding or on a group cut short.
bool decodeBase64(std::string_view in, std::string& out) {
    out.clear();
    out.reserve(in.size() / 4 * 3 + 3);
    std::uint32_t buffer = 0;
    int bits = 0;
    int pads = 0;
    std::size_t symbols = 0;
    for (const char c : in) {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else if (c == '=') {
            ++pads;
            ++symbols;
            continue;
        } else if (c == '\r' || c == '\n' || c == ' ' || c == '\t')
            continue;
        else
            return false;
        if (pads > 0)
            return false;
        ++symbols;
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return symbols % 4 == 0 && pads <= 2;
}

class ArchiveReader {
public:
    ArchiveReader(text::CellWriter& cells, std::string name)
        : cells_(cells), name_(std::move(name)) {}

    void read(std::string_view entity, int nesting) {
        const Part part = parsePart(entity);
        if (part.contentType.starts_with("multipart/")) {
            if (nesting >= kMaxNesting)
                fail("MIME部分嵌套超过" + std::to_string(kMaxNesting) + "层");
            const std::string boundary = parameter(part.contentTypeLine, "boundary");
            if (boundary.empty())
                fail("MIME部分缺少分隔符（boundary）");
            for (const std::string_view child : split(part.body, boundary))
                read(child, nesting + 1);
        } else if (part.contentType == "text/html" || (part.contentType.empty() && nesting == 0)) {
            readPage(part);
        }
    }

    bool sawPage() const { return pages_ > 0; }

private:
    [[noreturn]] void fail(const std::string& why) const {
        throw EngineError(EngineErrc::Corrupt, ErrorPlace::ofFile(name_), why);
    }

    /// The bodies between "--boundary" lines, up to "--boundary--".
    static std::vector<std::string_view> split(std::string_view body, const std::string& boundary) {
        std::vector<std::string_view> parts;
        const std::string delimiter = "--" + boundary;
        std::size_t start = std::string_view::npos;
        std::size_t at = 0;
        while (at < body.size()) {
            const std::size_t end = std::min(body.find('\n', at), body.size());
            std::string_view line = body.substr(at, end - at);
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            const std::size_t next = std::min(end + 1, body.size());
            if (line.starts_with(delimiter)) {
                if (start != std::string_view::npos) {
                    std::size_t stop = at;
                    // The line break before a delimiter belongs to the delimiter.
                    if (stop > start && body[stop - 1] == '\n')
                        --stop;
                    if (stop > start && body[stop - 1] == '\r')
                        --stop;
                    parts.push_back(body.substr(start, stop - start));
                }
                if (trimmed(line.substr(delimiter.size())).starts_with("--"))
                    return parts;
                start = next;
            }
            at = next;
        }
        if (start != std::string_view::npos && start < body.size())
            parts.push_back(body.substr(start));
        return parts;
    }

    void readPage(const Part& part) {
        ++pages_;
        std::string decodedTransfer;
        std::string_view bytes = part.body;
        if (part.transferEncoding == "quoted-printable") {
            if (!decodeQuotedPrintable(part.body, decodedTransfer))
                fail("第" + std::to_string(pages_) + "个网页部分的quoted-printable编码有误");
            bytes = decodedTransfer;
        } else if (part.transferEncoding == "base64") {
            if (!decodeBase64(part.body, decodedTransfer))
                fail("第" + std::to_string(pages_) + "个网页部分的base64编码有误");
            bytes = decodedTransfer;
        }
        std::string charset = parameter(part.contentTypeLine, "charset");
        if (charset.empty())
            charset = declaredCharset(bytes);
        const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                bytes.size());
        const text::DecodedText page = text::decodeText(raw, name_, charset);
        readHtmlTables(page.text, cells_, nextRow_);
    }

    text::CellWriter& cells_;
    std::string name_;
    std::uint64_t nextRow_ = 1;
    std::size_t pages_ = 0;
};

} // namespace

bool isWebArchive(std::span<const std::uint8_t> head) {
    return text::mayBeText(head) && text::sniffText(head) == text::TextKind::Mhtml;
}

std::unique_ptr<Workbook> readMhtml(std::span<const std::uint8_t> content,
                                    const std::string& name) {
    const std::string_view message(reinterpret_cast<const char*>(content.data()), content.size());
    auto book = std::make_unique<Workbook>();
    book->limitToFileSize(content.size());
    text::CellWriter cells(book->addSheet(text::sheetNameFromPath(name)), name);
    ArchiveReader reader(cells, name);
    reader.read(message, 0);
    if (!reader.sawPage())
        throw EngineError(EngineErrc::Corrupt, ErrorPlace::ofFile(name),
                          "网页存档中没有网页（text/html）");
    return book;
}

} // namespace vostrel::engine::html
