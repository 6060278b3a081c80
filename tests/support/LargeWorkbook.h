#pragma once

#include <cstdint>
#include <string>

namespace vostrel::testing {

/// Writes an .xlsx of one sheet named "大表" with libxlsxwriter (a writer
/// independent of the engine, streaming its rows): `rows` rows of `columns`
/// columns, column A the text "行R" (R the row from 1), column k > 1 the
/// number R × 100 + k. False when the writer fails.
bool writeLargeXlsx(const std::string& path, std::uint32_t rows, std::uint16_t columns);

} // namespace vostrel::testing
