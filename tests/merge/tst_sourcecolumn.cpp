#include "tests/support/WindowTesting.h"

#include "merge/SourceColumn.h"

#include "excel/ExcelWorkbook.h"

using namespace vostrel;
using testing::MergeWindow;

class TestSourceColumn : public QObject {
    Q_OBJECT
private slots:
    // The texts read in blocks are, row for row, those of one-cell reads,
    // wherever the blocks' edges fall: on the first or last walked row, inside
    // the walk, one row a block, a block longer than the walk; with a row
    // range that starts further down (row 1 read on its own), below row 1, or
    // runs past the used range.
    void blocksReadAsOneCellReads_data() {
        QTest::addColumn<QString>("workbook");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("letters");
        QTest::addColumn<long long>("firstRow"); // 0: the whole column, no row range
        QTest::addColumn<long long>("lastRow");
        QTest::addColumn<long long>("blockRows");

        const QString longSource = QStringLiteral("merge-长源.xlsx");
        const QString columns = QStringLiteral("merge-插入列.xlsx");
        const QString longSheet = QStringLiteral("长源");
        // 长源 holds 9,000 rows: blocks of 4,096 end on rows 4,096 and 8,192.
        QTest::newRow("whole column, blocks of 4,096")
            << longSource << longSheet << "B" << 0LL << 0LL << 4096LL;
        QTest::newRow("whole column, blocks of 4,095")
            << longSource << longSheet << "A" << 0LL << 0LL << 4095LL;
        QTest::newRow("whole column, one block of exactly its rows")
            << longSource << longSheet << "B" << 0LL << 0LL << 9000LL;
        QTest::newRow("whole column, one block longer than it")
            << longSource << longSheet << "B" << 0LL << 0LL << 100000LL;
        QTest::newRow("rows 4,000-8,200, blocks of 4,096")
            << longSource << longSheet << "B" << 4000LL << 8200LL << 4096LL;
        QTest::newRow("rows 4,096-4,097, a row a block")
            << longSource << longSheet << "B" << 4096LL << 4097LL << 1LL;
        QTest::newRow("rows 2-9,000, blocks of 2")
            << longSource << longSheet << "B" << 2LL << 9000LL << 2LL;
        QTest::newRow("rows 8,999-9,100, past the used range")
            << longSource << longSheet << "B" << 8999LL << 9100LL << 3LL;
        QTest::newRow("used range from row 3, blocks of 2")
            << columns << QStringLiteral("偏移") << "D" << 0LL << 0LL << 2LL;
        QTest::newRow("rows 0-5, from below row 1")
            << columns << QStringLiteral("偏移") << "C" << 0LL << 5LL << 2LL;
        QTest::newRow("rows 5-8, blocks of 3")
            << columns << QStringLiteral("源") << "C" << 5LL << 8LL << 3LL;
        QTest::newRow("a column with no cells")
            << columns << QStringLiteral("源") << "Z" << 0LL << 0LL << 3LL;
    }
    void blocksReadAsOneCellReads() {
        QFETCH(QString, workbook);
        QFETCH(QString, sheet);
        QFETCH(QString, letters);
        QFETCH(long long, firstRow);
        QFETCH(long long, lastRow);
        QFETCH(long long, blockRows);

        MergeWindow w;
        w.open(testing::fixture(workbook));
        excel::ExcelWorkbook& book = *w.controls().Excel工作簿1;
        const int index = w.controls().表组合框->findText(sheet);
        QVERIFY(index >= 0);
        book.setCurrentSheet(index + 1);
        const std::optional<excel::SheetExtent> extent = book.measureUsedRange();
        QVERIFY(extent.has_value());

        merge::SourceRows rows;
        rows.lastUsedRow = extent->lastRow;
        rows.rangeOn = lastRow > 0;
        rows.rangeStartRow = firstRow;
        rows.count = rows.rangeOn ? lastRow - firstRow + 2 : extent->lastRow;
        const std::string column = letters.toStdString();
        merge::SourceColumn source(book, column, rows, blockRows);
        std::vector<std::string> read;
        for (long long i = 1; i <= rows.count; ++i)
            read.emplace_back(source.text(rows.row(i)));
        int filled = 0;
        for (long long i = 1; i <= rows.count; ++i) {
            const std::string expected = merge::readSourceCell(book, column, rows.row(i));
            filled += expected.empty() ? 0 : 1;
            QVERIFY2(read[static_cast<std::size_t>(i - 1)] == expected,
                     qPrintable(QStringLiteral("row %1").arg(rows.row(i))));
        }
        // Every case but the empty column reads texts, not only empty cells.
        QCOMPARE(filled > 0, letters != QStringLiteral("Z"));
    }
};

QTEST_MAIN(TestSourceColumn)
#include "tst_sourcecolumn.moc"
