/*
 * Reads the row fields of an insertion as integers and checks the range they give. textToInteger
 * folds full-width forms through halfWidth, then skips blanks, takes a sign and digits, saturating
 * at the ends of long long. validateRowRange reads the checkbox and both edit fields from the
 * workbench controls, shows a notice on each refusal, and writes the start row and row count into
 * the workbench state only on acceptance.
 */
#include "merge/RowRange.h"

#include "merge/Workbench.h"

#include <QCheckBox>
#include <QLineEdit>

#include <climits>
#include <string>

namespace vostrel::merge {

namespace {

/// The text with full-width forms turned into their ASCII counterparts and the
/// ideographic space into a blank; every other byte is kept as it is.
std::string halfWidth(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        // The three-byte tests need two bytes after i; a sequence cut off at the end falls through
        // and its bytes are copied one by one.
        if (i + 2 < text.size()) {
            const auto b1 = static_cast<unsigned char>(text[i + 1]);
            const auto b2 = static_cast<unsigned char>(text[i + 2]);
            // U+FF01..U+FF3F is EF BC 81..BF, U+FF40..U+FF5E is EF BD 80..9E.
            if (b0 == 0xEF && b1 == 0xBC && b2 >= 0x81 && b2 <= 0xBF) {
                // Example: U+FF11 is EF BC 91, giving 0x91 − 0x81 + 0x21 = 0x31, the digit "1".
                out += static_cast<char>(b2 - 0x81 + 0x21);
                i += 2;
                continue;
            }
            if (b0 == 0xEF && b1 == 0xBD && b2 >= 0x80 && b2 <= 0x9E) {
                // Example: U+FF41 is EF BD 81, giving 0x81 − 0x80 + 0x60 = 0x61, "a".
                out += static_cast<char>(b2 - 0x80 + 0x60);
                i += 2;
                continue;
            }
            if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) { // U+3000
                out += ' ';
                i += 2;
                continue;
            }
        }
        out += static_cast<char>(b0);
    }
    return out;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int clampToInt(long long value) {
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

} // namespace

long long textToInteger(std::string_view text) {
    const std::string ascii = halfWidth(text);
    std::size_t i = 0;
    while (i < ascii.size() && isBlank(ascii[i]))
        ++i;
    bool negative = false;
    if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-')) {
        negative = ascii[i] == '-';
        ++i;
    }
    // Accumulate the magnitude; LLONG_MIN's magnitude is one above LLONG_MAX.
    const unsigned long long limit =
        negative ? static_cast<unsigned long long>(LLONG_MAX) + 1ULL : LLONG_MAX;
    unsigned long long magnitude = 0;
    for (; i < ascii.size() && ascii[i] >= '0' && ascii[i] <= '9'; ++i) {
        const unsigned digit = static_cast<unsigned>(ascii[i] - '0');
        // With integer division, magnitude * 10 + digit exceeds limit exactly when magnitude >
        // (limit − digit) / 10; once held at limit, every later digit keeps it there.
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
            continue;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (!negative)
        return static_cast<long long>(magnitude);
    // This magnitude cannot be negated as a long long, so LLONG_MIN is returned directly.
    if (magnitude == static_cast<unsigned long long>(LLONG_MAX) + 1ULL)
        return LLONG_MIN;
    return -static_cast<long long>(magnitude);
}

bool validateRowRange(Workbench& workbench) {
    const Controls& c = workbench.controls;
    if (!c.行选择框->isChecked())
        return true;
    const QString caption = QStringLiteral("提示");
    const QString firstText = c.开始行编辑框->text();
    if (firstText.isEmpty()) {
        c.dialogs->notice(caption, QStringLiteral("请选择合并EXCEL文件的插入列的开始行和结束行"));
        return false;
    }
    const QString lastText = c.结束行编辑框->text();
    if (lastText.isEmpty()) {
        c.dialogs->notice(caption, QStringLiteral("请选择合并EXCEL文件的插入列的开始行和结束行"));
        return false;
    }
    const long long first = textToInteger(firstText.toStdString());
    const long long last = textToInteger(lastText.toStdString());
    // Texts without leading digits read as 0, so "abc" to "5" passes here as rows 0 to 5.
    if (first > last) {
        c.dialogs->notice(caption,
                          QStringLiteral("开始行和结束行的格式不对，请重输入开始行和结束行"));
        return false;
    }
    // Only a first row of exactly 1 is refused; 0 and negative values pass.
    if (first == 1) {
        c.dialogs->notice(caption, QStringLiteral("开始行的格式不对，请重输入开始行"));
        return false;
    }
    // The length is formed in double precision and truncated toward zero; values
    // beyond the int state are held at its ends.
    const double length = static_cast<double>(last) - static_cast<double>(first) + 1.0;
    workbench.state.rangeStartRow = clampToInt(first);
    workbench.state.sourceRowCount =
        length >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(length);
    return true;
}

} // namespace vostrel::merge
