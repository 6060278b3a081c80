/*
 * Tests how a cell value becomes display text and an automation variant. `modelValues` builds a
 * one-sheet workbook, writes one cell, and checks three things: the text from `cellText`, which
 * variant alternative `cellVariant` returns, and that `variantText` of that variant gives the same
 * string. `fixtureValues` reads workbooks from the directory named by `VOSTREL_FIXTURES`. From row
 * 2 down, column 1 names the case, column 2 holds the value and column 3 holds its expected text.
 * The data slot opens each file once to list its rows, and the test slot opens it again for each
 * row.
 */
#include "excel/engine/CellText.h"
#include "excel/engine/EngineError.h"
#include "excel/engine/WorkbookFiles.h"

#include <QtTest>

#include <cmath>

using namespace vostrel::engine;
namespace automation = vostrel::automation;

// QtTest can only store these enum types in table columns and fetch them once they are declared as
// metatypes.
Q_DECLARE_METATYPE(vostrel::engine::CellKind)
Q_DECLARE_METATYPE(vostrel::engine::NumberStyle)
Q_DECLARE_METATYPE(vostrel::engine::ErrorValue)

namespace {

// Which alternative of the variant Range.Value returns.
enum class Returned { Empty, Number, Currency, Text, Boolean, Date, Error };

// The mapping follows the variant's index, so the order of `Returned` must match the order of the
// alternatives in `automation::Variant`; any index from 6 upward counts as `Error`.
Returned returnedKind(const automation::Variant& v) {
    switch (v.index()) {
    case 0:
        return Returned::Empty;
    case 1:
        return Returned::Number;
    case 2:
        return Returned::Currency;
    case 3:
        return Returned::Text;
    case 4:
        return Returned::Boolean;
    case 5:
        return Returned::Date;
    default:
        return Returned::Error;
    }
}

QString fixture(const QString& name) {
    return qEnvironmentVariable("VOSTREL_FIXTURES") + '/' + name;
}

} // namespace

Q_DECLARE_METATYPE(Returned)

class TestCellText : public QObject {
    Q_OBJECT

private slots:
    void modelValues_data();
    void modelValues();
    void fixtureValues_data();
    void fixtureValues();
};

void TestCellText::modelValues_data() {
    QTest::addColumn<CellKind>("kind");
    QTest::addColumn<NumberStyle>("style");
    QTest::addColumn<double>("number");
    QTest::addColumn<QString>("text");
    QTest::addColumn<ErrorValue>("error");
    QTest::addColumn<bool>("date1904");
    QTest::addColumn<Returned>("returned");
    QTest::addColumn<QString>("expected");

    // One-letter aliases keep the long table rows short.
    const auto G = NumberStyle::General;
    const auto D = NumberStyle::Date;
    const auto C = NumberStyle::Currency;
    // The text and error columns are filled with placeholders that number cells do not read;
    // `date1904` defaults to false.
    const auto num = [](const char* name, double value, NumberStyle style, Returned returned,
                        const char* expected, bool date1904 = false) {
        QTest::newRow(name) << CellKind::Number << style << value << QString() << ErrorValue::NA
                            << date1904 << returned << QString::fromUtf8(expected);
    };
    const auto N = Returned::Number;
    num("integer", 5, G, N, "5");
    num("negative integer", -17, G, N, "-17");
    num("decimal", 12.5, G, N, "12.5");
    // General numbers keep at most 15 significant digits, so pi prints as 3.14159265358979 and 0.1
    // + 0.2 prints as 0.3.
    num("pi to 15 digits", M_PI, G, N, "3.14159265358979");
    num("0.1 + 0.2", 0.1 + 0.2, G, N, "0.3");
    num("fifteen nines", 999999999999999.0, G, N, "999999999999999");
    num("minus fifteen nines", -999999999999999.0, G, N, "-999999999999999");
    num("sixteen digits", 1234567890123456.0, G, N, "1.23456789012346E+15");
    // Fifteen integer digits still print in full, but from 1E+15 up the E form is used.
    num("1E+15", 1e15, G, N, "1E+15");
    num("1.5E+15", 1.5e15, G, N, "1.5E+15");
    num("E+17 rounded", 123456789012345678.0, G, N, "1.23456789012346E+17");
    num("0.0001 without exponent", 0.0001, G, N, "0.0001");
    num("0.000056789 written out", 0.000056789, G, N, "0.000056789");
    num("0.00001 written out", 0.00001, G, N, "0.00001");
    // Small numbers are written out when they fit in 15 decimals: 1.5E-14 needs 15 and is written
    // out, while 1.23E-14 needs 16 and keeps the E form.
    num("1.5E-14 written out", 1.5e-14, G, N, "0.000000000000015");
    num("1.23E-14 stays E form", 1.23e-14, G, N, "1.23E-14");
    num("5.6789E-12 stays E form", 5.6789e-12, G, N, "5.6789E-12");
    num("negative small", -0.000056789, G, N, "-0.000056789");
    num("1E-300", 1e-300, G, N, "1E-300");
    num("largest double", 1.7976931348623157e308, G, N, "1.79769313486232E+308");
    num("zero", 0.0, G, N, "0");
    // Negative zero prints without a sign.
    num("negative zero", -0.0, G, N, "0");
    num("number in a text cell", 42, NumberStyle::Text, N, "42");
    // Currency rounds to 4 decimals and drops trailing zeros; -0.00001 rounds to an unsigned 0,
    // and 1e16 falls back to a Number variant.
    num("currency", 1234.5, C, Returned::Currency, "1234.5");
    num("currency rounded to 4 decimals", 1.23456, C, Returned::Currency, "1.2346");
    num("currency trailing zeros dropped", 2.00001, C, Returned::Currency, "2");
    num("currency negative tiny is 0", -0.00001, C, Returned::Currency, "0");
    num("currency beyond its range", 1e16, C, N, "1E+16");
    // Dates print as year/month/day without padding. The time prints as h:mm:ss only when there is
    // a fraction, and a time alone has no date part.
    num("date", 46368, D, Returned::Date, "2026/12/12");
    num("date and time", 46027 + (9 * 3600 + 5 * 60 + 3) / 86400.0, D, Returned::Date,
        "2026/1/5 9:05:03");
    num("time of day", (13 * 3600 + 5 * 60) / 86400.0, D, Returned::Date, "13:05:00");
    num("midnight of day 0", 0, D, Returned::Date, "0:00:00");
    // Seconds round to the nearest whole second; in the 45000 row, 86399.6 s rounds up to 86400,
    // which moves the day from 2023/3/15 to 2023/3/16 and leaves no time to print.
    num("seconds rounded down", 0.5 + 0.4 / 86400, D, Returned::Date, "12:00:00");
    num("seconds rounded up", 0.5 + 0.6 / 86400, D, Returned::Date, "12:00:01");
    num("rounding into the next day", 45000 + 86399.6 / 86400, D, Returned::Date, "2023/3/16");
    num("1900-01-01 is serial 1", 1, D, Returned::Date, "1900/1/1");
    num("1900-02-28 is serial 59", 59, D, Returned::Date, "1900/2/28");
    // Serial 60 is the nonexistent 1900-02-29 and prints the same date as serial 61.
    num("fictitious 1900-02-29 reads as 1900-03-01", 60, D, Returned::Date, "1900/3/1");
    num("1900-03-01 is serial 61", 61, D, Returned::Date, "1900/3/1");
    // A negative serial still gives a date, and its 0.25 of a day prints as 6:00:00.
    num("negative serial keeps its time", -1.25, D, Returned::Date, "1899/12/29 6:00:00");
    num("9999-12-31", 2958465, D, Returned::Date, "9999/12/31");
    // 3e6 is past serial 2958465, the 9999/12/31 row, so it stays a Number and prints as plain
    // digits.
    num("beyond year 9999 stays a number", 3e6, D, N, "3000000");
    // In the 1904 system, serial 0 is 1904/1/1, and 43538 is the same day as 1900-system serial
    // 45000 (2023/3/15), 1462 days apart.
    num("1904 day 0", 0, D, Returned::Date, "1904/1/1", true);
    num("1904 date", 43538, D, Returned::Date, "2023/3/15", true);
    num("1904 time", 0.75, D, Returned::Date, "1904/1/1 18:00:00", true);
    // The 1904 setting changes only date-styled cells.
    num("1904 plain number not shifted", 43538, G, N, "43538", true);

    QTest::newRow("empty") << CellKind::Empty << G << 0.0 << QString() << ErrorValue::NA << false
                           << Returned::Empty << QString();
    // A blank cell with a Text style still reads as empty.
    QTest::newRow("formatted blank") << CellKind::Empty << NumberStyle::Text << 0.0 << QString()
                                     << ErrorValue::NA << false << Returned::Empty << QString();
    QTest::newRow("text digits") << CellKind::Text << NumberStyle::Text << 0.0 << "007"
                                 << ErrorValue::NA << false << Returned::Text << "007";
    // Text stays Text even under a Date style.
    QTest::newRow("text looking like a date")
        << CellKind::Text << D << 0.0 << "2026/1/5" << ErrorValue::NA << false << Returned::Text
        << "2026/1/5";
    QTest::newRow("chinese text") << CellKind::Text << G << 0.0 << QString::fromUtf8("中文😀")
                                  << ErrorValue::NA << false << Returned::Text
                                  << QString::fromUtf8("中文😀");
    // Boolean rows reuse the number column, where 1.0 means TRUE.
    QTest::newRow("true") << CellKind::Boolean << G << 1.0 << QString() << ErrorValue::NA << false
                          << Returned::Boolean << "TRUE";
    QTest::newRow("false") << CellKind::Boolean << G << 0.0 << QString() << ErrorValue::NA << false
                           << Returned::Boolean << "FALSE";
    // Each error code must give the same text from `cellText` and from the variant.
    const std::pair<ErrorValue, const char*> errors[] = {
        {ErrorValue::Null, "#NULL!"}, {ErrorValue::Div0, "#DIV/0!"}, {ErrorValue::Value, "#VALUE!"},
        {ErrorValue::Ref, "#REF!"},   {ErrorValue::Name, "#NAME?"},  {ErrorValue::Num, "#NUM!"},
        {ErrorValue::NA, "#N/A"}};
    for (const auto& [error, text] : errors)
        QTest::newRow(text) << CellKind::Error << G << 0.0 << QString() << error << false
                            << Returned::Error << text;
}

void TestCellText::modelValues() {
    QFETCH(CellKind, kind);
    QFETCH(NumberStyle, style);
    QFETCH(double, number);
    QFETCH(QString, text);
    QFETCH(ErrorValue, error);
    QFETCH(bool, date1904);
    QFETCH(Returned, returned);
    QFETCH(QString, expected);

    // Every row writes to the same cell (2, 3) and reads it back, so its kind must come through
    // unchanged.
    Workbook workbook;
    workbook.setDate1904(date1904);
    Sheet& sheet = workbook.addSheet("Sheet1");
    switch (kind) {
    case CellKind::Empty:
        sheet.setBlank(2, 3, style);
        break;
    case CellKind::Number:
        sheet.setNumber(2, 3, number, style);
        break;
    case CellKind::Text:
        sheet.setText(2, 3, text.toStdString(), style);
        break;
    case CellKind::Boolean:
        sheet.setBoolean(2, 3, number != 0);
        break;
    case CellKind::Error:
        sheet.setError(2, 3, error);
        break;
    }
    const CellValue value = sheet.cell(2, 3);
    QCOMPARE(value.kind, kind);
    // Both paths, direct text and text through the variant, must give the same string.
    QCOMPARE(QString::fromStdString(cellText(workbook, value)), expected);
    const automation::Variant variant = cellVariant(workbook, value);
    QCOMPARE(returnedKind(variant), returned);
    QCOMPARE(QString::fromStdString(automation::variantText(variant)), expected);
}

void TestCellText::fixtureValues_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("row");

    for (const char* file : {"values.xlsx", "values-1904.xlsx"}) {
        const QString path = fixture(file);
        std::unique_ptr<Workbook> workbook;
        try {
            workbook = openWorkbookFile(path.toStdString());
        } catch (const EngineError&) {
            // One row that fails with the reason, instead of silently testing nothing.
            QTest::newRow(qPrintable(QStringLiteral("%1 opens").arg(file))) << path << -1;
            continue;
        }
        const Sheet& sheet = workbook->sheet(0);
        const CellBounds used = sheet.usedRange();
        // Row 1 is skipped. Each row of the used range becomes a test row named from its column-1
        // text.
        for (std::uint32_t row = 2; row <= used.lastRow; ++row) {
            const std::string name = cellText(*workbook, sheet.cell(row, 1));
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(file, name.c_str())))
                << path << static_cast<int>(row);
        }
    }
}

void TestCellText::fixtureValues() {
    QFETCH(QString, file);
    QFETCH(int, row);

    std::unique_ptr<Workbook> workbook;
    try {
        // A file that failed to open in the data slot fails here with the engine's message, before
        // the -1 row check is reached.
        workbook = openWorkbookFile(file.toStdString());
    } catch (const EngineError& e) {
        QFAIL(e.what());
    }
    QVERIFY(row >= 2);
    const Sheet& sheet = workbook->sheet(0);
    const CellValue expected = sheet.cell(static_cast<std::uint32_t>(row), 3);
    // The expected text in column 3 must be stored as text, so that it is compared as written and
    // not through number formatting.
    QCOMPARE(expected.kind, CellKind::Text);
    QCOMPARE(QString::fromStdString(cellText(*workbook, sheet.cell(row, 2))),
             QString::fromUtf8(expected.text.data(), static_cast<qsizetype>(expected.text.size())));
}

// Unlike the address test, this test starts a QCoreApplication for the test run.
QTEST_GUILESS_MAIN(TestCellText)
#include "tst_celltext.moc"
