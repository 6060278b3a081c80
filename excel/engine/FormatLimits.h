#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vostrel::engine {

/// The grid a saved file format holds, and its name in messages.
struct FormatLimits {
    std::uint32_t maxRows;
    std::uint32_t maxColumns;
    const char* formatName; // ".xls" or ".xlsx"
    bool suggestXlsx;       // a message may suggest saving as .xlsx instead
};
inline constexpr FormatLimits kXlsLimits{65'536, 256, ".xls", true};
inline constexpr FormatLimits kXlsxLimits{1'048'576, 16'384, ".xlsx", false};

/// The longest text a cell of either format holds, in UTF-16 code units.
inline constexpr std::size_t kMaxTextUnits = 32'767;

/// True when a save to `path` writes .xlsx: the name ends in ".xlsx" in any case.
/// Every other name is saved as .xls.
bool savesAsXlsx(std::string_view path);

/// The limits of the format a save to `path` writes.
inline const FormatLimits& formatLimitsFor(std::string_view path) {
    return savesAsXlsx(path) ? kXlsxLimits : kXlsLimits;
}

/// The number of UTF-16 code units of UTF-8 `text` (the unit of kMaxTextUnits).
std::size_t utf16Length(std::string_view text);

} // namespace vostrel::engine
