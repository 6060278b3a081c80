#include "excel/engine/CellAddress.h"

namespace vostrel::engine {

namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::optional<CellPosition> parseCellAddress(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '$')
        ++i;
    std::uint32_t column = 0;
    const std::size_t lettersStart = i;
    while (i < text.size() && i - lettersStart < 4) {
        const char c = lower(text[i]);
        if (c < 'a' || c > 'z')
            break;
        column = column * 26 + static_cast<std::uint32_t>(c - 'a' + 1);
        ++i;
    }
    if (i == lettersStart || column > kMaxColumns)
        return std::nullopt;
    if (i < text.size() && text[i] == '$')
        ++i;
    std::uint32_t row = 0;
    const std::size_t digitsStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - digitsStart < 8) {
        row = row * 10 + static_cast<std::uint32_t>(text[i] - '0');
        ++i;
    }
    if (i == digitsStart || i != text.size() || row < 1 || row > kMaxRows)
        return std::nullopt;
    return CellPosition{row, column};
}

std::optional<CellBounds> parseArea(std::string_view text) {
    const auto colon = text.find(':');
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
    if (area.lastRow != area.firstRow || area.lastColumn != area.firstColumn)
        text += ":$" + columnName(area.lastColumn) + '$' + std::to_string(area.lastRow);
    return text;
}

} // namespace vostrel::engine
