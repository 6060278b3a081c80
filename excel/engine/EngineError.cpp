/*
 * Builds the user-facing texts of engine errors: a fixed message for each code, a description of
 * where the error happened, and their join, which EngineError keeps as what(). The ErrorPlace
 * factories fill only the fields each kind of place has. describePlace prints the fields that are
 * set, in the order folder, file, sheet, then cell, row or column. composeErrorMessage adds the
 * code's message and any detail.
 */
#include "excel/engine/EngineError.h"

#include "excel/engine/CellAddress.h"

#include <array>
#include <utility>

namespace vostrel::engine {

namespace {

// One message per code, in the order of EngineErrc.
constexpr std::array<std::string_view, kEngineErrcCount> kMessages = {
    "文件不存在",                    // FileNotFound
    "文件无法读取",                  // NotReadable
    "这是一个文件夹，不是文件",      // IsDirectory
    "不是EXCEL文件",                 // NotSpreadsheet
    "不支持的文件格式",              // UnsupportedFormat
    "文件已加密",                    // Encrypted
    "文件已损坏",                    // Corrupt
    "文件过大",                      // TooLarge
    "目标文件夹不存在",              // FolderMissing
    "没有写入权限",                  // PermissionDenied
    "磁盘空间不足",                  // DiskFull
    "文件名太长",                    // NameTooLong
    "行数超出文件格式的上限",        // RowLimit
    "列数超出文件格式的上限",        // ColumnLimit
    "单元格文本超过32767个字符",     // TextTooLong
    "单元格文本不是有效的UTF-8编码", // InvalidText
    "写入文件失败",                  // WriteFailed
    "保存已取消",                    // Cancelled
    "工作表名称无效",                // InvalidSheetName
};

// A table one entry short would leave its last code without a message.
static_assert(kMessages.size() == kEngineErrcCount);
// Together with the size check above, this keeps a new code added after InvalidSheetName from
// compiling until both kEngineErrcCount and the table grow.
static_assert(static_cast<std::size_t>(EngineErrc::InvalidSheetName) + 1 == kEngineErrcCount,
              "a new code needs its message in kMessages");

} // namespace

std::string_view engineErrorMessage(EngineErrc code) {
    const auto index = static_cast<std::size_t>(code);
    // A value cast from outside the enum's range gets a generic message instead of reading past
    // the table.
    return index < kMessages.size() ? kMessages[index] : std::string_view("未知错误");
}

ErrorPlace ErrorPlace::ofFile(std::string file) {
    ErrorPlace place;
    place.file = std::move(file);
    return place;
}

ErrorPlace ErrorPlace::ofSheet(std::string file, std::string sheet) {
    // Each factory builds on the narrower one, so ofCell also sets the file and the sheet.
    ErrorPlace place = ofFile(std::move(file));
    place.sheet = std::move(sheet);
    return place;
}

ErrorPlace ErrorPlace::ofCell(std::string file, std::string sheet, std::uint32_t row,
                              std::uint32_t column) {
    ErrorPlace place = ofSheet(std::move(file), std::move(sheet));
    place.row = row;
    place.column = column;
    return place;
}

ErrorPlace ErrorPlace::ofFolder(std::string folder) {
    ErrorPlace place;
    place.folder = std::move(folder);
    return place;
}

ErrorPlace ErrorPlace::ofRow(std::uint32_t row) {
    ErrorPlace place;
    place.row = row;
    return place;
}

ErrorPlace ErrorPlace::ofColumn(std::uint32_t column) {
    ErrorPlace place;
    place.column = column;
    return place;
}

std::string describePlace(const ErrorPlace& place) {
    std::string text;
    // Parts are joined with a full-width comma, which is left out before the first part.
    const auto part = [&text](const std::string& piece) {
        if (!text.empty())
            text += "，";
        text += piece;
    };
    if (!place.folder.empty())
        part("文件夹“" + place.folder + "”");
    if (!place.file.empty())
        part("文件“" + place.file + "”");
    if (!place.sheet.empty())
        part("工作表“" + place.sheet + "”");
    // Zero means unset. Row and column together name a cell (row 3 and column 2 give "单元格B3"), and
    // either one alone names a whole row or column.
    if (place.row != 0 && place.column != 0)
        part("单元格" + cellName(place.row, place.column));
    else if (place.row != 0)
        part("第" + std::to_string(place.row) + "行");
    else if (place.column != 0)
        part("第" + std::to_string(place.column) + "列");
    return text;
}

std::string composeErrorMessage(EngineErrc code, const ErrorPlace& place, std::string_view detail) {
    std::string message = describePlace(place);
    // The colon follows the place only when there is one, so an error with no place reads as the
    // bare message, followed by any detail.
    if (!message.empty())
        message += "：";
    message += engineErrorMessage(code);
    if (!detail.empty()) {
        message += "，";
        message += detail;
    }
    return message;
}

// The base class is initialized first, so composeErrorMessage reads place and detail before the
// member initializers move them.
EngineError::EngineError(EngineErrc code, ErrorPlace place, std::string detail)
    : std::runtime_error(composeErrorMessage(code, place, detail)), code_(code),
      place_(std::move(place)), detail_(std::move(detail)) {}

} // namespace vostrel::engine
