#pragma once

#include "excel/engine/Workbook.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace vostrel::engine {

/// Reading and saving workbook files. Every function here throws EngineError
/// (with a Chinese reason naming the file, and the sheet and cell where known)
/// and never returns a partially read workbook.

/// Reads the whole file into memory, then picks the reader by the content
/// (zip container: xlsx; compound file: xls), never by the name.
std::unique_ptr<Workbook> openWorkbookFile(const std::string& path);

/// The readers, over the complete file content. `name` is used in messages only.
std::unique_ptr<Workbook> readXlsx(std::span<const std::uint8_t> content, const std::string& name);
std::unique_ptr<Workbook> readXls(std::span<const std::uint8_t> content, const std::string& name);

/// Saves as .xlsx when the name ends in ".xlsx" (any case), else as BIFF8 .xls.
/// The caller has already appended ".xls" to a name without extension.
/// Writes a temporary file in the target folder, flushes it, gives it the mode of
/// the file it replaces and renames it over `path`; on any failure the temporary
/// file is removed and an existing file at `path` is untouched.
/// `progress`, when given, is called every few thousand cells with the cells
/// written so far and the total; returning false cancels the save (EngineError
/// Cancelled, nothing left on disk).
using SaveProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;
void saveWorkbookFile(const Workbook& workbook, const std::string& path,
                      const SaveProgress& progress = {});

/// The writers, used by saveWorkbookFile: they write `file` (the temporary file)
/// from scratch and check the format's limits before writing anything.
/// `name` is the path the user chose, used in messages only.
void writeXlsx(const Workbook& workbook, const std::string& file, const std::string& name,
               const SaveProgress& progress = {});
void writeXls(const Workbook& workbook, const std::string& file, const std::string& name,
              const SaveProgress& progress = {});

} // namespace vostrel::engine
