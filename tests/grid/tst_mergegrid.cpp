/*
 * Tests MergeGrid, a widget that shows its cells through a QTableView over a GridModel. Grid row 0
 * and column 0 are headings: they become the header labels and sizes, so grid cell (r, c) is model
 * index (r - 1, c - 1). The tests cover counts and sizes, refused out-of-range calls that must
 * change nothing and emit nothing, text storage, signal counts, where the cursor goes after
 * deletes and resizes, the block readers, batching through BulkUpdate, and mouse, keyboard and
 * input-method editing on a shown window. Every test but the scrolling one builds a Watched, so
 * QAbstractItemModelTester checks the model's signals the whole time.
 */
#include "grid/GridModel.h"
#include "grid/MergeGrid.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using vostrel::grid::GridModel;
using vostrel::grid::MergeGrid;

namespace {

// Every test reaches the view, and through it the model, only this way.
QTableView* viewOf(MergeGrid& grid) {
    return grid.findChild<QTableView*>();
}

// The cast gives the GridModel that the tests query for indices, header data and GridModel's own
// signals.
GridModel* modelOf(MergeGrid& grid) {
    return qobject_cast<GridModel*>(viewOf(grid)->model());
}

/// Writes "r<row>c<column>" into every cell.
void fillGrid(MergeGrid& grid) {
    // Headings are filled too, so after a delete a heading or cell text such as "r3c2" tells which
    // original cell ended up where.
    for (int r = 0; r < grid.RowCount(); ++r)
        for (int c = 0; c < grid.ColCount(); ++c)
            grid.setCellText(r, c, "r" + std::to_string(r) + "c" + std::to_string(c));
}

// Snapshot indexed [row][column], compared before and after a call to prove it changed no text.
std::vector<std::vector<std::string>> allTexts(MergeGrid& grid) {
    std::vector<std::vector<std::string>> all(static_cast<std::size_t>(grid.RowCount()));
    for (int r = 0; r < grid.RowCount(); ++r)
        for (int c = 0; c < grid.ColCount(); ++c)
            all[static_cast<std::size_t>(r)].push_back(grid.cellText(r, c));
    return all;
}

/// Every model signal that announces a change, counted together.
class ModelSignals {
public:
    // Connects by signal name, which also reaches GridModel's own cornerTextChanged through the
    // base-class pointer. For inserts and removes only the "about to" signals are spied, and each
    // such change sends one of them.
    explicit ModelSignals(QAbstractItemModel* model) {
        const char* names[] = {
            SIGNAL(dataChanged(QModelIndex, QModelIndex, QList<int>)),
            SIGNAL(headerDataChanged(Qt::Orientation, int, int)),
            SIGNAL(rowsAboutToBeInserted(QModelIndex, int, int)),
            SIGNAL(rowsAboutToBeRemoved(QModelIndex, int, int)),
            SIGNAL(columnsAboutToBeInserted(QModelIndex, int, int)),
            SIGNAL(columnsAboutToBeRemoved(QModelIndex, int, int)),
            SIGNAL(modelAboutToBeReset()),
            SIGNAL(layoutAboutToBeChanged(QList<QPersistentModelIndex>,
                                          QAbstractItemModel::LayoutChangeHint)),
            SIGNAL(cornerTextChanged()),
        };
        // QSignalSpy is a QObject and cannot be copied or moved, so each spy is held through a
        // unique_ptr.
        for (const char* name : names)
            spies_.push_back(std::make_unique<QSignalSpy>(model, name));
    }
    // Sum over all spies; a refused or unchanged call must leave it at 0.
    int count() const {
        int n = 0;
        for (const auto& spy : spies_)
            n += static_cast<int>(spy->count());
        return n;
    }

private:
    std::vector<std::unique_ptr<QSignalSpy>> spies_;
};

/// A grid whose model is watched by QAbstractItemModelTester for the whole test.
struct Watched {
    MergeGrid grid;
    // Members are built in declaration order, so grid exists before the tester's initializer calls
    // modelOf(grid), and the tester is destroyed first.
    QAbstractItemModelTester tester{modelOf(grid),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest};
};

/// The headers' section sizes equal the sizes the grid reports.
void compareViewSizes(MergeGrid& grid) {
    QTableView* view = viewOf(grid);
    QCOMPARE(view->horizontalHeader()->height(), grid.rowHeight(0));
    QCOMPARE(view->verticalHeader()->width(), grid.columnWidth(0));
    QCOMPARE(view->verticalHeader()->count(), grid.RowCount() - 1);
    QCOMPARE(view->horizontalHeader()->count(), grid.ColCount() - 1);
    for (int r = 1; r < grid.RowCount(); ++r)
        QCOMPARE(view->verticalHeader()->sectionSize(r - 1), grid.rowHeight(r));
    for (int c = 1; c < grid.ColCount(); ++c)
        QCOMPARE(view->horizontalHeader()->sectionSize(c - 1), grid.columnWidth(c));
}

// point is in grid coordinates; childAt finds the widget under it, a header viewport or the
// table's viewport, and the click is delivered there in that widget's own coordinates.
void clickAt(MergeGrid& grid, QPoint point, bool twice = false) {
    QWidget* target = grid.childAt(point);
    QVERIFY(target);
    const QPoint local = target->mapFrom(&grid, point);
    if (twice)
        QTest::mouseDClick(target, Qt::LeftButton, {}, local);
    else
        QTest::mouseClick(target, Qt::LeftButton, {}, local);
}

// The editor opens through events, so this polls up to 100 times, 20 ms apart, and returns null if
// none appeared; callers check it with QVERIFY.
QLineEdit* openEditor(MergeGrid& grid) {
    QLineEdit* editor = nullptr;
    for (int i = 0; i < 100 && !editor; ++i) {
        editor = viewOf(grid)->viewport()->findChild<QLineEdit*>();
        if (!editor)
            QTest::qWait(20);
    }
    return editor;
}

// Geometry and input tests need a real, exposed and active window, so that cellRect, childAt and
// keyboard focus match what is on screen.
void showGrid(MergeGrid& grid) {
    grid.resize(400, 300);
    grid.show();
    grid.activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QVERIFY(QTest::qWaitForWindowActive(&grid));
}

} // namespace

// QTest runs the private slots in declaration order; each slot named X_data supplies the table
// rows that X fetches.
class TestMergeGrid : public QObject {
    Q_OBJECT
private slots:
    void startingSettings();
    void counts_data();
    void counts();
    void refusedCalls_data();
    void refusedCalls();
    void texts_data();
    void texts();
    void unchangedTextEmitsNothing();
    void headingCellsAreHeaderLabels();
    void cursorAfterDeleteRow_data();
    void cursorAfterDeleteRow();
    void cursorAfterDeleteColumn_data();
    void cursorAfterDeleteColumn();
    void cursorOutsideNewCountIsDropped_data();
    void cursorOutsideNewCountIsDropped();
    void deleteMovesCells();
    void blockReadsMatchCellReads_data();
    void blockReadsMatchCellReads();
    void deleteHeadingPromotesNextRowAndColumn();
    void appendKeepsCursor();
    void resetGridKeepsCounts();
    void onePixelReset();
    void onePixelDataRow();
    void bulkUpdateGivesSameResults();
    void bulkUpdateAnnouncesTextsOnceAtTheEnd();
    void clickSetsCursor_data();
    void clickSetsCursor();
    void typingEditsCell();
    void typingChineseEditsCell();
    void headingsStayInViewWhileScrolling();
};

// The defaults: 50 rows, 10 columns, no cursor (-1, -1), rows 24 pixels high, columns 60 wide,
// empty cells.
void TestMergeGrid::startingSettings() {
    Watched w;
    MergeGrid& grid = w.grid;
    QCOMPARE(grid.RowCount(), 50);
    QCOMPARE(grid.ColCount(), 10);
    QCOMPARE(grid.cursorRow(), -1);
    QCOMPARE(grid.cursorColumn(), -1);
    QCOMPARE(grid.rowHeight(0), 24);
    QCOMPARE(grid.rowHeight(49), 24);
    QCOMPARE(grid.columnWidth(9), 60);
    QCOMPARE(grid.cellText(49, 9), std::string());
    compareViewSizes(grid);
}

// rows picks setRowCount or setColCount; a count of zero or below is ignored and leaves the
// default 50 or 10.
void TestMergeGrid::counts_data() {
    QTest::addColumn<bool>("rows");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("expected");
    QTest::newRow("rows cut") << true << 7 << 7;
    QTest::newRow("rows grown") << true << 80 << 80;
    QTest::newRow("rows to one") << true << 1 << 1;
    QTest::newRow("rows same") << true << 50 << 50;
    QTest::newRow("rows zero ignored") << true << 0 << 50;
    QTest::newRow("rows negative ignored") << true << -3 << 50;
    QTest::newRow("columns cut") << false << 4 << 4;
    QTest::newRow("columns grown") << false << 30 << 30;
    QTest::newRow("columns to one") << false << 1 << 1;
    QTest::newRow("columns zero ignored") << false << 0 << 10;
    QTest::newRow("columns negative ignored") << false << -1 << 10;
}

// Cells inside the old 50 by 10 area keep their text and new cells are empty; row 3 and column 2
// get odd sizes first so the reset of sizes can be seen.
void TestMergeGrid::counts() {
    QFETCH(bool, rows);
    QFETCH(int, n);
    QFETCH(int, expected);
    Watched w;
    MergeGrid& grid = w.grid;
    fillGrid(grid);
    grid.setRowHeight(3, 7);
    grid.setColumnWidth(2, 9);
    const auto before = allTexts(grid);
    rows ? grid.setRowCount(n) : grid.setColCount(n);

    QCOMPARE(rows ? grid.RowCount() : grid.ColCount(), expected);
    QCOMPARE(rows ? grid.ColCount() : grid.RowCount(), rows ? 10 : 50);
    for (int r = 0; r < grid.RowCount(); ++r) {
        for (int c = 0; c < grid.ColCount(); ++c) {
            // After a cut every remaining cell is old; after growing to 80 rows, rows 50 to 79
            // must come back empty.
            const bool old = r < 50 && c < 10;
            QCOMPARE(grid.cellText(r, c), old ? before[r][c] : std::string());
        }
    }
    // Writing the row count gives every row the default height, writing the
    // column count every column the default width; an ignored write keeps them.
    const bool written = n > 0;
    if (grid.RowCount() > 3)
        QCOMPARE(grid.rowHeight(3), written && rows ? 24 : 7);
    if (grid.ColCount() > 2)
        QCOMPARE(grid.columnWidth(2), written && !rows ? 60 : 9);
    compareViewSizes(grid);
}

// The two int columns are reused: for the size setters the second one is the size, for the deletes
// only the first counts, and the cursor is refused on any heading cell.
void TestMergeGrid::refusedCalls_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::newRow("setCellText one column right of the table") << "text" << 2 << 10;
    QTest::newRow("setCellText below the table") << "text" << 50 << 0;
    QTest::newRow("setCellText negative row") << "text" << -1 << 1;
    QTest::newRow("setCellText negative column") << "text" << 1 << -1;
    QTest::newRow("setRowHeight below the table") << "height" << 50 << 5;
    QTest::newRow("setRowHeight -1") << "height" << -1 << 5;
    QTest::newRow("setRowHeight negative size") << "height" << 1 << -2;
    QTest::newRow("setColumnWidth right of the table") << "width" << 10 << 5;
    QTest::newRow("setColumnWidth -1") << "width" << -1 << 5;
    QTest::newRow("deleteRow below the table") << "deleteRow" << 50 << 0;
    QTest::newRow("deleteRow -1") << "deleteRow" << -1 << 0;
    QTest::newRow("deleteColumn right of the table") << "deleteColumn" << 10 << 0;
    QTest::newRow("deleteColumn -1") << "deleteColumn" << -1 << 0;
    QTest::newRow("cursor on the heading row") << "cursor" << 0 << 3;
    QTest::newRow("cursor on the heading column") << "cursor" << 3 << 0;
    QTest::newRow("cursor on the corner") << "cursor" << 0 << 0;
    QTest::newRow("cursor below the table") << "cursor" << 50 << 3;
}

// The cursor is set and the spies are built before the call, so any signal they count could come
// only from the refused call.
void TestMergeGrid::refusedCalls() {
    QFETCH(QString, call);
    QFETCH(int, row);
    QFETCH(int, column);
    Watched w;
    MergeGrid& grid = w.grid;
    fillGrid(grid);
    grid.setCursorCell(4, 5);
    const auto before = allTexts(grid);
    ModelSignals modelSignals(modelOf(grid));
    QSignalSpy cursorSpy(&grid, &MergeGrid::cursorChanged);

    bool result = true;
    if (call == "text")
        result = grid.setCellText(row, column, "new");
    else if (call == "height")
        result = grid.setRowHeight(row, column);
    else if (call == "width")
        result = grid.setColumnWidth(row, column);
    else if (call == "deleteRow")
        result = grid.deleteRow(row);
    else if (call == "deleteColumn")
        result = grid.deleteColumn(row);
    else if (call == "cursor")
        result = grid.setCursorCell(row, column);
    // Besides returning false, a refused call must leave texts, cursor, sizes and signals
    // untouched; the 24 and 60 checks show no size setter slipped through.
    QVERIFY(!result);
    QCOMPARE(modelSignals.count(), 0);
    QCOMPARE(cursorSpy.count(), 0);
    QCOMPARE(allTexts(grid), before);
    QCOMPARE(grid.cursorRow(), 4);
    QCOMPARE(grid.cursorColumn(), 5);
    for (int r = 0; r < grid.RowCount(); ++r)
        QCOMPARE(grid.rowHeight(r), 24);
    for (int c = 0; c < grid.ColCount(); ++c)
        QCOMPARE(grid.columnWidth(c), 60);
}

// Lengths 15 and 16 sit on either side of one boundary, and the inner NUL checks that a text is
// kept by its length and not cut at the zero byte.
void TestMergeGrid::texts_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("short") << QByteArray("007");
    QTest::newRow("15 bytes") << QByteArray(15, 'x');
    QTest::newRow("16 bytes") << QByteArray(16, 'y');
    QTest::newRow("long") << QByteArray(5000, 'z');
    QTest::newRow("Chinese") << QByteArray("北京市海淀区中关村大街");
    QTest::newRow("inner NUL") << QByteArray("a\0b", 3);
}

void TestMergeGrid::texts() {
    QFETCH(QByteArray, text);
    const std::string bytes(text.constData(), static_cast<std::size_t>(text.size()));
    Watched w;
    MergeGrid& grid = w.grid;
    // Covers the corner, a heading-row cell, a heading-column cell, a data cell and the last cell;
    // each is first given a longer text, so the second write replaces a longer one.
    for (auto [r, c] : {std::pair{0, 0}, {0, 4}, {7, 0}, {7, 4}, {49, 9}}) {
        QVERIFY(grid.setCellText(r, c, "previous text, longer than fifteen bytes"));
        QVERIFY(grid.setCellText(r, c, bytes));
        QCOMPARE(grid.cellText(r, c), bytes);
    }
    // The view shows what was stored.
    GridModel* model = modelOf(grid);
    const QString shown = QString::fromUtf8(text);
    // Grid (7, 4) is model index (6, 3); header section 3 across is grid (0, 4) and section 6 down
    // is grid (7, 0).
    QCOMPARE(model->data(model->index(6, 3)).toString(), shown);
    QCOMPARE(model->headerData(3, Qt::Horizontal).toString(), shown);
    QCOMPARE(model->headerData(6, Qt::Vertical).toString(), shown);
}

// Writing the text a cell already holds, an empty text to an empty cell included, must emit
// nothing; a real change gives one dataChanged, for grid (3, 3) at model index (2, 2).
void TestMergeGrid::unchangedTextEmitsNothing() {
    Watched w;
    MergeGrid& grid = w.grid;
    grid.setCellText(3, 3, "same");
    grid.setCellText(0, 3, "title");
    ModelSignals modelSignals(modelOf(grid));
    QVERIFY(grid.setCellText(3, 3, "same"));
    QVERIFY(grid.setCellText(0, 3, "title"));
    QVERIFY(grid.setCellText(20, 5, ""));
    QCOMPARE(modelSignals.count(), 0);

    QSignalSpy dataSpy(modelOf(grid), &QAbstractItemModel::dataChanged);
    QVERIFY(grid.setCellText(3, 3, "other"));
    QCOMPARE(dataSpy.count(), 1);
    QCOMPARE(dataSpy.at(0).at(0).toModelIndex(), modelOf(grid)->index(2, 2));
}

// Heading writes go out as header changes only: (0, 2) as horizontal section 1, (5, 0) as vertical
// section 4, and the corner (0, 0) as cornerTextChanged.
void TestMergeGrid::headingCellsAreHeaderLabels() {
    Watched w;
    MergeGrid& grid = w.grid;
    GridModel* model = modelOf(grid);
    QSignalSpy headerSpy(model, &QAbstractItemModel::headerDataChanged);
    QSignalSpy cornerSpy(model, &GridModel::cornerTextChanged);
    QSignalSpy dataSpy(model, &QAbstractItemModel::dataChanged);
    grid.setCellText(0, 2, "姓名");
    grid.setCellText(5, 0, "张三");
    grid.setCellText(0, 0, "编号");
    QCOMPARE(dataSpy.count(), 0);
    QCOMPARE(headerSpy.count(), 2);
    QCOMPARE(headerSpy.at(0).at(0).value<Qt::Orientation>(), Qt::Horizontal);
    QCOMPARE(headerSpy.at(0).at(1).toInt(), 1);
    QCOMPARE(headerSpy.at(1).at(0).value<Qt::Orientation>(), Qt::Vertical);
    QCOMPARE(headerSpy.at(1).at(1).toInt(), 4);
    QCOMPARE(cornerSpy.count(), 1);
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QString("姓名"));
    QCOMPARE(model->headerData(4, Qt::Vertical).toString(), QString("张三"));
    // Headings are never items: the model has one row and one column fewer.
    QCOMPARE(model->rowCount(), 49);
    QCOMPARE(model->columnCount(), 9);
}

// The cursor keeps its row number whatever row is deleted and moves up only when that number no
// longer exists. With 6 rows and the cursor on 5, deleting row 2 leaves rows 0 to 4, so it goes to
// 4; with 2 rows only the heading row remains, so it is cleared to -1.
void TestMergeGrid::cursorAfterDeleteRow_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<int>("expected");
    QTest::newRow("own row") << 6 << 3 << 3 << 3;
    QTest::newRow("row above") << 6 << 3 << 1 << 3;
    QTest::newRow("row below") << 6 << 3 << 4 << 3;
    QTest::newRow("heading row above") << 6 << 3 << 0 << 3;
    QTest::newRow("own row, the last") << 6 << 5 << 5 << 4;
    QTest::newRow("other row while on the last") << 6 << 5 << 2 << 4;
    QTest::newRow("own row onto the heading") << 2 << 1 << 1 << -1;
    QTest::newRow("heading row onto the heading") << 2 << 1 << 0 << -1;
    QTest::newRow("no cursor") << 6 << -1 << 2 << -1;
}

void TestMergeGrid::cursorAfterDeleteRow() {
    QFETCH(int, rows);
    QFETCH(int, cursor);
    QFETCH(int, deleted);
    QFETCH(int, expected);
    Watched w;
    MergeGrid& grid = w.grid;
    grid.setRowCount(rows);
    if (cursor >= 0)
        QVERIFY(grid.setCursorCell(cursor, 2));
    // Made after the cursor is placed, so it counts only what the delete causes: one cursorChanged
    // if the position moved, none if it stayed.
    QSignalSpy cursorSpy(&grid, &MergeGrid::cursorChanged);
    QVERIFY(grid.deleteRow(deleted));
    QCOMPARE(grid.RowCount(), rows - 1);
    QCOMPARE(grid.cursorRow(), expected);
    QCOMPARE(grid.cursorColumn(), expected >= 0 ? 2 : -1);
    QCOMPARE(cursorSpy.count(), expected == cursor ? 0 : 1);
    // The view's current index must follow the cursor: its model row plus one is the grid row, and
    // it is invalid when there is no cursor.
    const QModelIndex current = viewOf(grid)->currentIndex();
    QCOMPARE(current.isValid() ? current.row() + 1 : -1, expected);
}

// The same rule for columns: the cursor keeps its column number and moves left only when that
// number no longer exists.
void TestMergeGrid::cursorAfterDeleteColumn_data() {
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<int>("expected");
    QTest::newRow("own column") << 6 << 3 << 3 << 3;
    QTest::newRow("column left") << 6 << 3 << 1 << 3;
    QTest::newRow("column right") << 6 << 3 << 4 << 3;
    QTest::newRow("heading column") << 6 << 3 << 0 << 3;
    QTest::newRow("own column, the last") << 6 << 5 << 5 << 4;
    QTest::newRow("other column while on the last") << 6 << 5 << 1 << 4;
    QTest::newRow("own column onto the heading") << 2 << 1 << 1 << -1;
    QTest::newRow("no cursor") << 6 << -1 << 2 << -1;
}

// The cursor's row is fixed at 7 so that only the column can change.
void TestMergeGrid::cursorAfterDeleteColumn() {
    QFETCH(int, columns);
    QFETCH(int, cursor);
    QFETCH(int, deleted);
    QFETCH(int, expected);
    Watched w;
    MergeGrid& grid = w.grid;
    grid.setColCount(columns);
    if (cursor >= 0)
        QVERIFY(grid.setCursorCell(7, cursor));
    QSignalSpy cursorSpy(&grid, &MergeGrid::cursorChanged);
    QVERIFY(grid.deleteColumn(deleted));
    QCOMPARE(grid.ColCount(), columns - 1);
    QCOMPARE(grid.cursorColumn(), expected);
    QCOMPARE(grid.cursorRow(), expected >= 0 ? 7 : -1);
    QCOMPARE(cursorSpy.count(), expected == cursor ? 0 : 1);
    const QModelIndex current = viewOf(grid)->currentIndex();
    QCOMPARE(current.isValid() ? current.column() + 1 : -1, expected);
}

// Unlike a delete, a new count does not move the cursor: setRowCount(4) leaves rows 0 to 3, so a
// cursor on row 4 is cleared, while a count of 5 keeps it.
void TestMergeGrid::cursorOutsideNewCountIsDropped_data() {
    QTest::addColumn<bool>("rows");
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("kept");
    QTest::newRow("rows cut above the cursor") << true << 4 << false;
    QTest::newRow("rows cut just below the cursor") << true << 5 << true;
    QTest::newRow("rows grown") << true << 90 << true;
    QTest::newRow("columns cut left of the cursor") << false << 3 << false;
    QTest::newRow("columns cut just right of the cursor") << false << 4 << true;
}

void TestMergeGrid::cursorOutsideNewCountIsDropped() {
    QFETCH(bool, rows);
    QFETCH(int, n);
    QFETCH(bool, kept);
    Watched w;
    MergeGrid& grid = w.grid;
    QVERIFY(grid.setCursorCell(4, 3));
    rows ? grid.setRowCount(n) : grid.setColCount(n);
    QCOMPARE(grid.cursorRow(), kept ? 4 : -1);
    QCOMPARE(grid.cursorColumn(), kept ? 3 : -1);
    QCOMPARE(viewOf(grid)->currentIndex().isValid(), kept);
}

// After deleting row 2 of 5 the rows hold r0, r1, r3 and r4; after deleting column 1 of 4 the
// columns hold c0, c2 and c3. So (1, 1) is r1c2 and (2, 2) is r3c3, and the sizes set on row 3 and
// column 3 move with them to index 2.
void TestMergeGrid::deleteMovesCells() {
    Watched w;
    MergeGrid& grid = w.grid;
    grid.setRowCount(5);
    grid.setColCount(4);
    fillGrid(grid);
    grid.setRowHeight(3, 11);
    grid.setColumnWidth(3, 13);
    QVERIFY(grid.deleteRow(2));
    QVERIFY(grid.deleteColumn(1));
    QCOMPARE(grid.RowCount(), 4);
    QCOMPARE(grid.ColCount(), 3);
    QCOMPARE(grid.cellText(1, 1), std::string("r1c2"));
    QCOMPARE(grid.cellText(2, 2), std::string("r3c3"));
    QCOMPARE(grid.cellText(3, 0), std::string("r4c0"));
    QCOMPARE(grid.rowHeight(2), 11);
    QCOMPARE(grid.columnWidth(2), 13);
    compareViewSizes(grid);
    // The last row and column can go; the only row and column cannot.
    QVERIFY(grid.deleteRow(3));
    QVERIFY(grid.deleteColumn(2));
    // The counts are set to 1 directly, so the deletes below meet a grid with only its corner
    // cell.
    grid.setRowCount(1);
    grid.setColCount(1);
    QVERIFY(!grid.deleteRow(0));
    QVERIFY(!grid.deleteColumn(0));
    QCOMPARE(grid.RowCount(), 1);
    QCOMPARE(grid.ColCount(), 1);
}

// The table is 7 rows by 4 columns before row 6 is deleted, so reads from row 6 on and from column
// 4 or below 0 fall outside it.
void TestMergeGrid::blockReadsMatchCellReads_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::newRow("whole column") << 2 << 0 << 6;
    QTest::newRow("inside") << 1 << 2 << 3;
    QTest::newRow("past the last row") << 3 << 4 << 5;
    QTest::newRow("beyond the table") << 0 << 6 << 2;
    QTest::newRow("column outside") << 4 << 0 << 3;
    QTest::newRow("negative column") << -1 << 0 << 2;
}

void TestMergeGrid::blockReadsMatchCellReads() {
    QFETCH(int, column);
    QFETCH(int, first);
    QFETCH(int, count);
    Watched w;
    MergeGrid& grid = w.grid;
    grid.setRowCount(7);
    grid.setColCount(4);
    fillGrid(grid);
    grid.setCellText(3, 2, std::string(40, 'L')); // a text held outside its slot
    grid.setCellText(5, 1, "");
    grid.setRowHeight(4, 9);
    // Removed rows and columns must not be read through the block readers.
    QVERIFY(grid.deleteRow(6));
    // Prefilled with "stale" so a slot the block reader leaves unwritten shows up as a mismatch
    // with the single-cell reader.
    std::vector<std::string_view> texts(static_cast<std::size_t>(count), "stale");
    grid.cellTextViews(column, first, texts);
    for (int i = 0; i < count; ++i)
        QCOMPARE(texts[static_cast<std::size_t>(i)], grid.cellTextView(first + i, column));
    // After the delete the span has 6 entries, one per remaining row, with row 4's height of 9 in
    // place.
    const std::span<const int> heights = grid.rowHeights();
    QCOMPARE(heights.size(), std::size_t(6));
    for (int row = 0; row < grid.RowCount(); ++row)
        QCOMPARE(heights[static_cast<std::size_t>(row)], grid.rowHeight(row));
    QCOMPARE(heights[4], 9);
    // Every cell from a column's extent on is empty.
    for (int c = 0; c < grid.ColCount(); ++c) {
        QVERIFY(grid.columnExtent(c) <= grid.RowCount());
        for (int row = grid.columnExtent(c); row < grid.RowCount(); ++row)
            QVERIFY(grid.cellTextView(row, c).empty());
    }
    // Row 5 of column 2 still holds "r5c2", so its extent is the full 6 rows; column 4 lies
    // outside the table and reports 0.
    QCOMPARE(grid.columnExtent(2), 6);
    QCOMPARE(grid.columnExtent(4), 0);
}

// Deleting row 0 makes old row 1 the heading row, with its texts and its height of 30: horizontal
// section 1 is now grid (0, 2), "r1c2", and model (0, 0) is grid (1, 1), "r2c1". Deleting column 0
// then makes old column 1 the heading column, so vertical section 0 is "r2c1".
void TestMergeGrid::deleteHeadingPromotesNextRowAndColumn() {
    Watched w;
    MergeGrid& grid = w.grid;
    grid.setRowCount(3);
    grid.setColCount(3);
    fillGrid(grid);
    grid.setRowHeight(1, 30);
    QVERIFY(grid.deleteRow(0));
    QCOMPARE(grid.cellText(0, 1), std::string("r1c1"));
    QCOMPARE(grid.rowHeight(0), 30);
    GridModel* model = modelOf(grid);
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QString("r1c2"));
    QCOMPARE(model->data(model->index(0, 0)).toString(), QString("r2c1"));
    QVERIFY(grid.deleteColumn(0));
    QCOMPARE(grid.cellText(0, 0), std::string("r1c1"));
    QCOMPARE(model->headerData(0, Qt::Vertical).toString(), QString("r2c1"));
    compareViewSizes(grid);
}

// Appends add an empty row and column at the end with the default sizes and must not move the
// cursor or emit cursorChanged; the last write checks the new corner cell takes text.
void TestMergeGrid::appendKeepsCursor() {
    Watched w;
    MergeGrid& grid = w.grid;
    grid.setRowCount(3);
    grid.setColCount(3);
    QVERIFY(grid.setCursorCell(2, 2));
    QSignalSpy cursorSpy(&grid, &MergeGrid::cursorChanged);
    QVERIFY(grid.appendRow());
    QVERIFY(grid.appendColumn());
    QCOMPARE(grid.RowCount(), 4);
    QCOMPARE(grid.ColCount(), 4);
    QCOMPARE(grid.cursorRow(), 2);
    QCOMPARE(grid.cursorColumn(), 2);
    QCOMPARE(cursorSpy.count(), 0);
    QCOMPARE(grid.cellText(3, 3), std::string());
    QCOMPARE(grid.rowHeight(3), 24);
    QCOMPARE(grid.columnWidth(3), 60);
    QVERIFY(grid.setCellText(3, 3, "new corner"));
    compareViewSizes(grid);
}

// resetGrid clears texts, sizes and cursor but keeps the counts; the heading sizes set to 1 return
// to 24 and 60, and clearing the cursor emits cursorChanged once.
void TestMergeGrid::resetGridKeepsCounts() {
    Watched w;
    MergeGrid& grid = w.grid;
    grid.setRowCount(8);
    grid.setColCount(5);
    fillGrid(grid);
    grid.setRowHeight(0, 1);
    grid.setColumnWidth(0, 1);
    grid.setRowHeight(6, 40);
    grid.setColumnWidth(4, 3);
    grid.setCursorCell(6, 4);
    QSignalSpy cursorSpy(&grid, &MergeGrid::cursorChanged);
    grid.resetGrid();
    QCOMPARE(grid.RowCount(), 8);
    QCOMPARE(grid.ColCount(), 5);
    for (int r = 0; r < 8; ++r) {
        QCOMPARE(grid.rowHeight(r), 24);
        for (int c = 0; c < 5; ++c)
            QCOMPARE(grid.cellText(r, c), std::string());
    }
    for (int c = 0; c < 5; ++c)
        QCOMPARE(grid.columnWidth(c), 60);
    QCOMPARE(grid.cursorRow(), -1);
    QCOMPARE(grid.cursorColumn(), -1);
    QCOMPARE(cursorSpy.count(), 1);
    QVERIFY(!viewOf(grid)->currentIndex().isValid());
    compareViewSizes(grid);

    // Resetting an empty grid announces nothing.
    ModelSignals modelSignals(modelOf(grid));
    grid.resetGrid();
    QCOMPARE(modelSignals.count(), 0);
}

// With a single row and column only the corner is left, so both headers have no sections and their
// sizes follow the corner's 1 by 1 pixels.
void TestMergeGrid::onePixelReset() {
    Watched w;
    MergeGrid& grid = w.grid;
    showGrid(grid);
    fillGrid(grid);
    grid.resetGrid();
    grid.setRowCount(1);
    grid.setColCount(1);
    QVERIFY(grid.setColumnWidth(0, 1));
    QVERIFY(grid.setRowHeight(0, 1));
    QCOMPARE(grid.rowHeight(0), 1);
    QCOMPARE(grid.columnWidth(0), 1);
    const QRect corner = grid.cellRect(0, 0);
    QCOMPARE(corner.size(), QSize(1, 1));
    QTableView* view = viewOf(grid);
    // QTRY_COMPARE waits because the header geometry settles only after layout events.
    QTRY_COMPARE(view->horizontalHeader()->height(), 1);
    QTRY_COMPARE(view->verticalHeader()->width(), 1);
    QCOMPARE(view->horizontalHeader()->count(), 0);
    QCOMPARE(view->verticalHeader()->count(), 0);
    // The cells area starts right after the 1-pixel headings.
    const QPoint viewportCorner = view->viewport()->mapTo(&grid, QPoint(0, 0));
    QCOMPARE(viewportCorner, corner.topLeft() + QPoint(1, 1));
    QCOMPARE(grid.cellText(0, 0), std::string());
}

// Sizes of 1 and 0 are accepted, unlike a negative size, and the heading cells in row 2 and column
// 2 take the same height and width as the data cells there.
void TestMergeGrid::onePixelDataRow() {
    Watched w;
    MergeGrid& grid = w.grid;
    showGrid(grid);
    grid.setRowCount(4);
    grid.setColCount(4);
    QVERIFY(grid.setRowHeight(2, 1));
    QVERIFY(grid.setColumnWidth(2, 1));
    QVERIFY(grid.setRowHeight(3, 0));
    QCOMPARE(grid.cellRect(2, 2).size(), QSize(1, 1));
    QCOMPARE(grid.cellRect(2, 1).height(), 1);
    QCOMPARE(grid.cellRect(1, 2).width(), 1);
    QCOMPARE(grid.cellRect(2, 0).height(), 1);
    QCOMPARE(grid.cellRect(0, 2).width(), 1);
    QCOMPARE(grid.rowHeight(3), 0);
    compareViewSizes(grid);
}

void TestMergeGrid::bulkUpdateGivesSameResults() {
    // Runs the same calls with or without BulkUpdate and records every return value and size; the
    // inner scope nests a second BulkUpdate inside the first.
    auto run = [](MergeGrid& grid, bool bulk) {
        std::vector<int> results;
        std::optional<MergeGrid::BulkUpdate> outer;
        if (bulk)
            outer.emplace(grid);
        grid.setRowCount(1);
        grid.setColCount(1);
        grid.setRowHeight(0, 1);
        for (int i = 1; i <= 40; ++i) {
            if (grid.RowCount() < i)
                results.push_back(grid.appendRow());
            // The height is 10 + i % 7: row 0 gets 11 and row 6 gets 10.
            results.push_back(grid.setRowHeight(i - 1, 10 + i % 7));
            results.push_back(grid.rowHeight(i - 1));
            grid.setCellText(i - 1, 0, std::to_string(i));
        }
        {
            std::optional<MergeGrid::BulkUpdate> inner;
            if (bulk)
                inner.emplace(grid);
            results.push_back(grid.appendColumn());
            results.push_back(grid.setColumnWidth(1, 5));
            results.push_back(grid.setCursorCell(30, 1));
            // After this delete 39 rows remain, 0 to 38, so deleteRow(39) is refused and returns
            // false, and setRowHeight(38, 3) hits the new last row.
            results.push_back(grid.deleteRow(12));
            results.push_back(grid.deleteRow(39));
            results.push_back(grid.setRowHeight(38, 3));
        }
        results.push_back(grid.cursorRow());
        results.push_back(grid.columnWidth(1));
        for (int r = 0; r < grid.RowCount(); ++r)
            results.push_back(grid.rowHeight(r));
        return results;
    };
    Watched plain;
    Watched bulk;
    showGrid(plain.grid);
    showGrid(bulk.grid);
    QCOMPARE(run(bulk.grid, true), run(plain.grid, false));
    QCOMPARE(allTexts(bulk.grid), allTexts(plain.grid));
    compareViewSizes(plain.grid);
    compareViewSizes(bulk.grid);
    // Once both BulkUpdate objects are gone, the view's updates must be enabled.
    QVERIFY(viewOf(bulk.grid)->updatesEnabled());
}

// None of the six writes is announced inside the scope. At its end the data cells (3, 2), (6, 4)
// and (4, 3) give one dataChanged over their bounding range, model (2, 1) to (5, 3); the column
// heading (0, 5) gives horizontal section 4, and the row headings (7, 0) and (2, 0) give one
// vertical range 1 to 6, sent after the horizontal one.
void TestMergeGrid::bulkUpdateAnnouncesTextsOnceAtTheEnd() {
    Watched w;
    MergeGrid& grid = w.grid;
    GridModel* model = modelOf(grid);
    QSignalSpy dataSpy(model, &QAbstractItemModel::dataChanged);
    QSignalSpy headerSpy(model, &QAbstractItemModel::headerDataChanged);
    {
        MergeGrid::BulkUpdate bulk(grid);
        grid.setCellText(3, 2, "a");
        grid.setCellText(6, 4, "b");
        grid.setCellText(4, 3, "c");
        grid.setCellText(7, 0, "行");
        grid.setCellText(2, 0, "行");
        grid.setCellText(0, 5, "列");
        QCOMPARE(dataSpy.count() + headerSpy.count(), 0);
    }
    QCOMPARE(dataSpy.count(), 1);
    QCOMPARE(dataSpy.at(0).at(0).toModelIndex(), model->index(2, 1));
    QCOMPARE(dataSpy.at(0).at(1).toModelIndex(), model->index(5, 3));
    QCOMPARE(headerSpy.count(), 2);
    QCOMPARE(headerSpy.at(0).at(0).value<Qt::Orientation>(), Qt::Horizontal);
    QCOMPARE(headerSpy.at(0).at(1).toInt(), 4);
    QCOMPARE(headerSpy.at(0).at(2).toInt(), 4);
    QCOMPARE(headerSpy.at(1).at(0).value<Qt::Orientation>(), Qt::Vertical);
    QCOMPARE(headerSpy.at(1).at(1).toInt(), 1);
    QCOMPARE(headerSpy.at(1).at(2).toInt(), 6);
    QCOMPARE(model->headerData(6, Qt::Vertical).toString(), QString("行"));
    QCOMPARE(model->data(model->index(5, 3)).toString(), QString("b"));
}

// The cursor starts at (1, 1), so every row here changes it and expects exactly one cursorChanged.
void TestMergeGrid::clickSetsCursor_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("cursorRow");
    QTest::addColumn<int>("cursorColumn");
    QTest::newRow("data cell") << 3 << 2 << 3 << 2;
    QTest::newRow("last data cell") << 9 << 5 << 9 << 5;
    // Heading cells never hold the cursor: a click on one clears it.
    QTest::newRow("heading row") << 0 << 2 << -1 << -1;
    QTest::newRow("heading column") << 3 << 0 << -1 << -1;
    QTest::newRow("corner") << 0 << 0 << -1 << -1;
}

void TestMergeGrid::clickSetsCursor() {
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, cursorRow);
    QFETCH(int, cursorColumn);
    Watched w;
    MergeGrid& grid = w.grid;
    grid.setRowCount(10);
    grid.setColCount(6);
    showGrid(grid);
    QVERIFY(grid.setCursorCell(1, 1));
    QSignalSpy cursorSpy(&grid, &MergeGrid::cursorChanged);
    // cellRect is in grid coordinates; a non-empty one means the cell is on screen and can be
    // clicked.
    const QRect cell = grid.cellRect(row, column);
    QVERIFY(!cell.isEmpty());
    clickAt(grid, cell.center());
    QCOMPARE(grid.cursorRow(), cursorRow);
    QCOMPARE(grid.cursorColumn(), cursorColumn);
    QCOMPARE(cursorSpy.count(), 1);
    // A second click on a heading leaves the cleared cursor as it is.
    if (cursorRow == -1) {
        clickAt(grid, cell.center());
        QCOMPARE(grid.cursorRow(), -1);
        QCOMPARE(cursorSpy.count(), 1);
    }
}

// Typing a letter on the view opens the editor with that letter in it; "bc" and Return then commit
// "abc". QTRY_COMPARE waits for the commit to reach the grid through events.
void TestMergeGrid::typingEditsCell() {
    Watched w;
    MergeGrid& grid = w.grid;
    showGrid(grid);
    grid.setCellText(2, 3, "old");
    clickAt(grid, grid.cellRect(2, 3).center());
    QCOMPARE(grid.cursorRow(), 2);
    QTest::keyClick(viewOf(grid), Qt::Key_A);
    QLineEdit* editor = openEditor(grid);
    QVERIFY(editor);
    QTest::keyClicks(editor, "bc");
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(grid.cellText(2, 3), std::string("abc"));

    // A double click (QTest sends its first click separately) edits the cell it lands on.
    clickAt(grid, grid.cellRect(4, 1).center());
    clickAt(grid, grid.cellRect(4, 1).center(), true);
    editor = openEditor(grid);
    QVERIFY(editor);
    QCOMPARE(grid.cursorRow(), 4);
    editor->selectAll();
    QTest::keyClicks(editor, "007");
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(grid.cellText(4, 1), std::string("007"));
}

// F2 opens the editor without typing; the committed input-method string enters text that no key
// presses could type, and Return stores it.
void TestMergeGrid::typingChineseEditsCell() {
    Watched w;
    MergeGrid& grid = w.grid;
    showGrid(grid);
    clickAt(grid, grid.cellRect(3, 2).center());
    QTest::keyClick(viewOf(grid), Qt::Key_F2);
    QLineEdit* editor = openEditor(grid);
    QVERIFY(editor);
    QInputMethodEvent event;
    event.setCommitString(QString("合并表格"));
    QCoreApplication::sendEvent(editor, &event);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(grid.cellText(3, 2), std::string("合并表格"));
}

// A plain MergeGrid without the model tester; 300 by 40 cells are far larger than the 400 by 300
// window.
void TestMergeGrid::headingsStayInViewWhileScrolling() {
    MergeGrid grid;
    grid.setRowCount(300);
    grid.setColCount(40);
    fillGrid(grid);
    showGrid(grid);
    QTableView* view = viewOf(grid);
    const QRect cornerBefore = grid.cellRect(0, 0);
    const QRect titleBefore = grid.cellRect(0, 1);

    // Asking for the last cell's rectangle scrolls the view to it: afterwards both scroll bars
    // have moved and its centre lies inside the grid, while the corner stays where it was.
    const QRect last = grid.cellRect(299, 39);
    QVERIFY(view->verticalScrollBar()->value() > 0);
    QVERIFY(view->horizontalScrollBar()->value() > 0);
    QVERIFY(grid.rect().contains(last.center()));
    QCOMPARE(grid.cellRect(0, 0), cornerBefore);
    // The heading of the last column sits at the top, above the last cell.
    const QRect title = grid.cellRect(0, 39);
    QCOMPARE(title.top(), titleBefore.top());
    QCOMPARE(title.left(), last.left());
    QVERIFY(grid.rect().contains(title.center()));
    QCOMPARE(grid.childAt(title.center()), view->horizontalHeader()->viewport());
    // The heading of the last row sits at the left, beside the last cell.
    const QRect rowHeading = grid.cellRect(299, 0);
    QCOMPARE(rowHeading.left(), cornerBefore.left());
    QCOMPARE(rowHeading.top(), last.top());
    QCOMPARE(grid.childAt(rowHeading.center()), view->verticalHeader()->viewport());
    // Header section 38 across is grid (0, 39) and section 298 down is grid (299, 0), so the
    // headings shown are the heading cells' texts.
    QCOMPARE(view->model()->headerData(38, Qt::Horizontal).toString(), QString("r0c39"));
    QCOMPARE(view->model()->headerData(298, Qt::Vertical).toString(), QString("r299c0"));
}

// QTEST_MAIN creates the application object, a QApplication since widgets are included, and runs
// the slots; the moc include is needed because the Q_OBJECT class is declared in this file.
QTEST_MAIN(TestMergeGrid)
#include "tst_mergegrid.moc"
