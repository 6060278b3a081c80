#pragma once

#include "excel/engine/Workbook.h"
#include "excel/engine/text/TextCells.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel::engine::html {

/// Reads a web page (as business systems save tables "as xls") into one sheet
/// named after the file: the rows of every <table> in document order, each
/// <td>/<th> placed as a browser lays the table out (colspan and rowspan take
/// their positions, the value sits at the top-left), its text as a browser
/// shows it (entities decoded, runs of blanks one blank, <br> a line break,
/// leading and trailing blanks and line breaks dropped, <script> and <style>
/// ignored). A table
/// inside a cell gives rows of its own after the rows begun before it. The
/// encoding is a BOM's, else the declared charset's, else UTF-8 or GB18030.
/// Parsed with libxml2's HTML parser through its SAX interface (no tree).
/// Throws EngineError: NotSpreadsheet (undecodable), Corrupt (nesting beyond
/// kMaxDepth), RowLimit, ColumnLimit, TextTooLong.
/// The table's recogniser: text starting (after blanks and comments) with
/// <html, <!DOCTYPE html, <table, <head, <body or <meta, any case.
bool isWebPage(std::span<const std::uint8_t> head);

std::unique_ptr<Workbook> readHtml(std::span<const std::uint8_t> content, const std::string& name);

/// The deepest element nesting a page may have.
inline constexpr std::size_t kMaxDepth = 4096;

/// Where the reading of a page stands in the reading's progress: the page's
/// bytes parsed are placed on [start, start + length) of `whole` (the message
/// an archive's page comes from); with `whole` 0 the page is the whole.
struct PageProgress {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    std::uint64_t whole = 0;
    bool reported = true;
};

/// The sheet a page's table rows go to, asked for when the page's first
/// table cell starts (so a page without one makes no sheet).
using TableCells = std::function<text::CellWriter&()>;

/// Appends the table rows of UTF-8 HTML `page` to the sheet `cells` gives, from
/// row `nextRow` on, and advances `nextRow` past them; true when the page held
/// a table cell. The rows of a <tfoot> come after the body rows of their
/// table, as a browser shows them. Reports its progress and honours a cancel (EngineError
/// Cancelled).
bool readHtmlTables(std::string_view page, const TableCells& cells, std::uint64_t& nextRow,
                    const std::string& fileName, const PageProgress& progress = {});
void readHtmlTables(std::string_view page, text::CellWriter& cells, std::uint64_t& nextRow);

/// A link of a page: its href as written and its text as shown.
struct PageLink {
    std::string href;
    std::string text;
};

/// The <a href> links of UTF-8 HTML `page`, in document order.
std::vector<PageLink> pageLinks(std::string_view page, const std::string& fileName);

/// A frame of a frame set: the location of the page it shows, as written,
/// and its name.
struct PageFrame {
    std::string src;
    std::string name;
};

/// The <frame src> and <iframe src> elements of UTF-8 HTML `page`, in document order.
std::vector<PageFrame> pageFrames(std::string_view page, const std::string& fileName);

/// The charset a page declares in a <meta> tag near its start
/// (<meta charset="..."> or http-equiv's "charset=..."), or empty.
std::string declaredCharset(std::string_view head);

} // namespace vostrel::engine::html
