/*
 * Reads an MHTML web archive, a MIME message whose parts hold web pages, into a workbook.
 * readMhtml passes the whole message to ArchiveReader::read, which parses each entity's headers
 * and recurses into multipart children up to kMaxNesting levels. It undoes each text/html part's
 * transfer encoding and charset and keeps the result as a Page. readSheets then takes sheet names
 * from the workbook's XML sheet list or the "frTabs" tab strip's link texts, sends each other
 * page's table rows to a sheet of its own through readHtmlTables, and renames the sheets at the
 * end. Bad structure or encodings throw a Corrupt EngineError.
 */
#include "excel/engine/html/MhtmlReader.h"

#include "excel/engine/Ascii.h"
#include "excel/engine/EngineError.h"
#include "excel/engine/ReadProgress.h"
#include "excel/engine/Unicode.h"
#include "excel/engine/html/HtmlReader.h"
#include "excel/engine/text/TextCells.h"
#include "excel/engine/text/TextDecoding.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace vostrel::engine::html {

namespace {

/// Multipart messages inside multipart messages, at most this deep.
constexpr int kMaxNesting = 8;

// Drops blanks and tabs at the front, and blanks, tabs and '\r' at the back, so "  a\r" gives "a";
// used for header names, header values and folded lines.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Declared ahead because parsePart decodes Content-Location with it.
std::string decodedWords(std::string_view value);

// The headers of one MIME entity that the reader needs; all other headers are ignored.
struct Part {
    std::string contentType;      // lowercased type/subtype
    std::string contentTypeLine;  // the whole header value, as written
    std::string transferEncoding; // lowercased
    std::string contentLocation;  // as written
    // A view into the text given to parsePart, so it is only valid while that text is; empty when
    // no blank line ends the headers.
    std::string_view body;
};

/// Splits a MIME entity into its headers (folded lines joined) and its body.
Part parsePart(std::string_view entity) {
    // current collects one logical header line; finish files it under its name when it holds a
    // colon and otherwise drops it.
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
            // The type is the value before the first ';', so "Text/HTML; charset=utf-8" gives
            // "text/html", while contentTypeLine keeps the parameters for parameter().
            part.contentType = asciiLowered(trimmed(value.substr(0, value.find(';'))));
        } else if (name == "content-transfer-encoding") {
            part.transferEncoding = asciiLowered(value);
        } else if (name == "content-location") {
            part.contentLocation = decodedWords(value);
        }
    };
    std::size_t at = 0;
    for (;;) {
        // Text that ends without a blank line is all headers: the last header is filed and the
        // body left empty.
        if (at >= entity.size()) {
            finish();
            part.body = {};
            return part;
        }
        // end is the next '\n' or the end of the text, so a last line with no line break is still
        // read.
        const std::size_t end = std::min(entity.find('\n', at), entity.size());
        std::string_view line = entity.substr(at, end - at);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        at = std::min(end + 1, entity.size());
        // The first empty line, once any '\r' is removed, ends the headers; the body starts just
        // after it.
        if (line.empty()) {
            finish();
            part.body = entity.substr(at);
            return part;
        }
        // A line starting with a blank or tab continues the previous header (folding) and is
        // joined to it with one blank.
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
    // name must be lowercase because the search runs on a lowercased copy; positions found there
    // are read back from value, so the result keeps its case.
    const std::string low = asciiLowered(value);
    std::size_t at = 0;
    while ((at = low.find(name, at)) != std::string::npos) {
        // A match counts only at the start or after ';', a blank or a tab, and only when '='
        // follows (blanks allowed), so `multipart/related; boundary="----=_X"` yields `----=_X`
        // and "xboundary=" is passed over.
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
        // A quoted value runs to the next quote, or to the end when none closes it; an unquoted
        // value ends at ';', a blank or a tab.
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
    // out is cleared first; every byte other than '=' is copied through unchanged.
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '=') {
            out += in[i];
            continue;
        }
        // Blanks after '=' are skipped only to find out whether it is a soft line break.
        std::size_t j = i + 1;
        while (j < in.size() && (in[j] == ' ' || in[j] == '\t'))
            ++j;
        // A '=' followed only by blanks at the end of the text is dropped.
        if (j == in.size()) {
            i = j;
            continue;
        }
        // A '=' before CRLF or LF is a soft break: the '=' and the line break both vanish, so
        // "ab=\r\ncd" gives "abcd".
        if (in[j] == '\r' || in[j] == '\n') {
            i = in[j] == '\r' && j + 1 < in.size() && in[j + 1] == '\n' ? j + 1 : j;
            continue;
        }
        // Otherwise two hex digits must follow the '=' directly: "=3D" gives '=', while "=G1" or a
        // "=4" at the end fails.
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
    // buffer takes 6 bits per symbol and a byte is emitted once 8 are pending, so "TWFu" gives the
    // three bytes "Man". bits stays below 14, so the high bits the 32-bit buffer loses are never
    // needed.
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
            // '=' counts toward the group length but adds no bits.
            ++pads;
            ++symbols;
            continue;
        } else if (c == '\r' || c == '\n' || c == ' ' || c == '\t')
            continue;
        else
            return false;
        // Any data symbol after a '=' fails.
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
    // Symbols, padding included, must fill whole groups of four with at most two '=': "TWE="
    // passes and gives "Ma", while "TWE" fails as a group cut short.
    return symbols % 4 == 0 && pads <= 2;
}

/// A header value with its RFC 2047 encoded words ("=?utf-8?b?...?=",
/// "=?gb2312?q?...?=") decoded; blanks between two encoded words dropped. A
/// word that does not decode is kept as written.
std::string decodedWords(std::string_view value) {
    std::string out;
    std::size_t at = 0;
    bool afterWord = false;
    while (at < value.size()) {
        const std::size_t start = value.find("=?", at);
        if (start == std::string_view::npos) {
            out.append(value.substr(at));
            break;
        }
        // A word is "=?charset?kind?text?=": charsetEnd is the '?' after the charset, textStart
        // skips "?b?" or "?q?", and end is the closing "?=".
        const std::size_t charsetEnd = value.find('?', start + 2);
        const std::size_t textStart =
            charsetEnd == std::string_view::npos ? charsetEnd : charsetEnd + 3;
        const std::size_t end = textStart == std::string_view::npos || textStart > value.size()
                                    ? std::string_view::npos
                                    : value.find("?=", textStart);
        // between is the text since the previous word, or since the start of the value.
        const std::string_view between = value.substr(at, start - at);
        // Without a closing "?=", or without a '?' after the kind letter, only "=?" is copied and
        // the scan goes on after it, so a real word later on is still decoded.
        if (end == std::string_view::npos || value[charsetEnd + 2] != '?') {
            out.append(value.substr(at, start + 2 - at));
            at = start + 2;
            afterWord = false;
            continue;
        }
        const std::string charset(value.substr(start + 2, charsetEnd - start - 2));
        const char kind = asciiLower(value[charsetEnd + 1]);
        std::string encoded(value.substr(textStart, end - textStart));
        std::string bytes;
        bool ok = false;
        if (kind == 'b') {
            ok = decodeBase64(encoded, bytes);
        } else if (kind == 'q') {
            // In the q form '_' stands for a blank before quoted-printable decoding, so
            // "=?utf-8?q?a_b?=" gives "a b".
            std::replace(encoded.begin(), encoded.end(), '_', ' ');
            ok = decodeQuotedPrintable(encoded, bytes);
        }
        // Blanks alone between two words are dropped, so "=?utf-8?q?a?= =?utf-8?q?b?=" gives "ab";
        // text before the first word is kept.
        if (!afterWord || trimmed(between).size() != 0)
            out.append(between);
        // An unknown kind letter, a bad encoding, or a charset that decodeText rejects keeps the
        // whole word as written.
        if (!ok) {
            out.append(value.substr(start, end + 2 - start));
        } else {
            const std::span<const std::uint8_t> raw(
                reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            try {
                out.append(text::decodeText(raw, {}, charset).text);
            } catch (const EngineError&) {
                out.append(value.substr(start, end + 2 - start));
            }
        }
        // afterWord is set even for a word that failed to decode.
        at = end + 2;
        afterWord = true;
    }
    return out;
}

/// Undoes %XX escapes (a URL as written in a link or a Content-Location).
std::string percentDecoded(std::string_view s) {
    // "%41" gives 'A'; a '%' without two hex digits after it is kept, and backslashes become
    // slashes, so "a\b.htm" and "a/b.htm" compare equal.
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexDigitValue(s[i + 1]) >= 0 &&
            hexDigitValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexDigitValue(s[i + 1]) * 16 + hexDigitValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i] == '\\' ? '/' : s[i];
        }
    }
    return out;
}

/// `href` as seen from a page at `base`: an absolute URL as it is, a relative
/// one joined to the base's folder with "." and ".." segments resolved; both
/// percent-decoded and lowercased, so the two spellings of a location compare
/// equal. The fragment is dropped.
std::string resolved(std::string_view base, std::string_view href) {
    href = href.substr(0, href.find('#'));
    std::string path;
    // A colon anywhere marks href as absolute (it has a scheme), and href is used as it stands; so
    // is every href when the base is empty.
    if (href.find(':') != std::string_view::npos || base.empty()) {
        path = percentDecoded(href);
    } else {
        // The base's folder is everything up to and including its last '/'; a base without a '/'
        // adds nothing.
        const std::string from = percentDecoded(base);
        const std::size_t slash = from.rfind('/');
        path = (slash == std::string::npos ? std::string() : from.substr(0, slash + 1)) +
               percentDecoded(href);
    }
    // "a/./b" and "a/x/../b" are "a/b"; the part before the path (a scheme and
    // authority) is kept as it is.
    const std::size_t root = path.find("//") == std::string::npos ? 0 : path.find("//") + 2;
    std::vector<std::string> segments;
    std::size_t at = path.find('/', root);
    const std::string prefix = path.substr(0, at == std::string::npos ? path.size() : at);
    while (at != std::string::npos) {
        const std::size_t next = path.find('/', at + 1);
        const std::string segment =
            path.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (segment != ".") {
            segments.push_back(segment);
        }
        at = next;
    }
    std::string out = prefix;
    for (const std::string& segment : segments)
        out += "/" + segment;
    return asciiLowered(out);
}

/// Whether `text` holds `part` (ASCII letters of either case), without a copy.
bool containsIgnoringAsciiCase(std::string_view text, std::string_view part) {
    // The first character is compared before the full compare, so most positions are rejected
    // cheaply.
    if (part.empty())
        return true;
    const char first = asciiLower(part.front());
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
        if (asciiLower(text[at]) == first &&
            equalsIgnoringAsciiCase(text.substr(at, part.size()), part))
            return true;
    }
    return false;
}

// The text after the last '/', or the whole location when it has none; target uses it as a
// fallback match.
std::string_view lastSegment(std::string_view location) {
    const std::size_t slash = location.rfind('/');
    return slash == std::string_view::npos ? location : location.substr(slash + 1);
}

/// The texts of XML's predefined entities and character references decoded.
std::string xmlText(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A '&' is decoded only when a ';' follows within 10 characters, so "&#x41;" and "&#65;"
        // give "A" and "&amp;" gives "&".
        const std::size_t semicolon = s[i] == '&' ? s.find(';', i) : std::string_view::npos;
        if (semicolon == std::string_view::npos || semicolon - i > 10) {
            out += s[i];
            continue;
        }
        const std::string_view entity = s.substr(i + 1, semicolon - i - 1);
        std::uint32_t code = 0;
        if (entity == "amp")
            code = '&';
        else if (entity == "lt")
            code = '<';
        else if (entity == "gt")
            code = '>';
        else if (entity == "quot")
            code = '"';
        else if (entity == "apos")
            code = '\'';
        else if (entity.starts_with("#x") || entity.starts_with("#X")) {
            for (const char c : entity.substr(2))
                code = hexDigitValue(c) < 0
                           ? 0x110000
                           : code * 16 + static_cast<std::uint32_t>(hexDigitValue(c));
        } else if (entity.starts_with("#")) {
            for (const char c : entity.substr(1))
                code =
                    c < '0' || c > '9' ? 0x110000 : code * 10 + static_cast<std::uint32_t>(c - '0');
        }
        // Unknown names leave code at 0; these, code points beyond U+10FFFF and surrogates keep
        // the '&' as written, and the scan goes on after it.
        if (code == 0 || code >= 0x110000 || (code >= 0xD800 && code < 0xE000)) {
            out += s[i];
            continue;
        }
        appendUtf8(out, static_cast<char32_t>(code));
        i = semicolon;
    }
    return out;
}

/// A sheet of the workbook a spreadsheet application saved as a web archive:
/// its name, and the location of its page as the workbook's list gives it.
struct ListedSheet {
    // From <x:Name>, with entities decoded; empty when the entry has none.
    std::string name;
    // From the HRef attribute, as written; empty when missing or not quoted.
    std::string href;
};

/// The workbook's sheet list a spreadsheet application writes into the main
/// page's XML island (inside a comment the HTML parser skips):
/// <x:ExcelWorksheet><x:Name>…</x:Name><x:WorksheetSource HRef="…"/>.
std::vector<ListedSheet> listedSheets(std::string_view page) {
    std::vector<ListedSheet> sheets;
    constexpr std::string_view open = "<x:excelworksheet>", close = "</x:excelworksheet>";
    // Only the first 1 MiB is scanned, lowercased so tags match in any case; positions found in
    // low are read from page, so names keep their case.
    const std::string low =
        asciiLowered(page.substr(0, std::min<std::size_t>(page.size(), 1 << 20)));
    std::size_t at = 0;
    while ((at = low.find(open, at)) != std::string::npos) {
        // An entry runs to its closing tag, or to the end of the scanned text; an entry with no
        // name or no href is still listed, and nameFromList passes it over.
        const std::size_t end = low.find(close, at);
        const std::string_view entry = std::string_view(low).substr(
            at, end == std::string::npos ? std::string::npos : end - at);
        ListedSheet sheet;
        if (const std::size_t name = entry.find("<x:name>"); name != std::string_view::npos) {
            // 8 skips "<x:name>"; the name is taken only when its closing tag lies within the same
            // entry.
            const std::size_t from = at + name + 8;
            const std::size_t to = low.find("</x:name>", from);
            if (to != std::string::npos && to - at <= entry.size())
                sheet.name = xmlText(trimmed(page.substr(from, to - from)));
        }
        if (const std::size_t source = entry.find("<x:worksheetsource");
            source != std::string_view::npos) {
            const std::size_t href = entry.find("href=", source);
            if (href != std::string_view::npos && href + 5 < entry.size()) {
                // The character after "href=" must be a quote, and the value runs to the next copy
                // of that same quote.
                const char quote = entry[href + 5];
                const std::size_t from = at + href + 6;
                const std::size_t to = low.find(quote, from);
                if ((quote == '"' || quote == '\'') && to != std::string::npos)
                    sheet.href = xmlText(page.substr(from, to - from));
            }
        }
        sheets.push_back(std::move(sheet));
        if (end == std::string::npos)
            break;
        at = end;
    }
    return sheets;
}

/// A web page of the archive, decoded to UTF-8.
struct Page {
    std::string location;   // its Content-Location, as written
    // Empty when the body had no transfer encoding; then html views the message itself.
    std::string transfer;   // the body with its transfer encoding undone
    text::DecodedText html; // views `transfer`, its own bytes or the message
    // The body's offset and length in the message, passed on as progress for the reading.
    std::size_t start = 0;  // where its body lies in the message
    std::size_t length = 0;
};

// read collects every page of the message first; readSheets then builds the sheets. The message
// and Part bodies are views, so content must stay alive for the reader's whole use.
class ArchiveReader {
public:
    ArchiveReader(std::string_view message, std::string name)
        : message_(message), name_(std::move(name)) {}

    // A multipart entity is split at its boundary and each child read one level deeper. A
    // text/html part becomes a Page, and so does a top-level entity with no Content-Type (a plain
    // page). All other types are ignored.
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
            decodePage(part);
        }
    }

    /// One sheet per page holding a table cell, in the archive's order;
    /// links decide nothing. The tab strip of a workbook saved as a web page
    /// (the page its frame set shows in the frame "frTabs") is no sheet.
    /// Sheets are named from the workbook's sheet list, else from the tab
    /// strip's link texts, else after the file with their number; a single
    /// sheet is named after the file.
    void readSheets(Workbook& book) {
        // An archive with no web page fails.
        if (pages_.empty())
            throw EngineError(EngineErrc::Corrupt, ErrorPlace::ofFile(name_),
                              "网页存档中没有网页（text/html）");
        // names[i] is the name found for page i, empty when none; tabStrip marks the pages that
        // get no sheet.
        std::vector<std::string> names(pages_.size());
        std::vector<bool> tabStrip(pages_.size(), false);
        for (std::size_t i = 0; i < pages_.size(); ++i)
            findTabStrip(i, tabStrip);
        // Tab strips name pages from their links first; after that, only the first page whose
        // sheet list names any page applies its names, and these replace link names.
        for (std::size_t i = 0; i < pages_.size(); ++i) {
            if (tabStrip[i])
                nameFromTabStrip(i, names);
        }
        for (std::size_t i = 0; i < pages_.size(); ++i) {
            if (nameFromList(i, names))
                break;
        }

        // A sheet is made only when a page's first table cell starts, so a page without tables
        // makes none. It gets a placeholder name numbered by the sheets made so far, and emplace
        // replaces the previous page's writer.
        std::vector<std::pair<Sheet*, std::string>> sheets; // with the name found for it
        std::optional<text::CellWriter> cells;
        for (std::size_t i = 0; i < pages_.size(); ++i) {
            if (tabStrip[i])
                continue;
            const Page& page = *pages_[i];
            // Rows restart at 1 for each page, since each page has its own sheet.
            std::uint64_t nextRow = 1;
            const html::TableCells sheetOf = [&]() -> text::CellWriter& {
                Sheet& sheet = book.addSheet(placeholderName(sheets.size() + 1));
                sheets.emplace_back(&sheet, names[i]);
                cells.emplace(sheet, name_);
                return *cells;
            };
            readHtmlTables(page.html.text, sheetOf, nextRow, name_,
                           html::PageProgress{page.start, page.length, message_.size()});
        }
        // Full progress is reported once, after all pages are read.
        reportReading(message_.size(), message_.size());

        const std::string file = text::sheetNameFromPath(name_);
        // With no table anywhere, the workbook gets one empty sheet named after the file.
        if (sheets.empty()) {
            book.addSheet(file);
            return;
        }
        // A single sheet is named after the file, whatever name was found for it.
        if (sheets.size() == 1) {
            sheets.front().first->rename(file);
            return;
        }
        // Each sheet takes its found name, cut to a valid length. When that is empty or already
        // used in any letter case, numbered placeholders from its own position upward are tried;
        // so two pages named "A" and "a" give "A" and the file's name with 2.
        std::vector<std::string> taken;
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            std::string name = text::cutSheetName(sheets[i].second);
            for (std::size_t number = i + 1; name.empty() || isTaken(taken, name); ++number)
                name = placeholderName(number);
            taken.push_back(asciiLowered(name));
            sheets[i].first->rename(name);
        }
    }

private:
    [[noreturn]] void fail(const std::string& why) const {
        throw EngineError(EngineErrc::Corrupt, ErrorPlace::ofFile(name_), why);
    }

    static bool isTaken(const std::vector<std::string>& taken, const std::string& name) {
        return std::find(taken.begin(), taken.end(), asciiLowered(name)) != taken.end();
    }

    /// The file's name with a number, cut so that the number fits in 31 characters.
    std::string placeholderName(std::size_t number) const {
        const std::string digits = std::to_string(number);
        return text::cutSheetName(text::sheetNameFromPath(name_), 31 - digits.size()) + digits;
    }

    /// The page a link of page `from` leads to, or npos.
    std::size_t target(std::size_t from, std::string_view href) const {
        const std::string wanted = resolved(pages_[from]->location, href);
        if (wanted.empty())
            return std::string::npos;
        std::size_t bySegment = std::string::npos;
        std::size_t segmentMatches = 0;
        for (std::size_t i = 0; i < pages_.size(); ++i) {
            const std::string location = resolved({}, pages_[i]->location);
            if (location.empty())
                continue;
            if (location == wanted)
                return i;
            if (lastSegment(location) == lastSegment(wanted)) {
                bySegment = i;
                ++segmentMatches;
            }
        }
        return segmentMatches == 1 ? bySegment : std::string::npos;
    }

    /// Marks the page that page `i`'s frame set shows as its tab strip.
    void findTabStrip(std::size_t i, std::vector<bool>& tabStrip) const {
        const std::string_view html = pages_[i]->html.text;
        if (!containsIgnoringAsciiCase(html, "<frame"))
            return;
        for (const html::PageFrame& frame : html::pageFrames(html, name_)) {
            if (!equalsIgnoringAsciiCase(frame.name, "frTabs"))
                continue;
            const std::size_t to = target(i, frame.src);
            if (to != std::string::npos && to != i)
                tabStrip[to] = true;
        }
    }

    /// Names the pages tab strip `i` links to after the links' texts.
    void nameFromTabStrip(std::size_t i, std::vector<std::string>& names) const {
        for (const html::PageLink& link : html::pageLinks(pages_[i]->html.text, name_)) {
            const std::size_t to = target(i, link.href);
            if (to != std::string::npos && to != i && names[to].empty())
                names[to] = link.text;
        }
    }

    // True when page i's sheet list named at least one page; entries whose href finds no page, or
    // whose name is empty, change nothing.
    bool nameFromList(std::size_t i, std::vector<std::string>& names) const {
        const std::vector<ListedSheet> listed = listedSheets(pages_[i]->html.text);
        bool named = false;
        for (const ListedSheet& sheet : listed) {
            const std::size_t to = sheet.href.empty() ? std::string::npos : target(i, sheet.href);
            if (to != std::string::npos && !sheet.name.empty()) {
                names[to] = sheet.name;
                named = true;
            }
        }
        return named;
    }

    /// The bodies between "--boundary" lines, up to "--boundary--".
    static std::vector<std::string_view> split(std::string_view body, const std::string& boundary) {
        // Text before the first delimiter is dropped; the closing delimiter ends the split and
        // drops what follows. Without one the last part runs to the end, so
        // "x\r\n--b\r\nA\r\n--b--" gives the single part "A".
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
                // A line with "--" right after the boundary, blanks allowed, is the closing
                // delimiter.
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

    // start is the body's offset because Part bodies are views into message_. number counts pages
    // from 1 for the error messages.
    void decodePage(const Part& part) {
        auto page = std::make_unique<Page>();
        page->location = part.contentLocation;
        page->start = static_cast<std::size_t>(part.body.data() - message_.data());
        page->length = part.body.size();
        const std::size_t number = pages_.size() + 1;
        // Transfer encodings other than quoted-printable and base64 leave the body's bytes as they
        // are.
        std::string_view bytes = part.body;
        if (part.transferEncoding == "quoted-printable") {
            if (!decodeQuotedPrintable(part.body, page->transfer))
                fail("第" + std::to_string(number) + "个网页部分的quoted-printable编码有误");
            bytes = page->transfer;
        } else if (part.transferEncoding == "base64") {
            if (!decodeBase64(part.body, page->transfer))
                fail("第" + std::to_string(number) + "个网页部分的base64编码有误");
            bytes = page->transfer;
        }
        // The Content-Type parameter wins; otherwise the page's own <meta> declaration is used.
        std::string charset = parameter(part.contentTypeLine, "charset");
        if (charset.empty())
            charset = declaredCharset(bytes);
        const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                bytes.size());
        page->html = text::decodeText(raw, name_, charset);
        if (!page->html.owned.empty())
            page->html.text = page->html.owned; // moved with the string it views
        // The decoded text no longer needs the transfer bytes, so they are freed.
        if (!page->html.owned.empty()) {
            page->transfer.clear();
            page->transfer.shrink_to_fit();
        }
        pages_.push_back(std::move(page));
    }

    std::string_view message_;
    std::string name_;
    // Each Page sits behind a unique_ptr so that its html.text, which may view its own transfer
    // string, stays valid as the vector grows.
    std::vector<std::unique_ptr<Page>> pages_;
};

} // namespace

bool isWebArchive(std::span<const std::uint8_t> head) {
    // The head must look like text and be sniffed as an MHTML message.
    return text::mayBeText(head) && text::sniffText(head) == text::TextKind::Mhtml;
}

std::unique_ptr<Workbook> readMhtml(std::span<const std::uint8_t> content,
                                    const std::string& name) {
    const std::string_view message(reinterpret_cast<const char*>(content.data()), content.size());
    auto book = std::make_unique<Workbook>();
    // The file's size is given to the workbook before anything is read.
    book->limitToFileSize(content.size());
    ArchiveReader reader(message, name);
    // Nesting 0 makes the message's own headers the top level, where a missing Content-Type still
    // means a page.
    reader.read(message, 0);
    reader.readSheets(*book);
    return book;
}

} // namespace vostrel::engine::html
