#include "tests/support/WindowTesting.h"

#include "excel/engine/Workbook.h"
#include "excel/engine/WorkbookFiles.h"
#include "excel/viewer/SheetModel.h"
#include "excel/viewer/WorkbookViewer.h"
#include "grid/GridView.h"
#include "merge/KeyReadings.h"
#include "merge/TableHistory.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QMimeData>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <string>

using namespace vostrel;
using testing::MergeWindow;
using testing::ScriptedDialogs;

namespace {

const QString kDone = QStringLiteral("插入列完成");

QString columnsWorkbook() {
    return testing::fixture(QStringLiteral("merge-插入列.xlsx"));
}

/// The engine's viewer window, or null.
QWidget* viewerWindow() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QStringLiteral("工作簿查看器"))
            return top;
    }
    return nullptr;
}

/// The table the viewer shows.
QTableView* shownTable(QWidget* viewer) {
    auto* pages = viewer->findChild<QStackedWidget*>();
    return pages ? qobject_cast<QTableView*>(pages->currentWidget()) : nullptr;
}

/// The sheet the viewer's tab bar or, for many sheets, its sheet chooser has chosen.
QString shownTab(QWidget* viewer) {
    auto* tabs = viewer->findChild<QTabBar*>();
    auto* chooser = viewer->findChild<QComboBox*>(QStringLiteral("工作表选择框"));
    if (tabs && tabs->isVisible())
        return tabs->tabText(tabs->currentIndex());
    return chooser && chooser->isVisible() ? chooser->currentText() : QString();
}

/// Every sheet the viewer's tab bar or sheet chooser lists, in order.
QStringList listedSheets(QWidget* viewer) {
    QStringList names;
    auto* tabs = viewer->findChild<QTabBar*>();
    auto* chooser = viewer->findChild<QComboBox*>(QStringLiteral("工作表选择框"));
    for (int i = 0; tabs && i < tabs->count(); ++i)
        names.append(tabs->tabText(i));
    for (int i = 0; chooser && i < chooser->count(); ++i)
        names.append(chooser->itemText(i));
    return names;
}

QStringList comboTexts(const QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i));
    return texts;
}

/// The background the viewer gives cell (row, column), both 1-based; 0 for none.
QRgb background(QWidget* viewer, int row, int column) {
    const QTableView* table = shownTable(viewer);
    const QVariant value = table->model()->index(row - 1, column - 1).data(Qt::BackgroundRole);
    return value.isValid() ? value.value<QColor>().rgba() : QRgb(0);
}

} // namespace

class TestWindowInput : public QObject {
    Q_OBJECT
private slots:
    // Enter in any box of the insertion form inserts, exactly as 插入列 does.
    void enterInserts_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("range");
        QTest::newRow("插入列编辑框") << QStringLiteral("插入列编辑框") << false;
        QTest::newRow("列标题编辑框") << QStringLiteral("列标题编辑框") << false;
        QTest::newRow("开始行编辑框") << QStringLiteral("开始行编辑框") << true;
        QTest::newRow("结束行编辑框") << QStringLiteral("结束行编辑框") << true;
    }
    void enterInserts() {
        QFETCH(QString, box);
        QFETCH(bool, range);
        const QString first = range ? QStringLiteral("5") : QString();
        const QString last = range ? QStringLiteral("8") : QString();

        MergeWindow clicked;
        clicked.open(columnsWorkbook());
        clicked.insert(QStringLiteral("源"), QStringLiteral("C"), QStringLiteral("合计"), first,
                       last);

        MergeWindow typed;
        typed.open(columnsWorkbook());
        QVERIFY(typed.selectSheet(QStringLiteral("源")));
        typed.form(QStringLiteral("C"), QStringLiteral("合计"), first, last);
        auto* edit = testing::control<QLineEdit>(typed.window, box);
        QVERIFY(edit && edit->isEnabled());
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);

        QCOMPARE(typed.dialogs.notices(), QStringList{kDone});
        QCOMPARE(typed.workbench().state.nextColumn, 2);
        QCOMPARE(testing::columnTexts(typed.grid(), 0).front(), QStringLiteral("合计"));
        QCOMPARE(testing::snapshot(typed.grid()), testing::snapshot(clicked.grid()));
        QVERIFY(typed.dialogs.problems().isEmpty());
    }

    // A key-aligned insertion whose report found look-alikes offers
    // 按相似键重新对齐… beside OK: the dialog lists each reading with its count
    // and examples, all checked; OK realigns under the readings left checked,
    // Cancel changes nothing.
    void realignThroughTheNotice_data() {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<unsigned>("readings");
        QTest::addColumn<QStringList>("values"); // the new column, rows 1 to 11
        const QStringList exact{"v17", "", "", "", "", "v12", "", "v18", "v15", "", ""};
        QTest::newRow("all checked")
            << false << merge::KeyReadings::all().bits()
            << QStringList{"v17", "v21", "v19", "v8", "v9", "v12", "", "v18", "v15", "", ""};
        QTest::newRow("three readings unticked")
            << false << merge::KeyReadings(merge::KeyReading::Blanks).bits()
            << QStringList{"v17", "", "v14", "", "", "v12", "", "v18", "v15", "", ""};
        QTest::newRow("cancel") << true << 0u << exact;
    }
    void realignThroughTheNotice() {
        QFETCH(bool, cancel);
        QFETCH(unsigned, readings);
        QFETCH(QStringList, values);

        MergeWindow w;
        w.open(testing::fixture(QStringLiteral("batch-报告.xls")));
        w.insert(QStringLiteral("表"), QStringLiteral("A"));
        const auto table = testing::snapshot(w.grid());
        if (cancel)
            w.dialogs.answerRealign(std::nullopt);
        else
            w.dialogs.answerRealign(merge::KeyReadings::fromBits(readings));
        w.insert(QStringLiteral("源相似"), QStringLiteral("A"), {}, {}, {}, true);

        QCOMPARE(w.dialogs.actionsOffered(), QStringList{QStringLiteral("按相似键重新对齐…")});
        QCOMPARE(w.dialogs.readingChoices().size(), std::size_t{1});
        const QStringList labels = w.dialogs.readingChoices().front();
        QCOMPARE(labels.size(), 4);
        QCOMPARE(labels[0], QStringLiteral("首尾空白 2　例：“1001 ” → 1001；“ 7 ” → 7"));
        QVERIFY2(labels[1].startsWith(QStringLiteral("全角字符 3　例：“１００１” → 1001；")),
                 qPrintable(labels[1]));
        QCOMPARE(labels[2], QStringLiteral("大小写 1　例：“ab12” → AB12"));
        QCOMPARE(labels[3], QStringLiteral("数字写法 4　例：“7.0” → 7；“007” → 7；“7E0” → 7"));
        QCOMPARE(w.dialogs.notices(), QStringList(cancel ? 2 : 3, kDone));
        QCOMPARE(testing::columnTexts(w.grid(), 1).mid(1), values);
        QCOMPARE(w.workbench().state.nextColumn, 3);
        if (!cancel) {
            // One undo step back to the exact insertion's result, a second
            // to before it.
            QVERIFY(w.dialogs.shown().back().details.contains(QStringLiteral("按相似键放入")));
            QVERIFY(merge::undoTableCommand(w.workbench()));
            QCOMPARE(testing::columnTexts(w.grid(), 1).mid(1),
                     (QStringList{"v17", "", "", "", "", "v12", "", "v18", "v15", "", ""}));
            QCOMPARE(w.workbench().state.nextColumn, 3);
            QVERIFY(merge::undoTableCommand(w.workbench()));
            QCOMPARE(testing::snapshot(w.grid()), table);
            QCOMPARE(w.workbench().state.nextColumn, 2);
        }
        QVERIFY(w.dialogs.problems().isEmpty());
    }

    // Ctrl+O and Ctrl+S click 选择文件 and 保存合并 wherever the focus is in the window.
    void shortcutsClickTheButtons_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("dialog");
        QTest::newRow("Ctrl+O") << int(Qt::Key_O) << int(ScriptedDialogs::Shown::Kind::OpenDialog);
        QTest::newRow("Ctrl+S") << int(Qt::Key_S) << int(ScriptedDialogs::Shown::Kind::SaveDialog);
    }
    void shortcutsClickTheButtons() {
        QFETCH(int, key);
        QFETCH(int, dialog);
        MergeWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.controls().列标题编辑框->setFocus();
        w.dialogs.answerCancel();
        QTest::keyClick(w.controls().列标题编辑框, Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(w.dialogs.shown().size(), std::size_t{1});
        QCOMPARE(int(w.dialogs.shown().front().kind), dialog);
        QVERIFY(!w.dialogs.answersLeft());
    }

    // While the grid has the keyboard focus a frame in the highlight colour
    // runs along its cells; it goes when the focus leaves.
    void gridShowsItHasTheFocus() {
        MergeWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        auto* view = w.grid().findChild<grid::GridView*>();
        QVERIFY(view);
        const QColor highlight = view->palette().color(QPalette::Active, QPalette::Highlight);
        const auto edges = [view] {
            const QImage image = view->viewport()->grab().toImage();
            const int y = image.height() / 2;
            const int x = image.width() / 2;
            return QList<QColor>{image.pixelColor(0, y), image.pixelColor(image.width() - 1, y),
                                 image.pixelColor(x, 0), image.pixelColor(x, image.height() - 1)};
        };
        const QList<QColor> framed(4, highlight);
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        QCOMPARE(edges(), framed);
        w.controls().列标题编辑框->setFocus();
        QTRY_VERIFY(!view->hasFocus());
        for (const QColor& colour : edges())
            QVERIFY(colour != highlight);
    }

    // The viewer opens without taking the keyboard focus, shows the sheet chosen
    // in 表组合框, marks the typed column and the row range, and a click on a
    // column heading types that letter; closed, it comes back with the next choice.
    void viewerPicksColumns() {
        MergeWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.open(columnsWorkbook());
        QWidget* viewer = viewerWindow();
        QVERIFY(viewer && viewer->isVisible());
        QCOMPARE(QApplication::activeWindow(), &w.window);
        QCOMPARE(QApplication::focusWidget(), w.controls().选择文件按钮);
        QCOMPARE(shownTab(viewer), QStringLiteral("源"));

        QVERIFY(w.selectSheet(QStringLiteral("键")));
        QCOMPARE(shownTab(viewer), QStringLiteral("键"));
        QVERIFY(w.selectSheet(QStringLiteral("源")));
        QCOMPARE(shownTab(viewer), QStringLiteral("源"));

        MergeWindow::type(w.controls().插入列编辑框, QStringLiteral("c"));
        QCOMPARE(background(viewer, 2, 3), excel::SheetModel::kPicked);
        QCOMPARE(background(viewer, 2, 1), QRgb(0));
        w.form(QStringLiteral("C"), {}, QStringLiteral("5"), QStringLiteral("8"));
        QCOMPARE(background(viewer, 5, 3), excel::SheetModel::kPicked);
        QCOMPARE(background(viewer, 8, 3), excel::SheetModel::kPicked);
        QCOMPARE(background(viewer, 4, 3), QRgb(0));
        QCOMPARE(background(viewer, 6, 1), excel::SheetModel::kPickedRows);
        MergeWindow::setChecked(w.controls().行选择框, false);
        QCOMPARE(background(viewer, 4, 3), excel::SheetModel::kPicked);
        QCOMPARE(background(viewer, 6, 1), QRgb(0));

        // A click on heading B types "B", as if typed: the viewer follows it.
        QHeaderView* header = shownTable(viewer)->horizontalHeader();
        const QPoint onB(header->sectionViewportPosition(1) + header->sectionSize(1) / 2,
                         header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, onB);
        QCOMPARE(w.controls().插入列编辑框->text(), QStringLiteral("B"));
        QCOMPARE(background(viewer, 2, 2), excel::SheetModel::kPicked);
        QCOMPARE(background(viewer, 2, 3), QRgb(0));
        w.insert();
        QCOMPARE(w.dialogs.notices(), QStringList{kDone});
        QCOMPARE(testing::columnTexts(w.grid(), 0).front(), QStringLiteral("说明"));

        // Closed by the user, it comes back with the next sheet chosen.
        viewer->close();
        QVERIFY(!viewer->isVisible());
        QVERIFY(w.selectSheet(QStringLiteral("短")));
        QVERIFY(viewer->isVisible());
        QCOMPARE(shownTab(viewer), QStringLiteral("短"));
    }

    // A workbook of 10,000 sheets: the viewer lists the sheets 表组合框 lists,
    // follows the sheet chosen there with that sheet's cells, and marks the
    // typed column on it.
    void viewerFollowsAmongManySheets() {
        constexpr int kSheets = 10'000;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("万张工作表.xls"));
        {
            engine::Workbook generated;
            for (int i = 1; i <= kSheets; ++i)
                generated.addSheet("表" + std::to_string(i))
                    .setText(static_cast<std::uint32_t>(i % 50 + 1), 1,
                             "第" + std::to_string(i) + "张");
            engine::saveWorkbookFile(generated, path.toStdString());
        }
        MergeWindow w;
        w.open(path);
        QWidget* viewer = viewerWindow();
        QVERIFY(viewer && viewer->isVisible());
        QCOMPARE(w.controls().表组合框->count(), kSheets);
        QCOMPARE(listedSheets(viewer), comboTexts(w.controls().表组合框));
        QCOMPARE(shownTab(viewer), w.controls().表组合框->currentText());
        // The column typed before is marked on each sheet chosen after.
        MergeWindow::type(w.controls().插入列编辑框, QStringLiteral("a"));
        for (const int number : {7'777, 2, kSheets}) {
            const QString name = QStringLiteral("表%1").arg(number);
            QVERIFY(w.selectSheet(name));
            QCOMPARE(shownTab(viewer), name);
            QTableView* table = shownTable(viewer);
            QVERIFY(table);
            QCOMPARE(table->model()->index(number % 50, 0).data().toString(),
                     QStringLiteral("第%1张").arg(number));
            QCOMPARE(background(viewer, number % 50 + 1, 1), excel::SheetModel::kPicked);
        }
        MergeWindow::type(w.controls().插入列编辑框, QString());
        QCOMPARE(background(viewer, kSheets % 50 + 1, 1), QRgb(0));
    }

    // Each workbook chosen replaces what 表组合框 and the viewer show, also
    // when the sheet shown keeps its index: another workbook, or the same
    // file chosen again after it changed on disk.
    void viewerFollowsEachWorkbookChosen_data() {
        QTest::addColumn<QString>("first");  // chosen first, its second sheet shown
        QTest::addColumn<QString>("second"); // then chosen, or copied over the first's path
        QTest::addColumn<bool>("samePath");
        QTest::addColumn<QStringList>("sheets"); // the second's
        QTest::addColumn<QString>("a2");         // A2 of its first sheet
        const QString november = QStringLiteral("window-流水-11月.xls");
        const QString december = QStringLiteral("window-流水-12月.xls");
        const QString missing = QStringLiteral("window-流水-缺表.xls");
        QTest::newRow("another workbook")
            << december << missing << false << QStringList{"明细"} << "6222003";
        QTest::newRow("another workbook after the second sheet")
            << november << december << false << QStringList{"流水", "说明"} << "6222003";
        QTest::newRow("the same file changed on disk")
            << december << november << true << QStringList{"说明", "流水"} << "";
        QTest::newRow("the same file unchanged")
            << november << november << true << QStringList{"说明", "流水"} << "";
    }
    void viewerFollowsEachWorkbookChosen() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, samePath);
        QFETCH(QStringList, sheets);
        QFETCH(QString, a2);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString path = tmp.filePath(QStringLiteral("本月.xls"));
        QVERIFY(QFile::copy(testing::fixture(first), path));
        MergeWindow w;
        w.open(path);
        const merge::Controls& c = w.controls();
        excel::WorkbookViewer* viewer = w.window.viewer();
        QVERIFY(viewer);
        if (c.表组合框->count() > 1) {
            c.表组合框->setCurrentIndex(1);
            QCOMPARE(viewer->currentSheet(), 1);
        }
        MergeWindow::type(c.插入列编辑框, QStringLiteral("A"));
        if (samePath) {
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::copy(testing::fixture(second), path));
            w.open(path);
        } else {
            w.open(testing::fixture(second));
        }
        QCOMPARE(w.window.viewer(), viewer);
        QCOMPARE(testing::items(c.表组合框), sheets);
        QCOMPARE(c.表组合框->currentIndex(), 0);
        QCOMPARE(viewer->sheetLabels(), sheets);
        QCOMPARE(viewer->currentSheet(), 0);
        auto* pages = viewer->window()->findChild<QStackedWidget*>();
        QVERIFY(pages);
        QCOMPARE(pages->currentWidget(), viewer->pageOfSheet(0));
        const QTableView* view = viewer->viewOfSheet(0);
        QVERIFY(view && view->model());
        const QString a1 = sheets.front() == QStringLiteral("说明")
                               ? QStringLiteral("本表由网银导出")
                               : QStringLiteral("账号");
        QCOMPARE(view->model()->index(0, 0).data().toString(), a1);
        if (!a2.isEmpty())
            QCOMPARE(view->model()->index(1, 0).data().toString(), a2);
        QVERIFY(w.dialogs.problems().isEmpty());
    }

    // A workbook dropped on the window is chosen as the open dialog chooses it.
    void droppedWorkbookIsChosen() {
        MergeWindow dropped;
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(columnsWorkbook())});
        QVERIFY(testing::dragAndDrop(dropped.window, data));

        MergeWindow chosen;
        chosen.open(columnsWorkbook());

        // No file dialog: only the reading's progress, as for a chosen file.
        QCOMPARE(dropped.dialogs.shown().size(), std::size_t{1});
        QCOMPARE(dropped.dialogs.shown()[0].kind, ScriptedDialogs::Shown::Kind::Progress);
        const merge::Controls& d = dropped.controls();
        const merge::Controls& c = chosen.controls();
        QCOMPARE(d.文件名编辑框->text(), QStringLiteral("merge-插入列.xlsx"));
        QCOMPARE(d.文件名编辑框->text(), c.文件名编辑框->text());
        QCOMPARE(dropped.workbench().state.sourcePath, chosen.workbench().state.sourcePath);
        QCOMPARE(d.通用对话框1->fileName, c.通用对话框1->fileName);
        QVERIFY(testing::items(d.表组合框).contains(QStringLiteral("源")));
        QCOMPARE(testing::items(d.表组合框), testing::items(c.表组合框));
        QCOMPARE(d.表组合框->currentIndex(), 0);

        // And it is the source of the next insertion.
        dropped.insert(QStringLiteral("源"), QStringLiteral("C"));
        QCOMPARE(dropped.dialogs.notices(), QStringList{kDone});
        QCOMPARE(testing::columnTexts(dropped.grid(), 0).front(), QStringLiteral("金额"));
    }

    // Only one local file is taken; anything else is refused and changes nothing.
    void otherDropsAreRefused_data() {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("text");
        const QUrl file = QUrl::fromLocalFile(columnsWorkbook());
        QTest::newRow("two files") << QList<QUrl>{file, file} << QString();
        QTest::newRow("a folder") << QList<QUrl>{QUrl::fromLocalFile(QDir::tempPath())}
                                  << QString();
        QTest::newRow("a web address")
            << QList<QUrl>{QUrl(QStringLiteral("https://example.com/a.xls"))} << QString();
        QTest::newRow("a missing file")
            << QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/nonexistent/a.xls"))} << QString();
        QTest::newRow("plain text") << QList<QUrl>{} << columnsWorkbook();
    }
    void otherDropsAreRefused() {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QString, text);
        MergeWindow w;
        QMimeData data;
        if (!urls.isEmpty())
            data.setUrls(urls);
        if (!text.isEmpty())
            data.setText(text);
        QVERIFY(!testing::dragAndDrop(w.window, data));
        QVERIFY(w.dialogs.shown().empty());
        QCOMPARE(w.controls().文件名编辑框->text(), QString());
        QCOMPARE(w.controls().表组合框->count(), 0);
        QVERIFY(w.workbench().state.sourcePath.empty());
    }
};

QTEST_MAIN(TestWindowInput)
#include "tst_windowinput.moc"
