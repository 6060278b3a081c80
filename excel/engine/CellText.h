#pragma once

#include "excel/engine/Automation.h"
#include "excel/engine/ValueText.h"
#include "excel/engine/Workbook.h"

#include <string>
#include <string_view>

namespace vostrel::engine {

/// What Range.Value returns for a cell: Empty for an empty cell, the text, a
/// double, a Currency (rounded to 4 decimals) for currency-styled numbers, a
/// Date for date-styled numbers (automationFromSerial of the workbook's date
/// system), a bool or an error value. A date-styled number outside the
/// automation date range stays a double.
automation::Variant cellVariant(const Workbook& workbook, const CellValue& value);

/// The text a read of the cell gives: variantText(cellVariant(workbook, value)).
std::string cellText(const Workbook& workbook, const CellValue& value);

/// The same text without a copy for a text cell (a view of the cell's own
/// text); any other value is converted into `scratch`, which the view then
/// points into until the next call with it.
std::string_view cellTextIn(const Workbook& workbook, const CellValue& value, std::string& scratch);

} // namespace vostrel::engine
