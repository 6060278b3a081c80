#include "excel/engine/FileFormats.h"

#include "excel/engine/Ascii.h"
#include "excel/engine/html/HtmlReader.h"
#include "excel/engine/html/MhtmlReader.h"
#include "excel/engine/ods/OdsFormat.h"
#include "excel/engine/package/Package.h"
#include "excel/engine/text/CsvWriter.h"
#include "excel/engine/text/DelimitedReader.h"
#include "excel/engine/xls/XlsFormat.h"
#include "excel/engine/xlsx/XlsxFormat.h"
#include "excel/engine/xml2003/Xml2003Reader.h"

#include <algorithm>
#include <array>

namespace vostrel::engine {

namespace {

constexpr std::string_view kXlsExtensions[] = {".xls", ".xlt"};
constexpr std::string_view kXlsxExtensions[] = {".xlsx", ".xlsm", ".xltx", ".xltm"};
constexpr std::string_view kXml2003Extensions[] = {".xml"};
constexpr std::string_view kWebArchiveExtensions[] = {".mht", ".mhtml"};
constexpr std::string_view kWebPageExtensions[] = {".htm", ".html"};
constexpr std::string_view kTextExtensions[] = {".csv", ".txt"};
constexpr std::string_view kOdsExtensions[] = {".ods"};
constexpr std::string_view kFlatOdsExtensions[] = {".fods"};
constexpr std::string_view kXlsbExtensions[] = {".xlsb"};
constexpr std::string_view kDocxExtensions[] = {".docx"};
constexpr std::string_view kPptxExtensions[] = {".pptx"};

constexpr FormatLimits kXlsLimits{65'536, 256};
constexpr FormatLimits kXlsxLimits{1'048'576, 16'384};
// A CSV file has no limits of its own: the grid of the model and no cap on a text.
constexpr FormatLimits kCsvLimits{kMaxRows, kMaxColumns, ~std::size_t{0}};

// Parts that tell zip packages of Office Open XML apart: the binary workbook,
// Word and PowerPoint hold their own main part, every other one is a workbook
// if it is anything (its reader finds the workbook through its relationships).
constexpr std::string_view kXlsbParts[] = {"xl/workbook.bin"};
constexpr std::string_view kDocxParts[] = {"word/document.xml"};
constexpr std::string_view kPptxParts[] = {"ppt/presentation.xml"};
constexpr std::string_view kXlsxParts[] = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml"};

constexpr std::string_view kWorkbookEntry = "EXCEL文件(*.xls)";
constexpr std::string_view kOpenDocumentEntry = "OpenDocument表格(*.ods *.fods)";

// Tried in this order. The compound file and the bare BIFF stream have
// signatures; formats recognised by a looser look at their first bytes (text,
// web pages) belong after them. Zip packages are claimed by no recogniser:
// packageFormat tells them apart, by the rows' mimetype and then their parts in
// this order. The dialogs list their entries in this order too.
const std::array kFormats{
    FileFormat{.name = ".xls",
               .extensions = kXlsExtensions,
               .limits = kXlsLimits,
               .recognise = xls::isCompoundFile,
               .read = xls::readWorkbook,
               .readTaking = xls::readWorkbookTaking,
               .write = xls::writeWorkbook,
               .openEntry = kWorkbookEntry},
    FileFormat{.name = ".xlsb",
               .extensions = kXlsbExtensions,
               .packageParts = kXlsbParts,
               .refusal = EngineErrc::UnsupportedFormat,
               .refusalReason = "这是二进制工作簿（.xlsb），请先另存为.xlsx或.xls"},
    FileFormat{.name = ".docx",
               .extensions = kDocxExtensions,
               .packageParts = kDocxParts,
               .refusal = EngineErrc::NotSpreadsheet,
               .refusalReason = "这是Word文档，不是EXCEL工作簿"},
    FileFormat{.name = ".pptx",
               .extensions = kPptxExtensions,
               .packageParts = kPptxParts,
               .refusal = EngineErrc::NotSpreadsheet,
               .refusalReason = "这是PowerPoint演示文稿，不是EXCEL工作簿"},
    FileFormat{.name = ".xlsx",
               .extensions = kXlsxExtensions,
               .limits = kXlsxLimits,
               .packageParts = kXlsxParts,
               .readPackage = xlsx::readPackage,
               .write = xlsx::writeWorkbook,
               .openEntry = kWorkbookEntry,
               .saveEntry = "EXCEL 2007文件(*.xlsx)"},
    FileFormat{.name = ".ods",
               .extensions = kOdsExtensions,
               .limits = kXlsxLimits,
               .packageMimeType = ods::kSpreadsheetMimeType,
               .readPackage = ods::readPackage,
               .write = ods::writeWorkbook,
               .openEntry = kOpenDocumentEntry,
               .saveEntry = "OpenDocument表格(*.ods)"},
    FileFormat{.name = "OpenDocument",
               .packageMimeType = "application/vnd.oasis.opendocument",
               .refusal = EngineErrc::NotSpreadsheet,
               .refusalReason = "这是OpenDocument文档，不是电子表格"},
    FileFormat{.name = "BIFF2-BIFF4 .xls",
               .extensions = kXlsExtensions,
               .limits = kXlsLimits,
               .recognise = xls::isBareBiff,
               .read = xls::readWorkbook,
               .openEntry = kWorkbookEntry},
    // Text, judged on its first characters that are not blank or a comment;
    // delimited text takes any other text and comes last.
    FileFormat{.name = ".fods",
               .extensions = kFlatOdsExtensions,
               .limits = kXlsxLimits,
               .recognise = ods::isFlatDocument,
               .read = ods::readFlatDocument,
               .openEntry = kOpenDocumentEntry},
    FileFormat{.name = "XML 2003",
               .extensions = kXml2003Extensions,
               .limits = kXlsxLimits,
               .recognise = xml2003::isXml2003,
               .read = xml2003::readXml2003,
               .openEntry = "XML表格(*.xml)"},
    FileFormat{.name = ".mht",
               .extensions = kWebArchiveExtensions,
               .limits = kXlsxLimits,
               .recognise = html::isWebArchive,
               .read = html::readMhtml,
               .openEntry = "网页文件(*.htm *.html *.mht *.mhtml)"},
    FileFormat{.name = ".html",
               .extensions = kWebPageExtensions,
               .limits = kXlsxLimits,
               .recognise = html::isWebPage,
               .read = html::readHtml,
               .openEntry = "网页文件(*.htm *.html *.mht *.mhtml)"},
    FileFormat{.name = ".csv",
               .extensions = kTextExtensions,
               .limits = kCsvLimits,
               .recognise = text::isDelimitedText,
               .read = text::readDelimitedText,
               .readFrom = text::readDelimitedTextFrom,
               .write = text::writeCsv,
               .openEntry = "文本文件(*.csv *.txt)",
               .saveEntry = "CSV文件(*.csv)"},
};

bool holds(const FileFormat& format, std::uint64_t rows, std::uint64_t columns) {
    return rows <= format.limits.maxRows && columns <= format.limits.maxColumns;
}

} // namespace

std::span<const FileFormat> fileFormats() {
    return kFormats;
}

const FileFormat* recogniseFormat(std::span<const std::uint8_t> head) {
    for (const FileFormat& format : kFormats)
        if (format.recognise && format.recognise(head))
            return &format;
    return nullptr;
}

const FileFormat* packageFormat(package::Package& package) {
    if (const std::int64_t index = package.find("mimetype"); index >= 0) {
        const std::string mimeType = package.readSmallPart(index, "mimetype", 4096);
        for (const FileFormat& format : kFormats)
            if (!format.packageMimeType.empty() && mimeType.starts_with(format.packageMimeType))
                return &format;
        return nullptr;
    }
    for (const FileFormat& format : kFormats)
        for (const std::string_view part : format.packageParts)
            if (package.contains(part))
                return &format;
    return nullptr;
}

std::vector<DialogEntry> openDialogEntries() {
    std::vector<DialogEntry> entries;
    for (const FileFormat& format : kFormats) {
        if (format.openEntry.empty())
            continue;
        auto entry = std::find_if(entries.begin(), entries.end(),
                                  [&](const DialogEntry& e) { return e.text == format.openEntry; });
        if (entry == entries.end())
            entry =
                entries.insert(entries.end(), DialogEntry{std::string(format.openEntry), {}, {}});
        for (const std::string_view extension : format.extensions) {
            const std::string pattern = "*" + std::string(extension);
            // Whole patterns only: "*.xls" is not in "*.xlsx".
            if ((" " + entry->patterns + " ").find(" " + pattern + " ") != std::string::npos)
                continue;
            if (!entry->patterns.empty())
                entry->patterns += ' ';
            entry->patterns += pattern;
        }
    }
    return entries;
}

std::vector<DialogEntry> saveDialogEntries() {
    std::vector<DialogEntry> entries;
    bool first = true;
    for (const FileFormat& format : kFormats) {
        if (!format.write)
            continue;
        if (!first && !format.saveEntry.empty())
            entries.push_back({std::string(format.saveEntry),
                               "*" + std::string(format.extensions.front()),
                               std::string(format.extensions.front().substr(1))});
        first = false;
    }
    return entries;
}

const FileFormat& saveFormatFor(std::string_view path) {
    const FileFormat* first = nullptr;
    for (const FileFormat& format : kFormats) {
        if (!format.write)
            continue;
        if (!first)
            first = &format;
        // Only the first extension of a writable format picks it: ".xlsm" and
        // ".xlt" names are saved as .xls, the format the save writes for them.
        if (endsWithIgnoringAsciiCase(path, format.extensions.front()))
            return format;
    }
    return *first;
}

const FileFormat* roomierSaveFormat(const FileFormat& format, std::uint64_t rows,
                                    std::uint64_t columns) {
    if (holds(format, rows, columns))
        return nullptr;
    for (const FileFormat& other : kFormats)
        if (other.write && &other != &format && holds(other, rows, columns))
            return &other;
    return nullptr;
}

} // namespace vostrel::engine
