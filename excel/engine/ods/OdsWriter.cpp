// The .ods writer: a zip package with the "mimetype" part first and stored,
// content.xml deflated as it is written, cell by cell, and the manifest. Every
// cell is a string cell (office:value-type="string"), so a text such as 007
// stays a text in the spreadsheet applications. Within a paragraph, spaces
// after the first of a run, a leading space, and tabs are written as the
// elements OpenDocument keeps them with; each line of a text is a paragraph.

#include "excel/engine/CellText.h"
#include "excel/engine/EngineError.h"
#include "excel/engine/SaveSupport.h"
#include "excel/engine/ods/OdsFormat.h"
#include "excel/engine/package/PackageWriter.h"

#include <string>

namespace vostrel::engine {

namespace {

constexpr std::string_view kContentStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document-content"
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " office:version=\"1.2\"><office:body><office:spreadsheet>";
constexpr std::string_view kContentEnd =
    "</office:spreadsheet></office:body></office:document-content>";

constexpr std::string_view kManifest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\""
    " manifest:version=\"1.2\">"
    "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\""
    " manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
    "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
    "</manifest:manifest>";

/// Collects content.xml in pieces of about a megabyte for the package writer.
class Content {
public:
    explicit Content(package::PackageWriter& writer) : writer_(writer) {
        buffer_.reserve(kPiece + 4096);
    }
    void operator+=(std::string_view s) {
        buffer_ += s;
        if (buffer_.size() >= kPiece)
            flush();
    }
    void operator+=(char c) { buffer_ += c; }
    void flush() {
        writer_.write(buffer_);
        buffer_.clear();
    }

private:
    static constexpr std::size_t kPiece = 1 << 20;
    package::PackageWriter& writer_;
    std::string buffer_;
};

void appendEscaped(Content& out, std::string_view text, bool attribute) {
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* entity = nullptr;
        switch (text[i]) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = attribute ? "&quot;" : nullptr;
            break;
        default:
            break;
        }
        if (entity) {
            out += text.substr(plain, i - plain);
            out += entity;
            plain = i + 1;
        }
    }
    out += text.substr(plain);
}

/// Whether the character at `text[i]` can stand in XML 1.0: no control
/// character but tab, line feed and carriage return, no U+FFFE or U+FFFF.
bool xmlCharacter(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20)
        return c == '\t' || c == '\n' || c == '\r';
    if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF)
        return static_cast<unsigned char>(text[i + 2]) < 0xBE;
    return true;
}

void appendSpaces(Content& out, std::size_t count) {
    if (count == 1) {
        out += "<text:s/>";
    } else {
        out += "<text:s text:c=\"";
        out += std::to_string(count);
        out += "\"/>";
    }
}

/// One paragraph's text (no line break inside).
void appendParagraph(Content& out, std::string_view line) {
    out += "<text:p>";
    std::size_t i = 0;
    std::size_t plain = 0;
    const auto flushPlain = [&](std::size_t end) {
        appendEscaped(out, line.substr(plain, end - plain), false);
    };
    while (i < line.size()) {
        if (line[i] == '\t') {
            flushPlain(i);
            out += "<text:tab/>";
            plain = ++i;
        } else if (line[i] == ' ') {
            std::size_t run = i;
            while (run < line.size() && line[run] == ' ')
                ++run;
            const std::size_t count = run - i;
            // A single space between words is kept as it is; a space at the
            // start, and the second and later of a run, would be dropped.
            if (i == 0) {
                flushPlain(i);
                appendSpaces(out, count);
                plain = run;
            } else if (count > 1) {
                flushPlain(i + 1);
                appendSpaces(out, count - 1);
                plain = run;
            }
            i = run;
        } else {
            ++i;
        }
    }
    flushPlain(line.size());
    out += "</text:p>";
}

void appendCellText(Content& out, std::string_view text) {
    out += "<table:table-cell office:value-type=\"string\">";
    // Lines end at LF, CR LF or CR; each is a paragraph.
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
            appendParagraph(out, text.substr(start, i - start));
            if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    out += "</table:table-cell>";
}

void appendEmptyCells(Content& out, std::uint64_t count) {
    if (count == 0)
        return;
    if (count == 1) {
        out += "<table:table-cell/>";
        return;
    }
    out += "<table:table-cell table:number-columns-repeated=\"";
    out += std::to_string(count);
    out += "\"/>";
}

void appendEmptyRows(Content& out, std::uint64_t count) {
    if (count == 0)
        return;
    out += "<table:table-row";
    if (count > 1) {
        out += " table:number-rows-repeated=\"";
        out += std::to_string(count);
        out += "\"";
    }
    out += "><table:table-cell/></table:table-row>";
}

void writeSheet(const Workbook& workbook, const Sheet& sheet, Content& out,
                save::ProgressTicker& ticker, const std::string& name) {
    out += "<table:table table:name=\"";
    appendEscaped(out, sheet.name(), true);
    out += "\">";
    const CellBounds used = sheet.usedRange();
    out += "<table:table-column table:number-columns-repeated=\"";
    out += std::to_string(sheet.hasValues() ? used.lastColumn : 1);
    out += "\"/>";

    std::uint32_t row = 0;    // the row open, 0 before the first
    std::uint32_t column = 0; // the last column written in it
    bool any = false;
    std::string converted;
    sheet.forEachCell([&](std::uint32_t r, std::uint32_t c, const CellValue& value) {
        ticker.step();
        const std::string_view text = cellTextIn(workbook, value, converted);
        if (text.empty())
            return;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (!xmlCharacter(text, i))
                throw EngineError(EngineErrc::InvalidText,
                                  ErrorPlace::ofCell(name, sheet.name(), r, c),
                                  "含有OpenDocument表格不能保存的控制字符，可保存为.xlsx或.csv");
        if (r != row) {
            if (row != 0)
                out += "</table:table-row>";
            appendEmptyRows(out, r - row - 1);
            out += "<table:table-row>";
            row = r;
            column = 0;
        }
        appendEmptyCells(out, c - column - 1);
        appendCellText(out, text);
        column = c;
        any = true;
    });
    if (any)
        out += "</table:table-row>";
    else
        appendEmptyRows(out, 1);
    out += "</table:table>";
}

} // namespace

void ods::writeWorkbook(const Workbook& workbook, const std::string& file, const std::string& name,
                        const SaveProgress& progress) {
    save::OutputFile output(file, name);
    package::PackageWriter zip(output);
    zip.addStored("mimetype", kSpreadsheetMimeType);
    save::ProgressTicker ticker(progress, save::totalCells(workbook), name);
    zip.beginDeflated("content.xml");
    Content content(zip);
    content += kContentStart;
    for (std::size_t i = 0; i < workbook.sheetCount(); ++i) {
        const Sheet& sheet = workbook.sheet(i);
        if (sheet.kind() == Sheet::Kind::Worksheet)
            writeSheet(workbook, sheet, content, ticker, name);
    }
    content += kContentEnd;
    content.flush();
    zip.endEntry();
    zip.beginDeflated("META-INF/manifest.xml");
    zip.write(kManifest);
    zip.endEntry();
    zip.finish();
    output.close();
    ticker.finish();
}

} // namespace vostrel::engine
