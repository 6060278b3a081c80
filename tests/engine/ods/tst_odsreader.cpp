// The OpenDocument reader over packages built part by part
// (scripts/fixtures/ods_fixtures.py): texts by OpenDocument's rules for white
// space and paragraphs, values of every type, repeats expanded only where a
// cell holds something, and hostile packages refused with the reason. Files
// saved by Calc itself are read in tests/office.

#include "excel/engine/CellText.h"
#include "excel/engine/EngineError.h"
#include "excel/engine/WorkbookFiles.h"
#include "tests/support/ExpectedTexts.h"

#include <QtTest>

#include <map>

using namespace vostrel::engine;

namespace {

QString fixture(const QString& name) {
    return qEnvironmentVariable("VOSTREL_FIXTURES") + "/ods/" + name;
}

QList<QStringList> table(const QString& name) {
    return vostrel::testing::readTable(fixture(name)).value_or(QList<QStringList>());
}

EngineErrc errcFromName(const QString& name) {
    static const std::map<QString, EngineErrc> codes = {
        {"NotSpreadsheet", EngineErrc::NotSpreadsheet},
        {"Encrypted", EngineErrc::Encrypted},
        {"Corrupt", EngineErrc::Corrupt},
        {"TooLarge", EngineErrc::TooLarge},
    };
    return codes.at(name);
}

} // namespace

class TestOdsReader : public QObject {
    Q_OBJECT

private slots:
    // Every cell the script expects, and no other: empty rows repeated to the
    // end of the sheet and styled empty cells store nothing.
    void textsAndValues() {
        const QList<QStringList> rows = table("expected-cells.tsv");
        QVERIFY(!rows.isEmpty());
        std::map<QString, vostrel::testing::CellTexts> expected;
        for (const QStringList& r : rows)
            expected[r[0]][{r[1].toUInt(), r[2].toUInt()}] = r[3].toStdString();
        for (const auto& [file, cells] : expected) {
            std::unique_ptr<Workbook> book;
            try {
                book = openWorkbookFile(fixture(file).toStdString());
            } catch (const EngineError& e) {
                QFAIL(e.what());
            }
            QCOMPARE(book->sheetCount(), std::size_t(2));
            QCOMPARE(book->sheet(0).name(), std::string("表一"));
            const QString differences = vostrel::testing::cellDifferences(
                cells, vostrel::testing::cellTexts(*book, book->sheet(0)));
            QVERIFY2(differences.isEmpty(), qUtf8Printable(file + ": " + differences));
            // The formula without a result counts in the used range (row 2, column 9).
            QCOMPARE(vostrel::testing::corners(book->sheet(0).usedRange()),
                     (QList<std::uint32_t>{1, 1, 5, 10}));
            QVERIFY(book->sheet(0).cellCount() < 40);
            QCOMPARE(book->sheet(1).hasValues(), false);
        }
    }

    void hostileFilesRefused_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("reason");
        const QList<QStringList> rows = table("expected-refusals.tsv");
        QVERIFY(!rows.isEmpty());
        for (const QStringList& r : rows)
            QTest::addRow("%s", qUtf8Printable(r[0])) << r[0] << r[1] << r.value(2);
    }
    void hostileFilesRefused() {
        QFETCH(QString, file);
        QFETCH(QString, code);
        QFETCH(QString, reason);
        try {
            openWorkbookFile(fixture(file).toStdString());
            QFAIL("opened");
        } catch (const EngineError& e) {
            const QString what = QString::fromUtf8(e.what());
            QVERIFY2(e.code() == errcFromName(code), qUtf8Printable(what));
            QVERIFY2(what.contains(reason), qUtf8Printable(what));
            QVERIFY2(what.contains(file), qUtf8Printable(what));
        }
    }
};

QTEST_GUILESS_MAIN(TestOdsReader)
#include "tst_odsreader.moc"
