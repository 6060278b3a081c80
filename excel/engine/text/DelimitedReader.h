#pragma once

#include "excel/engine/FileBytes.h"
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
/// The same, reading the file as it goes (see FileBytes).
std::unique_ptr<Workbook> readDelimitedTextFrom(FileBytes& file, const std::string& name);

} // namespace vostrel::engine::text
