#include "excel/engine/FileFormats.h"

#include "excel/engine/Ascii.h"
#include "excel/engine/html/HtmlReader.h"
#include "excel/engine/html/MhtmlReader.h"
#include "excel/engine/text/DelimitedReader.h"
#include "excel/engine/xls/XlsFormat.h"
#include "excel/engine/xlsx/XlsxFormat.h"
#include "excel/engine/xml2003/Xml2003Reader.h"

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
constexpr std::string_view kXlsbExtensions[] = {".xlsb"};
constexpr std::string_view kDocxExtensions[] = {".docx"};
constexpr std::string_view kPptxExtensions[] = {".pptx"};

constexpr FormatLimits kXlsLimits{65'536, 256};
constexpr FormatLimits kXlsxLimits{1'048'576, 16'384};

// Tried in this order. The compound file, the zip package and the bare BIFF
// stream have signatures; formats recognised by a looser look at their first
// bytes (text, web pages) belong after them. The formats found inside a zip
// package come last: they have no recogniser of their own.
const std::array kFormats{
    FileFormat{.name = ".xls",
               .extensions = kXlsExtensions,
               .limits = kXlsLimits,
               .recognise = xls::isCompoundFile,
               .read = xls::readWorkbook,
               .readTaking = xls::readWorkbookTaking,
               .write = xls::writeWorkbook},
    FileFormat{.name = ".xlsx",
               .extensions = kXlsxExtensions,
               .limits = kXlsxLimits,
               .recognise = xlsx::isZipPackage,
               .read = xlsx::readWorkbook,
               .write = xlsx::writeWorkbook},
    FileFormat{.name = "BIFF2-BIFF4 .xls",
               .extensions = kXlsExtensions,
               .limits = kXlsLimits,
               .recognise = xls::isBareBiff,
               .read = xls::readWorkbook},
    // Text, judged on its first characters that are not blank or a comment;
    // delimited text takes any other text and comes last.
    FileFormat{.name = "XML 2003",
               .extensions = kXml2003Extensions,
               .limits = kXlsxLimits,
               .recognise = xml2003::isXml2003,
               .read = xml2003::readXml2003},
    FileFormat{.name = ".mht",
               .extensions = kWebArchiveExtensions,
               .limits = kXlsxLimits,
               .recognise = html::isWebArchive,
               .read = html::readMhtml},
    FileFormat{.name = ".html",
               .extensions = kWebPageExtensions,
               .limits = kXlsxLimits,
               .recognise = html::isWebPage,
               .read = html::readHtml},
    FileFormat{.name = ".csv",
               .extensions = kTextExtensions,
               .limits = kXlsxLimits,
               .recognise = text::isDelimitedText,
               .read = text::readDelimitedText,
               .readFrom = text::readDelimitedTextFrom},
    FileFormat{.name = ".ods",
               .extensions = kOdsExtensions,
               .packageMimeType = "application/vnd.oasis.opendocument.spreadsheet",
               .refusal = EngineErrc::UnsupportedFormat,
               .refusalReason = "这是OpenDocument电子表格（.ods），请先另存为.xlsx或.xls"},
    FileFormat{.name = "OpenDocument",
               .packageMimeType = "application/vnd.oasis.opendocument",
               .refusal = EngineErrc::NotSpreadsheet,
               .refusalReason = "这是OpenDocument文档，不是EXCEL工作簿"},
    FileFormat{.name = ".xlsb",
               .extensions = kXlsbExtensions,
               .packagePart = "xl/workbook.bin",
               .refusal = EngineErrc::UnsupportedFormat,
               .refusalReason = "这是二进制工作簿（.xlsb），请先另存为.xlsx或.xls"},
    FileFormat{.name = ".docx",
               .extensions = kDocxExtensions,
               .packagePart = "word/document.xml",
               .refusal = EngineErrc::NotSpreadsheet,
               .refusalReason = "这是Word文档，不是EXCEL工作簿"},
    FileFormat{.name = ".pptx",
               .extensions = kPptxExtensions,
               .packagePart = "ppt/presentation.xml",
               .refusal = EngineErrc::NotSpreadsheet,
               .refusalReason = "这是PowerPoint演示文稿，不是EXCEL工作簿"},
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

const FileFormat* packageFormat(std::string_view mimeType,
                                const std::function<bool(std::string_view part)>& hasPart) {
    for (const FileFormat& format : kFormats) {
        if (!format.packageMimeType.empty() && mimeType.starts_with(format.packageMimeType))
            return &format;
        if (!format.packagePart.empty() && hasPart(format.packagePart))
            return &format;
    }
    return nullptr;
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
