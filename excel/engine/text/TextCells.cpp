/*
 * Builds the errors behind CellWriter's inline checks: which limit a refused place broke, and
 * whether a text longer than kMaxTextUnits bytes is really too long in UTF-16 units.
 */
#include "excel/engine/text/TextCells.h"

#include "excel/engine/EngineError.h"
#include "excel/engine/Unicode.h"

namespace vostrel::engine::text {

void CellWriter::refusePlace(std::uint64_t row) const {
    // The row is tested first, so a place beyond both limits reports RowLimit; otherwise the
    // column is the one out of range.
    if (row > kMaxRows)
        throw EngineError(EngineErrc::RowLimit, ErrorPlace::ofSheet(fileName_, sheet_.name()),
                          "超过" + std::to_string(kMaxRows) + "行的上限");
    throw EngineError(EngineErrc::ColumnLimit, ErrorPlace::ofSheet(fileName_, sheet_.name()),
                      "第" + std::to_string(row) + "行超过" + std::to_string(kMaxColumns) +
                          "列的上限");
}

void CellWriter::checkLongText(std::uint64_t row, std::uint64_t column,
                               std::string_view text) const {
    // Byte length only bounds the unit count from above: 39,000 bytes of three-byte characters are
    // 13,000 units and pass.
    if (utf16Length(text) > kMaxTextUnits) {
        throw EngineError(EngineErrc::TextTooLong,
                          ErrorPlace::ofCell(fileName_, sheet_.name(),
                                             static_cast<std::uint32_t>(row),
                                             static_cast<std::uint32_t>(column)),
                          "超过" + std::to_string(kMaxTextUnits) + "个字符的上限");
    }
}

} // namespace vostrel::engine::text
