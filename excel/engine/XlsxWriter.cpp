// The .xlsx writer: libxlsxwriter in constant-memory mode, rows in ascending
// order as that mode requires, every text cell with the built-in text format 49.

#include "CellAddress.h"
#include "EngineError.h"
#include "SaveSupport.h"
#include "WorkbookFiles.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <memory>
#include <string>

namespace vostrel::engine {

namespace {

// Days between the 1900 and the 1904 date systems; libxlsxwriter writes the
// 1900 system only, so 1904-based date serials are moved over.
constexpr double k1904Offset = 1462;

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Readers decode "_xHHHH_" in cell texts, so a text that holds such a sequence
// has its underscore written as "_x005F_". A NUL, which the C interface cannot
// pass and XML cannot hold, is written as "_x0000_". libxlsxwriter escapes the
// other control characters itself.
void escapeText(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0') {
            out += "_x0000_";
        } else if (c == '_' && i + 6 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
                   isHex(text[i + 2]) && isHex(text[i + 3]) && isHex(text[i + 4]) &&
                   isHex(text[i + 5]) && text[i + 6] == '_') {
            out += "_x005F_";
        } else {
            out += c;
        }
    }
}

struct WorkbookCloser {
    void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};

[[noreturn]] void throwLxwError(lxw_error error, int savedErrno, const std::string& name,
                                const std::string& where) {
    switch (error) {
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
        throw EngineError(EngineErrc::TextTooLong,
                          save::quotedFile(name) + where + "（转义后的文本超过32767个字符）");
    case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE:
        throw EngineError(EngineErrc::RowLimit, save::quotedFile(name) + where);
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        if (savedErrno != 0)
            save::throwFileError(savedErrno, name);
        break;
    default:
        break;
    }
    throw EngineError(EngineErrc::WriteFailed,
                      save::quotedFile(name) + where + "（" + lxw_strerror(error) + "）");
}

} // namespace

void writeXlsx(const Workbook& workbook, const std::string& file, const std::string& name,
               const SaveProgress& progress) {
    save::checkWorkbook(workbook, save::kXlsxLimits, name);
    save::writeXlsxUnchecked(workbook, file, name, progress);
}

void save::writeXlsxUnchecked(const Workbook& workbook, const std::string& file,
                              const std::string& name, const SaveProgress& progress) {
    // libxlsxwriter's own temporary files go beside the target: same disk, same rights.
    const std::size_t slash = file.rfind('/');
    std::string tmpdir =
        slash == std::string::npos ? std::string(".") : file.substr(0, slash == 0 ? 1 : slash);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpdir.data();
    options.use_zip64 = LXW_FALSE;

    std::unique_ptr<lxw_workbook, WorkbookCloser> book(workbook_new_opt(file.c_str(), &options));
    if (!book)
        throw EngineError(EngineErrc::WriteFailed, quotedFile(name) + "（无法创建工作簿）");

    lxw_format* textFormat = workbook_add_format(book.get());
    lxw_format* dateFormat = workbook_add_format(book.get());
    lxw_format* currencyFormat = workbook_add_format(book.get());
    if (!textFormat || !dateFormat || !currencyFormat)
        throw EngineError(EngineErrc::WriteFailed, quotedFile(name) + "（内存不足）");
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

    ProgressTicker ticker(progress, totalCells(workbook), name);
    std::string escaped;
    for (std::size_t i = 0; i < workbook.sheetCount(); ++i) {
        const Sheet& sheet = workbook.sheet(i);
        // A chart sheet is written as an empty worksheet of the same name.
        lxw_worksheet* worksheet = workbook_add_worksheet(book.get(), sheet.name().c_str());
        if (!worksheet)
            throw EngineError(EngineErrc::InvalidSheetName,
                              quotedFile(name) + "，工作表“" + sheet.name() + "”");
        sheet.forEachCell([&](std::uint32_t row, std::uint32_t column, const CellValue& value) {
            const lxw_row_t r = row - 1;
            const lxw_col_t c = static_cast<lxw_col_t>(column - 1);
            lxw_error error = LXW_NO_ERROR;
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
                throwLxwError(error, 0, name,
                              "，工作表“" + sheet.name() + "”，单元格" + cellName(row, column));
            ticker.step();
        });
    }
    ticker.finish();

    errno = 0;
    const lxw_error closed = workbook_close(book.release()); // frees the workbook in any case
    const int closeErrno = errno;
    if (closed != LXW_NO_ERROR)
        throwLxwError(closed, closeErrno, name, "");
}

} // namespace vostrel::engine
