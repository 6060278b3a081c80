#include "excel/engine/SaveSupport.h"

#include "excel/engine/CellAddress.h"
#include "excel/engine/EngineError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace vostrel::engine::save {

bool isValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        std::uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

std::string quotedFile(const std::string& name) {
    return "文件“" + name + "”";
}

void throwFileError(int error, const std::string& name) {
    const std::string where = quotedFile(name);
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        throw EngineError(EngineErrc::FolderMissing, where);
    case EACCES:
    case EPERM:
    case EROFS:
        throw EngineError(EngineErrc::PermissionDenied, where);
    case ENOSPC:
    case EDQUOT:
        throw EngineError(EngineErrc::DiskFull, where);
    case ENAMETOOLONG:
        throw EngineError(EngineErrc::NameTooLong, where);
    case EISDIR:
        throw EngineError(EngineErrc::IsDirectory, where);
    default:
        throw EngineError(EngineErrc::WriteFailed, where + "（" + std::strerror(error) + "）");
    }
}

namespace {

std::string sheetWhere(const std::string& name, const Sheet& sheet) {
    return quotedFile(name) + "，工作表“" + sheet.name() + "”";
}

bool isUsableSheetName(std::string_view text) {
    if (text.empty() || !isValidUtf8(text) || utf16Length(text) > kMaxSheetNameUnits)
        return false;
    if (text.front() == '\'' || text.back() == '\'')
        return false;
    return text.find_first_of(":\\/?*[]") == std::string_view::npos;
}

std::string foldAscii(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return folded;
}

} // namespace

void checkWorkbook(const Workbook& workbook, const FormatLimits& limits, const std::string& name) {
    std::set<std::string> seen;
    for (std::size_t i = 0; i < workbook.sheetCount(); ++i) {
        const Sheet& sheet = workbook.sheet(i);
        if (!isUsableSheetName(sheet.name()))
            throw EngineError(EngineErrc::InvalidSheetName,
                              quotedFile(name) + "，工作表“" + sheet.name() +
                                  "”：名称须为1到31个字符，不能含有 : \\ / ? * [ ]，"
                                  "也不能以单引号开头或结尾");
        if (!seen.insert(foldAscii(sheet.name())).second)
            throw EngineError(EngineErrc::InvalidSheetName,
                              quotedFile(name) + "，工作表“" + sheet.name() + "”：名称重复");

        sheet.forEachCell([&](std::uint32_t row, std::uint32_t column, const CellValue& value) {
            // A cell beyond the grid names the limit, and suggests .xlsx where that holds it.
            const auto beyond = [&](EngineErrc code, std::uint32_t limit, const char* unit,
                                    bool fitsXlsx) {
                std::string detail = sheetWhere(name, sheet) + "，单元格" + cellName(row, column) +
                                     "：" + limits.formatName + "格式最多" + std::to_string(limit) +
                                     unit;
                if (limits.suggestXlsx && fitsXlsx)
                    detail += "，请改存为.xlsx格式";
                throw EngineError(code, detail);
            };
            if (row < 1 || row > limits.maxRows)
                beyond(EngineErrc::RowLimit, limits.maxRows, "行", row <= kXlsxLimits.maxRows);
            if (column < 1 || column > limits.maxColumns)
                beyond(EngineErrc::ColumnLimit, limits.maxColumns, "列",
                       column <= kXlsxLimits.maxColumns);
            if (value.kind != CellKind::Text)
                return;
            if (!isValidUtf8(value.text))
                throw EngineError(EngineErrc::InvalidText,
                                  sheetWhere(name, sheet) + "，单元格" + cellName(row, column));
            // A UTF-16 code unit never takes less than one UTF-8 byte, so
            // short texts need no counting.
            if (value.text.size() > kMaxTextUnits) {
                const std::size_t units = utf16Length(value.text);
                if (units > kMaxTextUnits)
                    throw EngineError(EngineErrc::TextTooLong,
                                      sheetWhere(name, sheet) + "，单元格" + cellName(row, column) +
                                          "有" + std::to_string(units) + "个字符");
            }
        });
    }
}

std::uint64_t totalCells(const Workbook& workbook) {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < workbook.sheetCount(); ++i)
        total += workbook.sheet(i).cellCount();
    return total;
}

namespace {
constexpr std::uint64_t kProgressInterval = 4096;
}

ProgressTicker::ProgressTicker(const SaveProgress& progress, std::uint64_t total,
                               const std::string& name)
    : progress_(progress), total_(total), next_(kProgressInterval), name_(name) {}

void ProgressTicker::report() {
    next_ = done_ + kProgressInterval;
    if (progress_ && !progress_(std::min(done_, total_), total_))
        throw EngineError(EngineErrc::Cancelled, quotedFile(name_) + "未保存");
}

void ProgressTicker::finish() {
    done_ = total_;
    report();
}

} // namespace vostrel::engine::save
