#pragma once

#include "excel/engine/Automation.h"
#include "excel/engine/ValueText.h"
#include "excel/engine/Workbook.h"

#include <string>

namespace vostrel::engine {

/// What Range.Value returns for a cell: Empty for an empty cell, the text, a
/// double, a Currency (rounded to 4 decimals) for currency-styled numbers, a
/// Date for date-styled numbers (an automation date; 1904 workbooks shifted by
/// 1462 days), a bool or an error value. A date-styled number outside the
/// automation date range stays a double.
automation::Variant cellVariant(const Workbook& workbook, const CellValue& value);

/// The text a read of the cell gives: variantText(cellVariant(workbook, value)).
std::string cellText(const Workbook& workbook, const CellValue& value);

/// The automation date for a spreadsheet serial of the 1900 date system:
/// serials 1 to 59 (before the spreadsheet's fictitious 1900-02-29) are one day
/// later as automation dates, 1900-02-29 itself reads as 1900-03-01; times of
/// day (serials below 1) and serials from 61 on are the same in both.
double automationDate(double serial, bool date1904);

} // namespace vostrel::engine
