/*
 * Drives the main window's choice of source workbook. Each test queues a file answer and clicks
 * 选择文件按钮 through choose(), then checks the source path, the shown name, the sheet list, the
 * remembered dialog path, the engine's open-workbook count and its viewer window. init builds a
 * fresh ScriptedDialogs and MainWindow over the standard registry for every test. cleanup destroys
 * the window and then requires that the script recorded no problems and has no answers left.
 * Cancelling in the dialog or during the reading must keep the earlier state, an unopenable file
 * closes the earlier workbook and gives a notice, and startingWithAFile compares the program's
 * start with a file argument against picking that file.
 */
#include "tests/support/WindowTesting.h"

#include "app/MainWindow.h"
#include "app/QtUserDialogs.h"
#include "excel/ExcelApplication.h"
#include "excel/StandardRegistry.h"
#include "grid/MergeGrid.h"
#include "tests/support/LargeWorkbook.h"
#include "tests/support/ScriptedDialogs.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>

using namespace vostrel;
using testing::fixture;
using testing::items;
using testing::ScriptedDialogs;

namespace {

// The engine's numbers arrive as doubles. Any other variant gives -1, so a count check fails
// showing a value instead of throwing.
double numberOf(const automation::Variant& value) {
    const double* number = std::get_if<double>(&value);
    return number ? *number : -1;
}

/// The visible top-level windows other than `window` (the engine's viewer).
QList<QWidget*> otherWindows(const QWidget* window) {
    // Tool tips and hidden windows are skipped, so only windows actually on screen are counted.
    QList<QWidget*> found;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != window && top->isVisible() && !top->windowFlags().testFlag(Qt::ToolTip))
            found << top;
    }
    return found;
}

// The sheet names of window-three-sheets-with-chart.xlsx in workbook order; both the combo box and
// the viewer's tabs must list them this way.
const QStringList kThreeSheets = {QStringLiteral("销售"), QStringLiteral("图表"),
                                  QStringLiteral("汇总")};

/// The file dialogs answered from the script, the progress of long commands
/// shown in the window's own progress window, to be cancelled by hand.
class DialogsWithProgressWindow : public ScriptedDialogs {
public:
    // Only the progress goes to a real window, so a test can press its Cancel by hand; every other
    // dialog is still answered by ScriptedDialogs.
    std::unique_ptr<merge::Progress> startProgress(const QString& label) override {
        return window_.startProgress(label);
    }

private:
    app::QtUserDialogs window_;
};

/// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // Counts from construction on. Qt removes the filter when this object is destroyed.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Never consumes the event, so the widget still paints.
        return false;
    }
};

} // namespace

class TestSourceSelection : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The program's start journals the table: never into the real home.
        QVERIFY(state_.isValid());
        // Set before init builds any window, and state_ lives as long as the test object, so every
        // test's journal goes into the temporary folder.
        qputenv("XDG_STATE_HOME", state_.path().toUtf8());
    }

    void init() {
        dialogs_ = std::make_unique<ScriptedDialogs>();
        window_ = std::make_unique<app::MainWindow>(excel::standardRegistry(), dialogs_.get());
        // The window must report a successful start before anything is clicked.
        QVERIFY(window_->started());
        window_->show();
        // The window must be exposed so that clicks and paint events reach it.
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

    void cleanup() {
        // The window goes first. The script must then show no problems and no unused answers, so
        // each test uses exactly what it queued.
        window_.reset();
        QVERIFY2(dialogs_->problems().isEmpty(), qPrintable(dialogs_->problems().join('\n')));
        QVERIFY(!dialogs_->answersLeft());
    }

    void choosingAWorkbookListsItsSheets() {
        merge::Workbench& wb = window_->workbench();
        wb.controls.高级表格1->setCellText(0, 0, "标题");
        // No viewer window exists before a workbook is chosen.
        QVERIFY(otherWindows(window_.get()).isEmpty());

        const QString path = fixture(QStringLiteral("window-three-sheets-with-chart.xlsx"));
        choose(path);

        // The dialog, then the reading as a long command with its progress.
        QCOMPARE(dialogs_->shown().size(), std::size_t{2});
        QCOMPARE(dialogs_->shown()[0].kind, ScriptedDialogs::Shown::Kind::OpenDialog);
        QCOMPARE(dialogs_->shown()[0].caption, QStringLiteral("EXCEL文件(*.xls)"));
        QCOMPARE(dialogs_->shown()[1].kind, ScriptedDialogs::Shown::Kind::Progress);
        QCOMPARE(dialogs_->shown()[1].text, QStringLiteral("正在打开工作簿……"));
        QCOMPARE(QString::fromStdString(wb.state.sourcePath), path);
        QCOMPARE(wb.controls.通用对话框1->fileName, path);
        QCOMPARE(wb.controls.文件名编辑框->text(),
                 QStringLiteral("window-three-sheets-with-chart.xlsx"));
        QCOMPARE(items(wb.controls.表组合框), kThreeSheets);
        QCOMPARE(wb.controls.表组合框->currentIndex(), 0);
        QCOMPARE(wb.controls.表组合框->currentText(), QStringLiteral("销售"));
        // Exactly one workbook is open in the engine.
        QCOMPARE(openWorkbookCount(), 1.0);

        // The engine's viewer window is shown, one tab per sheet.
        QVERIFY(std::get<bool>(application()->get("Visible")));
        // Polled while events are processed, until the viewer shows or the wait ends.
        QTRY_COMPARE(otherWindows(window_.get()).size(), 1);
        QStringList tabs;
        for (QTabBar* bar : otherWindows(window_.get()).front()->findChildren<QTabBar*>()) {
            for (int i = 0; i < bar->count(); ++i)
                tabs << bar->tabText(i);
        }
        QCOMPARE(tabs, kThreeSheets);

        // The merge table is not touched.
        QCOMPARE(wb.controls.高级表格1->cellText(0, 0), std::string("标题"));
        // Choosing a source leaves the next insert column at 1.
        QCOMPARE(wb.state.nextColumn, 1);
    }

    void choosingASecondWorkbookReplacesTheFirst() {
        merge::Workbench& wb = window_->workbench();
        choose(fixture(QStringLiteral("window-three-sheets-with-chart.xlsx")));
        // Moved off the first sheet, so the return to index 0 after the second choice can be seen.
        wb.controls.表组合框->setCurrentIndex(2);
        const QString second = fixture(QStringLiteral("window-second-workbook.xls"));
        choose(second);
        QCOMPARE(QString::fromStdString(wb.state.sourcePath), second);
        QCOMPARE(wb.controls.文件名编辑框->text(), QStringLiteral("window-second-workbook.xls"));
        QCOMPARE(items(wb.controls.表组合框),
                 (QStringList{QStringLiteral("第一季度"), QStringLiteral("第二季度")}));
        QCOMPARE(wb.controls.表组合框->currentIndex(), 0);
        QCOMPARE(openWorkbookCount(), 1.0); // the first one is closed
        QVERIFY(dialogs_->notices().isEmpty());
    }

    // The name shown is the part after the last "/", blanks and Chinese kept.
    void shownNameIsTheLastPartOfThePath() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Nested folders, a blank and several dots in the name, so only the last / decides the
        // shown name and the dots are kept.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("月报/2026")));
        const QString path = dir.filePath(QStringLiteral("月报/2026/销售 数据.v2.xlsx"));
        QVERIFY(QFile::copy(fixture(QStringLiteral("window-three-sheets-with-chart.xlsx")), path));
        choose(path);
        QCOMPARE(window_->workbench().controls.文件名编辑框->text(),
                 QStringLiteral("销售 数据.v2.xlsx"));
        QCOMPARE(items(window_->workbench().controls.表组合框), kThreeSheets);
    }

    void cancelChangesNothing() {
        merge::Workbench& wb = window_->workbench();
        const QString path = fixture(QStringLiteral("window-three-sheets-with-chart.xlsx"));
        choose(path);
        // A sheet other than the first, which Cancel must leave selected.
        wb.controls.表组合框->setCurrentIndex(1);
        dialogs_->answerCancel();
        QTest::mouseClick(wb.controls.选择文件按钮, Qt::LeftButton);
        QCOMPARE(QString::fromStdString(wb.state.sourcePath), path);
        QCOMPARE(wb.controls.通用对话框1->fileName, path);
        QCOMPARE(wb.controls.文件名编辑框->text(),
                 QStringLiteral("window-three-sheets-with-chart.xlsx"));
        QCOMPARE(items(wb.controls.表组合框), kThreeSheets);
        QCOMPARE(wb.controls.表组合框->currentIndex(), 1);
        QCOMPARE(openWorkbookCount(), 1.0);
        QVERIFY(dialogs_->notices().isEmpty());
    }

    // Cancel in the progress of the reading: as if the file had not been chosen,
    // the earlier workbook still open and its sheet list usable.
    void cancelWhileReadingKeepsTheEarlierWorkbook() {
        merge::Workbench& wb = window_->workbench();
        const QString path = fixture(QStringLiteral("window-three-sheets-with-chart.xlsx"));
        choose(path);
        wb.controls.表组合框->setCurrentIndex(2);
        // Clears the record so that the indexes below count from the second choice.
        dialogs_->clear();
        // Cancel at the first progress step of the reading.
        dialogs_->cancelProgressAfter(1);
        choose(fixture(QStringLiteral("window-second-workbook.xls")));
        QCOMPARE(dialogs_->shown().size(), std::size_t{2});
        QCOMPARE(dialogs_->shown()[1].kind, ScriptedDialogs::Shown::Kind::Progress);
        QCOMPARE(dialogs_->shown()[1].text, QStringLiteral("正在打开工作簿……"));
        QCOMPARE(QString::fromStdString(wb.state.sourcePath), path);
        QCOMPARE(wb.controls.通用对话框1->fileName, path);
        QCOMPARE(wb.controls.文件名编辑框->text(),
                 QStringLiteral("window-three-sheets-with-chart.xlsx"));
        QCOMPARE(items(wb.controls.表组合框), kThreeSheets);
        QCOMPARE(wb.controls.表组合框->currentIndex(), 2);
        QCOMPARE(openWorkbookCount(), 1.0);
        QStringList tabs;
        for (QTabBar* bar : otherWindows(window_.get()).front()->findChildren<QTabBar*>()) {
            for (int i = 0; i < bar->count(); ++i)
                tabs << bar->tabText(i);
        }
        QCOMPARE(tabs, kThreeSheets);

        // Inserting column A of the first sheet shows the earlier workbook can still be read: rows
        // 0 and 3 of the grid get its texts.
        wb.controls.表组合框->setCurrentIndex(0);
        wb.controls.插入列编辑框->setText(QStringLiteral("A"));
        QTest::mouseClick(wb.controls.插入列按钮, Qt::LeftButton);
        QCOMPARE(dialogs_->notices(), QStringList{QStringLiteral("插入列完成")});
        QCOMPARE(wb.controls.高级表格1->cellText(0, 0), std::string("地区"));
        QCOMPARE(wb.controls.高级表格1->cellText(3, 0), std::string("华南"));
    }

    // A large .xlsx opened through the window: its progress window appears and
    // moves while the main window keeps repainting, and Cancel in it (its
    // button, or Escape) ends the reading as if the file had not been chosen,
    // the earlier workbook chosen and usable.
    void cancelLargeXlsxInTheProgressWindow_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel button") << false;
        QTest::newRow("Escape") << true;
    }
    void cancelLargeXlsxInTheProgressWindow() {
        QFETCH(bool, escape);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A million cells: some 35 MB of sheet XML, read for seconds under the
        // sanitizers and for longer than the progress window takes to show
        // (half a second) in any build.
        const QString large = dir.filePath(QStringLiteral("大表.xlsx"));
        // 100,000 rows by 10 columns.
        QVERIFY(testing::writeLargeXlsx(large.toStdString(), 100000, 10));

        // The window holds a raw pointer to dialogs_, so it is destroyed before dialogs_ is
        // replaced.
        window_.reset();
        dialogs_ = std::make_unique<DialogsWithProgressWindow>();
        window_ = std::make_unique<app::MainWindow>(excel::standardRegistry(), dialogs_.get());
        QVERIFY(window_->started());
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        merge::Workbench& wb = window_->workbench();
        const QString path = fixture(QStringLiteral("window-three-sheets-with-chart.xlsx"));
        choose(path);
        QCOMPARE(items(wb.controls.表组合框), kThreeSheets);
        // Index 2 must survive the cancelled reading.
        wb.controls.表组合框->setCurrentIndex(2);

        // Watches from the window's own event loop while the reading runs: once
        // the progress window shows a part done and the main window has
        // repainted since the progress window appeared, Cancel is pressed.
        PaintCounter painted(window_.get());
        QPointer<QProgressDialog> shown;
        QString label;
        // Stays -1 until the progress window is first seen; if it never shows, the check after the
        // reading reports that.
        int paintsWhenShown = -1;
        int valueWhenCancelled = -1;
        bool cancelPressed = false;
        QElapsedTimer watching;
        watching.start();
        QTimer watch;
        // Fires every 5 ms from the event loop that keeps running while choose() reads.
        watch.setInterval(5);
        connect(&watch, &QTimer::timeout, [&] {
            if (watching.elapsed() > 120000) { // the reading ends by itself long before
                watch.stop();
                return;
            }
            // The progress window is looked for as the active modal widget; ticks before it
            // appears do nothing.
            auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            if (!progress || !progress->isVisible())
                return;
            // At first sight the label and paint count are recorded, and the main window is asked
            // to repaint so that a later paint can be counted.
            if (!shown) {
                shown = progress;
                label = progress->labelText();
                paintsWhenShown = painted.paints;
                window_->update();
                return;
            }
            // Waits until the bar has moved and the main window has painted since the progress
            // window appeared.
            if (progress->value() <= 0 || painted.paints <= paintsWhenShown)
                return;
            valueWhenCancelled = progress->value();
            cancelPressed = true;
            // Stopped before the click, so no later tick clicks again while the cancel is handled.
            watch.stop();
            if (escape) {
                QTest::keyClick(progress, Qt::Key_Escape);
            } else {
                auto* button = progress->findChild<QPushButton*>();
                QVERIFY(button);
                QTest::mouseClick(button, Qt::LeftButton);
            }
        });
        watch.start();
        choose(large);
        // Stopped whether or not the watcher got as far as cancelling.
        watch.stop();

        QVERIFY2(paintsWhenShown >= 0, "the progress window never appeared");
        QVERIFY2(cancelPressed, "the progress never moved, or the window never repainted");
        QVERIFY(valueWhenCancelled > 0);
        QCOMPARE(label, QStringLiteral("正在打开工作簿……"));
        // The progress window must be gone within 10 seconds of the reading's end.
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 10000);

        // As if the large file had not been chosen.
        QCOMPARE(QString::fromStdString(wb.state.sourcePath), path);
        QCOMPARE(wb.controls.通用对话框1->fileName, path);
        QCOMPARE(wb.controls.文件名编辑框->text(),
                 QStringLiteral("window-three-sheets-with-chart.xlsx"));
        QCOMPARE(items(wb.controls.表组合框), kThreeSheets);
        QCOMPARE(wb.controls.表组合框->currentIndex(), 2);
        QCOMPARE(openWorkbookCount(), 1.0);
        QVERIFY(dialogs_->notices().isEmpty());

        // And the earlier workbook still usable.
        wb.controls.表组合框->setCurrentIndex(0);
        wb.controls.插入列编辑框->setText(QStringLiteral("A"));
        QTest::mouseClick(wb.controls.插入列按钮, Qt::LeftButton);
        QCOMPARE(dialogs_->notices(), QStringList{QStringLiteral("插入列完成")});
        QCOMPARE(wb.controls.高级表格1->cellText(0, 0), std::string("地区"));
        QCOMPARE(wb.controls.高级表格1->cellText(3, 0), std::string("华南"));
    }

    // The first choice cancelled while reading leaves the start state.
    void cancelWhileReadingTheFirstChoice() {
        merge::Workbench& wb = window_->workbench();
        dialogs_->cancelProgressAfter(1);
        choose(fixture(QStringLiteral("window-second-workbook.xls")));
        // With no earlier workbook, the cancel returns the start state, and the engine's viewer
        // stays hidden.
        QCOMPARE(wb.state.sourcePath, std::string());
        QCOMPARE(wb.controls.通用对话框1->fileName, QString());
        QCOMPARE(wb.controls.文件名编辑框->text(), QString());
        QCOMPARE(wb.controls.表组合框->count(), 0);
        QVERIFY(!std::get<bool>(application()->get("Visible")));
        QVERIFY(dialogs_->notices().isEmpty());
    }

    void cancelBeforeAnyChoice() {
        merge::Workbench& wb = window_->workbench();
        dialogs_->answerCancel();
        QTest::mouseClick(wb.controls.选择文件按钮, Qt::LeftButton);
        QCOMPARE(wb.state.sourcePath, std::string());
        QCOMPARE(wb.controls.文件名编辑框->text(), QString());
        QCOMPARE(wb.controls.表组合框->count(), 0);
        QVERIFY(!std::get<bool>(application()->get("Visible")));
        QVERIFY(otherWindows(window_.get()).isEmpty());
    }

    void unopenableFile_data() {
        QTest::addColumn<QByteArray>("content"); // "missing": the file is gone
        QTest::newRow("text in no encoding") << QByteArray("地区,金额\n\xFF\xFF\n");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("truncated zip") << QByteArray("PK\x03\x04\x14\x00\x00\x00", 8);
        QTest::newRow("truncated compound file")
            << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00\x00", 10);
        QTest::newRow("missing") << QByteArray("missing");
    }
    void unopenableFile() {
        QFETCH(QByteArray, content);
        merge::Workbench& wb = window_->workbench();
        choose(fixture(QStringLiteral("window-three-sheets-with-chart.xlsx")));
        dialogs_->clear();

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("坏的工作簿.xls"));
        // The missing row writes no file.
        if (content != "missing") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        choose(path);

        // The open dialog, the progress, then the notice.
        QCOMPARE(dialogs_->shown().size(), std::size_t{3});
        QCOMPARE(dialogs_->shown()[1].kind, ScriptedDialogs::Shown::Kind::Progress);
        const ScriptedDialogs::Shown& notice = dialogs_->shown()[2];
        QCOMPARE(notice.kind, ScriptedDialogs::Shown::Kind::Notice);
        QCOMPARE(notice.caption, QStringLiteral("提示"));
        QVERIFY2(notice.text.contains(QStringLiteral("坏的工作簿.xls")), qPrintable(notice.text));
        QVERIFY2(notice.text.size() > path.size(), qPrintable(notice.text)); // and a reason
        // Unlike a cancel, an unopenable file becomes the source path and the shown name, with an
        // empty sheet list and no current sheet.
        QCOMPARE(QString::fromStdString(wb.state.sourcePath), path);
        QCOMPARE(wb.controls.文件名编辑框->text(), QStringLiteral("坏的工作簿.xls"));
        QCOMPARE(wb.controls.表组合框->count(), 0);
        QCOMPARE(wb.controls.表组合框->currentIndex(), -1);
        QCOMPARE(openWorkbookCount(), 0.0); // the earlier workbook is closed

        // A good workbook afterwards opens as usual.
        dialogs_->clear();
        // A later good choice fills the sheet list again and gives no notice.
        choose(fixture(QStringLiteral("window-second-workbook.xls")));
        QCOMPARE(wb.controls.表组合框->count(), 2);
        QVERIFY(dialogs_->notices().isEmpty());
    }

    // `vostrel FILE`: the window started as the program starts it, with FILE
    // relative to the current folder, ends up exactly as after picking FILE in
    // 选择文件按钮's dialog: the same source, shown name, sheet list, remembered
    // path, viewer and notices.
    void startingWithAFile_data() {
        QTest::addColumn<QString>("file"); // in the fixtures folder
        QTest::newRow("xlsx with a chart sheet") << "window-three-sheets-with-chart.xlsx";
        QTest::newRow("xls") << "window-second-workbook.xls";
        QTest::newRow("missing") << "不存在的工作簿.xls";
        QTest::newRow("a folder") << "xls";
    }
    void startingWithAFile() {
        QFETCH(QString, file);
        // First the ordinary pick, whose outcome is the reference.
        choose(fixture(file));
        const Outcome picked = outcome(window_->workbench(), *dialogs_);
        QCOMPARE(picked.sourcePath, fixture(file));

        ScriptedDialogs startDialogs;
        Outcome started;
        // The working folder is restored right after the run, before any check can end the test.
        const QString previousFolder = QDir::currentPath();
        // The bare name passed below resolves against the folder named by VOSTREL_FIXTURES.
        QVERIFY(QDir::setCurrent(qEnvironmentVariable("VOSTREL_FIXTURES")));
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The started window is a visible MainWindow other than the test's own that has a
            // source path. unopenableFile shows that even a missing file sets one, so the missing
            // row is found too.
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* window = qobject_cast<app::MainWindow*>(top);
                if (!window || window == window_.get() || !window->isVisible() ||
                    window->workbench().state.sourcePath.empty())
                    continue;
                // Choosing runs to its end inside one event, so it is complete here.
                started = outcome(window->workbench(), startDialogs);
                window->close();
                // The test's own window stays open, so the loop is ended here.
                QApplication::exit(0);
                return;
            }
        });
        poll.start(10);
        QTimer guard; // never hang the run
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(1); });
        // After 20 seconds the loop ends with 1, which fails the exit-code check.
        guard.start(20000);
        // Runs the program's start with the relative name, inside its own event loop, which the
        // poll ends with 0.
        const int exitCode = app::runMainWindow(excel::standardRegistry(), &startDialogs, file);
        QDir::setCurrent(previousFolder);
        QCOMPARE(exitCode, 0);
        QVERIFY2(startDialogs.problems().isEmpty(), qPrintable(startDialogs.problems().join('\n')));

        QCOMPARE(started.sourcePath, picked.sourcePath);
        QCOMPARE(started.rememberedPath, picked.rememberedPath);
        QCOMPARE(started.shownName, picked.shownName);
        QCOMPARE(started.sheets, picked.sheets);
        QCOMPARE(started.currentSheet, picked.currentSheet);
        QCOMPARE(started.viewerShown, picked.viewerShown);
        QCOMPARE(started.notices, picked.notices);
        // Nothing was asked: no dialog opened.
        for (const ScriptedDialogs::Shown& shown : startDialogs.shown())
            QVERIFY(shown.kind != ScriptedDialogs::Shown::Kind::OpenDialog);
    }

private:
    struct Outcome {
        QString sourcePath, rememberedPath, shownName;
        QStringList sheets;
        // -2 is neither a sheet index nor the -1 of an empty combo box, so an outcome that was
        // never filled can be told apart.
        int currentSheet = -2;
        bool viewerShown = false;
        QStringList notices;
    };

    static Outcome outcome(merge::Workbench& wb, const ScriptedDialogs& dialogs) {
        Outcome o;
        o.sourcePath = QString::fromStdString(wb.state.sourcePath);
        o.rememberedPath = wb.controls.通用对话框1->fileName;
        o.shownName = wb.controls.文件名编辑框->text();
        o.sheets = items(wb.controls.表组合框);
        o.currentSheet = wb.controls.表组合框->currentIndex();
        // Whether the engine's viewer is visible, read from the application's Visible property.
        o.viewerShown = std::get<bool>(wb.controls.Excel程序1->application()->get("Visible"));
        o.notices = dialogs.notices();
        return o;
    }

    void choose(const QString& path) {
        dialogs_->answerFile(path);
        // Queues the file answer, then clicks the button that opens the dialog.
        QTest::mouseClick(window_->workbench().controls.选择文件按钮, Qt::LeftButton);
    }

    automation::ObjectPtr application() {
        return window_->workbench().controls.Excel程序1->application();
    }

    double openWorkbookCount() {
        const automation::Variant books = application()->get("Workbooks");
        // The engine's Workbooks.Count as a double, or -1 when it is not a number.
        return numberOf(std::get<automation::ObjectPtr>(books)->get("Count"));
    }

    // Lives as long as the test object, so the folder XDG_STATE_HOME points to stays valid.
    QTemporaryDir state_;
    // Declared before window_, so when the test object is destroyed window_ goes first, while the
    // dialogs it points to still exist.
    std::unique_ptr<ScriptedDialogs> dialogs_;
    std::unique_ptr<app::MainWindow> window_;
};

QTEST_MAIN(TestSourceSelection)
#include "tst_sourceselection.moc"
