#pragma once

#include "excel/engine/Unicode.h"
#include "excel/engine/Workbook.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vostrel::engine::text {

/// Writes the cells a text, web-page or XML reader finds into one sheet, with
/// the limits of the largest grid checked first: a row beyond 1,048,576, a
/// column beyond 16,384 or a text over 32,767 characters (UTF-16 units) throws
/// EngineError RowLimit, ColumnLimit or TextTooLong naming the file, the sheet
/// and the place; nothing is cut silently.
class CellWriter {
public:
    CellWriter(Sheet& sheet, std::string fileName)
        : sheet_(sheet), fileName_(std::move(fileName)) {}

    /// Throws RowLimit / ColumnLimit when the place lies beyond the grid.
    void checkPlace(std::uint64_t row, std::uint64_t column) const {
        if (row > kMaxRows || column > kMaxColumns) [[unlikely]]
            refusePlace(row);
    }
    /// Throws TextTooLong when the text is longer than a cell holds.
    void checkText(std::uint64_t row, std::uint64_t column, std::string_view text) const {
        if (text.size() > kMaxTextUnits) [[unlikely]]
            checkLongText(row, column, text);
    }
    /// Both checks, then the text (nothing for an empty text).
    void put(std::uint64_t row, std::uint64_t column, std::string_view text) {
        checkPlace(row, column);
        if (text.empty())
            return;
        checkText(row, column, text);
        sheet_.setText(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(column), text);
    }

    Sheet& sheet() { return sheet_; }
    const std::string& fileName() const { return fileName_; }

private:
    /// Throws RowLimit when `row` lies beyond the grid, else ColumnLimit.
    [[noreturn]] void refusePlace(std::uint64_t row) const;
    void checkLongText(std::uint64_t row, std::uint64_t column, std::string_view text) const;

    Sheet& sheet_;
    std::string fileName_;
};

/// Bytes beyond which a UTF-8 text is certainly longer than a cell holds
/// (three bytes per UTF-16 unit at most): readers stop collecting there.
inline constexpr std::size_t kMaxCellBytes = 3 * 32'767 + 4;

} // namespace vostrel::engine::text
