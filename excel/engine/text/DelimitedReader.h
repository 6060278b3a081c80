#pragma once

#include "excel/engine/Workbook.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vostrel::engine::text {

/// Reads a delimited text file (tab-separated, or comma-separated when `name`
/// ends in ".csv" or the first line holds commas and no tab) into one sheet
/// named after the file. Fields may be double-quoted, with doubled quotes and
/// line breaks inside; CR, LF and CRLF end a line; an empty field is an empty
/// cell. Every cell keeps its text exactly as written: nothing is converted to
/// a number or a date. An unterminated quote runs to the end of the file.
/// Throws EngineError: NotSpreadsheet (undecodable bytes, NUL characters),
/// RowLimit, ColumnLimit, TextTooLong.
/// The table's recogniser: any text the others do not claim (see mayBeText).
bool isDelimitedText(std::span<const std::uint8_t> head);

std::unique_ptr<Workbook> readDelimitedText(std::span<const std::uint8_t> content,
                                            const std::string& name);
/// The same, owning the file's bytes: their memory is given back to the
/// system as the reading passes them, so the file is not held beside its cells.
std::unique_ptr<Workbook> readDelimitedTextTaking(std::vector<std::uint8_t> content,
                                                  const std::string& name);

} // namespace vostrel::engine::text
