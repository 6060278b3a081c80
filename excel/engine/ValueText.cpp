#include "excel/engine/ValueText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vostrel::engine {

namespace {

// Automation dates cover the years 100 to 9999.
constexpr double kFirstDate = -657434.0;
constexpr double kLastDate = 2958466.0; // exclusive: 10000-01-01

std::string format(double value, std::chars_format fmt, int precision) {
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, fmt, precision);
    if (result.ec != std::errc())
        return "#NUM!";
    return std::string(buffer, result.ptr);
}

void dropTrailingZeros(std::string& text) {
    if (text.find('.') == std::string::npos)
        return;
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
}

// "-0", "0.0000", "-" and the like all read as 0.
void normaliseZero(std::string& text) {
    if (text.find_first_not_of("-0.") == std::string::npos)
        text.assign(1, '0');
}

struct CivilDate {
    long long year;
    unsigned month, day;
};

// Days since 1970-01-01 to a proleptic Gregorian date.
CivilDate civilFromDays(long long z) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const unsigned day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const unsigned month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

constexpr long long kAutomationEpoch = -25569; // 1899-12-30 in days since 1970-01-01

} // namespace

std::string numberText(double value) {
    if (!std::isfinite(value))
        return "#NUM!";
    std::string text = format(value, std::chars_format::general, 15);
    const auto e = text.find('e');
    if (e != std::string::npos) {
        const int exponent = std::abs(std::atoi(text.c_str() + e + 1));
        const auto point = text.find('.');
        const int decimals =
            point == std::string::npos || point > e ? 0 : static_cast<int>(e - point - 1) - 1;
        if (exponent + decimals < 15) {
            text = format(value, std::chars_format::fixed, 15);
            dropTrailingZeros(text);
        } else {
            text[e] = 'E';
        }
    }
    normaliseZero(text);
    return text;
}

std::string currencyText(double value) {
    if (!std::isfinite(value))
        return "#NUM!";
    std::string text = format(value, std::chars_format::fixed, 4);
    dropTrailingZeros(text);
    normaliseZero(text);
    return text;
}

std::string dateText(double serial) {
    if (!std::isfinite(serial) || serial < kFirstDate || serial >= kLastDate)
        return numberText(serial);
    // An automation date counts whole days from day 0; the fraction, whatever
    // the sign of the serial, is the time of that day.
    long long days = static_cast<long long>(std::trunc(serial));
    long long seconds = std::llround(std::fabs(serial - static_cast<double>(days)) * 86400.0);
    if (seconds >= 86400) {
        seconds -= 86400;
        days += serial < 0 ? -1 : 1;
    }
    std::string text;
    if (days != 0) {
        const CivilDate date = civilFromDays(days + kAutomationEpoch);
        text = std::to_string(date.year) + '/' + std::to_string(date.month) + '/' +
               std::to_string(date.day);
        if (seconds == 0)
            return text;
        text += ' ';
    }
    const long long hours = seconds / 3600;
    const long long minutes = seconds / 60 % 60;
    const long long secs = seconds % 60;
    text += std::to_string(hours);
    text += minutes < 10 ? ":0" : ":";
    text += std::to_string(minutes);
    text += secs < 10 ? ":0" : ":";
    text += std::to_string(secs);
    return text;
}

bool isAutomationDate(double serial) {
    return std::isfinite(serial) && serial >= kFirstDate && serial < kLastDate;
}

} // namespace vostrel::engine
