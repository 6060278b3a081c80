// The viewer's command 插入所选列 through the real window: columns and rows
// picked in the viewer by mouse and keyboard, inserted as one command.

#include "tests/support/WindowTesting.h"

#include "excel/viewer/WorkbookViewer.h"
#include "merge/ColumnInsertion.h"
#include "merge/InsertionRequest.h"
#include "merge/TableHistory.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTableView>

using namespace vostrel;
using merge::InsertionRequest;
using merge::RowSpan;
using testing::MergeWindow;

namespace {

const QString kDone = QStringLiteral("插入列完成");

/// The texts of column `letters`, rows `first` … `last` of sheet 宽.
QStringList wide(const QString& letters, int first, int last) {
    QStringList texts;
    for (int row = first; row <= last; ++row)
        texts << QStringLiteral("%1-%2").arg(letters).arg(row);
    return texts;
}

/// The window with merge-所选列.xlsx chosen and sheet `sheet` shown.
struct ViewerBench {
    explicit ViewerBench(const QString& sheet = QStringLiteral("宽")) {
        w.open(testing::fixture(QStringLiteral("merge-所选列.xlsx")));
        viewer = w.window.viewer();
        if (viewer)
            w.selectSheet(sheet);
    }
    QTableView* table() const { return viewer->viewOfSheet(viewer->currentSheet()); }

    /// Clicks the heading of column `column` (1 for A) with `modifiers`,
    /// scrolled into view first.
    void clickHeading(int column, Qt::KeyboardModifiers modifiers = {}) {
        QHeaderView* header = table()->horizontalHeader();
        table()->scrollTo(table()->model()->index(0, column - 1));
        const QPoint at(header->sectionViewportPosition(column - 1) +
                            header->sectionSize(column - 1) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, modifiers, at);
    }
    /// Drags over the numbers of rows `first` … `last` (1-based) with `modifiers` held.
    void dragRowNumbers(int first, int last, Qt::KeyboardModifiers modifiers = {}) {
        QHeaderView* header = table()->verticalHeader();
        const auto centre = [header](int row) {
            return QPoint(header->width() / 2, header->sectionViewportPosition(row - 1) +
                                                   header->sectionSize(row - 1) / 2);
        };
        QTest::mousePress(header->viewport(), Qt::LeftButton, modifiers, centre(first));
        QMouseEvent move(QEvent::MouseMove, QPointF(centre(last)),
                         QPointF(header->viewport()->mapToGlobal(centre(last))), Qt::NoButton,
                         Qt::LeftButton, modifiers);
        QApplication::sendEvent(header->viewport(), &move);
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, modifiers, centre(last));
    }
    void selectBlock(int firstColumn, int lastColumn, int firstRow = 0, int lastRow = 0) {
        QVERIFY(viewer->selectBlocks({{firstColumn, lastColumn, firstRow, lastRow}}));
    }
    void pressInsert() { QTest::mouseClick(viewer->insertButton(), Qt::LeftButton); }

    MergeWindow w;
    excel::WorkbookViewer* viewer = nullptr;
};

} // namespace

class TestViewerCommand : public QObject {
    Q_OBJECT
private slots:
    // A heading after Z leaves the letter box alone and the status line shows
    // the way; the viewer's button inserts that column whole.
    void columnPastZ() {
        ViewerBench b;
        QVERIFY(b.viewer);
        b.clickHeading(3);
        QCOMPARE(b.w.controls().插入列编辑框->text(), QStringLiteral("C"));
        QCOMPARE(b.viewer->statusText(), QString());
        b.clickHeading(28);
        QCOMPARE(b.w.controls().插入列编辑框->text(), QStringLiteral("C"));
        QVERIFY2(b.viewer->statusText().contains(QStringLiteral("AB")) &&
                     b.viewer->statusText().contains(QStringLiteral("插入所选列")),
                 qPrintable(b.viewer->statusText()));
        b.pressInsert();
        QCOMPARE(b.w.dialogs.notices(), QStringList{kDone});
        QCOMPARE(b.w.grid().RowCount(), 1200);
        QCOMPARE(testing::columnTexts(b.w.grid(), 0),
                 QStringList{QStringLiteral("列AB")} + wide(QStringLiteral("AB"), 2, 1200));
        QCOMPARE(b.w.workbench().state.nextColumn, 2);
        // The status line is cleared by the next heading A to Z.
        b.clickHeading(2);
        QCOMPARE(b.viewer->statusText(), QString());
        QCOMPARE(b.w.controls().插入列编辑框->text(), QStringLiteral("B"));
    }

    // Rows past 999: rows F … L with F > 1 come under the title row; rows
    // 1 … L are taken as they are. A typed title counts for one column.
    void rowsPast999_data() {
        QTest::addColumn<int>("firstRow");
        QTest::addColumn<int>("lastRow");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("column");
        QTest::newRow("rows 1000-1200 under the title row")
            << 1000 << 1200 << QString()
            << QStringList{QStringLiteral("列AA")} + wide(QStringLiteral("AA"), 1000, 1200);
        QTest::newRow("rows 1000-1200, typed title")
            << 1000 << 1200 << QStringLiteral("金额")
            << QStringList{QStringLiteral("金额")} + wide(QStringLiteral("AA"), 1000, 1200);
        QTest::newRow("rows 1-1100")
            << 1 << 1100 << QString()
            << QStringList{QStringLiteral("列AA")} + wide(QStringLiteral("AA"), 2, 1100);
    }
    void rowsPast999() {
        QFETCH(int, firstRow);
        QFETCH(int, lastRow);
        QFETCH(QString, title);
        QFETCH(QStringList, column);
        ViewerBench b;
        QVERIFY(b.viewer);
        MergeWindow::type(b.w.controls().列标题编辑框, title);
        b.selectBlock(27, 27, firstRow, lastRow);
        QTest::keyClick(b.table(), Qt::Key_Return);
        QCOMPARE(b.w.dialogs.notices(), QStringList{kDone});
        QCOMPARE(testing::columnTexts(b.w.grid(), 0), column);
    }

    // Heading clicks with Ctrl pick columns apart; a drag over the row
    // numbers with Ctrl held narrows them to rows; the form's title is not
    // used for several columns.
    void mousePicksColumnsAndRows() {
        ViewerBench b;
        QVERIFY(b.viewer);
        MergeWindow::type(b.w.controls().列标题编辑框, QStringLiteral("不用"));
        b.clickHeading(2);
        b.clickHeading(4, Qt::ControlModifier);
        b.dragRowNumbers(3, 6, Qt::ControlModifier);
        const merge::ColumnSelection picked = b.w.window.viewerSelection();
        QCOMPARE(picked.columns, (std::vector<int>{2, 4}));
        QVERIFY(picked.rows);
        QCOMPARE(picked.rows->first, 3LL);
        QCOMPARE(picked.rows->last, 6LL);
        b.pressInsert();
        QCOMPARE(b.w.dialogs.notices(), QStringList{kDone});
        QCOMPARE(b.w.grid().ColCount(), 2);
        QCOMPARE(testing::columnTexts(b.w.grid(), 0),
                 QStringList{QStringLiteral("列B")} + wide(QStringLiteral("B"), 3, 6));
        QCOMPARE(testing::columnTexts(b.w.grid(), 1),
                 QStringList{QStringLiteral("列D")} + wide(QStringLiteral("D"), 3, 6));
    }

    // A drag over the headings picks the columns it passes; Shift+click
    // extends to a column; the context menu's entry inserts them.
    void dragAndContextMenu() {
        ViewerBench b;
        QVERIFY(b.viewer);
        QHeaderView* header = b.table()->horizontalHeader();
        const auto centre = [&](int column) {
            return QPoint(header->sectionViewportPosition(column - 1) +
                              header->sectionSize(column - 1) / 2,
                          header->height() / 2);
        };
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, centre(2));
        QMouseEvent move(QEvent::MouseMove, QPointF(centre(4)),
                         QPointF(header->viewport()->mapToGlobal(centre(4))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(header->viewport(), &move);
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, centre(4));
        QCOMPARE(b.w.window.viewerSelection().columns, (std::vector<int>{2, 3, 4}));
        b.clickHeading(5, Qt::ShiftModifier);
        QCOMPARE(b.w.window.viewerSelection().columns, (std::vector<int>{2, 3, 4, 5}));

        auto chosen = std::make_shared<bool>(false);
        QTimer::singleShot(0, [chosen] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                QAction* insert = menu->actions().value(0);
                *chosen = insert && insert->text() == QStringLiteral("插入所选列");
                QTest::keyClick(menu, Qt::Key_Down);
                QTest::keyClick(menu, Qt::Key_Return);
            }
        });
        // Whatever happened, a menu still open is closed in time.
        QTimer::singleShot(3000, [] {
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        });
        emit b.table()->customContextMenuRequested(QPoint(5, 5));
        QVERIFY(*chosen);
        QCOMPARE(b.w.dialogs.notices(), QStringList{kDone});
        QCOMPARE(b.w.grid().ColCount(), 4);
        QCOMPARE(testing::columnTexts(b.w.grid(), 3).front(), QStringLiteral("列E"));
        QCOMPARE(b.w.grid().RowCount(), 1200);
    }

    // Three columns apart, key-aligned in one command: one notice with a
    // report per column, the key list refreshed, one undo step for all three.
    void threeColumnsOnKey() {
        ViewerBench b(QStringLiteral("键"));
        QVERIFY(b.viewer);
        b.w.insert(QStringLiteral("键"), QStringLiteral("A"));
        MergeWindow::setChecked(b.w.controls().关联列选择框, true);
        QCOMPARE(testing::columnTexts(b.w.grid(), 0),
                 (QStringList{"编号", "K0003", "K0005", "K1200", "K9999"}));
        QVERIFY(b.w.selectSheet(QStringLiteral("宽")));
        b.w.dialogs.clear();
        b.clickHeading(3);
        b.clickHeading(11, Qt::ControlModifier);
        b.clickHeading(28, Qt::ControlModifier);
        QTest::keyClick(b.table(), Qt::Key_Enter, Qt::KeypadModifier);

        QCOMPARE(b.w.dialogs.notices(), QStringList{kDone});
        QCOMPARE(b.w.grid().ColCount(), 4);
        QCOMPARE(testing::columnTexts(b.w.grid(), 1),
                 (QStringList{"列C", "C-1199", "C-1197", "C-2", ""}));
        QCOMPARE(testing::columnTexts(b.w.grid(), 2),
                 (QStringList{"列K", "K-1199", "K-1197", "K-2", ""}));
        QCOMPARE(testing::columnTexts(b.w.grid(), 3),
                 (QStringList{"列AB", "AB-1199", "AB-1197", "AB-2", ""}));
        QCOMPARE(testing::items(b.w.controls().关联列组合框),
                 (QStringList{"编号", "列C", "列K", "列AB"}));
        const QString details = b.w.dialogs.shown().back().details;
        QVERIFY2(details.contains(QStringLiteral("源表 C 列")) &&
                     details.contains(QStringLiteral("源表 K 列")) &&
                     details.contains(QStringLiteral("源表 AB 列")),
                 qPrintable(details));

        QVERIFY(merge::undoTableCommand(b.w.workbench()));
        QCOMPARE(b.w.grid().ColCount(), 1);
        QCOMPARE(testing::items(b.w.controls().关联列组合框), QStringList{"编号"});
        QCOMPARE(b.w.workbench().state.nextColumn, 2);
    }

    // Cancel in the middle of ten columns puts the table back as it was.
    void cancelRestoresTable() {
        ViewerBench b;
        QVERIFY(b.viewer);
        b.w.insert(QStringLiteral("宽"), QStringLiteral("A"));
        const testing::GridSnapshot before = testing::snapshot(b.w.grid());
        b.w.dialogs.clear();
        b.selectBlock(2, 11);
        b.w.dialogs.cancelProgressAfter(5 * 1200 + 600);
        b.pressInsert();
        QCOMPARE(b.w.dialogs.notices(), QStringList());
        QVERIFY(testing::snapshot(b.w.grid()) == before);
        QCOMPARE(b.w.workbench().state.nextColumn, 2);
        QVERIFY(merge::undoTableCommand(b.w.workbench()));
        QVERIFY(!merge::undoTableCommand(b.w.workbench()));
    }

    // Nothing selected, or no workbook chosen: a notice and no change.
    void nothingSelected() {
        ViewerBench b;
        QVERIFY(b.viewer);
        b.table()->clearSelection();
        b.pressInsert();
        QCOMPARE(b.w.dialogs.notices(),
                 QStringList{QStringLiteral("请在工作簿查看器中选择要插入的列")});
        QCOMPARE(b.w.grid().ColCount(), 1);
        QVERIFY(!b.w.workbench().history.canUndo());
    }

    // The request the form builds equals the one the viewer builds for the
    // same choice.
    void formAndViewerAgree_data() {
        QTest::addColumn<QString>("letter");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("key");
        QTest::newRow("whole column") << "C" << 3 << QString() << QString() << QString() << false;
        QTest::newRow("rows 5-8, title") << "F" << 6 << "5"
                                         << "8" << QStringLiteral("金额") << false;
        QTest::newRow("rows 2-999 on key") << "Z" << 26 << "2"
                                           << "999" << QString() << true;
    }
    void formAndViewerAgree() {
        QFETCH(QString, letter);
        QFETCH(int, column);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, title);
        QFETCH(bool, key);
        ViewerBench b;
        QVERIFY(b.viewer);
        b.w.insert(QStringLiteral("键"), QStringLiteral("A"));
        QVERIFY(b.w.selectSheet(QStringLiteral("宽")));
        b.w.form(letter, title, first, last, key);
        const std::optional<InsertionRequest> fromForm = merge::requestFromForm(b.w.workbench());
        QVERIFY(fromForm);
        if (first.isEmpty())
            b.selectBlock(column, column);
        else
            b.selectBlock(column, column, first.toInt(), last.toInt());
        const std::vector<InsertionRequest> fromViewer =
            merge::requestsFromSelection(b.w.workbench(), b.w.window.viewerSelection());
        QCOMPARE(fromViewer.size(), std::size_t{1});
        QVERIFY2(
            fromViewer.front() == *fromForm,
            (merge::describe(fromViewer.front()) + " / " + merge::describe(*fromForm)).c_str());
    }
};

QTEST_MAIN(TestViewerCommand)
#include "tst_viewercommand.moc"
