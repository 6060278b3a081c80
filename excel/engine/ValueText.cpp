/*
 * Formats numbers, currency values and automation dates as text. numberText writes whole values
 * through integer conversion. Other values get %.15G-style output, switched to fixed notation when
 * the exponent form fits in 15 decimals. currencyText uses four fixed decimals. dateText splits a
 * serial into days and rounded seconds and reuses civilFromDays. The helpers trim zeros and turn
 * texts of zero into "0".
 */
#include "excel/engine/ValueText.h"

#include "excel/engine/SpreadsheetDates.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vostrel::engine {

namespace {

std::string format(double value, std::chars_format fmt, int precision) {
    // Fixed notation of the largest double with 15 decimals needs about 326 characters.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, fmt, precision);
    if (result.ec != std::errc())
        return "#NUM!";
    return std::string(buffer, result.ptr);
}

void dropTrailingZeros(std::string& text) {
    // Only text with a point is trimmed, so "100" keeps its zeros.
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

} // namespace

std::string numberText(double value) {
    if (!std::isfinite(value))
        return "#NUM!";
    // A whole number of at most 15 digits reads as its digits (what the
    // general format gives it, -0 included), written without the cost of a
    // floating-point conversion.
    if (std::fabs(value) < 1e15 && std::trunc(value) == value) {
        char digits[24];
        const auto result =
            std::to_chars(digits, digits + sizeof digits, static_cast<long long>(value));
        return std::string(digits, result.ptr);
    }
    std::string text = format(value, std::chars_format::general, 15);
    const auto e = text.find('e');
    if (e != std::string::npos) {
        const int exponent = std::abs(std::atoi(text.c_str() + e + 1));
        const auto point = text.find('.');
        // "5.6789e-05" gives exponent 5 and decimals 3. Since 8 < 15, it is written fixed and
        // trimmed to "0.000056789".
        const int decimals =
            point == std::string::npos || point > e ? 0 : static_cast<int>(e - point - 1) - 1;
        if (exponent + decimals < 15) {
            text = format(value, std::chars_format::fixed, 15);
            dropTrailingZeros(text);
        } else {
            // Otherwise it keeps the exponent in upper case, like %G: "1.5e+15" becomes "1.5E+15".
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
    if (!isAutomationDate(serial))
        return numberText(serial);
    // An automation date counts whole days from day 0; the fraction, whatever
    // the sign of the serial, is the time of that day.
    long long days = static_cast<long long>(std::trunc(serial));
    // The fraction's magnitude gives the time: -1.25 is 6:00:00 on day -1.
    long long seconds =
        std::llround(std::fabs(serial - static_cast<double>(days)) * kSecondsPerDay);
    // Rounding can reach a whole day (0.999999999 gives 86400 seconds), which moves one day away
    // from zero.
    if (seconds >= 86400) {
        seconds -= 86400;
        days += serial < 0 ? -1 : 1;
    }
    std::string text;
    // Day 0 shows the time alone, even at midnight ("0:00:00").
    if (days != 0) {
        // civilFromDays counts from 1970, so the automation epoch offset is added first.
        const CivilDate date = civilFromDays(days + kAutomationEpochDays);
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

} // namespace vostrel::engine
