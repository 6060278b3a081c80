/*
 * Qt Test suite for the workbook viewer. It builds workbooks in memory, or saves one and opens it
 * again through the engine's file functions, and hands them to WorkbookViewer::showWorkbooks as
 * name/workbook pairs. It then checks the window, the tab bar or sheet chooser, and the table
 * model behind each sheet page. The helpers in the anonymous namespace build workbooks and read
 * back the shown page and the tab labels. SheetModel::columnName and viewerFrameBeside are checked
 * row by row through the _data slots, and the placement and picker tests drive the viewer through
 * setCompanion, showSheet, hideViewer and the highlight calls.
 */
#include "excel/StandardRegistry.h"
#include "excel/engine/CellText.h"
#include "excel/engine/Workbook.h"
#include "excel/engine/WorkbookFiles.h"
#include "excel/viewer/SheetModel.h"
#include "excel/viewer/ViewerPlacement.h"
#include "excel/viewer/WorkbookViewer.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

using namespace vostrel;
using engine::NumberStyle;
using engine::Sheet;
using engine::ShownWorkbook;
using engine::Workbook;
using excel::SheetModel;
using excel::WorkbookViewer;

namespace {

using Workbooks = std::vector<ShownWorkbook>;

/// A worksheet with every kind of value, reaching column AB; a chart sheet; an empty sheet.
std::shared_ptr<Workbook> mixedWorkbook() {
    // Rows and columns are 1-based. The furthest cell, row 7 column 28 (AB), fixes the used range
    // at 7 rows by 28 columns, which headings relies on.
    auto workbook = std::make_shared<Workbook>();
    Sheet& data = workbook->addSheet("销售数据");
    data.setText(1, 1, "姓名");
    data.setText(1, 2, "金额");
    data.setText(2, 1, "张三");
    data.setNumber(2, 2, 12.5);
    // Only textsAsCellTextGivesThem reads this cell, and it compares it with engine::cellText, so
    // the styled texts of this row and the next are never written out here.
    data.setNumber(3, 2, 46368, NumberStyle::Date);
    data.setNumber(4, 2, 1234.56789, NumberStyle::Currency);
    data.setNumber(5, 2, 5);
    data.setBoolean(5, 1, true);
    data.setError(6, 2, engine::ErrorValue::Div0);
    data.setText(7, 28, "AB7");
    // A chart sheet has no cells, so its page is a label instead of a table, and tableOnTab gives
    // null for it.
    workbook->addSheet("图表1", Sheet::Kind::Chart);
    workbook->addSheet("空表");
    return workbook;
}

/// A workbook of plain worksheets with the given names.
std::shared_ptr<Workbook> sheetsNamed(const QStringList& names) {
    // Each name becomes a worksheet, in list order; an empty list gives a workbook with no sheets
    // at all.
    auto workbook = std::make_shared<Workbook>();
    for (const QString& name : names)
        workbook->addSheet(name.toStdString());
    return workbook;
}

// Returns null for a page that is not a table, such as a chart sheet's note.
QTableView* tableOnTab(WorkbookViewer& viewer, int tab) {
    return viewer.viewOfSheet(tab);
}

/// The page the viewer's window shows.
QWidget* shownPage(const WorkbookViewer& viewer) {
    // Takes the first QStackedWidget found among the window's descendants; with none it returns
    // null, and the caller's qobject_cast and QVERIFY then fail.
    auto* pages = viewer.window()->findChild<QStackedWidget*>();
    return pages ? pages->currentWidget() : nullptr;
}

QStringList tabTexts(const QTabBar* tabs) {
    // Collects the labels in tab order, so a whole QStringList can be compared at once.
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i)
        texts.append(tabs->tabText(i));
    return texts;
}

} // namespace

// QtTest runs each private slot as one test, and a slot named X_data supplies the rows that QFETCH
// reads in slot X.
class TestViewer : public QObject {
    Q_OBJECT
private slots:
    void tabPerSheet();
    void titleAndTabLabels_data();
    void titleAndTabLabels();
    void columnName_data();
    void columnName();
    void headings();
    void textsAsCellTextGivesThem();
    void usedRangeStartsAtA1();
    void readOnly();
    void replacedAndHidden();
    void millionRows();
    void manySheets_data();
    void manySheets();
    void shownThroughTheEngine();
    void opensBesideItsCompanion_data();
    void opensBesideItsCompanion();
    void placement_data();
    void placement();
    void reopensBesideItsCompanion();
    void pickerOfColumnsAndRows();
};

void TestViewer::tabPerSheet() {
    WorkbookViewer viewer;
    // With a single workbook, the tab labels are the bare sheet names and the title carries the
    // workbook's name.
    viewer.showWorkbooks({{"销售.xlsx", mixedWorkbook()}});
    QVERIFY(viewer.window()->isVisible());
    QVERIFY(viewer.window()->isWindow());
    QCOMPARE(viewer.window()->windowTitle(), QString("Vostrel 工作簿查看器 - 销售.xlsx"));
    QTabBar* tabs = viewer.tabBar();
    QVERIFY(tabs->isVisible());
    // With three sheets the tab bar is used, so the chooser stays hidden.
    QVERIFY(!viewer.sheetChooser()->isVisible());
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QString("销售数据"));
    QCOMPARE(tabs->tabText(1), QString("图表1"));
    QCOMPARE(tabs->tabText(2), QString("空表"));
    QVERIFY(tableOnTab(viewer, 0));
    // A chart sheet has no cells: its tab holds a note.
    QVERIFY(!tableOnTab(viewer, 1));
    auto* note = qobject_cast<QLabel*>(viewer.pageOfSheet(1));
    QVERIFY(note);
    QVERIFY(note->text().contains(QString("图表1")));
    // An empty worksheet shows its one cell A1.
    QCOMPARE(tableOnTab(viewer, 2)->model()->rowCount(), 1);
    QCOMPARE(tableOnTab(viewer, 2)->model()->columnCount(), 1);
}

void TestViewer::titleAndTabLabels_data() {
    // Each workbook: "name|sheet,sheet"; a name without "|" stands for a null workbook.
    QTest::addColumn<QStringList>("workbooks");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("tabs");
    // With no workbooks the title has no suffix and there are no tabs.
    QTest::newRow("none") << QStringList() << "Vostrel 工作簿查看器" << QStringList();
    QTest::newRow("one workbook: sheet names alone")
        << QStringList{"roster.xls|名单,Sheet2"} << "Vostrel 工作簿查看器 - roster.xls"
        << QStringList{"名单", "Sheet2"};
    // Once two workbooks are shown, every label is prefixed with its workbook's name and ": ", and
    // the title joins the names with "、".
    QTest::newRow("two workbooks: tabs carry the workbook")
        << QStringList{"roster.xls|名单", "工作簿1|Sheet1,Sheet2"}
        << "Vostrel 工作簿查看器 - roster.xls、工作簿1"
        << QStringList{"roster.xls: 名单", "工作簿1: Sheet1", "工作簿1: Sheet2"};
    QTest::newRow("same sheet name in two workbooks told apart")
        << QStringList{"一月.xlsx|Sheet1", "二月.xlsx|Sheet1"}
        << "Vostrel 工作簿查看器 - 一月.xlsx、二月.xlsx"
        << QStringList{"一月.xlsx: Sheet1", "二月.xlsx: Sheet1"};
    QTest::newRow("three workbooks in the engine's order")
        << QStringList{"c.xls|x", "a.xls|y", "b.xls|z"}
        << "Vostrel 工作簿查看器 - c.xls、a.xls、b.xls"
        << QStringList{"c.xls: x", "a.xls: y", "b.xls: z"};
    // A workbook without sheets still counts in the title and keeps the labels prefixed, but adds
    // no tab.
    QTest::newRow("workbook without sheets named, no tabs")
        << QStringList{"空.xlsx|", "表.xlsx|甲"} << "Vostrel 工作簿查看器 - 空.xlsx、表.xlsx"
        << QStringList{"表.xlsx: 甲"};
    // The null workbook is dropped from both title and tabs; with only one workbook left, the
    // labels lose their prefix.
    QTest::newRow("null workbook skipped: one left")
        << QStringList{"消失.xls", "roster.xls|名单"} << "Vostrel 工作簿查看器 - roster.xls"
        << QStringList{"名单"};
}

void TestViewer::titleAndTabLabels() {
    QFETCH(QStringList, workbooks);
    QFETCH(QString, title);
    QFETCH(QStringList, tabs);
    Workbooks shown;
    for (const QString& entry : workbooks) {
        // An entry such as "消失.xls" has one part and keeps a null workbook. "空.xlsx|" has an empty
        // second part, which SkipEmptyParts turns into an empty name list and so a workbook with
        // zero sheets.
        const QStringList parts = entry.split('|');
        std::shared_ptr<Workbook> workbook;
        if (parts.size() > 1)
            workbook = sheetsNamed(parts[1].split(',', Qt::SkipEmptyParts));
        shown.push_back({parts[0].toStdString(), workbook});
    }
    WorkbookViewer viewer;
    // A viewer that showed something else first: nothing of it is left.
    viewer.showWorkbooks(
        {{"先前.xls", sheetsNamed({"旧表"})}, {"另一个.xls", sheetsNamed({"旧"})}});
    viewer.showWorkbooks(shown);
    QCOMPARE(viewer.window()->windowTitle(), title);
    QCOMPARE(tabTexts(viewer.tabBar()), tabs);
    // sheetLabels must list exactly the texts of the tab bar.
    QCOMPARE(viewer.sheetLabels(), tabs);
}

void TestViewer::columnName_data() {
    QTest::addColumn<uint>("column");
    QTest::addColumn<QString>("name");
    QTest::newRow("first") << 1u << "A";
    QTest::newRow("Z") << 26u << "Z";
    // Column names count in bijective base 26: 27 = 1×26 + 1 gives "AA", and 53 = 2×26 + 1 gives
    // "BA".
    QTest::newRow("after Z") << 27u << "AA";
    QTest::newRow("AZ") << 52u << "AZ";
    QTest::newRow("after AZ") << 53u << "BA";
    // 702 = 26×26 + 26 gives "ZZ", the last two-letter name, so 703 is the first three-letter one.
    QTest::newRow("ZZ") << 702u << "ZZ";
    QTest::newRow("after ZZ") << 703u << "AAA";
    // 16384 = 24×676 + 6×26 + 4, which gives X, F and D.
    QTest::newRow("last xlsx column") << 16384u << "XFD";
    // Column 0 names nothing and gives an empty string.
    QTest::newRow("none") << 0u << "";
}

void TestViewer::columnName() {
    QFETCH(uint, column);
    QFETCH(QString, name);
    QCOMPARE(SheetModel::columnName(column), name);
}

void TestViewer::headings() {
    WorkbookViewer viewer;
    viewer.showWorkbooks({{"混合.xlsx", mixedWorkbook()}});
    QAbstractItemModel* model = tableOnTab(viewer, 0)->model();
    // The used range of mixedWorkbook is 28 columns (A to AB) by 7 rows.
    QCOMPARE(model->columnCount(), 28);
    QCOMPARE(model->rowCount(), 7);
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QString("A"));
    // Header sections are 0-based while names are 1-based: section 25 is column 26 "Z", and
    // section 26 is "AA".
    QCOMPARE(model->headerData(25, Qt::Horizontal).toString(), QString("Z"));
    QCOMPARE(model->headerData(26, Qt::Horizontal).toString(), QString("AA"));
    QCOMPARE(model->headerData(27, Qt::Horizontal).toString(), QString("AB"));
    QCOMPARE(model->headerData(0, Qt::Vertical).toString(), QString("1"));
    QCOMPARE(model->headerData(6, Qt::Vertical).toString(), QString("7"));
    QVERIFY(tableOnTab(viewer, 0)->horizontalHeader()->isVisible());
    QVERIFY(tableOnTab(viewer, 0)->verticalHeader()->isVisible());
}

void TestViewer::textsAsCellTextGivesThem() {
    const auto workbook = mixedWorkbook();
    WorkbookViewer viewer;
    viewer.showWorkbooks({{"工作簿1", workbook}});
    QAbstractItemModel* model = tableOnTab(viewer, 0)->model();
    // The tester watches the model for the rest of the slot and reports any inconsistency as a
    // QtTest failure.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const Sheet& sheet = workbook->sheet(0);
    for (int r = 0; r < model->rowCount(); ++r) {
        for (int c = 0; c < model->columnCount(); ++c) {
            // Model cell (r, c) must match the engine's text for sheet cell (r+1, c+1), so the
            // model shifts both indexes by one.
            const auto expected = QString::fromStdString(
                engine::cellText(*workbook, sheet.cell(static_cast<std::uint32_t>(r) + 1,
                                                       static_cast<std::uint32_t>(c) + 1)));
            QCOMPARE(model->data(model->index(r, c)).toString(), expected);
        }
    }
    QCOMPARE(model->data(model->index(0, 0)).toString(), QString("姓名"));
    // A plain number with no style shows as "12.5".
    QCOMPARE(model->data(model->index(1, 1)).toString(), QString("12.5"));
    QCOMPARE(model->data(model->index(4, 0)).toString(), QString("TRUE"));
    QCOMPARE(model->data(model->index(5, 1)).toString(), QString("#DIV/0!"));
    QCOMPARE(model->data(model->index(6, 27)).toString(), QString("AB7"));
    // AA7 was never set, so it is an empty string even though its row and column are in range.
    QCOMPARE(model->data(model->index(6, 26)).toString(), QString());
}

void TestViewer::usedRangeStartsAtA1() {
    auto workbook = std::make_shared<Workbook>();
    // Only D3 holds a value, yet the model still starts at A1 and reports 3 rows and 4 columns,
    // with blanks before D3.
    workbook->addSheet("偏移").setText(3, 4, "D3");
    WorkbookViewer viewer;
    viewer.showWorkbooks({{"工作簿1", workbook}});
    QAbstractItemModel* model = tableOnTab(viewer, 0)->model();
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->columnCount(), 4);
    QCOMPARE(model->data(model->index(2, 3)).toString(), QString("D3"));
    QCOMPARE(model->data(model->index(0, 0)).toString(), QString());
}

void TestViewer::readOnly() {
    const auto workbook = mixedWorkbook();
    WorkbookViewer viewer;
    viewer.showWorkbooks({{"工作簿1", workbook}});
    // Waiting until the window is exposed lets the mouse and key events below reach the viewport.
    QVERIFY(QTest::qWaitForWindowExposed(viewer.window()));
    QTableView* view = tableOnTab(viewer, 0);
    QAbstractItemModel* model = view->model();
    const QModelIndex cell = model->index(1, 0);
    QVERIFY(!(model->flags(cell) & Qt::ItemIsEditable));
    QVERIFY(!model->setData(cell, QString("李四")));
    QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    const QPoint center = view->visualRect(cell).center();
    // Click, double-click, F2 and typing would each open an editor in an editable view; afterwards
    // no QLineEdit may exist under the viewport.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, center);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, center);
    view->setCurrentIndex(cell);
    QTest::keyClick(view, Qt::Key_F2);
    QTest::keyClick(view, Qt::Key_X);
    QVERIFY(!view->viewport()->findChild<QLineEdit*>());
    // The engine cell and the model's text are both unchanged after those attempts.
    QCOMPARE(workbook->sheet(0).cell(2, 1).text, std::string_view("张三"));
    QCOMPARE(model->data(cell).toString(), QString("张三"));
}

void TestViewer::replacedAndHidden() {
    WorkbookViewer viewer;
    auto first = mixedWorkbook();
    auto second = std::make_shared<Workbook>();
    second->addSheet("第二本");
    viewer.showWorkbooks({{"第一本.xls", first}, {"第二本.xlsx", second}});
    // Three sheets from the first workbook and one from the second give 4 tabs; tab 3 is the
    // second workbook's sheet.
    QCOMPARE(viewer.tabBar()->count(), 4);
    QCOMPARE(viewer.tabBar()->tabText(0), QString("第一本.xls: 销售数据"));
    QCOMPARE(viewer.tabBar()->tabText(3), QString("第二本.xlsx: 第二本"));
    QCOMPARE(viewer.window()->windowTitle(),
             QString("Vostrel 工作簿查看器 - 第一本.xls、第二本.xlsx"));
    // Showing only the second workbook drops the first one's tabs and puts the title back to one
    // name.
    viewer.showWorkbooks({{"第二本.xlsx", second}});
    QCOMPARE(viewer.tabBar()->count(), 1);
    QCOMPARE(viewer.tabBar()->tabText(0), QString("第二本"));
    QCOMPARE(viewer.window()->windowTitle(), QString("Vostrel 工作簿查看器 - 第二本.xlsx"));
    // The viewer keeps the workbooks it shows alive.
    std::weak_ptr<Workbook> watch = second;
    // After the local shared_ptr is reset, the viewer is the only owner left, which the weak_ptr
    // detects.
    second.reset();
    QVERIFY(!watch.expired());
    // The second workbook's only sheet is empty, so it shows just A1 as one row.
    QCOMPARE(tableOnTab(viewer, 0)->model()->rowCount(), 1);
    viewer.hideViewer();
    QVERIFY(!viewer.window()->isVisible());
    // Showing an empty list makes the hidden window visible again, clears the tabs and title
    // suffix, and releases the last workbook.
    viewer.showWorkbooks({});
    QVERIFY(viewer.window()->isVisible());
    QCOMPARE(viewer.tabBar()->count(), 0);
    QCOMPARE(viewer.window()->windowTitle(), QString("Vostrel 工作簿查看器"));
    QVERIFY(watch.expired());
    // With nothing shown, a visible label takes the place of the sheets.
    auto* label = viewer.window()->findChild<QLabel*>();
    QVERIFY(label && label->isVisible());
}

void TestViewer::millionRows() {
    auto workbook = std::make_shared<Workbook>();
    Sheet& sheet = workbook->addSheet("大表");
    sheet.setText(1, 1, "首行");
    // Only two cells are set, but the one in row 1,000,000 stretches the used range to a million
    // rows.
    sheet.setNumber(1'000'000, 3, 1e6);
    WorkbookViewer viewer;
    viewer.showWorkbooks({{"工作簿1", workbook}});
    QVERIFY(QTest::qWaitForWindowExposed(viewer.window()));
    QTableView* view = tableOnTab(viewer, 0);
    QCOMPARE(view->model()->rowCount(), 1'000'000);
    // Section 999,999 is row 1,000,000, and its header text has no digit grouping.
    QCOMPARE(view->model()->headerData(999'999, Qt::Vertical).toString(), QString("1000000"));
    view->scrollToBottom();
    const QModelIndex last = view->model()->index(999'999, 2);
    // The number 1e6 is shown as "1000000", not in exponent form.
    QCOMPARE(view->model()->data(last).toString(), QString("1000000"));
    // After scrollToBottom, the last row's C cell must lie inside the visible viewport.
    QVERIFY(view->viewport()->rect().intersects(view->visualRect(last)));
}

void TestViewer::manySheets_data() {
    QTest::addColumn<int>("sheets");
    // The limit itself still uses tabs, because the test compares with sheets <= kMostTabs.
    QTest::newRow("as many as tabs show") << WorkbookViewer::kMostTabs;
    QTest::newRow("ten thousand: the chooser") << 10'000;
}

// A workbook of many sheets, saved and opened again: a sheet's table is made
// when the sheet is first shown, each choice shows its own sheet, and above
// kMostTabs the sheets are chosen in the chooser, where typing finds them.
void TestViewer::manySheets() {
    QFETCH(int, sheets);
    QTemporaryDir dir;
    const std::string path = dir.filePath("多张工作表.xls").toStdString();
    {
        Workbook generated;
        // Sheet i puts its text in row i % 50 + 1 (sheet 51 in row 2), so neighbouring sheets
        // differ in where their text is. A page that shows the wrong sheet then fails the check
        // below.
        for (int i = 1; i <= sheets; ++i)
            generated.addSheet("表" + std::to_string(i))
                .setText(static_cast<std::uint32_t>(i % 50 + 1), 1,
                         "第" + std::to_string(i) + "张");
        // The inner scope destroys the generated workbook, so every later check reads what was
        // opened from the file.
        engine::saveWorkbookFile(generated, path);
    }
    std::shared_ptr<const Workbook> workbook = engine::openWorkbookFile(path);
    QCOMPARE(workbook->sheetCount(), std::size_t(sheets));
    WorkbookViewer viewer;
    viewer.showWorkbooks({{"多张工作表.xls", workbook}});
    QVERIFY(QTest::qWaitForWindowExposed(viewer.window()));
    QCOMPARE(viewer.sheetCount(), sheets);
    QCOMPARE(viewer.sheetLabels().size(), sheets);
    QCOMPARE(viewer.sheetLabels().back(), QString("表%1").arg(sheets));
    const bool tabs = sheets <= WorkbookViewer::kMostTabs;
    QCOMPARE(viewer.tabBar()->isVisible(), tabs);
    QCOMPARE(viewer.sheetChooser()->isVisible(), !tabs);
    if (tabs) {
        QCOMPARE(tabTexts(viewer.tabBar()), viewer.sheetLabels());
    } else {
        QCOMPARE(viewer.tabBar()->count(), 0);
        QCOMPARE(viewer.sheetChooser()->count(), sheets);
        QCOMPARE(viewer.sheetChooser()->currentText(), QString("表1"));
    }
    // Only the shown sheet has a table so far.
    QCOMPARE(viewer.window()->findChildren<QTableView*>().size(), qsizetype(1));
    const auto choose = [&viewer, tabs](int sheet) {
        if (tabs) {
            viewer.tabBar()->setCurrentIndex(sheet);
            return;
        }
        // Typed as a whole name and entered.
        QLineEdit* edit = viewer.sheetChooser()->lineEdit();
        edit->setFocus();
        edit->selectAll();
        edit->setText(viewer.sheetLabels()[sheet]);
        QTest::keyClick(edit, Qt::Key_Return);
    };
    // With 10,000 sheets, middle is 70,000 / 9 = 7777 by integer division.
    const int middle = sheets * 7 / 9;
    // Three distinct sheets are chosen: the middle, the first, then the last. Each first visit
    // builds one table, so three exist at the end.
    for (const int sheet : {middle, 0, sheets - 1}) {
        choose(sheet);
        QCOMPARE(viewer.currentSheet(), sheet);
        auto* view = qobject_cast<QTableView*>(shownPage(viewer));
        QVERIFY(view);
        QTRY_VERIFY(view->isVisible());
        const int number = sheet + 1;
        // Sheet index s is number s+1, with its text in sheet row (s+1) % 50 + 1, which is model
        // row (s+1) % 50. For example, index 7777 is number 7778, model row 28.
        const QModelIndex cell = view->model()->index(number % 50, 0);
        QCOMPARE(view->model()->data(cell).toString(), QString("第%1张").arg(number));
        if (!tabs)
            QCOMPARE(viewer.sheetChooser()->currentIndex(), sheet);
    }
    QCOMPARE(viewer.window()->findChildren<QTableView*>().size(), qsizetype(3));
    if (!tabs) {
        // Typing part of a name lists the sheets whose names contain it.
        QCompleter* completer = viewer.sheetChooser()->completer();
        // With 10,000 sheets the prefix is "7778", and only one sheet name contains it.
        completer->setCompletionPrefix(QString::number(middle + 1));
        QCOMPARE(completer->completionCount(), 1);
        QCOMPARE(completer->currentCompletion(), QString("表%1").arg(middle + 1));
        const QString part = "99";
        completer->setCompletionPrefix(part);
        // The expected count is the number of labels that contain "99", computed by
        // QStringList::filter.
        QCOMPARE(completer->completionCount(),
                 int(viewer.sheetLabels().filter(part).size())); // 99, 199, 990, ...
        // A text that names no sheet leaves the shown one and gets its name back.
        QLineEdit* edit = viewer.sheetChooser()->lineEdit();
        edit->setText("没有这张表");
        QTest::keyClick(edit, Qt::Key_Return);
        // The last choice was the last sheet; an unknown name leaves it shown, restores its name
        // in the edit, and adds no item to the chooser.
        QCOMPARE(viewer.currentSheet(), sheets - 1);
        QCOMPARE(viewer.sheetChooser()->currentText(), QString("表%1").arg(sheets));
        QCOMPARE(viewer.sheetChooser()->count(), sheets);
    }
}

void TestViewer::shownThroughTheEngine() {
    // Creates the automation application through the standard registry; the viewer only appears
    // once Visible is set.
    automation::ObjectPtr application = excel::standardRegistry().create("Excel.Application");
    QVERIFY(application);
    // The viewer window is found among the top-level widgets by its object name, and null is
    // returned if none matches.
    auto findViewer = [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QString("工作簿查看器"))
                return widget;
        return static_cast<QWidget*>(nullptr);
    };
    application->put("Visible", true);
    QWidget* window = findViewer();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QString("Vostrel 工作簿查看器"));
    auto* tabs = window->findChild<QTabBar*>();
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 0);
    // std::get throws if the "Workbooks" property does not hold an object.
    auto workbooks = std::get<automation::ObjectPtr>(application->get("Workbooks"));
    // An opened file goes by its file name, without the folders.
    const QString path = qEnvironmentVariable("VOSTREL_FIXTURES") + "/values.xlsx";
    const automation::Variant openArgs[] = {path.toStdString()};
    workbooks->call("Open", openArgs);
    QCOMPARE(window->windowTitle(), QString("Vostrel 工作簿查看器 - values.xlsx"));
    QCOMPARE(tabTexts(tabs), QStringList{"values"});
    // A new workbook gets a default name and one sheet; with two workbooks open, the labels gain
    // their prefixes.
    workbooks->call("Add");
    QCOMPARE(window->windowTitle(), QString("Vostrel 工作簿查看器 - values.xlsx、工作簿1"));
    QCOMPARE(tabTexts(tabs), QStringList({"values.xlsx: values", "工作簿1: Sheet1"}));
    // Clearing Visible hides the same viewer window.
    application->put("Visible", false);
    QVERIFY(!window->isVisible());
    application->call("Quit");
}

void TestViewer::opensBesideItsCompanion_data() {
    // The companion's frame; the viewer takes the side with more room.
    QTest::addColumn<QRect>("companion");
    QTest::addColumn<bool>("right");
    // A companion near the left edge leaves more room on its right; one at x = 560 is expected to
    // leave more room on its left.
    QTest::newRow("room on the right") << QRect(10, 40, 200, 150) << true;
    QTest::newRow("room on the left") << QRect(560, 40, 200, 150) << false;
}

// Inside the screen, beside the companion, never over it when the room beside
// is wide enough; the companion keeps the keyboard focus.
void TestViewer::opensBesideItsCompanion() {
    QFETCH(QRect, companion);
    QFETCH(bool, right);
    QWidget main;
    main.setGeometry(companion);
    main.show();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    WorkbookViewer viewer;
    viewer.setCompanion(&main);
    viewer.showWorkbooks({{"销售.xlsx", mixedWorkbook()}});
    QWidget* window = viewer.window();
    QVERIFY(window->isVisible());
    // The viewer is shown without activating, which is why the companion still holds the active
    // window at the end.
    QVERIFY(window->testAttribute(Qt::WA_ShowWithoutActivating));
    const QRect area = main.screen()->availableGeometry();
    // The failure message prints the viewer's position and size.
    QVERIFY2(area.contains(window->frameGeometry()), qPrintable(QString("%1,%2 %3x%4")
                                                                    .arg(window->x())
                                                                    .arg(window->y())
                                                                    .arg(window->width())
                                                                    .arg(window->height())));
    QVERIFY(!window->frameGeometry().intersects(main.frameGeometry()));
    if (right)
        QVERIFY(window->frameGeometry().left() > main.frameGeometry().right());
    else
        QVERIFY(window->frameGeometry().right() < main.frameGeometry().left());
    QCOMPARE(QApplication::activeWindow(), &main);
}

void TestViewer::placement_data() {
    // The screen's available area, the companion's frame, the frame the
    // viewer asks for, and the frame it gets (logical pixels).
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("companion");
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QRect>("frame");
    const QRect fullHd(0, 0, 1920, 1040);
    const QSize viewer(824, 554);
    QTest::newRow("room on the right")
        << fullHd << QRect(200, 100, 705, 424) << viewer << QRect(905, 100, 824, 554);
    QTest::newRow("room only on the left")
        << fullHd << QRect(1000, 100, 705, 424) << viewer << QRect(176, 100, 824, 554);
    QTest::newRow("narrowed on the right, a pixel more room on the left")
        << QRect(0, 0, 1440, 860) << QRect(368, 218, 705, 424) << viewer
        << QRect(1073, 218, 367, 554);
    QTest::newRow("narrowed on the left")
        << QRect(0, 0, 1440, 860) << QRect(400, 218, 705, 424) << viewer << QRect(0, 218, 400, 554);
    QTest::newRow("narrowed on the left, the only useful room")
        << QRect(0, 0, 1417, 860) << QRect(362, 218, 705, 424) << viewer << QRect(0, 218, 362, 554);
    QTest::newRow("below on a tall screen") << QRect(0, 0, 1080, 1880) << QRect(187, 728, 705, 424)
                                            << viewer << QRect(187, 1152, 824, 554);
    QTest::newRow("above on a tall screen") << QRect(0, 0, 1080, 1880) << QRect(187, 1300, 705, 424)
                                            << viewer << QRect(187, 746, 824, 554);
    // 1600 × 1000 at 125 % and 150 %, the main window centred: no room on
    // either side, so it narrows and goes where it covers the least.
    QTest::newRow("no room at 125 %: least cover")
        << QRect(0, 0, 1280, 800) << QRect(291, 202, 699, 395) << QSize(824, 524)
        << QRect(920, 276, 360, 524);
    QTest::newRow("no room at 150 %: least cover")
        << QRect(0, 0, 1067, 667) << QRect(184, 136, 699, 395) << QSize(824, 524)
        << QRect(707, 143, 360, 524);
    QTest::newRow("no room, far more on the left: least cover there")
        << QRect(0, 0, 1067, 667) << QRect(300, 136, 699, 395) << QSize(824, 524)
        << QRect(0, 143, 360, 524);
    QTest::newRow("taller than the screen at 150 %: shrunk")
        << QRect(0, 0, 1067, 667) << QRect(0, 136, 699, 395) << QSize(824, 900)
        << QRect(699, 0, 368, 667);
    QTest::newRow("larger than the screen, no companion: shrunk")
        << QRect(0, 0, 800, 600) << QRect() << QSize(1000, 900) << QRect(0, 0, 800, 600);
    QTest::newRow("no companion: centred")
        << QRect(0, 0, 800, 800) << QRect() << viewer << QRect(0, 123, 800, 554);
    QTest::newRow("companion partly off the left")
        << fullHd << QRect(-300, 100, 705, 424) << viewer << QRect(405, 100, 824, 554);
    QTest::newRow("companion partly off the top and right")
        << fullHd << QRect(1500, -100, 705, 424) << viewer << QRect(676, 0, 824, 554);
    QTest::newRow("second screen left of the first")
        << QRect(-1280, 0, 1280, 1024) << QRect(-1200, 100, 705, 424) << viewer
        << QRect(-495, 100, 495, 554);
    QTest::newRow("second screen, origin not at 0,0: least cover")
        << QRect(1920, -200, 1280, 1024) << QRect(2200, 0, 705, 424) << viewer
        << QRect(2840, 270, 360, 554);
}

// Beside the companion where there is room (right first), otherwise where it
// covers the least of it; always inside the available area.
void TestViewer::placement() {
    QFETCH(QRect, available);
    QFETCH(QRect, companion);
    QFETCH(QSize, wanted);
    QFETCH(QRect, frame);
    // viewerFrameBeside takes only rectangles, so placement is checked without any window.
    const QRect placed = excel::viewerFrameBeside(available, companion, wanted);
    QCOMPARE(placed, frame);
    QVERIFY(available.contains(placed));
}

// Each time it opens it is placed beside the companion again, wherever that
// went; once the user has moved it, it opens where they left it.
void TestViewer::reopensBesideItsCompanion() {
    QWidget main;
    main.setGeometry(10, 40, 200, 150);
    main.show();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    WorkbookViewer viewer;
    viewer.setCompanion(&main);
    viewer.showWorkbooks({{"销售.xlsx", mixedWorkbook()}});
    QWidget* window = viewer.window();
    QVERIFY(window->frameGeometry().left() > main.frameGeometry().right());

    // Closing the window and then moving the companion checks that reopening through showSheet
    // places it again, this time on the left.
    window->close();
    main.move(560, 40);
    viewer.showSheet("销售数据");
    QVERIFY(window->isVisible());
    QVERIFY(window->frameGeometry().right() < main.frameGeometry().left());
    QVERIFY(!window->frameGeometry().intersects(main.frameGeometry()));
    // hideViewer followed by showWorkbooks also places it again, back on the right.
    viewer.hideViewer();
    main.move(10, 40);
    viewer.showWorkbooks({{"销售.xlsx", mixedWorkbook()}});
    QVERIFY(window->frameGeometry().left() > main.frameGeometry().right());

    // Moved by the user, it stays there when it opens again.
    const QPoint moved = window->frameGeometry().topLeft() + QPoint(-150, 60);
    // Moving the window by hand here counts as the user's move: the next opening keeps this frame
    // even though the companion moved.
    window->move(moved);
    QCOMPARE(window->frameGeometry().topLeft(), moved);
    const QSize size = window->frameGeometry().size();
    window->close();
    main.move(560, 40);
    viewer.showSheet("空表");
    QVERIFY(window->isVisible());
    QCOMPARE(window->frameGeometry(), QRect(moved, size));
}

// A chosen sheet's tab comes up (and the window, once the user closed it);
// the marked column and rows get their backgrounds; a click on a column
// heading is reported with the column's number.
void TestViewer::pickerOfColumnsAndRows() {
    WorkbookViewer viewer;
    viewer.showWorkbooks({{"销售.xlsx", mixedWorkbook()}});
    // showSheet picks a tab by sheet name; "空表" is the third sheet.
    viewer.showSheet("空表");
    QCOMPARE(viewer.tabBar()->currentIndex(), 2);
    viewer.window()->close();
    QVERIFY(!viewer.window()->isVisible());
    // An unknown name does not reopen a window the user closed, while a known name does and
    // selects its tab.
    viewer.showSheet("没有这张表");
    QVERIFY(!viewer.window()->isVisible());
    viewer.showSheet("销售数据");
    QVERIFY(viewer.window()->isVisible());
    QCOMPARE(viewer.tabBar()->currentIndex(), 0);

    // highlightColumn takes a 1-based column (2 is B), and highlightRows a 1-based range of rows,
    // here 3 to 4.
    viewer.highlightColumn(2);
    viewer.highlightRows(3, 4);
    QTableView* view = tableOnTab(viewer, 0);
    // Takes 1-based row and column and gives 0 when no background is set.
    const auto background = [view](int row, int column) {
        const QVariant value = view->model()->index(row - 1, column - 1).data(Qt::BackgroundRole);
        return value.isValid() ? value.value<QColor>().rgba() : QRgb(0);
    };
    // Cells in both the marked column and rows get kPicked, cells only in the rows get
    // kPickedRows, and all others get none.
    QCOMPARE(background(3, 2), excel::SheetModel::kPicked);
    QCOMPARE(background(4, 2), excel::SheetModel::kPicked);
    QCOMPARE(background(2, 2), QRgb(0));
    QCOMPARE(background(3, 1), excel::SheetModel::kPickedRows);
    QCOMPARE(background(5, 1), QRgb(0));
    // Clearing the rows with 0, 0 colours every row of column B with kPicked, down to row 7.
    viewer.highlightRows(0, 0);
    QCOMPARE(background(2, 2), excel::SheetModel::kPicked);
    QCOMPARE(background(7, 2), excel::SheetModel::kPicked);
    QCOMPARE(background(3, 1), QRgb(0));
    // Column 0 clears the column's marking as well.
    viewer.highlightColumn(0);
    QCOMPARE(background(3, 2), QRgb(0));

    QList<int> clicked;
    QObject::connect(&viewer, &WorkbookViewer::columnClicked,
                     [&clicked](int column) { clicked << column; });
    QHeaderView* header = view->horizontalHeader();
    for (int section : {1, 27}) {
        // Scrolling to the section, then letting events run, lays out the header so that section
        // 27 (AB) is on screen before its position is read.
        view->scrollTo(view->model()->index(0, section));
        QTest::qWait(0);
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    // Header sections 1 and 27 are reported as columns 2 and 28, so the signal carries 1-based
    // column numbers.
    QCOMPARE(clicked, (QList<int>{2, 28}));
}

QTEST_MAIN(TestViewer)
#include "tst_viewer.moc"
