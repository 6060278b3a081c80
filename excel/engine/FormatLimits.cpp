#include "excel/engine/FormatLimits.h"

namespace vostrel::engine {

bool savesAsXlsx(std::string_view path) {
    static constexpr std::string_view suffix = ".xlsx";
    if (path.size() < suffix.size())
        return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = path[path.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c & 0xC0) != 0x80)
            ++units; // a lead byte or ASCII starts a code point
        if (c >= 0xF0)
            ++units; // four-byte forms need a surrogate pair
    }
    return units;
}

} // namespace vostrel::engine
