#pragma once

#include "excel/engine/FileFormats.h"

namespace vostrel::engine::xlsx {

/// Reads an Office Open XML workbook from the zip package held in `content`.
/// Throws EngineError.
std::unique_ptr<Workbook> readWorkbook(std::span<const std::uint8_t> content,
                                       const std::string& path);

/// Reads an Office Open XML workbook from its package; `fileBytes` is the
/// size of the file. Throws EngineError.
std::unique_ptr<Workbook> readPackage(package::Package& package, std::uint64_t fileBytes);

/// Writes an .xlsx workbook to `file` (limits already checked). Throws EngineError.
void writeWorkbook(const Workbook& workbook, const std::string& file, const std::string& name,
                   const SaveProgress& progress);

} // namespace vostrel::engine::xlsx
