/*
 * Tests the conversions between column letters and column numbers, and the building of cell
 * addresses. letterToColumn accepts exactly one capital A to Z and gives 1 to 26; any other text
 * gives 0. columnToLetter counts in base 26 without a zero digit and gives an empty string for 0
 * and below. cellAddress puts the letters and the row number side by side without checking the
 * row. The two conversions are inverse for the single letters.
 */
#include "merge/ColumnLetters.h"

#include <QTest>

using namespace vostrel::merge;

class TestColumnLetters : public QObject {
    Q_OBJECT
private slots:
    void letterToColumn_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("column");
        QTest::newRow("A") << QByteArray("A") << 1;
        QTest::newRow("M") << QByteArray("M") << 13;
        QTest::newRow("Z") << QByteArray("Z") << 26;
        // Only capital ASCII letters count; small and full-width letters give 0 rather than being
        // converted.
        QTest::newRow("small a") << QByteArray("a") << 0;
        QTest::newRow("AA") << QByteArray("AA") << 0;
        QTest::newRow("A1") << QByteArray("A1") << 0;
        QTest::newRow("blank then A") << QByteArray(" A") << 0;
        QTest::newRow("A then blank") << QByteArray("A ") << 0;
        QTest::newRow("empty") << QByteArray("") << 0;
        QTest::newRow("full-width A") << QByteArray("Ａ") << 0;
        QTest::newRow("digit") << QByteArray("1") << 0;
        // The NUL is part of the two-byte view, so the text is not one letter.
        QTest::newRow("A with NUL after") << QByteArray("A\0", 2) << 0;
    }
    void letterToColumn() {
        QFETCH(QByteArray, text);
        QFETCH(int, column);
        // Passes the size explicitly so an embedded NUL stays part of the text.
        QCOMPARE(vostrel::merge::letterToColumn(std::string_view(text.constData(), text.size())),
                 column);
    }

    void columnToLetter_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QByteArray>("letters");
        QTest::newRow("1") << 1 << QByteArray("A");
        QTest::newRow("2") << 2 << QByteArray("B");
        QTest::newRow("26") << 26 << QByteArray("Z");
        // Without a zero digit, 27 = 1×26 + 1 gives AA, 52 = 1×26 + 26 gives AZ, 702 = 26×26 + 26
        // gives ZZ and 703 = 1×676 + 1×26 + 1 gives AAA.
        QTest::newRow("27") << 27 << QByteArray("AA");
        QTest::newRow("28") << 28 << QByteArray("AB");
        QTest::newRow("52") << 52 << QByteArray("AZ");
        QTest::newRow("53") << 53 << QByteArray("BA");
        QTest::newRow("702") << 702 << QByteArray("ZZ");
        QTest::newRow("703") << 703 << QByteArray("AAA");
        QTest::newRow("16384") << 16384 << QByteArray("XFD");
        QTest::newRow("0") << 0 << QByteArray("");
        QTest::newRow("-1") << -1 << QByteArray("");
    }
    void columnToLetter() {
        QFETCH(int, column);
        QFETCH(QByteArray, letters);
        QCOMPARE(QByteArray::fromStdString(vostrel::merge::columnToLetter(column)), letters);
    }

    void roundTripOfTheTypedLetters() {
        // Only 1 to 26 can round-trip, since letterToColumn accepts a single letter.
        for (int k = 1; k <= 26; ++k)
            QCOMPARE(vostrel::merge::letterToColumn(vostrel::merge::columnToLetter(k)), k);
    }

    void cellAddress_data() {
        QTest::addColumn<QByteArray>("letters");
        QTest::addColumn<qlonglong>("row");
        QTest::addColumn<QByteArray>("address");
        QTest::newRow("B7") << QByteArray("B") << 7LL << QByteArray("B7");
        QTest::newRow("Z1000") << QByteArray("Z") << 1000LL << QByteArray("Z1000");
        QTest::newRow("A1") << QByteArray("A") << 1LL << QByteArray("A1");
        QTest::newRow("Z65536") << QByteArray("Z") << 65536LL << QByteArray("Z65536");
        // A row of 0 or below is written as given, with no check.
        QTest::newRow("row 0") << QByteArray("C") << 0LL << QByteArray("C0");
        QTest::newRow("negative row") << QByteArray("C") << -3LL << QByteArray("C-3");
        QTest::newRow("AA") << QByteArray("AA") << 12LL << QByteArray("AA12");
    }
    void cellAddress() {
        QFETCH(QByteArray, letters);
        QFETCH(qlonglong, row);
        QFETCH(QByteArray, address);
        QCOMPARE(QByteArray::fromStdString(vostrel::merge::cellAddress(letters.toStdString(), row)),
                 address);
    }
};

QTEST_APPLESS_MAIN(TestColumnLetters)
#include "tst_columnletters.moc"
