/*
 * Turns a stored cell into the variant that Range.Value returns, and into its display text.
 * cellText and cellTextIn both go through cellVariant, except for text cells, which are returned
 * directly. cellTextIn avoids the copy by viewing the cell's own text or the caller's scratch
 * string.
 */
#include "excel/engine/CellText.h"

#include "excel/engine/SpreadsheetDates.h"
#include "excel/engine/ValueText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vostrel::engine {

namespace {

// The largest magnitude an automation currency holds (a 64-bit count of 1/10000).
constexpr double kCurrencyLimit = 922337203685477.0;

} // namespace

automation::Variant cellVariant(const Workbook& workbook, const CellValue& value) {
    switch (value.kind) {
    case CellKind::Empty:
        return automation::Empty{};
    case CellKind::Text:
        return std::string(value.text);
    case CellKind::Boolean:
        return value.boolean;
    case CellKind::Error:
        return value.error;
    case CellKind::Number:
        break;
    }
    const double number = value.number;
    // Infinite and NaN numbers skip date and currency styling and stay plain doubles.
    if (!std::isfinite(number))
        return number;
    switch (value.style) {
    case NumberStyle::Date: {
        const double serial = automationFromSerial(number, workbook.date1904());
        // A serial outside the automation date range stays a plain number and does not become a
        // Date.
        if (isAutomationDate(serial))
            return automation::Date{serial};
        return number;
    }
    case NumberStyle::Currency:
        // This bound keeps the value within a currency's 64-bit range; rounding to 1/10000 turns
        // 1.23456 into 1.2346.
        if (std::fabs(number) < kCurrencyLimit)
            return automation::Currency{std::nearbyint(number * 10000.0) / 10000.0};
        return number;
    case NumberStyle::General:
    case NumberStyle::Text:
        break;
    }
    return number;
}

std::string_view cellTextIn(const Workbook& workbook, const CellValue& value,
                            std::string& scratch) {
    if (value.kind == CellKind::Text)
        return value.text;
    // An empty cell gives an empty view and leaves scratch untouched.
    if (value.kind == CellKind::Empty)
        return {};
    scratch = cellText(workbook, value);
    return scratch;
}

std::string cellText(const Workbook& workbook, const CellValue& value) {
    if (value.kind == CellKind::Text)
        return std::string(value.text);
    return automation::variantText(cellVariant(workbook, value));
}

} // namespace vostrel::engine
