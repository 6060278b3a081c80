// The insertion command carried out from requests, without the main window:
// the grid, the key list and the engine's workbook object are all it needs.

#include "merge/AlignmentReport.h"
#include "merge/ColumnInsertion.h"
#include "merge/InsertionRequest.h"
#include "merge/TableHistory.h"
#include "merge/Workbench.h"

#include "excel/ExcelApplication.h"
#include "excel/ExcelWorkbook.h"
#include "excel/StandardRegistry.h"
#include "grid/MergeGrid.h"
#include "tests/support/ScriptedDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTest>

using namespace vostrel;
using merge::InsertionRequest;
using merge::RowSpan;

namespace {

const QString kDone = QStringLiteral("插入列完成");

QString fixture(const QString& name) {
    return QDir(qEnvironmentVariable("VOSTREL_FIXTURES")).filePath(name);
}

/// The workbench of the insertion command and nothing else: the grid, the key
/// check box and list, the source workbook object and scripted dialogs.
struct CommandBench {
    CommandBench() : application(excel::standardRegistry()) {
        merge::Controls& c = workbench.controls;
        c.高级表格1 = &grid;
        c.表组合框 = &sheets;
        c.列标题编辑框 = &title;
        c.关联列选择框 = &keyBox;
        c.关联列组合框 = &keyList;
        c.Excel程序1 = &application;
        c.Excel工作簿1 = &book;
        c.dialogs = &dialogs;
        application.startExcel();
        merge::resetMergeTable(workbench);
    }
    /// Opens the fixture `name` as the source workbook; false when it fails.
    bool open(const QString& name) {
        if (!book.openWorkbookAlone(application, fixture(name).toStdString()).ok)
            return false;
        for (int i = 1; i <= book.sheetCount(); ++i) {
            book.setCurrentSheet(i);
            sheets.addItem(QString::fromStdString(book.sheetName()));
        }
        return true;
    }
    /// The sheet called `name`, 1 for the first.
    int sheet(const QString& name) const { return sheets.findText(name) + 1; }
    void keyAligned(bool on) {
        keyBox.setChecked(on);
        merge::refreshKeyColumnList(workbench);
    }
    QStringList column(int c) const {
        QStringList texts;
        for (int r = 0; r < grid.RowCount(); ++r)
            texts << QString::fromStdString(grid.cellText(r, c));
        return texts;
    }

    testing::ScriptedDialogs dialogs;
    excel::ExcelApplication application;
    excel::ExcelWorkbook book;
    grid::MergeGrid grid;
    QComboBox sheets;
    QLineEdit title;
    QCheckBox keyBox;
    QComboBox keyList;
    merge::Workbench workbench;
};

InsertionRequest plain(int sheet, int column, std::optional<RowSpan> rows = std::nullopt) {
    InsertionRequest request;
    request.sheet = sheet;
    request.column = column;
    request.rows = rows;
    return request;
}

/// The text of column `letters`, row `row` of sheet 宽.
QString wide(const char* letters, int row) {
    return QStringLiteral("%1-%2").arg(QLatin1String(letters)).arg(row);
}

} // namespace

class TestInsertionCommand : public QObject {
    Q_OBJECT
private slots:
    // Columns past Z and rows past 999, which the form cannot name: whole
    // column, rows 1 … L top to bottom, rows F … L under the title row.
    void anyColumnAnyRows_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("letters");
        QTest::addColumn<std::optional<RowSpan>>("rows");
        QTest::addColumn<int>("gridRows");
        QTest::addColumn<int>("firstDataRow"); // source row in grid row 1
        QTest::addColumn<int>("sourceRowCount");
        QTest::addColumn<int>("rangeStartRow");

        QTest::newRow("AB whole column")
            << 28 << "AB" << std::optional<RowSpan>() << 1200 << 2 << 1200 << 0;
        QTest::newRow("AD rows 1-1100")
            << 30 << "AD" << std::optional<RowSpan>(RowSpan{1, 1100}) << 1100 << 2 << 1100 << 0;
        QTest::newRow("AA rows 1000-1200 under row 1")
            << 27 << "AA" << std::optional<RowSpan>(RowSpan{1000, 1200}) << 202 << 1000 << 201
            << 1000;
        QTest::newRow("C rows 998-1005 under row 1")
            << 3 << "C" << std::optional<RowSpan>(RowSpan{998, 1005}) << 9 << 998 << 8 << 998;
    }
    void anyColumnAnyRows() {
        QFETCH(int, column);
        QFETCH(QString, letters);
        QFETCH(std::optional<RowSpan>, rows);
        QFETCH(int, gridRows);
        QFETCH(int, firstDataRow);
        QFETCH(int, sourceRowCount);
        QFETCH(int, rangeStartRow);

        CommandBench bench;
        QVERIFY(bench.open(QStringLiteral("merge-所选列.xlsx")));
        merge::insertColumns(bench.workbench,
                             {plain(bench.sheet(QStringLiteral("宽")), column, rows)});

        QCOMPARE(bench.dialogs.notices(), QStringList{kDone});
        QCOMPARE(bench.grid.RowCount(), gridRows);
        QCOMPARE(bench.grid.ColCount(), 1);
        const QStringList texts = bench.column(0);
        const QByteArray name = letters.toLatin1();
        QCOMPARE(texts[0], QStringLiteral("列") + letters);
        for (int r = 1; r < gridRows; ++r)
            QCOMPARE(texts[r], wide(name.constData(), firstDataRow + r - 1));
        QCOMPARE(bench.workbench.state.nextColumn, 2);
        QCOMPARE(bench.workbench.state.sourceRowCount, sourceRowCount);
        QCOMPARE(bench.workbench.state.sourceColumnCount, 30);
        QCOMPARE(bench.workbench.state.rangeStartRow, rangeStartRow);
        QVERIFY(bench.workbench.history.canUndo());
    }

    // Three columns apart from each other, key-aligned in one command: each
    // lands on the rows of its keys, one notice with a report per column, one
    // undo step takes all three back.
    void severalColumnsOnKeyInOneCommand() {
        CommandBench bench;
        QVERIFY(bench.open(QStringLiteral("merge-所选列.xlsx")));
        merge::insertColumns(bench.workbench, {plain(bench.sheet(QStringLiteral("键")), 1)});
        const QStringList keys = {"编号", "K0003", "K0005", "K1200", "K9999"};
        QCOMPARE(bench.column(0), keys);
        bench.keyAligned(true);
        QCOMPARE(bench.keyList.count(), 1);
        bench.dialogs.clear();

        std::vector<InsertionRequest> requests;
        for (const int column : {3, 11, 28}) {
            InsertionRequest request = plain(bench.sheet(QStringLiteral("宽")), column);
            request.keyAligned = true;
            request.keyColumn = 0;
            requests.push_back(request);
        }
        merge::insertColumns(bench.workbench, requests);

        QCOMPARE(bench.dialogs.notices(), QStringList{kDone});
        const int progresses = static_cast<int>(std::count_if(
            bench.dialogs.shown().begin(), bench.dialogs.shown().end(), [](const auto& shown) {
                return shown.kind == testing::ScriptedDialogs::Shown::Kind::Progress;
            }));
        QCOMPARE(progresses, 1);
        // K0003 is in row 1,199 of 宽, K0005 in 1,197, K1200 in 2; K9999 in none.
        QCOMPARE(bench.grid.ColCount(), 4);
        QCOMPARE(bench.column(1), (QStringList{"列C", "C-1199", "C-1197", "C-2", ""}));
        QCOMPARE(bench.column(2), (QStringList{"列K", "K-1199", "K-1197", "K-2", ""}));
        QCOMPARE(bench.column(3), (QStringList{"列AB", "AB-1199", "AB-1197", "AB-2", ""}));
        QCOMPARE(bench.workbench.state.nextColumn, 5);
        QCOMPARE(bench.workbench.state.keySourceColumn, 1);
        // The key list is refreshed once, at the end, with every title.
        QCOMPARE(bench.keyList.count(), 4);
        QCOMPARE(bench.keyList.itemText(3), QStringLiteral("列AB"));
        const QString details = bench.dialogs.shown().back().details;
        for (const char* letters : {"C", "K", "AB"})
            QVERIFY2(details.contains(QStringLiteral("源表 %1 列").arg(QLatin1String(letters))),
                     qPrintable(details));
        QVERIFY(bench.workbench.lastAlignment);
        QCOMPARE(bench.workbench.lastAlignment->dropped, 1196);

        QVERIFY(merge::undoTableCommand(bench.workbench));
        QCOMPARE(bench.grid.ColCount(), 1);
        QCOMPARE(bench.column(0), keys);
        QCOMPARE(bench.workbench.state.nextColumn, 2);
        QCOMPARE(bench.keyList.count(), 1);
        QVERIFY(merge::redoTableCommand(bench.workbench));
        QCOMPARE(bench.grid.ColCount(), 4);
        QCOMPARE(bench.column(3), (QStringList{"列AB", "AB-1199", "AB-1197", "AB-2", ""}));
        QVERIFY(merge::undoTableCommand(bench.workbench));
        QVERIFY(merge::undoTableCommand(bench.workbench)); // the key column
        QVERIFY(!merge::undoTableCommand(bench.workbench));
    }

    // Cancel in the middle of a many-column command puts back the table as it
    // was before its first column, and leaves nothing to undo of it.
    void cancelInTheMiddle_data() {
        QTest::addColumn<bool>("key");
        QTest::addColumn<int>("afterSteps");
        QTest::newRow("plain, in the sixth column") << false << 6000;
        QTest::newRow("plain, in the first column") << false << 5;
        QTest::newRow("on key, in the fourth column") << true << 3 * (5 + 1 + 1199) + 100;
    }
    void cancelInTheMiddle() {
        QFETCH(bool, key);
        QFETCH(int, afterSteps);
        CommandBench bench;
        QVERIFY(bench.open(QStringLiteral("merge-所选列.xlsx")));
        merge::insertColumns(bench.workbench, {plain(bench.sheet(QStringLiteral("键")), 1)});
        bench.keyAligned(key);
        const auto before = [&] {
            QStringList all;
            for (int c = 0; c < bench.grid.ColCount(); ++c)
                all << bench.column(c) << QString::number(bench.grid.columnWidth(c));
            for (int r = 0; r < bench.grid.RowCount(); ++r)
                all << QString::number(bench.grid.rowHeight(r));
            return all;
        };
        const QStringList table = before();
        const merge::WorkbenchState state = bench.workbench.state;
        bench.dialogs.clear();

        std::vector<InsertionRequest> requests;
        for (int column = 2; column <= 11; ++column) {
            InsertionRequest request = plain(bench.sheet(QStringLiteral("宽")), column);
            request.keyAligned = key;
            request.keyColumn = key ? 0 : -1;
            requests.push_back(request);
        }
        bench.dialogs.cancelProgressAfter(afterSteps);
        merge::insertColumns(bench.workbench, requests);

        QCOMPARE(bench.dialogs.notices(), QStringList());
        QCOMPARE(before(), table);
        QCOMPARE(bench.grid.RowCount(), 5);
        QCOMPARE(bench.grid.ColCount(), 1);
        QCOMPARE(bench.workbench.state.nextColumn, state.nextColumn);
        QCOMPARE(bench.workbench.state.sourceRowCount, state.sourceRowCount);
        QCOMPARE(bench.keyList.count(), key ? 1 : 0);
        // Only the key column's insertion is left to undo.
        QVERIFY(merge::undoTableCommand(bench.workbench));
        QCOMPARE(bench.grid.ColCount(), 1);
        QVERIFY(!merge::undoTableCommand(bench.workbench));
    }

    // A command that would make the table wider than a saved workbook can be
    // is refused before anything changes; one column less is inserted.
    void tableColumnLimit_data() {
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("refused");
        QTest::newRow("16,384 columns") << 16384 << false;
        QTest::newRow("16,385 columns") << 16385 << true;
    }
    void tableColumnLimit() {
        QFETCH(int, columns);
        QFETCH(bool, refused);
        CommandBench bench;
        QVERIFY(bench.open(QStringLiteral("merge-插入列.xlsx")));
        const int sheet = bench.sheet(QStringLiteral("短"));
        // A short column, so that the many columns stay small.
        std::vector<InsertionRequest> requests(static_cast<std::size_t>(columns), plain(sheet, 1));
        merge::insertColumns(bench.workbench, requests);
        if (refused) {
            QCOMPARE(bench.dialogs.notices().size(), 1);
            QVERIFY2(bench.dialogs.notices()[0].contains(QStringLiteral("16384")),
                     qPrintable(bench.dialogs.notices()[0]));
            QCOMPARE(bench.grid.ColCount(), 1);
            QCOMPARE(bench.grid.RowCount(), 1);
            QCOMPARE(bench.workbench.state.nextColumn, 1);
            QVERIFY(!bench.workbench.history.canUndo());
        } else {
            QCOMPARE(bench.dialogs.notices(), QStringList{kDone});
            QCOMPARE(bench.grid.ColCount(), columns);
            QCOMPARE(bench.column(columns - 1), (QStringList{"短列", "x1", "x2"}));
        }
    }

    // A request naming a sheet or a column that does not exist changes nothing.
    void requestOutsideTheWorkbook_data() {
        QTest::addColumn<int>("sheet");
        QTest::addColumn<int>("column");
        QTest::newRow("sheet 0") << 0 << 1;
        QTest::newRow("sheet after the last") << 3 << 1;
        QTest::newRow("column 0") << 1 << 0;
        QTest::newRow("column after XFD") << 1 << 16385;
    }
    void requestOutsideTheWorkbook() {
        QFETCH(int, sheet);
        QFETCH(int, column);
        CommandBench bench;
        QVERIFY(bench.open(QStringLiteral("merge-所选列.xlsx")));
        merge::insertColumns(bench.workbench, {plain(1, 2), plain(sheet, column)});
        QCOMPARE(bench.dialogs.notices().size(), 1);
        QVERIFY(bench.dialogs.notices()[0].startsWith(QStringLiteral("工作簿中没有")));
        QCOMPARE(bench.grid.ColCount(), 1);
        QCOMPARE(bench.grid.RowCount(), 1);
        QCOMPARE(bench.workbench.state.nextColumn, 1);
    }

    // Requests compare as values and print in one line.
    void requestAsValue() {
        InsertionRequest request = plain(2, 28, RowSpan{2, 5000});
        QCOMPARE(merge::describe(request), std::string("sheet 2 column AB rows 2-5000"));
        InsertionRequest same = request;
        QVERIFY(same == request);
        same.title = "金额 \"甲\"";
        same.keyAligned = true;
        same.keyColumn = 0;
        QVERIFY(!(same == request));
        QCOMPARE(merge::describe(same),
                 std::string("sheet 2 column AB rows 2-5000 title \"金额 \\\"甲\\\"\" key 0"));
        QCOMPARE(merge::describe(plain(1, 16384)), std::string("sheet 1 column XFD"));
    }
};

QTEST_MAIN(TestInsertionCommand)
#include "tst_insertioncommand.moc"
