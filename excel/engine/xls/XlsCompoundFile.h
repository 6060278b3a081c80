#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vostrel::engine::xls {

/// True when `content` starts with the compound-file signature D0 CF 11 E0 A1 B1 1A E1.
bool isCompoundFile(std::span<const std::uint8_t> content);

/// The BIFF stream of a compound file: "Workbook" (BIFF8) or else "Book" (BIFF5).
struct WorkbookStream {
    std::vector<std::uint8_t> bytes;
    bool bookStream = false; // true when it came from "Book"
};

/// Checks the container's structure (header, allocation tables, directory, the
/// chains of the directory, the mini stream and the workbook stream: in range,
/// no loops, no sector claimed twice, long enough for the declared sizes) and
/// copies the workbook stream out of it. `name` is used in messages only.
/// Throws EngineError: Encrypted (an encrypted OOXML package), NotSpreadsheet
/// (no workbook stream, e.g. a word-processing file), Corrupt (damaged container).
WorkbookStream readWorkbookStream(std::span<const std::uint8_t> content, const std::string& name);

} // namespace vostrel::engine::xls
