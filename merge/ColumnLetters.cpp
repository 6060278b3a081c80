#include "merge/ColumnLetters.h"

#include <algorithm>

namespace vostrel::merge {

int letterToColumn(std::string_view text) {
    for (std::size_t k = 0; k < columnLetters.size(); ++k) {
        if (columnLetters[k] == text)
            return static_cast<int>(k) + 1;
    }
    return 0;
}

std::string columnToLetter(int column) {
    std::string letters;
    for (long n = column; n > 0; n = (n - 1) / 26)
        letters.push_back(static_cast<char>('A' + (n - 1) % 26));
    std::reverse(letters.begin(), letters.end());
    return letters;
}

std::string cellAddress(std::string_view letters, long long row) {
    std::string address(letters);
    address += std::to_string(row);
    return address;
}

} // namespace vostrel::merge
