/*
 * Converts proleptic Gregorian dates to and from day counts since 1970-01-01 using integer era
 * arithmetic, maps serials of the 1900 and 1904 systems to automation dates and back, and parses
 * ISO 8601 text into an automation date. daysFromCivil and civilFromDays are inverses of each
 * other. automationDay builds on daysFromCivil through kAutomationEpochDays. isoDateSerial checks
 * a date with isCivilDate before calling automationDay. No function keeps state.
 */
#include "excel/engine/SpreadsheetDates.h"

#include <charconv>
#include <cmath>

namespace vostrel::engine {

namespace {

// Automation dates cover the years 100 to 9999.
constexpr double kFirstAutomationDate = -657'434.0;   // 0100-01-01
constexpr double kEndOfAutomationDates = 2'958'466.0; // 10000-01-01, the first day past

// Days from 0000-03-01 to 1970-01-01: the civil-day computations count
// 400-year eras from a March 1st, so that a leap day ends each year.
constexpr long long kMarchEpochTo1970 = 719'468;
constexpr long long kDaysPerEra = 146'097;

} // namespace

long long daysFromCivil(const CivilDate& date) {
    // Years start in March, so January and February belong to the year before and the leap day
    // ends the year; 2024-02-29 gives y = 2023.
    const long long y = date.year - (date.month <= 2 ? 1 : 0);
    // Floor division for negative years: y = -1 gives (-400) / 400 = -1, not 0.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year: (153 * m + 2) / 5 gives each month's starting offset. March 1
    // gives 0, and January 1 (m = 10) gives 1532 / 5 = 306.
    const unsigned doy =
        (153 * (date.month > 2 ? date.month - 3 : date.month + 9) + 2) / 5 + date.day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Worked through for 1970-01-01: y = 1969, era 4, yoe 369, doy 306, doe 135080; 4 * 146097 +
    // 135080 = 719468, so the result is 0.
    return era * kDaysPerEra + static_cast<long long>(doe) - kMarchEpochTo1970;
}

CivilDate civilFromDays(long long days) {
    // Counting from 0000-03-01 makes each era begin on a March 1st.
    days += kMarchEpochTo1970;
    const long long era = (days >= 0 ? days : days - (kDaysPerEra - 1)) / kDaysPerEra;
    const long long doe = days - era * kDaysPerEra;
    // Takes out the leap days (one per 4 years, none per 100, one per 400, and the era's last day)
    // so that dividing by 365 gives the year of the era.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March (0) to February (11), the inverse of the doy formula.
    const long long mp = (5 * doy + 2) / 153;
    const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool isCivilDate(const CivilDate& date) {
    // February allows 29 here; the leap rule below decides it.
    static constexpr unsigned kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > kMonthDays[date.month - 1])
        return false;
    const long long y = date.year;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return date.month != 2 || date.day != 29 || leap;
}

double automationDay(const CivilDate& date) {
    return static_cast<double>(daysFromCivil(date) - kAutomationEpochDays);
}

double automationFromSerial(double serial, bool date1904) {
    if (date1904)
        return serial + kDate1904Shift;
    // Serial 59 (1900-02-28) becomes automation day 60.
    if (serial >= 1.0 && serial < 60.0)
        return serial + 1.0;
    // Serial 60.25 becomes 61.25, the same as serial 61.25, so serials 60 and 61 share one
    // automation day.
    if (serial >= 60.0 && serial < 61.0)
        return 61.0 + (serial - 60.0);
    return serial;
}

double serialFromAutomation(double automationDate, bool date1904) {
    if (date1904)
        return automationDate - kDate1904Shift;
    // The range stops before 61, so serial 60 is never produced: automation days 61 and later keep
    // their number.
    if (automationDate >= 1.0 && automationDate < 61.0)
        return automationDate - 1.0;
    return automationDate;
}

bool isAutomationDate(double automationDate) {
    return std::isfinite(automationDate) && automationDate >= kFirstAutomationDate &&
           automationDate < kEndOfAutomationDates;
}

namespace {

// Reads exactly `count` ASCII digits. On failure `s` is left as it was, though `value` may hold a
// partial result.
bool takeDigits(std::string_view& s, std::size_t count, unsigned& value) {
    if (s.size() < count) {
        return false;
    }
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(s[i] - '0');
    }
    s.remove_prefix(count);
    return true;
}

bool takeChar(std::string_view& s, char c) {
    if (s.empty() || s.front() != c) {
        return false;
    }
    s.remove_prefix(1);
    return true;
}

} // namespace

std::optional<double> isoDateSerial(std::string_view s) {
    while (!s.empty() &&
           (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    double days = 0;
    bool hasDate = false;
    // A '-' at index 4 marks the YYYY-MM-DD form; any other text is read as a time of day.
    if (s.size() >= 10 && s[4] == '-') {
        unsigned year = 0, month = 0, day = 0;
        if (!takeDigits(s, 4, year) || !takeChar(s, '-') || !takeDigits(s, 2, month) ||
            !takeChar(s, '-') || !takeDigits(s, 2, day)) {
            return std::nullopt;
        }
        const CivilDate date{year, month, day};
        if (!isCivilDate(date)) {
            return std::nullopt;
        }
        days = automationDay(date);
        hasDate = true;
        // A date alone is midnight of that day.
        if (s.empty()) {
            return days;
        }
        if (!takeChar(s, 'T') && !takeChar(s, ' ')) {
            return std::nullopt;
        }
    } else {
        // A time alone may carry a leading 'T'.
        takeChar(s, 'T');
    }
    unsigned hour = 0, minute = 0, second = 0;
    if (!takeDigits(s, 2, hour) || !takeChar(s, ':') || !takeDigits(s, 2, minute)) {
        return std::nullopt;
    }
    double fraction = 0;
    if (takeChar(s, ':')) {
        if (!takeDigits(s, 2, second)) {
            return std::nullopt;
        }
        if (!s.empty() && s.front() == '.') {
            // Starts at 1 so the parsed range includes the point; a lone "." makes from_chars
            // fail, which leaves fraction at 0.
            std::size_t digits = 1;
            while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') {
                ++digits;
            }
            std::from_chars(s.data(), s.data() + digits, fraction);
            s.remove_prefix(digits);
        }
    }
    // A zone is "Z", or a sign followed by at most five characters that are not checked. The zone
    // is then ignored.
    if (!s.empty() && !(s == "Z" || ((s.front() == '+' || s.front() == '-') && s.size() <= 6))) {
        return std::nullopt;
    }
    // Accepts 24:00:00 as the end of a day and second 60 as a leap second.
    if (hour > 24 || minute > 59 || second > 60 || (hour == 24 && (minute || second))) {
        return std::nullopt;
    }
    const double seconds = hour * 3600.0 + minute * 60.0 + second + fraction;
    // 24:00 needs a date so that it can become midnight of the next day.
    if (!hasDate && hour == 24) {
        return std::nullopt;
    }
    // "2026-01-05T09:05:03.5Z" adds 32703.5 / 86400 to that day.
    return days + seconds / kSecondsPerDay;
}

} // namespace vostrel::engine
