#include "excel/engine/text/TextCells.h"

#include "excel/engine/EngineError.h"
#include "excel/engine/Unicode.h"

namespace vostrel::engine::text {

void CellWriter::checkPlace(std::uint64_t row, std::uint64_t column) const {
    if (row > kMaxRows)
        throw EngineError(EngineErrc::RowLimit, ErrorPlace::ofSheet(fileName_, sheet_.name()),
                          "超过" + std::to_string(kMaxRows) + "行的上限");
    if (column > kMaxColumns)
        throw EngineError(EngineErrc::ColumnLimit, ErrorPlace::ofSheet(fileName_, sheet_.name()),
                          "第" + std::to_string(row) + "行超过" + std::to_string(kMaxColumns) +
                              "列的上限");
}

void CellWriter::checkText(std::uint64_t row, std::uint64_t column, std::string_view text) const {
    if (text.size() > kMaxTextUnits && utf16Length(text) > kMaxTextUnits) {
        throw EngineError(EngineErrc::TextTooLong,
                          ErrorPlace::ofCell(fileName_, sheet_.name(),
                                             static_cast<std::uint32_t>(row),
                                             static_cast<std::uint32_t>(column)),
                          "超过" + std::to_string(kMaxTextUnits) + "个字符的上限");
    }
}

void CellWriter::put(std::uint64_t row, std::uint64_t column, std::string_view text) {
    checkPlace(row, column);
    if (text.empty())
        return;
    checkText(row, column, text);
    sheet_.setText(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(column), text);
}

} // namespace vostrel::engine::text
