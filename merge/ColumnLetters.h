#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vostrel::merge {

/// The 26 one-letter column names a user can type, "A" to "Z".
inline constexpr std::array<std::string_view, 26> columnLetters = {
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};

/// Position (1 to 26) of the letter equal to `text` byte for byte, 0 for any
/// other text (small letters, blanks, two letters, the empty text).
int letterToColumn(std::string_view text);

/// The letters of column `column` ≥ 1: "A" to "Z", then "AA", "AB", … as a
/// spreadsheet names them; the empty text for a column below 1.
std::string columnToLetter(int column);

/// A cell address such as "B7": the letters followed by the row's decimal text.
std::string cellAddress(std::string_view letters, long long row);

} // namespace vostrel::merge
