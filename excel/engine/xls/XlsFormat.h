#pragma once

#include "excel/engine/FileFormats.h"
#include "excel/engine/xls/XlsCompoundFile.h" // isCompoundFile, the other recogniser

namespace vostrel::engine::xls {

/// A bare BIFF2 to BIFF4 (or BIFF5+) record stream: it starts with a BOF record.
bool isBareBiff(std::span<const std::uint8_t> head);

/// Reads a compound file or a bare BIFF stream. Throws EngineError.
std::unique_ptr<Workbook> readWorkbook(std::span<const std::uint8_t> content,
                                       const std::string& path);

/// As readWorkbook, for a file's bytes handed over: a compound file's bytes are
/// freed once its workbook stream is copied out, before the records are parsed.
std::unique_ptr<Workbook> readWorkbookTaking(std::vector<std::uint8_t> content,
                                             const std::string& path);

/// Writes a BIFF8 workbook to `file` (limits already checked). Throws EngineError.
void writeWorkbook(const Workbook& workbook, const std::string& file, const std::string& name,
                   const SaveProgress& progress);

} // namespace vostrel::engine::xls
