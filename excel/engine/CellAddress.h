#pragma once

#include "excel/engine/Workbook.h"

#include <optional>
#include <string>
#include <string_view>

namespace vostrel::engine {

/// "A1", "$B$7" or "xfd1048576": letters (any case) then a row, each part
/// optionally preceded by "$"; nothing else. Empty when it names no cell of the
/// largest grid (row 0, column beyond XFD, trailing characters, ...).
struct CellPosition {
    std::uint32_t row = 1, column = 1;
};
std::optional<CellPosition> parseCellAddress(std::string_view text);

/// A cell or "A1:B2" (corners in any order), as an inclusive box.
std::optional<CellBounds> parseArea(std::string_view text);

/// "A" for 1, "Z" for 26, "AA" for 27, ... up to "XFD".
std::string columnName(std::uint32_t column);

/// "A1" for row 1, column 1: the name a message gives a cell.
std::string cellName(std::uint32_t row, std::uint32_t column);

/// "$A$1" for a single cell, "$A$1:$C$9" for a larger box.
std::string areaAddress(const CellBounds& area);

} // namespace vostrel::engine
