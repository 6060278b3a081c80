#pragma once

#include "excel/engine/FileBytes.h"
#include "excel/engine/Workbook.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel::engine::text {

/// Reads a delimited text file into one sheet named after the file. The
/// separator is decided by delimitedLayout. Fields may be double-quoted, with
/// doubled quotes and line breaks inside; CR, LF and CRLF end a line; an empty
/// field is an empty cell; a byte-order mark (U+FEFF) at the start of a line
/// is dropped (two exports joined into one file). Every cell keeps its text
/// exactly as written: nothing is converted to a number or a date, nothing is
/// evaluated, except that a field that is wholly `="…"` (a formula of one
/// quoted string, `""` inside standing for a quote, as payment and bank
/// exports write codes with leading zeros) reads as that string. An
/// unterminated quote runs to the end of the file.
/// Throws EngineError: NotSpreadsheet (undecodable bytes, NUL characters),
/// RowLimit, ColumnLimit, TextTooLong.
/// The table's recogniser: any text the others do not claim (see mayBeText).
bool isDelimitedText(std::span<const std::uint8_t> head);

/// How a delimited text is split.
struct DelimitedLayout {
    char separator = '\t';
    std::size_t skip = 0; // bytes before the first row (a "sep=X" line)
};

/// Decides the separator from the start of UTF-8 `text` (`whole` when that is
/// all of it): a first line "sep=X" (any case) names it and is no row;
/// otherwise of tab, comma and semicolon the one that splits the most of the
/// first 200 records (within 64 KiB, quotes honoured) into the same number of
/// fields, more than one; a tie goes to comma for a `name` ending in ".csv",
/// otherwise to tab, then to tab, comma, semicolon in that order.
DelimitedLayout delimitedLayout(std::string_view text, bool whole, std::string_view name);

std::unique_ptr<Workbook> readDelimitedText(std::span<const std::uint8_t> content,
                                            const std::string& name);
/// The same, reading the file as it goes (see FileBytes).
std::unique_ptr<Workbook> readDelimitedTextFrom(FileBytes& file, const std::string& name);

} // namespace vostrel::engine::text
