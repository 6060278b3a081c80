/*
 * Converts between A1-style addresses and row and column numbers. leadingColumn is the shared
 * scanner: columnNumber requires the whole text to be letters, and parseCellAddress adds optional
 * "$" signs and a row. parseArea joins one or two such cells into a box whose corners are ordered.
 * columnName, cellName and areaAddress go the other way, from numbers to text.
 */
#include "excel/engine/CellAddress.h"

#include "excel/engine/Ascii.h"

#include <algorithm>

namespace vostrel::engine {

LeadingColumn leadingColumn(std::string_view text) {
    LeadingColumn found;
    for (const char c : text) {
        const char letter = asciiLower(c);
        if (letter < 'a' || letter > 'z')
            break;
        // Clamping at kMaxColumns + 1 stops long runs of letters from overflowing while still
        // marking them too large: "XFE" gives 16385, and so does "AAAAAAAAAA".
        found.column = std::min<std::uint32_t>(
            found.column * 26 + static_cast<std::uint32_t>(letter - 'a' + 1), kMaxColumns + 1);
        ++found.letters;
    }
    return found;
}

std::optional<std::uint32_t> columnNumber(std::string_view letters) {
    const LeadingColumn found = leadingColumn(letters);
    if (found.letters == 0 || found.letters != letters.size() || found.column > kMaxColumns)
        return std::nullopt;
    return found.column;
}

std::optional<CellPosition> parseCellAddress(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '$')
        ++i;
    const LeadingColumn letters = leadingColumn(text.substr(i));
    if (letters.letters == 0 || letters.column > kMaxColumns)
        return std::nullopt;
    const std::uint32_t column = letters.column;
    i += letters.letters;
    if (i < text.size() && text[i] == '$')
        ++i;
    std::uint32_t row = 0;
    const std::size_t digitsStart = i;
    // At most 8 digits are read, so row cannot overflow; a ninth digit leaves i short of the end,
    // and the address fails below.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - digitsStart < 8) {
        row = row * 10 + static_cast<std::uint32_t>(text[i] - '0');
        ++i;
    }
    // This rejects an address with no digits, trailing characters such as "A1x", row 0, or a row
    // beyond kMaxRows.
    if (i == digitsStart || i != text.size() || row < 1 || row > kMaxRows)
        return std::nullopt;
    return CellPosition{row, column};
}

std::optional<CellBounds> parseArea(std::string_view text) {
    const auto colon = text.find(':');
    // With no colon, substr(0, npos) is the whole text, so a single cell becomes a one-cell box.
    const auto first = parseCellAddress(text.substr(0, colon));
    if (!first)
        return std::nullopt;
    CellPosition second = *first;
    if (colon != std::string_view::npos) {
        const auto other = parseCellAddress(text.substr(colon + 1));
        if (!other)
            return std::nullopt;
        second = *other;
    }
    return CellBounds{std::min(first->row, second.row), std::min(first->column, second.column),
                      std::max(first->row, second.row), std::max(first->column, second.column)};
}

std::string columnName(std::uint32_t column) {
    std::string name;
    while (column > 0) {
        // Column names count in base 26 with no zero digit, hence the minus one: 27 gives digit 0
        // ('A') and leaves 1, which gives another 'A', so the result is "AA".
        const std::uint32_t digit = (column - 1) % 26;
        name.insert(name.begin(), static_cast<char>('A' + digit));
        column = (column - 1) / 26;
    }
    return name;
}

std::string cellName(std::uint32_t row, std::uint32_t column) {
    return columnName(column) + std::to_string(row);
}

std::string areaAddress(const CellBounds& area) {
    std::string text = '$' + columnName(area.firstColumn) + '$' + std::to_string(area.firstRow);
    // A one-cell box prints without a colon: "$A$1", not "$A$1:$A$1".
    if (area.lastRow != area.firstRow || area.lastColumn != area.firstColumn)
        text += ":$" + columnName(area.lastColumn) + '$' + std::to_string(area.lastRow);
    return text;
}

} // namespace vostrel::engine
