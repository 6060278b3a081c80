#include "merge/ColumnLetters.h"

#include "excel/engine/CellAddress.h"

#include <algorithm>

namespace vostrel::merge {

int letterToColumn(std::string_view text) {
    // What a user may type is one of the 26 capital letters; the spreadsheet's
    // own naming gives its number.
    if (std::find(columnLetters.begin(), columnLetters.end(), text) == columnLetters.end())
        return 0;
    return static_cast<int>(engine::columnNumber(text).value_or(0));
}

std::string columnToLetter(int column) {
    return column < 1 ? std::string() : engine::columnName(static_cast<std::uint32_t>(column));
}

std::string cellAddress(std::string_view letters, long long row) {
    std::string address(letters);
    address += std::to_string(row);
    return address;
}

} // namespace vostrel::merge
