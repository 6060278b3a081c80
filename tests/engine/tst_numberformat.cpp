// The number-format classifier both readers and NumberFormatLocal use: which
// format codes and built-in formats make a number read as a date, a currency
// amount, text or a plain number.

#include "excel/engine/NumberFormat.h"

#include <QtTest>

using namespace vostrel::engine;

// Each row of formatCodes_data is one format code with the style numberStyleOfCode must give;
// builtinFormats checks the styles of the numbered built-in formats.
class TestNumberFormat : public QObject {
    Q_OBJECT

private slots:
    void formatCodes_data();
    void formatCodes();
    void builtinFormats();
};

void TestNumberFormat::formatCodes_data() {
    // QByteArray rather than QString, so malformed UTF-8 such as the last row reaches the
    // classifier unchanged.
    QTest::addColumn<QByteArray>("code"); // UTF-8, or any bytes
    QTest::addColumn<int>("style");
    const int date = static_cast<int>(NumberStyle::Date);
    const int currency = static_cast<int>(NumberStyle::Currency);
    const int general = static_cast<int>(NumberStyle::General);
    const int text = static_cast<int>(NumberStyle::Text);
    const auto row = [](const char* name, const char* code, int style) {
        // The name is passed through "%s" so that it is never read as a format string itself.
        QTest::addRow("%s", name) << QByteArray(code) << style;
    };

    row("ymd", "yyyy-mm-dd", date);
    // The quoted 年, 月 and 日 add nothing; the unquoted y, m and d make the date.
    row("chinese date", "yyyy\"年\"m\"月\"d\"日\"", date);
    row("chinese date by characters", "m\"月\"d\"日\"", date);
    row("upper-case date", "YYYY/M/D", date);
    row("time with AM/PM", "h:mm AM/PM", date);
    row("AM/PM alone", "AM/PM", date);
    row("elapsed hours", "[h]:mm:ss", date);
    row("elapsed minutes only", "[mm]", date);
    row("elapsed seconds upper-case", "[SS]", date);
    row("minutes seconds", "mm:ss.0", date);
    row("locale tag then date", "[$-804]yyyy/m/d", date);
    // A dollar sign and a date letter in one section give Date, so date takes precedence over
    // currency.
    row("currency then date", "$ yyyy", date);
    row("weekday name short", "aaa", date);
    row("weekday name long", "aaaa", date);
    row("chinese date with weekday", "[$-804]m\"月\"d\"日\" aaaa", date);
    // e and g are era codes and count as date letters, while a counts only as aaa or aaaa, since
    // "0a" stays General.
    row("year of the era", "e", date);
    row("era name initial", "g", date);
    row("era name short", "gg", date);
    row("era name long", "ggg", date);
    row("era and year of the era", "ggge\"年\"", date);
    // Letters in quotes, after a backslash, after * (fill) or after _ (space) are not read as date
    // letters.
    row("quoted weekday letters", "0\"aaa\"", general);
    row("a alone", "0a", general);
    // The e of a scientific exponent such as e+ or E- is not the era code.
    row("lower-case scientific", "0.00e+00", general);
    row("scientific with minus", "0.0E-0", general);
    row("lower-case general", "general", general);
    row("general with a condition", "[>0]General;0", general);
    row("quoted letters", "0.00\" days\"", general);
    row("quoted hour", "0\"h\"", general);
    row("escaped letters", "0\\h", general);
    row("fill with a date letter", "0*d", general);
    row("space as wide as a date letter", "0_y", general);
    row("colour and condition", "[Red][>=100]0;[Blue]0", general);
    row("scientific", "0.00E+00", general);
    row("general", "General", general);
    row("chinese general", "G/通用格式", general);
    row("empty", "", general);
    row("fill and space", "_-* #,##0_-", general);
    row("dollar", "$#,##0.00", currency);
    row("quoted yuan", "\"¥\"#,##0.00", currency);
    row("yuan", "¥#,##0.00", currency);
    row("full-width yuan", "￥#,##0", currency);
    row("euro", "#,##0.00 €", currency);
    row("euro tag", "[$€-407]#,##0.00", currency);
    row("yuan tag", "[$¥-804]#,##0.00", currency);
    row("pound", "£0.00", currency);
    // An escaped or quoted currency sign still counts as currency, unlike escaped date letters.
    row("escaped dollar", "\\$0", currency);
    row("escaped yuan", "\\¥0", currency);
    // A [$-…] tag with no symbol is only a locale and does not make a currency.
    row("locale tag only", "[$-804]0.00", general);
    // Only the first section decides, so a date or currency in a later section is ignored.
    row("date in second section only", "0;yyyy", general);
    row("currency in second section only", "0;$0", general);
    // @ alone, or with quoted text, gives Text; beside digits or in a later section it stays
    // General.
    row("text", "@", text);
    row("text with a quoted unit", "@\" 件\"", text);
    row("text beside digits", "0@", general);
    row("text after numbers", "0;-0;0;@", general);
    row("unclosed quote", "0\"abc", general);
    // An unclosed quote runs to the end, and a dollar inside it still counts, as a quoted ¥ does.
    row("unclosed quote with dollar", "0\"$", currency);
    row("unclosed bracket", "[Red", general);
    row("escape at the end", "0\\", general);
    // A backslash followed by the first byte of a cut multi-byte character ends the code, and the
    // result is General.
    row("cut UTF-8 after an escape", "0\\\xE4", general);
}

void TestNumberFormat::formatCodes() {
    QFETCH(QByteArray, code);
    QFETCH(int, style);
    // The explicit size lets every byte of the code, NUL bytes included, reach the classifier.
    const std::string_view bytes(code.constData(), static_cast<std::size_t>(code.size()));
    QCOMPARE(static_cast<int>(numberStyleOfCode(bytes)), style);
}

void TestNumberFormat::builtinFormats() {
    // Ids 0 to 163 are all checked, including ids with no built-in format, which must be General.
    for (unsigned id = 0; id < 164; ++id) {
        // Dates are 14–22, 27–36, 45–47 and 50–58; currency is 5–8, 42 and 44; only 49 is Text.
        // The ranges do not overlap, so the order of the tests does not matter.
        const bool date = (id >= 14 && id <= 22) || (id >= 27 && id <= 36) ||
                          (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
        const bool currency = (id >= 5 && id <= 8) || id == 42 || id == 44;
        const NumberStyle expected = date       ? NumberStyle::Date
                                     : currency ? NumberStyle::Currency
                                     : id == 49 ? NumberStyle::Text
                                                : NumberStyle::General;
        QCOMPARE(builtinNumberStyle(id), expected);
    }
}

QTEST_APPLESS_MAIN(TestNumberFormat)
#include "tst_numberformat.moc"
