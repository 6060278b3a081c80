#pragma once

#include "excel/engine/Workbook.h"

#include <optional>
#include <string>
#include <string_view>

namespace vostrel::engine {

/// The column named by the ASCII letters (any case) at the start of `text`, and
/// how many letters there are; column 0 when there are none. Letters naming a
/// column beyond XFD give kMaxColumns + 1, however many there are.
struct LeadingColumn {
    std::uint32_t column = 0;
    std::size_t letters = 0;
};
LeadingColumn leadingColumn(std::string_view text);

/// The column "A" to "XFD" (any case) names; nothing for any other text.
std::optional<std::uint32_t> columnNumber(std::string_view letters);

/// "A1", "$B$7" or "xfd1048576": letters (any case) then a row, each part
/// optionally preceded by "$"; nothing else. Empty when it names no cell of the
/// largest grid (row 0, column beyond XFD, trailing characters, ...).
struct CellPosition {
    std::uint32_t row = 1, column = 1;
};
std::optional<CellPosition> parseCellAddress(std::string_view text);

/// A cell or "A1:B2" (corners in any order), as an inclusive box.
std::optional<CellBounds> parseArea(std::string_view text);

/// "A" for 1, "Z" for 26, "AA" for 27, ... "XFD" for 16384 and on past it;
/// the empty text for 0.
std::string columnName(std::uint32_t column);

/// "A1" for row 1, column 1: the name a message gives a cell.
std::string cellName(std::uint32_t row, std::uint32_t column);

/// "$A$1" for a single cell, "$A$1:$C$9" for a larger box.
std::string areaAddress(const CellBounds& area);

} // namespace vostrel::engine
