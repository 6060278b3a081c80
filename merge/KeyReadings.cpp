#include "merge/KeyReadings.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace vostrel::merge {

namespace {

constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

/// The length of the blank of more than one byte that starts `text`: U+00A0
/// (C2 A0) or U+3000 (E3 80 80); 0 when none does.
std::size_t wideBlankAtFront(std::string_view text) {
    if (text.size() >= 2 && text[0] == '\xC2' && text[1] == '\xA0')
        return 2;
    if (text.size() >= 3 && text[0] == '\xE3' && text[1] == '\x80' && text[2] == '\x80')
        return 3;
    return 0;
}

/// The same for the blank that ends `text`.
std::size_t wideBlankAtBack(std::string_view text) {
    const std::size_t n = text.size();
    if (n >= 2 && text[n - 2] == '\xC2' && text[n - 1] == '\xA0')
        return 2;
    if (n >= 3 && text[n - 3] == '\xE3' && text[n - 2] == '\x80' && text[n - 1] == '\x80')
        return 3;
    return 0;
}

/// `text` under Width appended to `out`.
void appendHalfWidth(std::string_view text, std::string& out) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Copy the run of bytes that cannot start a full-width form at once.
        std::size_t run = i;
        while (run < n && text[run] != '\xEF' && text[run] != '\xE3')
            ++run;
        out.append(text.data() + i, run - i);
        i = run;
        if (i == n)
            break;
        if (i + 2 < n) {
            const auto b1 = static_cast<unsigned char>(text[i + 1]);
            const auto b2 = static_cast<unsigned char>(text[i + 2]);
            if (text[i] == '\xEF') {
                // U+FF01 … U+FF3F are EF BC 81 … EF BC BF, U+FF40 … U+FF5E EF BD 80 … EF BD 9E.
                if ((b1 == 0xBC && b2 >= 0x81 && b2 <= 0xBF) ||
                    (b1 == 0xBD && b2 >= 0x80 && b2 <= 0x9E)) {
                    const unsigned codePoint = 0xF000u | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
                    out += static_cast<char>(codePoint - 0xFEE0u);
                    i += 3;
                    continue;
                }
            } else if (b1 == 0x80 && b2 == 0x80) { // U+3000
                out += ' ';
                i += 3;
                continue;
            }
        }
        out += text[i++];
    }
}

/// Decimal digits of a non-negative whole number, no leading zeros ("0" for 0).
using Digits = std::string;

/// `digits` (no leading zeros) plus `add`.
Digits addTo(const Digits& digits, std::uint64_t add) {
    Digits sum = digits;
    std::size_t i = sum.size();
    std::uint64_t carry = add;
    while (carry != 0) {
        if (i == 0) {
            sum.insert(sum.begin(), static_cast<char>('0' + carry % 10));
            carry /= 10;
            continue;
        }
        --i;
        const std::uint64_t digit = static_cast<std::uint64_t>(sum[i] - '0') + carry % 10;
        carry = carry / 10 + digit / 10;
        sum[i] = static_cast<char>('0' + digit % 10);
    }
    return sum;
}

/// `digits` (no leading zeros) minus `take`, which is not larger.
Digits subtractFrom(const Digits& digits, std::uint64_t take) {
    Digits difference = digits;
    std::size_t i = difference.size();
    std::uint64_t borrow = take;
    while (borrow != 0 && i > 0) {
        --i;
        const auto digit = static_cast<std::uint64_t>(difference[i] - '0');
        const std::uint64_t owed = borrow % 10;
        borrow /= 10;
        if (digit >= owed) {
            difference[i] = static_cast<char>('0' + (digit - owed));
        } else {
            difference[i] = static_cast<char>('0' + (digit + 10 - owed));
            ++borrow;
        }
    }
    const std::size_t first = std::min(difference.find_first_not_of('0'), difference.size() - 1);
    return difference.substr(first);
}

void appendNumber(std::string& out, long long value) {
    if (value < 0) {
        out += '-';
        value = -value;
    }
    char digits[24];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0)
        out += digits[--n];
}

// The decimal exponents written out plainly in a canonical number.
constexpr long long kPlainLowest = -20;
constexpr long long kPlainHighest = 63;

} // namespace

std::string_view keyReadingName(KeyReading reading) {
    switch (reading) {
    case KeyReading::Blanks:
        return "blanks";
    case KeyReading::Width:
        return "width";
    case KeyReading::Case:
        return "case";
    case KeyReading::Number:
        return "number";
    }
    return {};
}

std::optional<KeyReading> keyReadingNamed(std::string_view name) {
    for (std::size_t r = 0; r < kKeyReadingCount; ++r) {
        const auto reading = static_cast<KeyReading>(r);
        if (keyReadingName(reading) == name)
            return reading;
    }
    return std::nullopt;
}

std::string_view withoutEndBlanks(std::string_view text) {
    for (;;) {
        if (!text.empty() && isAsciiBlank(text.front()))
            text.remove_prefix(1);
        else if (const std::size_t wide = wideBlankAtFront(text))
            text.remove_prefix(wide);
        else
            break;
    }
    for (;;) {
        if (!text.empty() && isAsciiBlank(text.back()))
            text.remove_suffix(1);
        else if (const std::size_t wide = wideBlankAtBack(text))
            text.remove_suffix(wide);
        else
            break;
    }
    return text;
}

bool hasEndBlanks(std::string_view text) {
    return !text.empty() && (isAsciiBlank(text.front()) || isAsciiBlank(text.back()) ||
                             wideBlankAtFront(text) != 0 || wideBlankAtBack(text) != 0);
}

bool canonicalNumber(std::string_view text, std::string& out) {
    out.clear();
    const std::size_t n = text.size();
    std::size_t i = 0;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t wholeStart = i;
    while (i < n && isDigit(text[i]))
        ++i;
    const std::size_t wholeEnd = i;
    if (wholeEnd == wholeStart)
        return false;
    std::size_t fractionStart = i;
    std::size_t fractionEnd = i;
    if (i < n && text[i] == '.') {
        fractionStart = ++i;
        while (i < n && isDigit(text[i]))
            ++i;
        fractionEnd = i;
        if (fractionEnd == fractionStart)
            return false;
    }
    bool exponentNegative = false;
    std::size_t exponentStart = i;
    std::size_t exponentEnd = i;
    if (i < n && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            exponentNegative = text[i] == '-';
            ++i;
        }
        exponentStart = i;
        while (i < n && isDigit(text[i]))
            ++i;
        exponentEnd = i;
        if (exponentEnd == exponentStart)
            return false;
    }
    if (i != n)
        return false;

    // The mantissa's digits: the whole part's, then the fraction's; the digit
    // at place k stands for 10^(wholeLength − 1 − k) times 10^exponent.
    const std::size_t wholeLength = wholeEnd - wholeStart;
    const std::size_t length = wholeLength + (fractionEnd - fractionStart);
    const auto digitAt = [&](std::size_t k) {
        return k < wholeLength ? text[wholeStart + k] : text[fractionStart + k - wholeLength];
    };
    std::size_t first = 0;
    while (first < length && digitAt(first) == '0')
        ++first;
    if (first == length) {
        out = "0"; // every zero, whatever its sign and exponent
        return true;
    }
    std::size_t last = length - 1;
    while (digitAt(last) == '0')
        --last;
    const std::size_t significant = last - first + 1;
    // The exponent of the first significant digit is exponent + shift. The
    // text is far shorter than 10^18 bytes, so shift fits and so does a sum
    // with an exponent of up to 18 digits.
    const long long shift = static_cast<long long>(wholeLength) - 1 - static_cast<long long>(first);

    std::string_view exponentDigits = text.substr(exponentStart, exponentEnd - exponentStart);
    while (exponentDigits.size() > 1 && exponentDigits.front() == '0')
        exponentDigits.remove_prefix(1);
    bool plain = false;
    long long power = 0; // when the exponent has at most 18 digits
    if (exponentDigits.size() <= 18) {
        long long exponent = 0;
        for (const char c : exponentDigits)
            exponent = exponent * 10 + (c - '0');
        power = (exponentNegative ? -exponent : exponent) + shift;
        plain = power >= kPlainLowest && power <= kPlainHighest;
    }

    if (negative)
        out += '-';
    if (plain) {
        if (power >= 0) {
            const auto whole = static_cast<std::size_t>(power) + 1;
            for (std::size_t k = 0; k < whole; ++k)
                out += k < significant ? digitAt(first + k) : '0';
            if (significant > whole) {
                out += '.';
                for (std::size_t k = whole; k < significant; ++k)
                    out += digitAt(first + k);
            }
        } else {
            out += "0.";
            out.append(static_cast<std::size_t>(-power - 1), '0');
            for (std::size_t k = 0; k < significant; ++k)
                out += digitAt(first + k);
        }
        return true;
    }
    out += digitAt(first);
    if (significant > 1) {
        out += '.';
        for (std::size_t k = 1; k < significant; ++k)
            out += digitAt(first + k);
    }
    out += 'E';
    if (exponentDigits.size() <= 18) {
        appendNumber(out, power);
        return true;
    }
    // An exponent of 19 digits or more: its magnitude (at least 10^18) is far
    // beyond the shift's, so the sum keeps the exponent's sign.
    const Digits magnitude(exponentDigits);
    const bool shiftAway = (shift < 0) != exponentNegative && shift != 0;
    const auto shiftMagnitude = static_cast<std::uint64_t>(shift < 0 ? -shift : shift);
    if (exponentNegative)
        out += '-';
    out += shiftAway ? subtractFrom(magnitude, shiftMagnitude) : addTo(magnitude, shiftMagnitude);
    return true;
}

void canonicalKey(std::string_view key, KeyReadings readings, std::string& out) {
    out.clear();
    // Blanks and Width commute (Width turns blanks into blanks and nothing
    // else into one), so the blanks go first, from the view.
    const std::string_view text = readings.has(KeyReading::Blanks) ? withoutEndBlanks(key) : key;
    if (readings.has(KeyReading::Width))
        appendHalfWidth(text, out);
    else
        out.assign(text);
    if (readings.has(KeyReading::Case)) {
        for (char& c : out)
            c = caseFolded(c);
    }
    if (readings.has(KeyReading::Number) && !out.empty()) {
        const char front = out.front();
        if (isDigit(front) || front == '+' || front == '-') {
            thread_local std::string number;
            if (canonicalNumber(out, number))
                out.swap(number);
        }
    }
}

bool isOwnForm(std::string_view key, KeyReadings readings) {
    if (key.empty() || readings.empty())
        return true;
    if (readings.has(KeyReading::Blanks) && hasEndBlanks(key))
        return false;
    const bool width = readings.has(KeyReading::Width);
    const bool letters = readings.has(KeyReading::Case);
    bool digitsOnly = true;
    for (const char c : key) {
        if (width && (c == '\xEF' || c == '\xE3'))
            return false;
        if (letters && c >= 'a' && c <= 'z')
            return false;
        digitsOnly = digitsOnly && isDigit(c);
    }
    if (!readings.has(KeyReading::Number))
        return true;
    const char front = key.front();
    if (!isDigit(front) && front != '+' && front != '-')
        return true; // no number
    // A whole number written plainly: no sign, no leading zero, at most 64
    // digits (written out up to the exponent 63).
    return digitsOnly && (front != '0' || key.size() == 1) &&
           key.size() <= static_cast<std::size_t>(kPlainHighest) + 1;
}

std::string canonicalKey(std::string_view key, KeyReadings readings) {
    std::string out;
    canonicalKey(key, readings, out);
    return out;
}

bool equalUnder(std::string_view a, std::string_view b, KeyReadings readings) {
    if (a == b)
        return true;
    std::string formA;
    std::string formB;
    canonicalKey(a, readings, formA);
    canonicalKey(b, readings, formB);
    return formA == formB;
}

} // namespace vostrel::merge
