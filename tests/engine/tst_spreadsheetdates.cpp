/*
 * Checks conversions between spreadsheet serials, automation day numbers and calendar dates.
 * automationFromSerial and serialFromAutomation move between a 1900- or 1904-system serial and the
 * automation day, whose day 0 is 1899-12-30. automationDay, civilFromDays and daysFromCivil go
 * between days and year-month-day, with kAutomationEpochDays added to turn an automation day into
 * the day count the latter two use. isCivilDate and isAutomationDate decide which dates and
 * automation values are accepted.
 */
#include "excel/engine/SpreadsheetDates.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace vostrel::engine;

class TestSpreadsheetDates : public QObject {
    Q_OBJECT

private slots:
    void serials_data();
    void serials();
    void timeAloneOf1900();
    void civilDates_data();
    void civilDates();
    void everyDayOfTheAutomationRange();
    void automationRange_data();
    void automationRange();
};

void TestSpreadsheetDates::serials_data() {
    QTest::addColumn<double>("serial");
    QTest::addColumn<bool>("date1904");
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    // back differs from serial only where the serial names a day the calendar lacks.
    QTest::addColumn<double>("back"); // the serial the date gives again

    const auto row = [](const char* name, double serial, bool date1904, int y, int m, int d,
                        double back) {
        QTest::addRow("%s", name) << serial << date1904 << y << m << d << back;
    };
    // Serials below 1 keep their number as the automation day, so 0 is 1899-12-30 and −1 is
    // 1899-12-29.
    row("1900: serial 0 is automation day 0", 0, false, 1899, 12, 30, 0);
    row("1900: serial 1", 1, false, 1900, 1, 1, 1);
    row("1900: 1900-02-28", 59, false, 1900, 2, 28, 59);
    // Serial 60 would be 1900-02-29, which does not exist, so it reads as day 61 (1900-03-01) and
    // gives back 61. Serials 1 to 59 read one day on (serial 1 is automation day 2), and from 61
    // on serial and automation day are equal.
    row("1900: fictitious 1900-02-29 reads as 1900-03-01", 60, false, 1900, 3, 1, 61);
    row("1900: 1900-03-01", 61, false, 1900, 3, 1, 61);
    row("1900: 1904-01-01", 1462, false, 1904, 1, 1, 1462);
    row("1900: 1970-01-01", 25569, false, 1970, 1, 1, 25569);
    row("1900: 2023-03-15", 45000, false, 2023, 3, 15, 45000);
    row("1900: 9999-12-31", 2958465, false, 9999, 12, 31, 2958465);
    row("1900: negative serial kept", -1, false, 1899, 12, 29, -1);
    row("1900: year 100", -657434, false, 100, 1, 1, -657434);
    // In the 1904 system serial 0 is 1904-01-01, automation day 1462, so 43538 + 1462 = 45000, the
    // same 2023-03-15 as the 1900 row.
    row("1904: serial 0", 0, true, 1904, 1, 1, 0);
    row("1904: serial 1", 1, true, 1904, 1, 2, 1);
    row("1904: 2023-03-15", 43538, true, 2023, 3, 15, 43538);
    row("1904: 9999-12-31", 2957003, true, 9999, 12, 31, 2957003);
    row("1904: automation day 0", -1462, true, 1899, 12, 30, -1462);
    // −1402 + 1462 = 60, which is 1900-02-28: the 1904 system has no missing day, so its offset
    // holds before 1900-03-01 too.
    row("1904: before 1900-03-01 as well", -1402, true, 1900, 2, 28, -1402);
}

void TestSpreadsheetDates::serials() {
    QFETCH(double, serial);
    QFETCH(bool, date1904);
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(double, back);
    const CivilDate date{year, static_cast<unsigned>(month), static_cast<unsigned>(day)};

    const double automation = automationFromSerial(serial, date1904);
    QCOMPARE(automation, automationDay(date));
    // The cast drops any fraction, and adding kAutomationEpochDays turns the automation day into
    // the count civilFromDays takes.
    QCOMPARE(civilFromDays(static_cast<long long>(automation) + kAutomationEpochDays), date);
    QCOMPARE(serialFromAutomation(automationDay(date), date1904), back);
    // From day 0 on, a time of day moves along with its day (before it the
    // fraction counts from day 0 the other way).
    if (automation >= 0) {
        QCOMPARE(automationFromSerial(serial + 0.75, date1904), automation + 0.75);
        QCOMPARE(serialFromAutomation(automation + 0.75, date1904), back + 0.75);
    }
}

// Spreadsheets write a time without a date as that time on 1899-12-31, day 0
// of the 1900 system; it reads as the time alone.
void TestSpreadsheetDates::timeAloneOf1900() {
    // 1899-12-31 is automation day 1, so 1.5 gives serial 0.5. Serial 0.5 reads back as 0.5, noon
    // of day 0, so both ends hold the time alone rather than the same day.
    const double onDayZero = automationDay({1899, 12, 31}) + 0.5;
    QCOMPARE(serialFromAutomation(onDayZero, false), 0.5);
    QCOMPARE(automationFromSerial(0.5, false), 0.5);
}

void TestSpreadsheetDates::civilDates_data() {
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<bool>("valid");
    // 1900 is divisible by 100 but not by 400, so it has no 29 February.
    QTest::newRow("1900-02-29: 1900 is not a leap year") << 1900 << 2 << 29 << false;
    QTest::newRow("2000-02-29: every 400 years") << 2000 << 2 << 29 << true;
    QTest::newRow("2024-02-29") << 2024 << 2 << 29 << true;
    QTest::newRow("2023-02-29") << 2023 << 2 << 29 << false;
    QTest::newRow("2023-04-31") << 2023 << 4 << 31 << false;
    QTest::newRow("2023-12-31") << 2023 << 12 << 31 << true;
    QTest::newRow("month 0") << 2023 << 0 << 1 << false;
    QTest::newRow("month 13") << 2023 << 13 << 1 << false;
    QTest::newRow("day 0") << 2023 << 1 << 0 << false;
    QTest::newRow("day 32") << 2023 << 1 << 32 << false;
    // Years before 0 are accepted; only month and day are bounded.
    QTest::newRow("before year 0") << -1 << 3 << 1 << true;
}

void TestSpreadsheetDates::civilDates() {
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(bool, valid);
    QCOMPARE(isCivilDate({year, static_cast<unsigned>(month), static_cast<unsigned>(day)}), valid);
}

// Every day automation dates cover is a valid date, follows the day before it
// in the calendar and gives its day number back.
void TestSpreadsheetDates::everyDayOfTheAutomationRange() {
    // Starts one day before the range, at 0099-12-31, and walks through 9999-12-31, some 3.6
    // million days.
    CivilDate previous = civilFromDays(-657435 + kAutomationEpochDays);
    QCOMPARE(previous, (CivilDate{99, 12, 31}));
    for (long long n = -657434; n < 2958466; ++n) {
        const CivilDate date = civilFromDays(n + kAutomationEpochDays);
        // A day follows the one before it in one of three ways: the next day of the same month;
        // the 1st of the next month, only when the day after the previous one is not a valid date;
        // or 1 January after 31 December.
        const bool nextDay = date.year == previous.year && date.month == previous.month &&
                             date.day == previous.day + 1;
        const bool nextMonth = date.year == previous.year && date.month == previous.month + 1 &&
                               date.day == 1 &&
                               !isCivilDate({previous.year, previous.month, previous.day + 1});
        const bool nextYear = date.year == previous.year + 1 && date.month == 1 && date.day == 1 &&
                              previous.month == 12 && previous.day == 31;
        // Fails at the first bad day, naming its automation number and the date it gave.
        if (!isCivilDate(date) || !(nextDay || nextMonth || nextYear) ||
            daysFromCivil(date) != n + kAutomationEpochDays)
            QFAIL(qPrintable(
                QString("day %1: %2-%3-%4").arg(n).arg(date.year).arg(date.month).arg(date.day)));
        previous = date;
    }
    QCOMPARE(previous, (CivilDate{9999, 12, 31}));
}

void TestSpreadsheetDates::automationRange_data() {
    QTest::addColumn<double>("automation");
    QTest::addColumn<bool>("covered");
    const double inf = std::numeric_limits<double>::infinity();
    // Covered automation values run from −657434 (0100-01-01) up to but not including 2958466
    // (10000-01-01); infinities, NaN and values far outside are not covered.
    QTest::newRow("day 0") << 0.0 << true;
    QTest::newRow("0100-01-01") << -657434.0 << true;
    QTest::newRow("the day before year 100") << -657434.5 << false;
    QTest::newRow("9999-12-31 late") << 2958465.999 << true;
    QTest::newRow("10000-01-01") << 2958466.0 << false;
    QTest::newRow("huge") << 1e300 << false;
    QTest::newRow("hugely negative") << -1e300 << false;
    QTest::newRow("infinity") << inf << false;
    QTest::newRow("NaN") << std::nan("") << false;
}

void TestSpreadsheetDates::automationRange() {
    QFETCH(double, automation);
    QFETCH(bool, covered);
    QCOMPARE(isAutomationDate(automation), covered);
}

// The slots run without creating a QApplication.
QTEST_APPLESS_MAIN(TestSpreadsheetDates)
#include "tst_spreadsheetdates.moc"
