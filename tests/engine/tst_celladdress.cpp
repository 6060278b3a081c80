/*
 * Tests how spreadsheet column letters and cell addresses convert to numbers and back. Each
 * `_data` slot fills a QtTest table, and QtTest runs the matching slot once per row. In the
 * columns table, 0 marks letters that should be rejected. Columns and cell addresses that parse
 * are also turned back into text to check the round trip. The last slot checks the round trip for
 * every column from 1 to `kMaxColumns`.
 */
#include "excel/engine/CellAddress.h"

#include <QtTest>

using namespace vostrel::engine;

class TestCellAddress : public QObject {
    Q_OBJECT

private slots:
    void columns_data();
    void columns();
    void leadingLetters_data();
    void leadingLetters();
    void cellAddresses_data();
    void cellAddresses();
    void everyColumnRoundTrips();
};

void TestCellAddress::columns_data() {
    QTest::addColumn<QByteArray>("letters");
    QTest::addColumn<uint>("column"); // 0: names no column
    QTest::newRow("A") << QByteArray("A") << 1u;
    QTest::newRow("Z") << QByteArray("Z") << 26u;
    QTest::newRow("AA") << QByteArray("AA") << 27u;
    QTest::newRow("AZ") << QByteArray("AZ") << 52u;
    QTest::newRow("BA") << QByteArray("BA") << 53u;
    QTest::newRow("ZZ") << QByteArray("ZZ") << 702u;
    QTest::newRow("AAA") << QByteArray("AAA") << 703u;
    // Letters count in base 26 with A as 1, so XFD is 24*676 + 6*26 + 4 = 16384, the highest
    // column that is accepted.
    QTest::newRow("XFD, the last") << QByteArray("XFD") << 16384u;
    QTest::newRow("small letters") << QByteArray("xfd") << 16384u;
    QTest::newRow("XFE, one past") << QByteArray("XFE") << 0u;
    QTest::newRow("AAAA") << QByteArray("AAAA") << 0u;
    QTest::newRow("empty") << QByteArray("") << 0u;
    QTest::newRow("digit") << QByteArray("A1") << 0u;
    QTest::newRow("blank") << QByteArray("A ") << 0u;
    QTest::newRow("full-width A") << QByteArray("Ａ") << 0u;
}

void TestCellAddress::columns() {
    QFETCH(QByteArray, letters);
    QFETCH(uint, column);
    // `value_or(0)` turns a rejected input into the table's 0, so one column holds both the valid
    // and the invalid cases.
    QCOMPARE(columnNumber(letters.toStdString()).value_or(0), column);
    // The reverse check runs only for accepted upper-case input, because `columnName` is expected
    // to give upper case; the "xfd" row skips it.
    if (column != 0 && letters == letters.toUpper())
        QCOMPARE(QByteArray::fromStdString(columnName(column)), letters);
}

void TestCellAddress::leadingLetters_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<uint>("column");
    QTest::addColumn<int>("letters");
    QTest::newRow("B7") << QByteArray("B7") << 2u << 1;
    QTest::newRow("xfd1") << QByteArray("xfd1") << 16384u << 3;
    // `leadingColumn` does not reject letters past XFD; it reports 16385, one past the last
    // column, and still counts every letter, as the twelve-Z row shows.
    QTest::newRow("beyond XFD") << QByteArray("XFE1") << 16385u << 3;
    QTest::newRow("far beyond XFD") << QByteArray("ZZZZZZZZZZZZ1") << 16385u << 12;
    QTest::newRow("no letters") << QByteArray("7") << 0u << 0;
    // A leading dollar sign is not skipped here, so no letters are found and the column is 0.
    QTest::newRow("dollar first") << QByteArray("$A1") << 0u << 0;
}

void TestCellAddress::leadingLetters() {
    QFETCH(QByteArray, text);
    QFETCH(uint, column);
    QFETCH(int, letters);
    const LeadingColumn found = leadingColumn(text.toStdString());
    QCOMPARE(found.column, column);
    QCOMPARE(found.letters, static_cast<std::size_t>(letters));
}

void TestCellAddress::cellAddresses_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<uint>("row"); // 0: no cell
    QTest::addColumn<uint>("column");
    QTest::newRow("A1") << QByteArray("A1") << 1u << 1u;
    QTest::newRow("absolute") << QByteArray("$B$7") << 7u << 2u;
    QTest::newRow("last cell") << QByteArray("xfd1048576") << 1048576u << 16384u;
    QTest::newRow("row one past") << QByteArray("A1048577") << 0u << 0u;
    QTest::newRow("column one past") << QByteArray("XFE1") << 0u << 0u;
    QTest::newRow("row 0") << QByteArray("A0") << 0u << 0u;
    QTest::newRow("no row") << QByteArray("A") << 0u << 0u;
    QTest::newRow("no column") << QByteArray("12") << 0u << 0u;
    QTest::newRow("trailing blank") << QByteArray("A1 ") << 0u << 0u;
}

void TestCellAddress::cellAddresses() {
    QFETCH(QByteArray, text);
    QFETCH(uint, row);
    QFETCH(uint, column);
    const auto position = parseCellAddress(text.toStdString());
    // A row value of 0 means the text must not parse.
    QCOMPARE(position.has_value(), row != 0);
    if (!position)
        return;
    QCOMPARE(position->row, row);
    QCOMPARE(position->column, column);
    const std::string name = cellName(row, column);
    // The expected name is the input in upper case with dollar signs removed, so "$B$7" must come
    // back as "B7".
    QCOMPARE(QByteArray::fromStdString(name), text.toUpper().replace("$", ""));
}

void TestCellAddress::everyColumnRoundTrips() {
    // The loop stops at the first column whose name does not parse back to the same number, and
    // names that column in the failure.
    for (std::uint32_t column = 1; column <= kMaxColumns; ++column) {
        const std::string name = columnName(column);
        if (columnNumber(name) != column)
            QFAIL(qPrintable(QString("column %1 named %2").arg(column).arg(name.c_str())));
    }
}

QTEST_APPLESS_MAIN(TestCellAddress)
#include "tst_celladdress.moc"
