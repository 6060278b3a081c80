#pragma once

#include "excel/engine/FileFormats.h"

namespace vostrel::engine::xlsx {

/// A zip archive (local file header signature), the container of .xlsx.
bool isZipPackage(std::span<const std::uint8_t> head);

/// Reads an Office Open XML workbook; a zip package of another format is
/// refused with that format's reason. Throws EngineError.
std::unique_ptr<Workbook> readWorkbook(std::span<const std::uint8_t> content,
                                       const std::string& path);

/// Writes an .xlsx workbook to `file` (limits already checked). Throws EngineError.
void writeWorkbook(const Workbook& workbook, const std::string& file, const std::string& name,
                   const SaveProgress& progress);

} // namespace vostrel::engine::xlsx
