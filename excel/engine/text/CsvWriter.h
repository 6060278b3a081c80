#pragma once

#include "excel/engine/FileFormats.h"

namespace vostrel::engine::text {

/// Writes the workbook's first worksheet (the only one a merge saves) to
/// `file` as CSV: UTF-8 after a
/// byte-order mark (so the spreadsheet applications read Chinese right),
/// comma-separated, each row ending in CR LF, from A1 to the last row and
/// column that hold a value, every cell's text as it is; a field holding a
/// comma, a double quote, CR or LF is quoted, its quotes doubled. Throws
/// EngineError.
void writeCsv(const Workbook& workbook, const std::string& file, const std::string& name,
              const SaveProgress& progress);

} // namespace vostrel::engine::text
