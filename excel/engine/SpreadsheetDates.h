#pragma once

#include <optional>
#include <string_view>

namespace vostrel::engine {

// Spreadsheet dates: civil days, the serials of the 1900 and 1904 date
// systems, and automation dates.
//
// - An automation date counts days from 1899-12-30 (day 0); its fraction is
//   the time of day, whatever the sign of the whole part.
// - A 1900-system serial counts from 1899-12-31 (serial 1 is 1900-01-01) and
//   holds a day that never was, 1900-02-29 (serial 60), so that from
//   1900-03-01 (serial 61) on it equals the automation date.
// - A 1904-system serial counts from 1904-01-01 (serial 0).

/// Days between the two date systems: 1904-01-01 is serial 0 of the 1904
/// system and serial 1462 of the 1900 system.
inline constexpr int kDate1904Shift = 1462;

/// 1899-12-30, day 0 of automation dates, in days since 1970-01-01.
inline constexpr long long kAutomationEpochDays = -25'569;

inline constexpr double kSecondsPerDay = 86'400.0;

/// A day of the proleptic Gregorian calendar.
struct CivilDate {
    long long year = 1970;
    unsigned month = 1, day = 1; // 1 to 12, 1 to 31
    bool operator==(const CivilDate&) const = default;
};

/// Days since 1970-01-01 of `date` (negative before it). Month and day are
/// taken as given: check them with isCivilDate first.
long long daysFromCivil(const CivilDate& date);

/// The date `days` days after 1970-01-01 (before it for negative days).
CivilDate civilFromDays(long long days);

/// Whether month and day name a day of that year (29 February of leap years only).
bool isCivilDate(const CivilDate& date);

/// The automation date of the start of `date`.
double automationDay(const CivilDate& date);

/// The automation date of a serial of the workbook's date system (1904 when
/// `date1904`). 1900 system: serials 1 to 59 are one day later as automation
/// dates, the fictitious 1900-02-29 (serial 60, with its time) reads as
/// 1900-03-01; times of day (serials from 0 to below 1), negative serials and
/// serials from 61 on are the same in both. 1904 system: shifted by
/// kDate1904Shift days.
double automationFromSerial(double serial, bool date1904);

/// The serial of the workbook's date system for an automation date, the
/// inverse of automationFromSerial: 1900 system, automation dates from 1 to
/// below 61 (1899-12-31 to 1900-02-28) are one less, so a time on 1899-12-31,
/// as spreadsheets write a time alone, is that time of serial 0; the others,
/// days 0 and below included, are kept. 1904 system: shifted back by
/// kDate1904Shift days.
double serialFromAutomation(double automationDate, bool date1904);

/// Whether an automation date lies in the years 100 to 9999 (the range
/// automation dates cover; NaN and infinities do not).
bool isAutomationDate(double automationDate);

/// An ISO 8601 date, date-time or time ("2026-12-12", "2026-01-05T09:05:03.5Z",
/// "13:05:00"), blanks around it allowed, as an automation date (day 0 is
/// 1899-12-30); a zone suffix is ignored, as the spreadsheet applications do.
/// Nothing for any other text.
std::optional<double> isoDateSerial(std::string_view text);

} // namespace vostrel::engine
