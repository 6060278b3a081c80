#pragma once

#include "excel/engine/FileFormats.h"

namespace vostrel::engine::ods {

/// What the "mimetype" part of an OpenDocument spreadsheet begins with.
inline constexpr std::string_view kSpreadsheetMimeType =
    "application/vnd.oasis.opendocument.spreadsheet";

/// A flat OpenDocument file (.fods): an XML document whose root is
/// office:document, judged on its first bytes.
bool isFlatDocument(std::span<const std::uint8_t> head);

/// Reads an OpenDocument spreadsheet from its zip package (content.xml);
/// `fileBytes` is the size of the file. Throws EngineError.
std::unique_ptr<Workbook> readPackage(package::Package& package, std::uint64_t fileBytes);

/// Reads a flat OpenDocument spreadsheet (.fods). Throws EngineError.
std::unique_ptr<Workbook> readFlatDocument(std::span<const std::uint8_t> content,
                                           const std::string& path);

/// Writes an OpenDocument spreadsheet to `file` (limits already checked):
/// every sheet, every cell a string cell holding the text the cell reads as.
/// Throws EngineError; a text XML cannot carry (control characters other than
/// tab, line feed and carriage return; U+FFFE, U+FFFF) is InvalidText naming
/// its cell.
void writeWorkbook(const Workbook& workbook, const std::string& file, const std::string& name,
                   const SaveProgress& progress);

} // namespace vostrel::engine::ods
