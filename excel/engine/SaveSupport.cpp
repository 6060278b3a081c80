#include "excel/engine/SaveSupport.h"

#include "excel/engine/Ascii.h"
#include "excel/engine/CellAddress.h"
#include "excel/engine/EngineError.h"
#include "excel/engine/Unicode.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>

namespace vostrel::engine::save {

std::string systemTemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? std::string(folder) : std::string("/tmp");
}

void startWriteback(int fd) {
    // The whole file: the pages already written out or on their way are
    // skipped, so this costs the pages that are still waiting.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void throwFileError(int error, const std::string& name) {
    const ErrorPlace where = ErrorPlace::ofFile(name);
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
        throw EngineError(EngineErrc::WriteFailed, where, std::strerror(error));
    }
}

namespace {

ErrorPlace sheetPlace(const std::string& name, const Sheet& sheet, std::uint32_t row = 0,
                      std::uint32_t column = 0) {
    return ErrorPlace::ofCell(name, sheet.name(), row, column);
}

bool isUsableSheetName(std::string_view text) {
    if (text.empty() || !isValidUtf8(text) || utf16Length(text) > kMaxSheetNameUnits)
        return false;
    if (text.front() == '\'' || text.back() == '\'')
        return false;
    return text.find_first_of(":\\/?*[]") == std::string_view::npos;
}

} // namespace

void checkWorkbook(const Workbook& workbook, const FileFormat& format, const std::string& name) {
    const FormatLimits& limits = format.limits;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < workbook.sheetCount(); ++i) {
        const Sheet& sheet = workbook.sheet(i);
        if (!isUsableSheetName(sheet.name()))
            throw EngineError(EngineErrc::InvalidSheetName, sheetPlace(name, sheet),
                              "名称须为1到31个字符，不能含有 : \\ / ? * [ ]，"
                              "也不能以单引号开头或结尾");
        if (!seen.insert(asciiLowered(sheet.name())).second)
            throw EngineError(EngineErrc::InvalidSheetName, sheetPlace(name, sheet), "名称重复");

        sheet.forEachCell([&](std::uint32_t row, std::uint32_t column, const CellValue& value) {
            // A cell beyond the grid names the limit, and suggests a format that holds it.
            const auto beyond = [&](EngineErrc code, std::uint32_t limit, const char* unit) {
                std::string detail =
                    std::string(format.name) + "格式最多" + std::to_string(limit) + unit;
                if (const FileFormat* roomier = roomierSaveFormat(format, row, column))
                    detail += "，请改存为" + std::string(roomier->extensions.front()) + "格式";
                throw EngineError(code, sheetPlace(name, sheet, row, column), detail);
            };
            if (row < 1 || row > limits.maxRows)
                beyond(EngineErrc::RowLimit, limits.maxRows, "行");
            if (column < 1 || column > limits.maxColumns)
                beyond(EngineErrc::ColumnLimit, limits.maxColumns, "列");
            if (value.kind != CellKind::Text)
                return;
            if (!isValidUtf8(value.text))
                throw EngineError(EngineErrc::InvalidText, sheetPlace(name, sheet, row, column));
            // A UTF-16 code unit never takes less than one UTF-8 byte, so
            // short texts need no counting.
            if (value.text.size() > kMaxTextUnits) {
                const std::size_t units = utf16Length(value.text);
                if (units > kMaxTextUnits)
                    throw EngineError(EngineErrc::TextTooLong, sheetPlace(name, sheet, row, column),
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
        throw EngineError(EngineErrc::Cancelled, ErrorPlace::ofFile(name_), "文件未保存");
}

void ProgressTicker::finish() {
    done_ = total_;
    report();
}

} // namespace vostrel::engine::save
