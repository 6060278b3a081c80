#include "excel/engine/html/HtmlReader.h"

#include "excel/engine/Ascii.h"
#include "excel/engine/EngineError.h"
#include "excel/engine/ReadProgress.h"
#include "excel/engine/text/TextDecoding.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <exception>
#include <map>
#include <vector>

namespace vostrel::engine::html {

namespace {

bool is(const xmlChar* name, const char* want) {
    return std::strcmp(reinterpret_cast<const char*>(name), want) == 0;
}

/// A span attribute: its number, clamped as browsers clamp it.
std::uint32_t spanAttribute(const xmlChar** attributes, const char* name, std::uint32_t zero,
                            std::uint32_t max) {
    if (!attributes)
        return 1;
    for (; attributes[0]; attributes += 2) {
        if (!is(attributes[0], name) || !attributes[1])
            continue;
        const char* p = reinterpret_cast<const char*>(attributes[1]);
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
        if (*p < '0' || *p > '9')
            return 1;
        std::uint64_t value = 0;
        for (; *p >= '0' && *p <= '9' && value <= max; ++p)
            value = value * 10 + static_cast<std::uint64_t>(*p - '0');
        if (value == 0)
            return zero;
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, max));
    }
    return 1;
}

/// Lays out the tables of one page while libxml2 reports its elements.
class TableLayout {
public:
    TableLayout(const TableCells& cellsFor, std::uint64_t& nextRow)
        : cellsFor_(cellsFor), nextRow_(nextRow) {}

    bool sawTable() const { return cells_ != nullptr; }

    void start(const xmlChar* name, const xmlChar** attributes) {
        if (is(name, "script") || is(name, "style") || is(name, "template")) {
            ++hidden_;
        } else if (is(name, "table")) {
            tables_.emplace_back();
        } else if (tables_.empty()) {
            return;
        } else if (is(name, "tfoot")) {
            startFooter(tables_.back());
        } else if (is(name, "tr")) {
            startRow(tables_.back());
        } else if (is(name, "td") || is(name, "th")) {
            startCell(tables_.back(), attributes);
        } else if (is(name, "br")) {
            lineBreak();
        } else if (is(name, "p") || is(name, "div") || is(name, "li")) {
            blockEdge();
        }
    }

    void end(const xmlChar* name) {
        if (is(name, "script") || is(name, "style") || is(name, "template")) {
            if (hidden_ > 0)
                --hidden_;
        } else if (tables_.empty()) {
            return;
        } else if (is(name, "table")) {
            Table& table = tables_.back();
            finishCell(table);
            endFooter(table);
            heldColumns_ -= table.heldUntil.size() + table.bodyLayout.heldUntil.size();
            placeFooterRows(table);
            tables_.pop_back();
        } else if (is(name, "tfoot")) {
            endFooter(tables_.back());
        } else if (is(name, "tr")) {
            finishCell(tables_.back());
            tables_.back().rowOpen = false;
        } else if (is(name, "td") || is(name, "th")) {
            finishCell(tables_.back());
        } else if (is(name, "p") || is(name, "div") || is(name, "li")) {
            blockEdge();
        }
    }

    void characters(const xmlChar* data, int length) {
        if (hidden_ > 0 || tables_.empty() || !tables_.back().cellOpen)
            return;
        Table& table = tables_.back();
        std::string& out = table.text;
        const auto* p = reinterpret_cast<const unsigned char*>(data);
        const auto* const end = p + length;
        while (p < end) {
            const unsigned char c = *p;
            const bool nbsp = c == 0xC2 && p + 1 < end && p[1] == 0xA0;
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || nbsp) {
                table.pendingBlank = !out.empty();
                p += nbsp ? 2 : 1;
                continue;
            }
            if (table.pendingBreak) {
                out += '\n';
                table.pendingBreak = false;
                table.pendingBlank = false;
            } else if (table.pendingBlank) {
                if (out.back() != '\n')
                    out += ' ';
                table.pendingBlank = false;
            }
            out += static_cast<char>(c);
            ++p;
        }
        if (out.size() > text::kMaxCellBytes)
            cells_->checkText(table.row, table.column, out);
    }

private:
    /// Where a group of rows stands: the body's rows, or a footer's.
    struct RowLayout {
        std::uint64_t logicalRow = 0; // rows begun in this group
        std::uint64_t nextColumn = 1;
        bool rowOpen = false;
        // Per column (1-based), the logical row before which a rowspan holds
        // it; a bit per column for the columns held in the current row; when
        // each placed cell's hold ends, with its first and last column.
        std::vector<std::uint32_t> heldUntil;
        std::vector<std::uint64_t> held;
        std::multimap<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> releases;
    };

    /// A cell of a footer row, placed when its table ends.
    struct FooterCell {
        std::uint64_t row; // from 0, among the table's footer rows
        std::uint64_t column;
        std::string text;
    };

    struct Table : RowLayout {
        std::uint64_t row = 0; // the sheet row of the current table row
        // Rows of a <tfoot> come after the body's, as a browser shows them:
        // they are laid out on their own and kept until the table ends; the
        // body's layout waits meanwhile.
        bool inFooter = false;
        RowLayout bodyLayout;
        std::uint64_t footerRows = 0;
        std::vector<FooterCell> footer;
        bool cellOpen = false;
        std::uint64_t column = 0;
        std::string text;
        bool pendingBlank = false;
        bool pendingBreak = false;
    };

    void startRow(Table& table) {
        finishCell(table);
        ++table.logicalRow;
        // Holds ending here let their columns go, but not a column a later cell took.
        while (!table.releases.empty() && table.releases.begin()->first <= table.logicalRow) {
            const auto [until, columns] = *table.releases.begin();
            for (std::uint64_t c = columns.first; c <= columns.second; ++c)
                if (table.heldUntil[c] == until)
                    table.held[c / 64] &= ~(std::uint64_t{1} << (c % 64));
            table.releases.erase(table.releases.begin());
        }
        table.row = table.inFooter ? table.footerRows++ : nextRow_++;
        table.nextColumn = 1;
        table.rowOpen = true;
        if (cells_ && !table.inFooter)
            cells_->checkPlace(table.row, 1);
    }

    void startFooter(Table& table) {
        if (table.inFooter)
            return;
        finishCell(table);
        table.bodyLayout = std::move(static_cast<RowLayout&>(table));
        static_cast<RowLayout&>(table) = RowLayout{};
        table.inFooter = true;
    }

    void endFooter(Table& table) {
        if (!table.inFooter)
            return;
        finishCell(table);
        heldColumns_ -= table.heldUntil.size();
        static_cast<RowLayout&>(table) = std::move(table.bodyLayout);
        table.bodyLayout = RowLayout{};
        table.inFooter = false;
    }

    /// The footer rows of an ending table, after its body's rows.
    void placeFooterRows(Table& table) {
        if (table.footerRows == 0)
            return;
        const std::uint64_t first = nextRow_;
        nextRow_ += table.footerRows;
        table.footerRows = 0;
        if (table.footer.empty())
            return;
        cells_->checkPlace(nextRow_ - 1, 1);
        for (const FooterCell& cell : table.footer)
            cells_->put(first + cell.row, cell.column, cell.text);
        table.footer.clear();
    }

    void startCell(Table& table, const xmlChar** attributes) {
        finishCell(table);
        // The page's first table cell makes its sheet: a page without one
        // (a frame set, a page of links) makes none.
        if (!cells_)
            cells_ = &cellsFor_();
        if (!table.rowOpen)
            startRow(table);
        const std::uint32_t colspan = spanAttribute(attributes, "colspan", 1, 1000);
        const std::uint32_t rowspan = spanAttribute(attributes, "rowspan", 65534, 65534);
        const std::uint64_t column = firstFree(table, table.nextColumn);
        const std::uint64_t last = column + colspan - 1;
        cells_->checkPlace(table.inFooter ? 1 : table.row, last);
        // A cell reaching into later rows holds its columns there; one that
        // overlaps held columns (a malformed table) takes them over.
        if (rowspan > 1 || column < table.heldUntil.size()) {
            const std::uint64_t end =
                rowspan > 1 ? last : std::min<std::uint64_t>(last, table.heldUntil.size() - 1);
            if (table.heldUntil.size() <= end)
                holdColumns(table, end + 1);
            const auto until = static_cast<std::uint32_t>(table.logicalRow + rowspan);
            for (std::uint64_t c = column; c <= end; ++c) {
                table.heldUntil[c] = until;
                table.held[c / 64] |= std::uint64_t{1} << (c % 64);
            }
            table.releases.emplace(until, std::pair(static_cast<std::uint32_t>(column),
                                                    static_cast<std::uint32_t>(end)));
        }
        table.nextColumn = last + 1;
        table.column = column;
        table.cellOpen = true;
        table.text.clear();
        table.pendingBlank = table.pendingBreak = false;
    }

    // Tables nested in cells each keep their held columns; together they may
    // keep a few grids' widths, so a small page of deeply nested wide tables
    // cannot take memory out of proportion to its size.
    void holdColumns(Table& table, std::uint64_t columns) {
        heldColumns_ += columns - table.heldUntil.size();
        if (heldColumns_ > kMaxHeldColumns)
            throw EngineError(EngineErrc::TooLarge, ErrorPlace::ofFile(cells_->fileName()),
                              "嵌套的表格合计超过" + std::to_string(kMaxHeldColumns) + "列");
        table.heldUntil.resize(columns, 0);
        table.held.resize((columns + 63) / 64, 0);
    }

    // The first column from `column` on that no cell holds, found a word of
    // columns at a time: a row after thousands of held columns costs a few
    // hundred steps, not thousands.
    static std::uint64_t firstFree(const RowLayout& table, std::uint64_t column) {
        for (std::uint64_t word = column / 64; word < table.held.size(); ++word) {
            std::uint64_t free = ~table.held[word];
            if (word == column / 64)
                free &= ~std::uint64_t{0} << (column % 64);
            if (free != 0)
                return word * 64 + static_cast<std::uint64_t>(std::countr_zero(free));
        }
        return std::max<std::uint64_t>(column, table.held.size() * 64);
    }

    void finishCell(Table& table) {
        if (!table.cellOpen)
            return;
        table.cellOpen = false;
        // Line breaks at either end count as blanks too: a lone <br> (as some
        // exporters write into empty cells) leaves the cell empty.
        const std::size_t first = table.text.find_first_not_of('\n');
        const std::string_view shown =
            first == std::string::npos
                ? std::string_view()
                : std::string_view(table.text)
                      .substr(first, table.text.find_last_not_of('\n') + 1 - first);
        if (table.inFooter) {
            cells_->checkText(table.row, table.column, shown);
            if (!shown.empty())
                table.footer.push_back({table.row, table.column, std::string(shown)});
        } else {
            cells_->put(table.row, table.column, shown);
        }
        table.text.clear();
    }

    void lineBreak() {
        Table& table = tables_.back();
        if (!table.cellOpen || hidden_ > 0)
            return;
        if (table.pendingBreak)
            table.text += '\n';
        table.text += '\n';
        table.pendingBreak = table.pendingBlank = false;
    }

    void blockEdge() {
        Table& table = tables_.back();
        if (table.cellOpen && !table.text.empty() && table.text.back() != '\n')
            table.pendingBreak = true;
    }

    const TableCells& cellsFor_;
    text::CellWriter* cells_ = nullptr; // asked for at the page's first table
    std::uint64_t& nextRow_;
    std::vector<Table> tables_;
    std::size_t hidden_ = 0;
    static constexpr std::uint64_t kMaxHeldColumns = 4 * (std::uint64_t{kMaxColumns} + 1);
    std::uint64_t heldColumns_ = 0; // over the tables open
};

/// Collects the page's <a href> links with their text as shown.
class LinkCollector {
public:
    void start(const xmlChar* name, const xmlChar** attributes) {
        if (!is(name, "a") || !attributes)
            return;
        for (; attributes[0]; attributes += 2) {
            if (is(attributes[0], "href") && attributes[1]) {
                links.push_back({reinterpret_cast<const char*>(attributes[1]), {}});
                open_ = true;
            }
        }
    }

    void end(const xmlChar* name) {
        if (is(name, "a"))
            open_ = false;
    }

    void characters(const xmlChar* data, int length) {
        if (!open_)
            return;
        std::string& out = links.back().text;
        const auto* p = reinterpret_cast<const unsigned char*>(data);
        const auto* const end = p + length;
        while (p < end && out.size() <= text::kMaxCellBytes) {
            const bool nbsp = *p == 0xC2 && p + 1 < end && p[1] == 0xA0;
            if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || nbsp) {
                pendingBlank_ = !out.empty();
                p += nbsp ? 2 : 1;
                continue;
            }
            if (pendingBlank_)
                out += ' ';
            pendingBlank_ = false;
            out += static_cast<char>(*p++);
        }
    }

    std::vector<PageLink> links;

private:
    bool open_ = false;
    bool pendingBlank_ = false;
};

/// Collects the page's <frame> and <iframe> elements.
class FrameCollector {
public:
    void start(const xmlChar* name, const xmlChar** attributes) {
        if ((!is(name, "frame") && !is(name, "iframe")) || !attributes)
            return;
        PageFrame frame;
        for (; attributes[0]; attributes += 2) {
            if (is(attributes[0], "src") && attributes[1])
                frame.src = reinterpret_cast<const char*>(attributes[1]);
            else if (is(attributes[0], "name") && attributes[1])
                frame.name = reinterpret_cast<const char*>(attributes[1]);
        }
        if (!frame.src.empty())
            frames.push_back(std::move(frame));
    }
    void end(const xmlChar*) {}
    void characters(const xmlChar*, int) {}

    std::vector<PageFrame> frames;
};

/// What libxml2's callbacks reach: the handler, the nesting depth and the
/// first failure, which stops the parser and is thrown after it returns.
template <class Handler>
struct SaxContext {
    Handler& handler;
    const std::string& fileName;
    std::size_t depth = 0;
    std::exception_ptr failure;
};

template <class Handler, class F>
void guarded(void* context, F&& f) {
    auto* parser = static_cast<htmlParserCtxtPtr>(context);
    auto* sax = static_cast<SaxContext<Handler>*>(parser->_private);
    if (sax->failure)
        return;
    try {
        f(*sax);
    } catch (...) {
        sax->failure = std::current_exception();
        xmlStopParser(parser);
    }
}

/// The attributes one start tag may have, and the bytes of their names:
/// libxml2 compares each attribute's name with every earlier one's, so a
/// tag of a hundred thousand attributes would take minutes to parse. Real
/// pages stay far below both.
constexpr std::size_t kMaxAttributes = 1000;
constexpr std::size_t kMaxAttributeNameBytes = 64 << 10;

bool isHtmlBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

/// The offset of `closing` ("</script", any case) from `at` on, or the end.
std::size_t findClosingTag(std::string_view page, std::size_t at, std::string_view closing) {
    for (;;) {
        const std::size_t lt = page.find("</", at);
        if (lt == std::string_view::npos)
            return page.size();
        if (startsWithIgnoringAsciiCase(page.substr(lt), closing))
            return lt;
        at = lt + 2;
    }
}

/// Refuses a page with a start tag of more attributes than the parser can
/// take in reasonable time, before it sees them. The tags are found as a
/// browser's tokenizer finds them: comments and the text of script, style and
/// the like hold no tags; quoted values may hold any character.
void refuseCrowdedTags(std::string_view page, const std::string& fileName) {
    std::size_t at = 0;
    while (at < page.size()) {
        const std::size_t lt = page.find('<', at);
        if (lt == std::string_view::npos)
            return;
        std::size_t q = lt + 1;
        if (page.substr(q).starts_with("!--")) {
            const std::size_t close = page.find("-->", q + 3);
            at = close == std::string_view::npos ? page.size() : close + 3;
            continue;
        }
        if (q >= page.size() || !isAsciiLetter(page[q])) {
            at = q;
            continue;
        }
        const std::size_t nameStart = q;
        while (q < page.size() && !isHtmlBlank(page[q]) && page[q] != '>' && page[q] != '/')
            ++q;
        const std::string_view tag = page.substr(nameStart, q - nameStart);
        std::size_t attributes = 0;
        std::size_t nameBytes = 0;
        for (;;) {
            while (q < page.size() && (isHtmlBlank(page[q]) || page[q] == '/'))
                ++q;
            if (q >= page.size() || page[q] == '>')
                break;
            const std::size_t start = q;
            ++q; // a name may start with "="
            while (q < page.size() && !isHtmlBlank(page[q]) && page[q] != '>' && page[q] != '/' &&
                   page[q] != '=')
                ++q;
            ++attributes;
            nameBytes += q - start;
            if (attributes > kMaxAttributes || nameBytes > kMaxAttributeNameBytes)
                throw EngineError(EngineErrc::TooLarge, ErrorPlace::ofFile(fileName),
                                  "第" + std::to_string(text::lineAt(page, lt)) + "行的<" +
                                      std::string(tag.substr(0, 32)) + ">标签有超过" +
                                      std::to_string(kMaxAttributes) + "个属性");
            while (q < page.size() && isHtmlBlank(page[q]))
                ++q;
            if (q >= page.size() || page[q] != '=')
                continue;
            ++q;
            while (q < page.size() && isHtmlBlank(page[q]))
                ++q;
            if (q < page.size() && (page[q] == '"' || page[q] == '\'')) {
                const std::size_t close = page.find(page[q], q + 1);
                q = close == std::string_view::npos ? page.size() : close + 1;
            } else {
                while (q < page.size() && !isHtmlBlank(page[q]) && page[q] != '>')
                    ++q;
            }
        }
        at = q;
        // Elements whose text is no markup: skipped up to their end tag.
        for (const std::string_view raw : {"script", "style", "textarea", "title", "xmp", "iframe",
                                           "noembed", "noframes", "plaintext"}) {
            if (equalsIgnoringAsciiCase(tag, raw)) {
                at = findClosingTag(page, at, "</" + std::string(raw));
                break;
            }
        }
    }
}

struct ParserDeleter {
    void operator()(htmlParserCtxtPtr parser) const { htmlFreeParserCtxt(parser); }
};

/// Parses UTF-8 `page` with libxml2's HTML parser, its elements and text going
/// to `handler`; deeper nesting than kMaxDepth refuses the file. Reports the
/// bytes parsed to the reading's progress, placed on `progress`'s whole.
template <class Handler>
void parsePage(std::string_view page, Handler& handler, const std::string& fileName,
               const PageProgress& progress) {
    refuseCrowdedTags(page, fileName);
    xmlInitParser();
    SaxContext<Handler> context{handler, fileName, 0, nullptr};
    htmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.startElement = [](void* c, const xmlChar* name, const xmlChar** attributes) {
        guarded<Handler>(c, [&](SaxContext<Handler>& s) {
            if (++s.depth > kMaxDepth)
                throw EngineError(EngineErrc::Corrupt, ErrorPlace::ofFile(s.fileName),
                                  "元素嵌套超过" + std::to_string(kMaxDepth) + "层");
            s.handler.start(name, attributes);
        });
    };
    sax.endElement = [](void* c, const xmlChar* name) {
        guarded<Handler>(c, [&](SaxContext<Handler>& s) {
            if (s.depth > 0)
                --s.depth;
            s.handler.end(name);
        });
    };
    sax.characters = [](void* c, const xmlChar* data, int length) {
        guarded<Handler>(c, [&](SaxContext<Handler>& s) { s.handler.characters(data, length); });
    };
    // Script and style content arrives as CDATA blocks: left out.
    sax.cdataBlock = [](void*, const xmlChar*, int) {};

    std::unique_ptr<htmlParserCtxt, ParserDeleter> parser(
        htmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8));
    if (!parser)
        throw std::bad_alloc();
    parser->_private = &context;
    // The page is UTF-8 already: a <meta charset> must not switch the decoder.
    htmlCtxtUseOptions(parser.get(), HTML_PARSE_IGNORE_ENC | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                                         HTML_PARSE_NOWARNING);
    const auto report = [&](std::size_t done) {
        if (!progress.reported) {
            return;
        } else if (progress.whole == 0) {
            reportReading(done, page.size());
        } else if (!page.empty()) {
            const auto share = static_cast<std::uint64_t>(static_cast<double>(progress.length) *
                                                          static_cast<double>(done) /
                                                          static_cast<double>(page.size()));
            reportReading(progress.start + share, progress.whole);
        }
    };
    constexpr std::size_t kChunk = 256 << 10;
    std::size_t at = 0;
    do {
        report(at);
        const std::size_t n = std::min(kChunk, page.size() - at);
        const bool last = at + n == page.size();
        htmlParseChunk(parser.get(), page.data() + at, static_cast<int>(n), last ? 1 : 0);
        at += n;
        if (context.failure)
            std::rethrow_exception(context.failure);
    } while (at < page.size());
    if (context.failure)
        std::rethrow_exception(context.failure);
    report(at);
}

} // namespace

bool readHtmlTables(std::string_view page, const TableCells& cells, std::uint64_t& nextRow,
                    const std::string& fileName, const PageProgress& progress) {
    TableLayout layout(cells, nextRow);
    parsePage(page, layout, fileName, progress);
    return layout.sawTable();
}

void readHtmlTables(std::string_view page, text::CellWriter& cells, std::uint64_t& nextRow) {
    readHtmlTables(
        page, [&]() -> text::CellWriter& { return cells; }, nextRow, cells.fileName());
}

std::vector<PageLink> pageLinks(std::string_view page, const std::string& fileName) {
    LinkCollector links;
    parsePage(page, links, fileName, PageProgress{.reported = false});
    return std::move(links.links);
}

std::vector<PageFrame> pageFrames(std::string_view page, const std::string& fileName) {
    FrameCollector frames;
    parsePage(page, frames, fileName, PageProgress{.reported = false});
    return std::move(frames.frames);
}

std::string declaredCharset(std::string_view head) {
    head = head.substr(0, 8192);
    const std::string lowered = asciiLowered(head);
    std::size_t meta = lowered.find("<meta");
    while (meta != std::string::npos) {
        const std::size_t close = lowered.find('>', meta);
        const std::string_view tag = std::string_view(lowered).substr(
            meta, close == std::string::npos ? std::string::npos : close - meta);
        const std::size_t at = tag.find("charset");
        if (at != std::string_view::npos) {
            std::size_t p = at + 7;
            while (p < tag.size() && (tag[p] == ' ' || tag[p] == '='))
                ++p;
            while (p < tag.size() && (tag[p] == '"' || tag[p] == '\''))
                ++p;
            std::size_t q = p;
            while (q < tag.size() &&
                   (std::isalnum(static_cast<unsigned char>(tag[q])) || tag[q] == '-' ||
                    tag[q] == '_' || tag[q] == ':' || tag[q] == '.'))
                ++q;
            if (q > p)
                return std::string(tag.substr(p, q - p));
        }
        meta = lowered.find("<meta", meta + 5);
    }
    return {};
}

bool isWebPage(std::span<const std::uint8_t> head) {
    return text::mayBeText(head) && text::sniffText(head) == text::TextKind::Html;
}

std::unique_ptr<Workbook> readHtml(std::span<const std::uint8_t> content, const std::string& name) {
    const std::string_view raw(reinterpret_cast<const char*>(content.data()), content.size());
    const text::DecodedText decoded = text::decodeText(content, name, declaredCharset(raw));
    auto book = std::make_unique<Workbook>();
    book->limitToFileSize(content.size());
    text::CellWriter cells(book->addSheet(text::sheetNameFromPath(name)), name);
    std::uint64_t nextRow = 1;
    readHtmlTables(decoded.text, cells, nextRow);
    return book;
}

} // namespace vostrel::engine::html
