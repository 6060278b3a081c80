// The .xlsx writer: libxlsxwriter in constant-memory mode, rows in ascending
// order as that mode requires, every text cell with the built-in text format 49.
//
// libxlsxwriter ignores failed writes to its temporary files (the rows of a
// sheet, then each part before it is zipped) and, when workbook_close fails,
// leaves them open. So the writer looks at the row files itself, reads the
// finished package back to see that every part is whole, and after a failure
// lets go of the files libxlsxwriter left open.

#include "excel/engine/CellAddress.h"
#include "excel/engine/EngineError.h"
#include "excel/engine/ExpatSupport.h"
#include "excel/engine/SaveSupport.h"
#include "excel/engine/xlsx/XlsxFormat.h"

#include <expat.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace vostrel::engine {

namespace {

// Days between the 1900 and the 1904 date systems; libxlsxwriter writes the
// 1900 system only, so 1904-based date serials are moved over.
constexpr double k1904Offset = 1462;

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Cell texts go into the sheet XML, where XML 1.0 allows neither the control
// characters other than tab, line feed and carriage return nor U+FFFE and
// U+FFFF; readers decode "_xHHHH_" into the UTF-16 unit HHHH, so those are
// written in that form. A carriage return is written so too: XML reads a raw
// one as a line feed. An underscore that starts "_x" and four hex digits is
// written as "_x005F_", so a text holding such a sequence reads back as it
// was, whatever follows it. Texts are valid UTF-8 (checked before writing), so
// they hold no surrogates.
void escapeText(std::string_view text, std::string& out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto escape = [&out](unsigned unit) {
        out += "_x";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += kHex[(unit >> shift) & 0xF];
        out += '_';
    };
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t' && c != '\n') {
            escape(c);
        } else if (c == 0xEF && i + 2 < text.size() && text[i + 1] == '\xBF' &&
                   (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
            escape(text[i + 2] == '\xBE' ? 0xFFFE : 0xFFFF);
            i += 2;
        } else if (c == '_' && i + 5 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
                   isHex(text[i + 2]) && isHex(text[i + 3]) && isHex(text[i + 4]) &&
                   isHex(text[i + 5])) {
            out += "_x005F_";
        } else {
            out += static_cast<char>(c);
        }
    }
}

struct WorkbookCloser {
    void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};

[[noreturn]] void throwLxwError(lxw_error error, int savedErrno, const ErrorPlace& where) {
    switch (error) {
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
        throw EngineError(EngineErrc::TextTooLong, where, "转义后的文本超过32767个字符");
    case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE:
        throw EngineError(EngineErrc::RowLimit, where);
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        if (savedErrno != 0)
            save::throwFileError(savedErrno, where.file);
        break;
    default:
        break;
    }
    throw EngineError(EngineErrc::WriteFailed, where, lxw_strerror(error));
}

// Descriptors opened during a save on files in the given folders (temporary
// files and the package libxlsxwriter was writing) that are still open when a
// failed save ends. libxlsxwriter has lost their FILE streams, and a deleted
// temporary file keeps its space while it is open, so each one is pointed at
// /dev/null: the space comes back at once, the number stays taken, and what
// the lost stream may still flush goes nowhere. The save runs on one thread;
// nothing else opens files in those folders meanwhile.
class LeftOpenFiles {
public:
    explicit LeftOpenFiles(std::initializer_list<std::string> folders) {
        for (const std::string& folder : folders) {
            if (char* resolved = ::realpath(folder.c_str(), nullptr)) {
                std::string prefix = resolved;
                std::free(resolved);
                if (prefix != "/")
                    prefix += '/';
                prefixes_.push_back(std::move(prefix));
            }
        }
        if (!prefixes_.empty())
            before_ = openDescriptors();
    }
    ~LeftOpenFiles() {
        if (!succeeded_ && !prefixes_.empty())
            release();
    }
    LeftOpenFiles(const LeftOpenFiles&) = delete;
    LeftOpenFiles& operator=(const LeftOpenFiles&) = delete;
    void succeeded() { succeeded_ = true; }

private:
    static std::set<int> openDescriptors() {
        std::set<int> open;
        DIR* folder = ::opendir("/proc/self/fd");
        if (!folder)
            return open;
        const int own = ::dirfd(folder);
        while (const dirent* entry = ::readdir(folder)) {
            char* end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0' && fd >= 0 && fd <= INT_MAX && fd != own)
                open.insert(static_cast<int>(fd));
        }
        ::closedir(folder);
        return open;
    }
    void release() const {
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null < 0)
            return;
        for (const int fd : openDescriptors()) {
            if (before_.count(fd) != 0)
                continue;
            std::array<char, PATH_MAX> target{};
            const std::string link = "/proc/self/fd/" + std::to_string(fd);
            const ssize_t size = ::readlink(link.c_str(), target.data(), target.size());
            if (size <= 0)
                continue;
            const std::string_view path(target.data(), static_cast<std::size_t>(size));
            for (const std::string& prefix : prefixes_)
                if (path.substr(0, prefix.size()) == prefix) {
                    ::dup3(null, fd, O_CLOEXEC);
                    break;
                }
        }
        ::close(null);
    }
    std::vector<std::string> prefixes_;
    std::set<int> before_;
    bool succeeded_ = false;
};

// A sheet's rows go to a temporary file as they are written; a failed write
// there leaves the stream's error flag set and nothing else.
void checkRowFile(lxw_worksheet* worksheet, const std::string& name) {
    FILE* rows = worksheet->optimize_tmpfile;
    if (!rows || !std::ferror(rows))
        return;
    save::throwFileError(errno != 0 ? errno : EIO, name);
}

// Writes a sheet's last row (libxlsxwriter keeps it in memory until then),
// flushes the row file and returns its size: what the sheet's <sheetData>
// must hold.
std::uint64_t finishRowFile(lxw_worksheet* worksheet, const std::string& name) {
    FILE* rows = worksheet->optimize_tmpfile;
    if (!rows)
        throw EngineError(EngineErrc::WriteFailed, ErrorPlace::ofFile(name), "缺少行数据文件");
    errno = 0;
    if (worksheet->optimize_row)
        lxw_worksheet_write_single_row(worksheet);
    if (std::fflush(rows) != 0 || std::ferror(rows))
        save::throwFileError(errno != 0 ? errno : EIO, name);
    const off_t size = ::ftello(rows);
    if (size < 0)
        save::throwFileError(errno, name);
    return static_cast<std::uint64_t>(size);
}

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// True when the part ends with the end tag of the element it starts with and,
// for a sheet (`rows` given: the size of its row file), </sheetData> follows
// <sheetData> after exactly that many bytes. libxlsxwriter writes each part in
// order, so a part cut short loses its end; a sheet can also lose a stretch of
// rows in the middle, when space ran out while its rows were copied and came
// back as their file was closed. Bytes are only ever lost, never added, so the
// positions tell. The same bytes go through expat, the parser the reader
// uses: a part that is whole but not well-formed XML (a character XML does not
// allow, written raw) sets `xmlError` to expat's reason and line. A sheet's
// row data, nearly all of a large package, is libxlsxwriter's own markup
// around our texts; there expat would cost as much as the save itself, so
// those bytes are only checked for characters XML does not allow, and expat
// reads the rest of the part with the row data left out.
// False when `bytes` hold a character XML 1.0 does not allow anywhere: a
// control character other than tab, line feed and carriage return, or U+FFFE
// or U+FFFF. `pending` carries the start of a sequence cut at the end.
bool charactersAllowed(std::string_view bytes, std::string& pending) {
    if (!pending.empty()) {
        std::string joined = pending + std::string(bytes.substr(0, 2));
        pending.clear();
        if (joined.size() >= 3 && joined.compare(0, 2, "\xEF\xBF") == 0 &&
            (joined[2] == '\xBE' || joined[2] == '\xBF'))
            return false;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c != 0xEF)
            continue;
        if (c < 0x20) {
            if (c != '\t' && c != '\n' && c != '\r')
                return false;
            continue;
        }
        if (i + 2 >= bytes.size()) {
            pending = std::string(bytes.substr(i));
            if (pending.size() == 2 && pending[1] != '\xBF')
                pending.clear();
            continue;
        }
        if (bytes[i + 1] == '\xBF' && (bytes[i + 2] == '\xBE' || bytes[i + 2] == '\xBF'))
            return false;
    }
    return true;
}

bool partIsWhole(zip_t* archive, zip_uint64_t index, const std::uint64_t* rows,
                 std::string& xmlError) {
    std::unique_ptr<zip_file_t, ZipFileCloser> part(zip_fopen_index(archive, index, 0));
    if (!part)
        return false;
    const ExpatParser parser = makeExpatParser(nullptr);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    bool wellFormed = true;
    const auto parse = [&](const char* data, std::size_t size, bool last) {
        if (wellFormed &&
            XML_Parse(parser.get(), data, static_cast<int>(size), last) != XML_STATUS_OK) {
            wellFormed = false;
            xmlError = std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) + "，第" +
                       std::to_string(XML_GetCurrentLineNumber(parser.get())) + "行";
        }
    };
    constexpr std::size_t kHeadLimit = 1 << 20;
    constexpr std::string_view kOpen = "<sheetData>";
    constexpr std::string_view kClose = "</sheetData>";
    std::string head;      // up to the end of <sheetData>, or the first bytes
    std::string tail;      // the last bytes
    std::string afterRows; // the first bytes after the row data
    bool inRows = false;
    bool rowsDone = rows == nullptr;
    std::string pending; // an unfinished UTF-8 sequence at the end of the last piece
    std::uint64_t seen = 0;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const zip_int64_t got = zip_fread(part.get(), buffer.data(), buffer.size());
        if (got < 0)
            return false;
        if (got == 0)
            break;
        std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
        tail.append(chunk.substr(chunk.size() > 512 ? chunk.size() - 512 : 0));
        if (tail.size() > 512)
            tail.erase(0, tail.size() - 512);
        if (!inRows && !rowsDone) {
            const std::size_t before = head.size();
            head.append(chunk.substr(0, kHeadLimit - std::min(kHeadLimit, head.size())));
            const std::size_t at = head.find(kOpen);
            if (at == std::string::npos) {
                if (head.size() >= kHeadLimit)
                    return false;
                parse(chunk.data(), chunk.size(), false);
                continue;
            }
            head.resize(at + kOpen.size());
            parse(chunk.data(), head.size() - before, false);
            chunk.remove_prefix(head.size() - before);
            inRows = true;
        }
        if (inRows) {
            const std::uint64_t take = std::min<std::uint64_t>(chunk.size(), *rows - seen);
            if (wellFormed && !charactersAllowed(chunk.substr(0, take), pending)) {
                wellFormed = false;
                xmlError = "行数据中有XML不允许的字符";
            }
            seen += take;
            chunk.remove_prefix(take);
            if (seen == *rows) {
                inRows = false;
                rowsDone = true;
            }
        }
        parse(chunk.data(), chunk.size(), false);
        if (rows && rowsDone && afterRows.size() < kClose.size())
            afterRows.append(chunk.substr(0, kClose.size() - afterRows.size()));
        if (rows == nullptr && head.size() < 512)
            head.append(chunk.substr(0, 512 - head.size()));
    }
    parse(nullptr, 0, true);
    if (rows) {
        const bool emptySheet = *rows == 0 && head.find("<sheetData/>") != std::string::npos;
        if (!emptySheet && (!rowsDone || afterRows != kClose))
            return false;
    }
    // The root element: the first tag that is no declaration or comment.
    std::size_t at = 0;
    while ((at = head.find('<', at)) != std::string::npos &&
           (at + 1 >= head.size() || head[at + 1] == '?' || head[at + 1] == '!'))
        ++at;
    if (at == std::string::npos)
        return false;
    const std::size_t nameEnd = head.find_first_of(" \t\r\n/>", at + 1);
    if (nameEnd == std::string::npos || nameEnd == at + 1)
        return false;
    const std::string endTag = "</" + head.substr(at + 1, nameEnd - at - 1) + ">";
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' '))
        tail.pop_back();
    return tail.size() >= endTag.size() &&
           tail.compare(tail.size() - endTag.size(), endTag.size(), endTag) == 0;
}

// Reads the package back: every part must be whole. A part cut short was
// written to a temporary file that ran out of space (the write failure a disk
// gives short of an I/O error), after which libxlsxwriter zipped what there was.
void checkPackage(const std::string& file, const std::string& name,
                  const std::vector<std::uint64_t>& sheets) {
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(file.c_str(), ZIP_RDONLY, &error));
    if (!archive)
        throw EngineError(EngineErrc::WriteFailed, ErrorPlace::ofFile(name), "写出的文件无法读回");
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    std::size_t sheetsSeen = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* part = zip_get_name(archive.get(), index, 0);
        const std::string partName = part ? part : "?";
        // Sheets are stored as xl/worksheets/sheetN.xml, N counting from 1 in the order added.
        const std::uint64_t* rows = nullptr;
        constexpr std::string_view kSheet = "xl/worksheets/sheet";
        if (partName.compare(0, kSheet.size(), kSheet) == 0) {
            const std::size_t number = std::strtoul(partName.c_str() + kSheet.size(), nullptr, 10);
            if (number < 1 || number > sheets.size() ||
                partName != std::string(kSheet) + std::to_string(number) + ".xml")
                throw EngineError(EngineErrc::WriteFailed, ErrorPlace::ofFile(name),
                                  "多出部件“" + partName + "”");
            rows = &sheets[number - 1];
            ++sheetsSeen;
        }
        std::string xmlError;
        if (!partIsWhole(archive.get(), index, rows, xmlError))
            throw EngineError(EngineErrc::DiskFull, ErrorPlace::ofFile(name),
                              "部件“" + partName + "”未能写完整");
        if (!xmlError.empty())
            throw EngineError(EngineErrc::WriteFailed, ErrorPlace::ofFile(name),
                              "部件“" + partName + "”不是有效的XML：" + xmlError);
    }
    if (sheetsSeen != sheets.size())
        throw EngineError(EngineErrc::DiskFull, ErrorPlace::ofFile(name), "缺少工作表");
}

} // namespace

void xlsx::writeWorkbook(const Workbook& workbook, const std::string& file, const std::string& name,
                         const SaveProgress& progress) {
    // libxlsxwriter keeps each sheet's rows, and then each part before it is
    // zipped, in temporary files several times the package's size; they go
    // to the system's temporary folder, so the target's disk needs room for
    // the package only.
    std::string tmpdir = save::systemTemporaryFolder();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpdir.data();
    options.use_zip64 = LXW_FALSE;

    // Declared before the workbook, so that it looks only after libxlsxwriter
    // has freed it. The package's folder: `file` may be a link in /proc to a
    // file without a name, whose link reads "FOLDER/#INODE (deleted)".
    std::string package = file;
    {
        std::array<char, PATH_MAX> link{};
        const ssize_t size = ::readlink(file.c_str(), link.data(), link.size() - 1);
        if (size > 0)
            package.assign(link.data(), static_cast<std::size_t>(size));
    }
    const std::size_t slash = package.rfind('/');
    LeftOpenFiles leftOpen{tmpdir, slash == std::string::npos
                                       ? std::string(".")
                                       : package.substr(0, slash == 0 ? 1 : slash)};
    std::unique_ptr<lxw_workbook, WorkbookCloser> book(workbook_new_opt(file.c_str(), &options));
    if (!book)
        throw EngineError(EngineErrc::WriteFailed, ErrorPlace::ofFile(name), "无法创建工作簿");

    lxw_format* textFormat = workbook_add_format(book.get());
    lxw_format* dateFormat = workbook_add_format(book.get());
    lxw_format* currencyFormat = workbook_add_format(book.get());
    if (!textFormat || !dateFormat || !currencyFormat)
        throw EngineError(EngineErrc::WriteFailed, ErrorPlace::ofFile(name), "内存不足");
    format_set_num_format_index(textFormat, 49);    // "@"
    format_set_num_format_index(dateFormat, 14);    // a short date
    format_set_num_format_index(currencyFormat, 7); // currency with two decimals
    const auto formatFor = [&](NumberStyle style) -> lxw_format* {
        switch (style) {
        case NumberStyle::General:
            return nullptr;
        case NumberStyle::Date:
            return dateFormat;
        case NumberStyle::Currency:
            return currencyFormat;
        case NumberStyle::Text:
            return textFormat;
        }
        return nullptr;
    };

    save::ProgressTicker ticker(progress, save::totalCells(workbook), name);
    std::string escaped;
    std::vector<lxw_worksheet*> worksheets;
    for (std::size_t i = 0; i < workbook.sheetCount(); ++i) {
        const Sheet& sheet = workbook.sheet(i);
        // A chart sheet is written as an empty worksheet of the same name.
        errno = 0;
        lxw_worksheet* worksheet = workbook_add_worksheet(book.get(), sheet.name().c_str());
        if (!worksheet && errno != 0) // its temporary file could not be made
            save::throwFileError(errno, name);
        if (!worksheet)
            throw EngineError(EngineErrc::InvalidSheetName,
                              ErrorPlace::ofSheet(name, sheet.name()));
        worksheets.push_back(worksheet);
        sheet.forEachCell([&](std::uint32_t row, std::uint32_t column, const CellValue& value) {
            const lxw_row_t r = row - 1;
            const lxw_col_t c = static_cast<lxw_col_t>(column - 1);
            lxw_error error = LXW_NO_ERROR;
            errno = 0;
            switch (value.kind) {
            case CellKind::Text:
                if (value.text.empty()) {
                    error = worksheet_write_blank(worksheet, r, c, textFormat);
                } else {
                    escapeText(value.text, escaped);
                    error = worksheet_write_string(worksheet, r, c, escaped.c_str(), textFormat);
                }
                break;
            case CellKind::Empty:
                error = worksheet_write_blank(worksheet, r, c, formatFor(value.style));
                break;
            case CellKind::Number:
                if (std::isfinite(value.number)) {
                    const double number = value.style == NumberStyle::Date && workbook.date1904()
                                              ? value.number + k1904Offset
                                              : value.number;
                    error = worksheet_write_number(worksheet, r, c, number, formatFor(value.style));
                } else {
                    error =
                        worksheet_write_formula_str(worksheet, r, c, "=#NUM!", nullptr, "#NUM!");
                }
                break;
            case CellKind::Boolean:
                error = worksheet_write_boolean(worksheet, r, c, value.boolean ? 1 : 0, nullptr);
                break;
            case CellKind::Error: {
                // libxlsxwriter has no error cells: a formula that is the error
                // literal, with the error's text as its result.
                const std::string text(errorValueText(value.error));
                error = worksheet_write_formula_str(worksheet, r, c, ("=" + text).c_str(), nullptr,
                                                    text.c_str());
                break;
            }
            }
            if (error != LXW_NO_ERROR)
                throwLxwError(error, 0, ErrorPlace::ofCell(name, sheet.name(), row, column));
            checkRowFile(worksheet, name);
            ticker.step();
        });
    }
    ticker.finish();
    std::vector<std::uint64_t> rowData;
    rowData.reserve(worksheets.size());
    for (lxw_worksheet* worksheet : worksheets)
        rowData.push_back(finishRowFile(worksheet, name));

    errno = 0;
    const lxw_error closed = workbook_close(book.release()); // frees the workbook in any case
    const int closeErrno = errno;
    if (closed != LXW_NO_ERROR)
        throwLxwError(closed, closeErrno, ErrorPlace::ofFile(name));
    checkPackage(file, name, rowData);
    leftOpen.succeeded();
}

} // namespace vostrel::engine
