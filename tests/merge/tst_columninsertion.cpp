/*
 * Tests inserting one column from a fixture workbook into the merge table. Each test works through
 * MergeWindow: it opens the workbook, fills the form with a sheet, a column letter, an optional
 * title, an optional row range and the key tick, and then runs the command. Afterwards it checks
 * the grid texts and sizes, the workbench counters, the key list and the notices recorded by the
 * scripted dialogs. Refusals, cancelling from the progress window, and undo and redo must all
 * leave the grid and the state exactly as they were snapshotted beforehand.
 */
#include "tests/support/WindowTesting.h"

#include "merge/ColumnInsertion.h"
#include "merge/TableHistory.h"

#include <tuple>

using namespace vostrel;
using testing::MergeWindow;
using testing::ScriptedDialogs;

namespace {

// Notice shown once for each completed insertion; tests count it to tell how many insertions
// finished.
const QString kDone = QStringLiteral("插入列完成");

// The xlsx and xls fixtures share one base name, so every data row runs the same sheets in both
// formats.
QString columnsWorkbook(const QString& format) {
    return testing::fixture(QStringLiteral("merge-插入列.") + format);
}

} // namespace

class TestColumnInsertion : public QObject {
    Q_OBJECT
private slots:
    // The eight ways an insertion runs: row range off/on × title empty/given ×
    // key alignment off/on. Each starts from the key column 编号 of sheet 键
    // (编号 甲01 甲02 甲03 甲05) and inserts column C (金额) of sheet 源.
    void variants_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("range");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("key");
        QTest::addColumn<QStringList>("column");
        QTest::addColumn<int>("rows");

        // Header plus the seven values of 源 column C in sheet order: eight grid rows.
        const QStringList all = {"金额", "30", "10", "90", "20", "11", "40", "50"};
        // Rows 5 to 8 of the source are all[4..7], kept under the header row: four source rows
        // plus the header make five grid rows.
        const QStringList inRange = {"金额", "20", "11", "40", "50"};
        // The values reordered to the key rows 甲01 甲02 甲03 甲05, so the column keeps the five rows
        // of the key column.
        const QStringList onKey = {"金额", "11", "20", "30", "50"};
        // With rows 5 to 8 only, 甲03's value (30, which sits in source row 2) is never read, so
        // its cell stays empty.
        const QStringList inRangeOnKey = {"金额", "11", "20", "", "50"};
        // A given title takes the place of the source header in row 0; the other cells stay the
        // same.
        const auto titled = [](QStringList texts) {
            texts[0] = QStringLiteral("合计");
            return texts;
        };
        for (const QString& format : {QStringLiteral("xlsx"), QStringLiteral("xls")}) {
            // Names each row after its variant and format and puts the format first, so the
            // callers stream only the remaining columns.
            const auto row = [&](const char* name) -> QTestData& {
                return QTest::addRow("%s %s", name, qPrintable(format)) << format;
            };
            row("whole column") << false << QString() << false << all << 8;
            row("whole column, title")
                << false << QStringLiteral("合计") << false << titled(all) << 8;
            row("rows 5-8") << true << QString() << false << inRange << 5;
            row("rows 5-8, title")
                << true << QStringLiteral("合计") << false << titled(inRange) << 5;
            row("on key") << false << QString() << true << onKey << 5;
            row("on key, title") << false << QStringLiteral("合计") << true << titled(onKey) << 5;
            row("rows 5-8 on key") << true << QString() << true << inRangeOnKey << 5;
            row("rows 5-8 on key, title")
                << true << QStringLiteral("合计") << true << titled(inRangeOnKey) << 5;
        }
    }
    void variants() {
        QFETCH(QString, format);
        QFETCH(bool, range);
        QFETCH(QString, title);
        QFETCH(bool, key);
        QFETCH(QStringList, column);
        QFETCH(int, rows);

        MergeWindow w;
        w.open(columnsWorkbook(format));
        // The key column goes in first, so every variant starts from a five-row table whose next
        // free column is 2.
        w.insert(QStringLiteral("键"), QStringLiteral("A"));
        const QStringList keys = {"编号", "甲01", "甲02", "甲03", "甲05"};
        QCOMPARE(testing::columnTexts(w.grid(), 0), keys);
        QCOMPARE(w.workbench().state.nextColumn, 2);

        // Empty first and last row strings mean no range: the whole used column is read.
        w.insert(QStringLiteral("源"), QStringLiteral("C"), title,
                 range ? QStringLiteral("5") : QString(), range ? QStringLiteral("8") : QString(),
                 key);

        // One notice for the key column and one for the column under test.
        QCOMPARE(w.dialogs.notices(), (QStringList{kDone, kDone}));
        QCOMPARE(w.grid().ColCount(), 2);
        QCOMPARE(w.grid().RowCount(), rows);
        QCOMPARE(testing::columnTexts(w.grid(), 1), column);
        QCOMPARE(testing::columnTexts(w.grid(), 0).mid(0, 5), keys);
        QCOMPARE(w.workbench().state.nextColumn, 3);
        // The inserted column gets width 60; without key alignment each row is also set to height
        // 24.
        QCOMPARE(w.grid().columnWidth(1), 60);
        if (!key) {
            for (int r = 0; r < rows; ++r)
                QCOMPARE(w.grid().rowHeight(r), 24);
        }
        // Counts the rows read from the source: 4 for rows 5 to 8, 8 for the whole column.
        QCOMPARE(w.workbench().state.sourceRowCount, range ? 4 : 8);
        if (key) {
            QCOMPARE(w.workbench().state.keySourceColumn, 1);
            // With alignment the key list holds the row-0 title of each column in the table, with
            // the first column selected; without it the list stays empty and disabled.
            QCOMPARE(testing::items(w.controls().关联列组合框), (QStringList{"编号", column[0]}));
            QCOMPARE(w.controls().关联列组合框->currentIndex(), 0);
        } else {
            QCOMPARE(w.controls().关联列组合框->count(), 0);
            QVERIFY(!w.controls().关联列组合框->isEnabled());
        }
        // Prints any problem dialogs if some were shown.
        QVERIFY2(w.dialogs.problems().isEmpty(), qPrintable(w.dialogs.problems().join('\n')));
    }

    // The first insertion fills the one cell of the fresh table without adding a
    // column; each later one adds exactly one; a shorter column leaves the lower
    // cells empty.
    void freshTableThenShorterColumn() {
        MergeWindow w;
        // A fresh table is one empty cell.
        QCOMPARE(w.grid().RowCount(), 1);
        QCOMPARE(w.grid().ColCount(), 1);
        w.open(columnsWorkbook(QStringLiteral("xlsx")));
        w.insert(QStringLiteral("源"), QStringLiteral("C"));
        // The first insertion reuses that cell instead of adding a column, and grows the table to
        // the eight source rows.
        QCOMPARE(w.grid().ColCount(), 1);
        QCOMPARE(w.grid().RowCount(), 8);
        QCOMPARE(testing::columnTexts(w.grid(), 0),
                 (QStringList{"金额", "30", "10", "90", "20", "11", "40", "50"}));
        QCOMPARE(w.grid().columnWidth(0), 60);
        for (int r = 0; r < 8; ++r)
            QCOMPARE(w.grid().rowHeight(r), 24);
        QCOMPARE(w.workbench().state.nextColumn, 2);

        // Sheet 短 has fewer rows than the table, so the new column fills three cells and leaves
        // the rest empty without shrinking the table.
        w.insert(QStringLiteral("短"), QStringLiteral("A"));
        QCOMPARE(w.grid().ColCount(), 2);
        QCOMPARE(w.grid().RowCount(), 8);
        QCOMPARE(testing::columnTexts(w.grid(), 1),
                 (QStringList{"短列", "x1", "x2", "", "", "", "", ""}));
        QCOMPARE(w.workbench().state.nextColumn, 3);
        QCOMPARE(w.dialogs.notices(), (QStringList{kDone, kDone}));
    }

    // The used range of 偏移 is C3:D12: every row down to 12 is read, the two
    // rows above it arrive empty.
    void usedRangeBelowRowOne_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("xlsx") << QStringLiteral("xlsx");
        QTest::newRow("xls") << QStringLiteral("xls");
    }
    void usedRangeBelowRowOne() {
        QFETCH(QString, format);
        MergeWindow w;
        w.open(columnsWorkbook(format));
        w.insert(QStringLiteral("偏移"), QStringLiteral("D"));
        // Rows 1 and 2 lie above the used range and come back empty; the header sits in row 3 and
        // nine names follow, 12 rows in all.
        QStringList expected = {"", "", "名称"};
        for (int i = 1; i <= 9; ++i)
            expected << QStringLiteral("名称%1").arg(i);
        QCOMPARE(testing::columnTexts(w.grid(), 0), expected);
        QCOMPARE(w.workbench().state.sourceRowCount, 12);
        // Four columns are counted: the used range ends at D, and the count runs from column A
        // even though the range starts at C.
        QCOMPARE(w.workbench().state.sourceColumnCount, 4);
        QCOMPARE(w.lastNotice(), kDone);
    }

    // Each row ends at the first check that fails, with its own notice, before anything in the
    // grid changes.
    void preconditions_data() {
        QTest::addColumn<bool>("openFirst");
        QTest::addColumn<QString>("letters");
        QTest::addColumn<bool>("typed"); // else put into the box directly, as a program could
        QTest::addColumn<QString>("notice");
        const QString noFile = QStringLiteral("请选择合并的EXCEL文件");
        const QString noColumn = QStringLiteral("请选择合并EXCEL文件的插入列");
        const QString badColumn = QStringLiteral("请正确选择合并EXCEL文件的插入列（A-Z）");
        QTest::newRow("no workbook, no letter") << false << QString() << true << noFile;
        QTest::newRow("no workbook") << false << QStringLiteral("C") << true << noFile;
        QTest::newRow("no letter") << true << QString() << true << noColumn;
        QTest::newRow("blank") << true << QStringLiteral(" ") << false << badColumn;
        QTest::newRow("digit") << true << QStringLiteral("1") << false << badColumn;
        QTest::newRow("full-width") << true << QStringLiteral("Ａ") << true << badColumn;
    }
    void preconditions() {
        QFETCH(bool, openFirst);
        QFETCH(QString, letters);
        QFETCH(bool, typed);
        QFETCH(QString, notice);
        MergeWindow w;
        if (openFirst)
            w.open(columnsWorkbook(QStringLiteral("xlsx")));
        // A known cell text, so the snapshot would show any change the refused command made.
        w.grid().setCellText(0, 0, "旧");
        const testing::GridSnapshot before = testing::snapshot(w.grid());
        w.form(letters);
        if (!typed)
            w.controls().插入列编辑框->setText(letters);
        // The box holds exactly the letters given, so the full-width letter reaches the check
        // unchanged.
        QCOMPARE(w.controls().插入列编辑框->text(), letters);
        w.insert();
        QCOMPARE(w.dialogs.notices(), QStringList{notice});
        QCOMPARE(w.dialogs.shown().back().caption, QStringLiteral("提示"));
        QVERIFY(testing::snapshot(w.grid()) == before);
        // No insertion was counted: the next free column is still the first.
        QCOMPARE(w.workbench().state.nextColumn, 1);
    }

    // Typing a small letter gives the capital one, which is inserted.
    void typedSmallLetter() {
        MergeWindow w;
        w.open(columnsWorkbook(QStringLiteral("xls")));
        w.insert(QStringLiteral("源"), QStringLiteral("c"));
        // The box turns the typed small letter into a capital before the command reads it.
        QCOMPARE(w.controls().插入列编辑框->text(), QStringLiteral("C"));
        QCOMPARE(w.dialogs.notices(), QStringList{kDone});
        QCOMPARE(testing::columnTexts(w.grid(), 0).front(), QStringLiteral("金额"));
    }

    // A row range starting at or below row 0 reads those rows as empty cells:
    // row 1, then rows -2 to 3.
    void rangeFromBelowRowOne() {
        MergeWindow w;
        w.open(columnsWorkbook(QStringLiteral("xlsx")));
        w.insert(QStringLiteral("源"), QStringLiteral("A"), QString(), QStringLiteral("-2"),
                 QStringLiteral("3"));
        QCOMPARE(w.lastNotice(), kDone);
        // Header from row 1, then rows -2, -1 and 0 as three empty cells, then rows 1 to 3: 3 -
        // (-2) + 1 = 6 source rows.
        QCOMPARE(testing::columnTexts(w.grid(), 0),
                 (QStringList{"编号", "", "", "", "编号", "甲03", "甲01"}));
        QCOMPARE(w.workbench().state.sourceRowCount, 6);
        QCOMPARE(w.workbench().state.nextColumn, 2);
    }

    // A refused row range and a sheet that cannot be measured end the command
    // with their notice and change nothing.
    void refusalsChangeNothing_data() {
        // Refusals happen after the key column is in, so the table, its sizes and the key list
        // have content that could be disturbed.
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<bool>("key");
        // The refusal notice is matched by prefix only.
        QTest::addColumn<QString>("notice"); // the notice starts with this
        QTest::newRow("first after last")
            << QStringLiteral("源") << QStringLiteral("5") << QStringLiteral("3") << true
            << QStringLiteral("开始行和结束行的格式不对，请重输入开始行和结束行");
        QTest::newRow("first row 1")
            << QStringLiteral("源") << QStringLiteral("1") << QStringLiteral("10") << false
            << QStringLiteral("开始行的格式不对，请重输入开始行");
        QTest::newRow("chart sheet") << QStringLiteral("图表") << QString() << QString() << true
                                     << QStringLiteral("无法读取所选工作表的数据区域");
    }
    void refusalsChangeNothing() {
        QFETCH(QString, sheet);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(bool, key);
        QFETCH(QString, notice);
        MergeWindow w;
        w.open(columnsWorkbook(QStringLiteral("xlsx")));
        w.insert(QStringLiteral("键"), QStringLiteral("A"));
        // A changed row height, so the snapshot also covers sizes.
        w.grid().setRowHeight(2, 40);
        QVERIFY(w.selectSheet(sheet));
        w.form(QStringLiteral("C"), QString(), first, last, key);
        const testing::GridSnapshot before = testing::snapshot(w.grid());
        const QStringList keyList = testing::items(w.controls().关联列组合框);
        // When key alignment is ticked the list holds the single column's title; otherwise it
        // stays empty.
        QCOMPARE(keyList, key ? QStringList{"编号"} : QStringList{});
        // Drops the notices of the setup insertion, so only the refusal is counted.
        w.dialogs.clear();

        w.insert();

        QCOMPARE(w.dialogs.notices().size(), 1);
        QVERIFY2(w.lastNotice().startsWith(notice), qPrintable(w.lastNotice()));
        QCOMPARE(w.dialogs.shown().back().caption, QStringLiteral("提示"));
        QVERIFY(testing::snapshot(w.grid()) == before);
        QCOMPARE(testing::items(w.controls().关联列组合框), keyList);
        QCOMPARE(w.workbench().state.nextColumn, 2);
    }

    // Key alignment asked for before any column is in the table: nothing is
    // inserted and the insertion still completes.
    void emptyKeyListInsertsNothing() {
        MergeWindow w;
        w.open(columnsWorkbook(QStringLiteral("xlsx")));
        const testing::GridSnapshot before = testing::snapshot(w.grid());
        w.insert(QStringLiteral("源"), QStringLiteral("C"), QString(), QString(), QString(), true);
        QCOMPARE(w.dialogs.notices(), QStringList{kDone});
        QVERIFY(testing::snapshot(w.grid()) == before);
        QCOMPARE(w.workbench().state.nextColumn, 1);
        // The ticked key box stays enabled even though it has no entries.
        QVERIFY(w.controls().关联列组合框->isEnabled());
        QCOMPARE(w.controls().关联列组合框->count(), 0);
    }

    // Cancel in the progress window puts back every text, size, row and
    // column, nextColumn and the key list; "插入列完成" is not shown.
    void cancelRestoresEverything_data() {
        QTest::addColumn<bool>("keyColumnFirst");
        QTest::addColumn<bool>("key");
        // Fresh table: 8 steps, one per source row. On key: 5 index steps, then 8 row steps, so 13
        // is the last step, 9 is the fourth source row and 2 is inside the index.
        QTest::addColumn<int>("cancelAt"); // steps: one per source row; on key first
                                           // one per grid row (5) for the index
        QTest::newRow("fresh table, first row") << false << false << 1;
        QTest::newRow("fresh table, rows added") << false << false << 4;
        QTest::newRow("fresh table, last row") << false << false << 8;
        // The key table has 5 rows; by step 7 the insertion has already had to add rows below
        // them.
        QTest::newRow("next to a column, rows added") << true << false << 7;
        QTest::newRow("on key, while indexing") << true << true << 2;
        QTest::newRow("on key, while aligning") << true << true << 9;
        QTest::newRow("on key, last row") << true << true << 13;
    }
    void cancelRestoresEverything() {
        QFETCH(bool, keyColumnFirst);
        QFETCH(bool, key);
        QFETCH(int, cancelAt);
        MergeWindow w;
        w.open(columnsWorkbook(QStringLiteral("xlsx")));
        if (keyColumnFirst)
            w.insert(QStringLiteral("键"), QStringLiteral("A"));
        // Texts and sizes a person may have changed meanwhile.
        w.grid().setCellText(0, 0, "旧标题");
        w.grid().setRowHeight(0, 33);
        w.grid().setColumnWidth(0, 77);
        if (keyColumnFirst)
            w.grid().setRowHeight(3, 41);
        QVERIFY(w.selectSheet(QStringLiteral("源")));
        w.form(QStringLiteral("C"), QString(), QString(), QString(), key);
        const testing::GridSnapshot before = testing::snapshot(w.grid());
        const QStringList keyList = testing::items(w.controls().关联列组合框);
        // A copy of the whole state, compared after the cancel.
        const merge::WorkbenchState state = w.workbench().state;
        w.dialogs.clear();

        // The scripted progress window reports cancel once this many steps have passed.
        w.dialogs.cancelProgressAfter(cancelAt);
        w.insert();

        QVERIFY(w.dialogs.notices().isEmpty());
        QVERIFY(testing::snapshot(w.grid()) == before);
        QCOMPARE(testing::items(w.controls().关联列组合框), keyList);
        QCOMPARE(w.workbench().state.nextColumn, state.nextColumn);
        QCOMPARE(w.workbench().state.sourceRowCount, state.sourceRowCount);
        QCOMPARE(w.workbench().state.keySourceColumn, state.keySourceColumn);

        // The next insertion runs as if the cancelled one had never started.
        w.insert();
        QCOMPARE(w.dialogs.notices(), QStringList{kDone});
        QCOMPARE(w.workbench().state.nextColumn, state.nextColumn + 1);
    }

    // A cancelled insertion leaves no step of its own to undo or redo, and the
    // steps before it stay usable: the undone insertion is done again, then the
    // earlier ones undo back to the opened table.
    void cancelKeepsTheHistory_data() {
        QTest::addColumn<bool>("key");
        QTest::addColumn<int>("cancelAt"); // as in cancelRestoresEverything
        QTest::newRow("plain, rows added") << false << 7;
        QTest::newRow("on key, while indexing") << true << 2;
        QTest::newRow("on key, while aligning") << true << 9;
    }
    void cancelKeepsTheHistory() {
        QFETCH(bool, key);
        QFETCH(int, cancelAt);
        MergeWindow w;
        merge::Workbench& workbench = w.workbench();
        // Collects the grid snapshot, the key list and nextColumn, so every stage can be compared
        // as one value.
        const auto bench = [&] {
            return std::tuple(testing::snapshot(w.grid()),
                              testing::items(w.controls().关联列组合框),
                              workbench.state.nextColumn);
        };
        w.open(columnsWorkbook(QStringLiteral("xlsx")));
        const auto opened = bench();
        w.insert(QStringLiteral("键"), QStringLiteral("A"));
        const auto keyColumn = bench();
        w.insert(QStringLiteral("源"), QStringLiteral("C"));
        const auto twoColumns = bench();
        QVERIFY(twoColumns != keyColumn);
        // Undoes the 源 insertion and leaves only the key column.
        QVERIFY(merge::undoTableCommand(workbench));
        QVERIFY(bench() == keyColumn);

        // The key box, when clicked, may list the keys anew; the table stays.
        w.form(QStringLiteral("C"), QString(), QString(), QString(), key);
        const auto formed = bench();
        // Only the table is compared with keyColumn here, because filling the form may have
        // rebuilt the key list.
        QVERIFY(std::get<0>(formed) == std::get<0>(keyColumn));
        w.dialogs.clear();
        w.dialogs.cancelProgressAfter(cancelAt);
        w.insert();
        QVERIFY(w.dialogs.notices().isEmpty());
        // The cancel left the grid, the key list and nextColumn exactly as the form left them.
        QVERIFY(bench() == formed);

        // Undo and redo put back the table and nextColumn; the key list
        // follows the table and the tick the user gave the box meanwhile.
        const auto table = [&] {
            return std::tuple(testing::snapshot(w.grid()), workbench.state.nextColumn);
        };
        // Row-0 texts of the filled columns 0 to nextColumn - 2 (for example k = 0 and 1 when
        // nextColumn is 3), which the key list should match when key is ticked.
        const auto titles = [&] {
            QStringList texts;
            for (int k = 0; k <= workbench.state.nextColumn - 2; ++k)
                texts << QString::fromStdString(w.grid().cellText(0, k));
            return key ? texts : QStringList();
        };
        // Redo must still find the undone 源 insertion; afterwards nothing is left to redo, so the
        // cancel recorded no step.
        QVERIFY(merge::redoTableCommand(workbench));
        QVERIFY(table() == std::tuple(std::get<0>(twoColumns), std::get<2>(twoColumns)));
        QCOMPARE(testing::items(w.controls().关联列组合框), titles());
        QCOMPARE(w.controls().关联列选择框->isChecked(), key);
        QVERIFY(!workbench.history.canRedo());
        QVERIFY(merge::undoTableCommand(workbench));
        QVERIFY(table() == std::tuple(std::get<0>(keyColumn), std::get<2>(keyColumn)));
        QCOMPARE(testing::items(w.controls().关联列组合框), titles());
        QVERIFY(merge::undoTableCommand(workbench));
        QVERIFY(table() == std::tuple(std::get<0>(opened), std::get<2>(opened)));
        QCOMPARE(testing::items(w.controls().关联列组合框), QStringList());
        // Undoing past the opened table fails and leaves it as it is.
        QVERIFY(!merge::undoTableCommand(workbench));
        QVERIFY(table() == std::tuple(std::get<0>(opened), std::get<2>(opened)));
    }
};

QTEST_MAIN(TestColumnInsertion)
#include "tst_columninsertion.moc"
