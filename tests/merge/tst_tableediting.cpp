/*
 * Drives the main window through Qt Test to check editing of the merge grid: refusing or
 * cancelling deletions, deleting a row or a column, clearing, inserting after a clear, and undo
 * and redo from the keyboard. Before each test, init() builds a fresh window with scripted dialogs
 * and fills the grid with kThreeColumns as if those columns had been inserted. After each test,
 * cleanup() fails it if the scripted dialogs logged problems or kept unused answers. Each test
 * queues a dialog answer before the click that needs it, then reads shown() to check the dialog
 * that appeared. benchState() turns the table and the key controls into text, so the state before
 * and after a command can be compared exactly.
 */
#include "tests/support/WindowTesting.h"

#include "app/MainWindow.h"
#include "excel/engine/EngineServer.h"
#include "grid/MergeGrid.h"
#include "tests/support/ScriptedDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include <string>
#include <vector>

using namespace vostrel;
using testing::items;
using testing::ScriptedDialogs;
using Table = std::vector<std::vector<std::string>>;

namespace {

/// Every cell of the grid, row by row.
Table snapshot(const grid::MergeGrid& grid) {
    // Sizing the outer vector to RowCount first lets each row be appended to by index; a grid with
    // no rows gives an empty table.
    Table table(static_cast<std::size_t>(grid.RowCount()));
    for (int r = 0; r < grid.RowCount(); ++r) {
        for (int c = 0; c < grid.ColCount(); ++c)
            table[static_cast<std::size_t>(r)].push_back(grid.cellText(r, c));
    }
    return table;
}

// Three inserted columns: titles in row 0, three data rows.
const Table kThreeColumns = {
    {"编号", "姓名", "城市"},
    {"001", "张三", "北京"},
    {"002", "李四", "上海"},
    {"003", "王五", "广州"},
};

} // namespace

class TestTableEditing : public QObject {
    Q_OBJECT
private slots:
    // Runs once for the whole class, so every window built in init() gets the same registered
    // registry.
    void initTestCase() { engine::registerEngine(registry_); }

    void init() {
        // Created before the window, because the window is given only a raw pointer to it;
        // dialogs_ is declared before window_, so it is also destroyed after it.
        dialogs_ = std::make_unique<ScriptedDialogs>();
        window_ = std::make_unique<app::MainWindow>(registry_, dialogs_.get());
        // Fails early if the window could not start, before any widget is touched.
        QVERIFY(window_->started());
        window_->show();
        // Clicks need a shown, exposed window to reach the real widgets.
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        // With three titles, this leaves nextColumn at 4.
        fill(kThreeColumns);
    }

    void cleanup() {
        // Resetting the window first ends its use of dialogs_ before the checks below read it.
        window_.reset();
        QVERIFY2(dialogs_->problems().isEmpty(), qPrintable(dialogs_->problems().join('\n')));
        // Any answer queued but never used fails the test, so each answerOk, answerCancel or
        // answerFile needs exactly one matching dialog.
        QVERIFY(!dialogs_->answersLeft());
    }

    // Each row pairs a delete button's object name with the notice expected when no cell is
    // selected.
    void noCursorCell_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("notice");
        QTest::newRow("row") << "删除行按钮" << QStringLiteral("请选择要删除的一行");
        QTest::newRow("column") << "删除列按钮" << QStringLiteral("请选择要删除的一列");
    }
    void noCursorCell() {
        QFETCH(QString, button);
        QFETCH(QString, notice);
        clickKeyBox();
        // After init() no cursor cell is set, which is the case the delete buttons must refuse.
        QCOMPARE(grid()->cursorRow(), -1);
        QTest::mouseClick(testing::control(*window_, button), Qt::LeftButton);
        // Only a notice is shown, with no question first; the refusal happens before any
        // confirmation is asked.
        QCOMPARE(dialogs_->shown().size(), std::size_t{1});
        QCOMPARE(dialogs_->shown()[0].kind, ScriptedDialogs::Shown::Kind::Notice);
        QCOMPARE(dialogs_->shown()[0].caption, QStringLiteral("提示"));
        QCOMPARE(dialogs_->shown()[0].text, notice);
        QCOMPARE(snapshot(*grid()), kThreeColumns);
        // The grid and nextColumn are unchanged: three columns plus one.
        QCOMPARE(wb().state.nextColumn, 4);
        QCOMPARE(items(keyList()), titles(kThreeColumns));
    }

    void cancelKeepsEverything_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("question");
        QTest::newRow("row") << "删除行按钮" << QStringLiteral("是否要删除当前行？");
        QTest::newRow("column") << "删除列按钮" << QStringLiteral("是否要删除当前列？");
    }
    void cancelKeepsEverything() {
        QFETCH(QString, button);
        QFETCH(QString, question);
        clickKeyBox();
        // Picks the third title, so the end of the test can show that a cancelled deletion keeps
        // the selection.
        keyList()->setCurrentIndex(2);
        QVERIFY(grid()->setCursorCell(2, 1));
        // The cancel is queued before the click, because the question is answered during the
        // click.
        dialogs_->answerCancel();
        QTest::mouseClick(testing::control(*window_, button), Qt::LeftButton);
        QCOMPARE(dialogs_->shown().size(), std::size_t{1});
        QCOMPARE(dialogs_->shown()[0].kind, ScriptedDialogs::Shown::Kind::Question);
        QCOMPARE(dialogs_->shown()[0].caption, QStringLiteral("提示"));
        QCOMPARE(dialogs_->shown()[0].text, question);
        QCOMPARE(snapshot(*grid()), kThreeColumns);
        QCOMPARE(wb().state.nextColumn, 4);
        QCOMPARE(items(keyList()), titles(kThreeColumns));
        QCOMPARE(keyList()->currentIndex(), 2);
    }

    void deleteRow() {
        clickKeyBox();
        // Row 2 holds "002", so deleting it leaves the title row, "001" and "003", as in expected.
        QVERIFY(grid()->setCursorCell(2, 1));
        dialogs_->answerOk();
        QTest::mouseClick(testing::control(*window_, "删除行按钮"), Qt::LeftButton);
        QCOMPARE(dialogs_->shown().size(), std::size_t{1});
        QCOMPARE(dialogs_->shown()[0].text, QStringLiteral("是否要删除当前行？"));
        const Table expected = {kThreeColumns[0], kThreeColumns[1], kThreeColumns[3]};
        QCOMPARE(snapshot(*grid()), expected);
        QCOMPARE(wb().state.nextColumn, 4);
        // A row deletion keeps every column title, so the key list still holds all three.
        QCOMPARE(items(keyList()), titles(kThreeColumns));
    }

    void deleteColumnRebuildsTheCheckedKeyList() {
        clickKeyBox();
        // The cursor in column 1 deletes the middle column; nextColumn drops from 4 to 3, and the
        // list is rebuilt from the two titles left, with index 0 selected.
        QVERIFY(grid()->setCursorCell(2, 1));
        dialogs_->answerOk();
        QTest::mouseClick(testing::control(*window_, "删除列按钮"), Qt::LeftButton);
        QCOMPARE(dialogs_->shown().size(), std::size_t{1});
        QCOMPARE(dialogs_->shown()[0].text, QStringLiteral("是否要删除当前列？"));
        const Table expected = {
            {"编号", "城市"}, {"001", "北京"}, {"002", "上海"}, {"003", "广州"}};
        QCOMPARE(snapshot(*grid()), expected);
        QCOMPARE(wb().state.nextColumn, 3);
        QCOMPARE(items(keyList()), (QStringList{QStringLiteral("编号"), QStringLiteral("城市")}));
        QCOMPARE(keyList()->currentIndex(), 0);
        QVERIFY(keyList()->isEnabled());
    }

    // While the key box is unchecked the list is left as it is, whatever it holds.
    void deleteColumnLeavesAnUncheckedKeyList() {
        clickKeyBox();
        wb().controls.关联列选择框->setChecked(false); // no click: the list stays
        // Column 2 is the last column; the grid goes from three columns to two.
        QVERIFY(grid()->setCursorCell(1, 2));
        dialogs_->answerOk();
        QTest::mouseClick(testing::control(*window_, "删除列按钮"), Qt::LeftButton);
        QCOMPARE(grid()->ColCount(), 2);
        QCOMPARE(wb().state.nextColumn, 3);
        // The list still holds all three titles that the first click loaded, including the deleted
        // one.
        QCOMPARE(items(keyList()), titles(kThreeColumns));
        QVERIFY(keyList()->isEnabled());
    }

    void clearWithTheKeyBoxChecked() {
        clickKeyBox();
        QVERIFY(grid()->setCursorCell(1, 1));
        QTest::mouseClick(testing::control(*window_, "清空数据按钮"), Qt::LeftButton);
        // Clearing asks for no confirmation.
        QVERIFY(dialogs_->shown().empty());
        // The grid shrinks to a single empty cell of width and height 1, with no cursor and
        // nextColumn back at 1.
        QCOMPARE(snapshot(*grid()), Table{{""}});
        QCOMPARE(grid()->columnWidth(0), 1);
        QCOMPARE(grid()->rowHeight(0), 1);
        QCOMPARE(grid()->cursorRow(), -1);
        QCOMPARE(wb().state.nextColumn, 1);
        // Clearing also unchecks the key box and empties the list, but leaves it enabled.
        QVERIFY(!wb().controls.关联列选择框->isChecked());
        QCOMPARE(keyList()->count(), 0);
        QVERIFY(keyList()->isEnabled());

        // Checking the box again on the empty grid finds no titles, so the list stays empty with
        // index -1.
        clickKeyBox();
        QVERIFY(keyList()->isEnabled());
        QCOMPARE(keyList()->count(), 0);
        QCOMPARE(keyList()->currentIndex(), -1);
    }

    void clearKeepsADisabledKeyListDisabled() {
        // The key box is never clicked here, so the list starts disabled and clearing keeps it
        // that way.
        QTest::mouseClick(testing::control(*window_, "清空数据按钮"), Qt::LeftButton);
        QVERIFY(!keyList()->isEnabled());
        QCOMPARE(snapshot(*grid()), Table{{""}});
        QCOMPARE(wb().state.nextColumn, 1);
    }

    // Clearing leaves the form, the row range and the source workbook alone.
    void clearKeepsTheForm() {
        // The row box is clicked so that its handler runs; the two edit boxes are set directly.
        QTest::mouseClick(testing::control(*window_, "行选择框"), Qt::LeftButton);
        wb().controls.开始行编辑框->setText(QStringLiteral("2"));
        wb().controls.列标题编辑框->setText(QStringLiteral("标题"));
        // Set directly, so no file dialog is shown and none needs an answer.
        wb().state.sourcePath = "/tmp/a.xls";
        QTest::mouseClick(testing::control(*window_, "清空数据按钮"), Qt::LeftButton);
        QVERIFY(wb().controls.行选择框->isChecked());
        QCOMPARE(wb().controls.开始行编辑框->text(), QStringLiteral("2"));
        QCOMPARE(wb().controls.列标题编辑框->text(), QStringLiteral("标题"));
        QCOMPARE(wb().state.sourcePath, std::string("/tmp/a.xls"));
    }

    // After clearing, the next insertion fills grid column 0 again.
    void insertionAfterClearingFillsTheFirstColumn() {
        // The fixtures directory comes from the VOSTREL_FIXTURES environment variable; the
        // choose-file button uses up this answer.
        dialogs_->answerFile(QDir(qEnvironmentVariable("VOSTREL_FIXTURES"))
                                 .filePath(QStringLiteral("window-three-sheets-with-chart.xlsx")));
        QTest::mouseClick(wb().controls.选择文件按钮, Qt::LeftButton);
        QCOMPARE(wb().controls.表组合框->currentText(), QStringLiteral("销售"));
        QTest::mouseClick(testing::control(*window_, "清空数据按钮"), Qt::LeftButton);
        // Source column B is inserted; after the clear its title and first value land in grid
        // column 0, and nextColumn becomes 2.
        wb().controls.插入列编辑框->setText(QStringLiteral("B"));
        QTest::mouseClick(wb().controls.插入列按钮, Qt::LeftButton);
        QCOMPARE(dialogs_->notices(), QStringList{QStringLiteral("插入列完成")});
        QCOMPARE(wb().state.nextColumn, 2);
        QCOMPARE(grid()->cellText(0, 0), std::string("金额"));
        QCOMPARE(grid()->cellText(1, 0), std::string("120"));
    }

    // Ctrl+Z undoes each table command, table and workbench state exactly;
    // Ctrl+Shift+Z and Ctrl+Y do it again.
    void undoAndRedoThroughTheKeys_data() {
        QTest::addColumn<QString>("command");
        // The test matches these names both by the substring "insertion" and by exact comparison,
        // so a renamed row changes which branch runs.
        for (const char* command : {"plain insertion adding rows", "key-aligned insertion",
                                    "row deletion", "column deletion", "clearing", "cell edit"})
            QTest::newRow(command) << QString::fromUtf8(command);
    }
    void undoAndRedoThroughTheKeys() {
        QFETCH(QString, command);
        const bool insertion = command.contains(QStringLiteral("insertion"));
        if (insertion) {
            // A table shorter than the source sheet, keyed on its first column.
            fill({{"地区", "备注"}, {"华北", "x"}});
            dialogs_->answerFile(
                QDir(qEnvironmentVariable("VOSTREL_FIXTURES"))
                    .filePath(QStringLiteral("window-three-sheets-with-chart.xlsx")));
            QTest::mouseClick(wb().controls.选择文件按钮, Qt::LeftButton);
            wb().controls.插入列编辑框->setText(QStringLiteral("B"));
        }
        // The keys go to the main window, whichever window the viewer made active.
        window_->activateWindow();
        // The keys below are sent to window_, which needs to be the active window for its
        // shortcuts to fire.
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        // The key list filled (and the insertion aligned) except for the plain one.
        if (command != u"plain insertion adding rows")
            clickKeyBox();
        // Index 0 keys the aligned insertion on the first column; the other commands use index 1,
        // so the selection itself is part of the recorded state.
        keyList()->setCurrentIndex(command == u"key-aligned insertion" ? 0 : 1);
        // Where the command finds the cursor (the cell edit clicks that cell).
        const int cursorColumn = insertion ? 1 : 2;
        // The cell edit puts the cursor on the cell it will click (2, 2); the other commands use
        // row 1.
        QVERIFY(grid()->setCursorCell(command == u"cell edit" ? 2 : 1, cursorColumn));
        const QStringList before = benchState();

        if (insertion) {
            QTest::mouseClick(wb().controls.插入列按钮, Qt::LeftButton);
            QCOMPARE(dialogs_->notices(), QStringList{QStringLiteral("插入列完成")});
        } else if (command == u"row deletion" || command == u"column deletion") {
            dialogs_->answerOk();
            QTest::mouseClick(testing::control(*window_, command == u"row deletion"
                                                             ? QStringLiteral("删除行按钮")
                                                             : QStringLiteral("删除列按钮")),
                              Qt::LeftButton);
        } else if (command == u"clearing") {
            QTest::mouseClick(testing::control(*window_, "清空数据按钮"), Qt::LeftButton);
        } else {
            // The click goes to the child widget under the centre of cell (2, 2), with the point
            // mapped from grid coordinates into that child's own.
            const QPoint centre = grid()->cellRect(2, 2).center();
            QWidget* target = grid()->childAt(centre);
            QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(grid(), centre));
            QCOMPARE(grid()->cursorRow(), 2);
            // Typing "a" opens an editor; QTRY waits until focus has moved into a QLineEdit, then
            // "bc" and Return commit "abc".
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
            QLineEdit* editor = nullptr;
            QTRY_VERIFY((editor = qobject_cast<QLineEdit*>(QApplication::focusWidget())));
            QTest::keyClicks(editor, "bc");
            QTest::keyClick(editor, Qt::Key_Return);
            QTRY_COMPARE(grid()->cellText(2, 2), std::string("abc"));
        }
        const QStringList after = benchState();
        // Makes sure the command changed something, so that the undo checks cannot pass trivially.
        QVERIFY(after != before);

        // Undo, redo with Ctrl+Shift+Z, undo again and redo with Ctrl+Y must each restore the
        // exact snapshot.
        QTest::keyClick(window_.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(benchState(), before);
        QTest::keyClick(window_.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(benchState(), after);
        QTest::keyClick(window_.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(benchState(), before);
        QTest::keyClick(window_.get(), Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(benchState(), after);
        // Only the one command is there to undo; a further Ctrl+Z changes nothing.
        QTest::keyClick(window_.get(), Qt::Key_Z, Qt::ControlModifier);
        // A second Ctrl+Z with nothing left to undo must leave the state as it is.
        QTest::keyClick(window_.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(benchState(), before);
        QVERIFY(!wb().history.canUndo());
    }

    // Ctrl+Z in an edit box undoes its typing, not a table command.
    void ctrlZInAnEditBoxStaysThere() {
        // The window is activated so that the shortcut could reach it if the edit box did not
        // handle Ctrl+Z itself.
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        clickKeyBox();
        QVERIFY(grid()->setCursorCell(1, 1));
        dialogs_->answerOk();
        QTest::mouseClick(testing::control(*window_, "删除行按钮"), Qt::LeftButton);
        const QStringList deleted = benchState();
        QLineEdit* title = wb().controls.列标题编辑框;
        title->setFocus();
        QTest::keyClicks(title, "ab");
        // Ctrl+Z in the focused edit box removes the typed "ab"; the row deletion stays done and
        // can still be undone.
        QTest::keyClick(title, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(title->text(), QString());
        QCOMPARE(benchState(), deleted);
        QVERIFY(wb().history.canUndo());
    }

private:
    /// The table (texts and sizes) and the workbench state around it, as text.
    QStringList benchState() {
        // Each row becomes its height followed by its cell texts, joined by '|'; a row 20 high
        // would read "20|001|张三|北京".
        QStringList out;
        const grid::MergeGrid& g = *grid();
        for (int r = 0; r < g.RowCount(); ++r) {
            QStringList row{QString::number(g.rowHeight(r))};
            for (int c = 0; c < g.ColCount(); ++c)
                row << QString::fromStdString(g.cellText(r, c));
            out << row.join(u'|');
        }
        QStringList widths;
        for (int c = 0; c < g.ColCount(); ++c)
            widths << QString::number(g.columnWidth(c));
        // Column widths go on one line after the rows, so a change in size alone also makes the
        // snapshots differ.
        out << QStringLiteral("widths ") + widths.join(u' ');
        out << QStringLiteral("nextColumn %1").arg(wb().state.nextColumn);
        out << QStringLiteral("cursor %1 %2").arg(g.cursorRow()).arg(g.cursorColumn());
        // The key box, the list's items, its current index and its enabled state are all recorded,
        // because the table commands change them as well.
        out << QStringLiteral("key box %1, list %2 at %3 enabled %4")
                   .arg(wb().controls.关联列选择框->isChecked())
                   .arg(items(keyList()).join(u','))
                   .arg(keyList()->currentIndex())
                   .arg(keyList()->isEnabled());
        return out;
    }

    merge::Workbench& wb() { return window_->workbench(); }
    grid::MergeGrid* grid() { return wb().controls.高级表格1; }
    QComboBox* keyList() { return wb().controls.关联列组合框; }
    void clickKeyBox() { QTest::mouseClick(wb().controls.关联列选择框, Qt::LeftButton); }
    // Reads the titles from row 0; it needs a table with at least one row.
    static QStringList titles(const Table& table) {
        QStringList texts;
        for (const std::string& title : table.front())
            texts << QString::fromStdString(title);
        return texts;
    }

    /// Puts `table` into the grid as inserted columns (nextColumn after them).
    void fill(const Table& table) {
        // The grid is sized before any cell is written, so every setCellText index is in range.
        grid()->setRowCount(static_cast<int>(table.size()));
        grid()->setColCount(static_cast<int>(table.front().size()));
        for (std::size_t r = 0; r < table.size(); ++r) {
            for (std::size_t c = 0; c < table[r].size(); ++c)
                QVERIFY(grid()->setCellText(static_cast<int>(r), static_cast<int>(c), table[r][c]));
        }
        // One past the number of columns, for example 4 after three columns, as if they had been
        // inserted.
        wb().state.nextColumn = static_cast<int>(table.front().size()) + 1;
        // Reading the grid back confirms that every setCellText call stored its text.
        QCOMPARE(snapshot(*grid()), table);
    }

    // Declared first, so it outlives the window built from it.
    automation::ServerRegistry registry_;
    std::unique_ptr<ScriptedDialogs> dialogs_;
    std::unique_ptr<app::MainWindow> window_;
};

// Creates the QApplication that the widgets need and runs each private slot as a test.
QTEST_MAIN(TestTableEditing)
#include "tst_tableediting.moc"
