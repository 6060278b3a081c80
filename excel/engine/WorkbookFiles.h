#pragma once

#include "excel/engine/FileFormats.h"
#include "excel/engine/ReadProgress.h"
#include "excel/engine/Workbook.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace vostrel::engine {

/// Reading and saving workbook files. Every function here throws EngineError
/// (with a Chinese reason naming the file, and the sheet and cell where known)
/// and never returns a partially read workbook.

/// Picks the format from the file's first bytes (the table of formats, never
/// the name), refusing a file no format claims before reading the rest of it;
/// then reads the whole file into memory and hands it to that format's reader.
/// `progress`, when given, hears how the reading goes and can cancel it
/// (EngineError Cancelled).
std::unique_ptr<Workbook> openWorkbookFile(const std::string& path,
                                           const ReadProgress& progress = {});

/// openWorkbookFile with the reading done in a thread of its own while the
/// calling thread waits for it: `progress` is called on the calling thread
/// only, at once and then about every kProgressInterval whatever the reader is
/// busy with, with the latest done and total the reader reported (0 and 0
/// before its first report), so a caller that repaints its window from
/// `progress` keeps it painted. Once `progress` answers false (or throws) it
/// is not called again; the reader is told through an atomic flag that it
/// checks with every report, the call waits for it to stop and throws
/// EngineError Cancelled (or what `progress` threw), also when the reading
/// happened to end meanwhile. The workbook is handed over through a future:
/// the reading thread holds nothing of it once this returns.
std::unique_ptr<Workbook> openWorkbookFileInBackground(const std::string& path,
                                                       const ReadProgress& progress);
inline constexpr std::chrono::milliseconds kProgressInterval{10};

/// Saves in the format saveFormatFor(path) names (.xlsx when the name ends in
/// ".xlsx" in any case, else BIFF8 .xls), after checking that format's limits.
/// The caller has already appended ".xls" to a name without extension.
/// Writes a temporary file in the target folder, flushes it, gives it the mode of
/// the file it replaces and renames it over `path`; on any failure the temporary
/// file is removed and an existing file at `path` is untouched.
/// `progress`, when given, is called every few thousand cells with the cells
/// written so far and the total; returning false cancels the save (EngineError
/// Cancelled, nothing left on disk).
void saveWorkbookFile(const Workbook& workbook, const std::string& path,
                      const SaveProgress& progress = {});

} // namespace vostrel::engine
