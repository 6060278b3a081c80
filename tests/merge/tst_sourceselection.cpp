#include "tests/support/WindowTesting.h"

#include "app/MainWindow.h"
#include "excel/ExcelApplication.h"
#include "excel/StandardRegistry.h"
#include "grid/MergeGrid.h"
#include "tests/support/ScriptedDialogs.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>

using namespace vostrel;
using testing::fixture;
using testing::items;
using testing::ScriptedDialogs;

namespace {

double numberOf(const automation::Variant& value) {
    const double* number = std::get_if<double>(&value);
    return number ? *number : -1;
}

/// The visible top-level windows other than `window` (the engine's viewer).
QList<QWidget*> otherWindows(const QWidget* window) {
    QList<QWidget*> found;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != window && top->isVisible() && !top->windowFlags().testFlag(Qt::ToolTip))
            found << top;
    }
    return found;
}

const QStringList kThreeSheets = {QStringLiteral("销售"), QStringLiteral("图表"),
                                  QStringLiteral("汇总")};

} // namespace

class TestSourceSelection : public QObject {
    Q_OBJECT
private slots:
    void init() {
        dialogs_ = std::make_unique<ScriptedDialogs>();
        window_ = std::make_unique<app::MainWindow>(excel::standardRegistry(), dialogs_.get());
        QVERIFY(window_->started());
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

    void cleanup() {
        window_.reset();
        QVERIFY2(dialogs_->problems().isEmpty(), qPrintable(dialogs_->problems().join('\n')));
        QVERIFY(!dialogs_->answersLeft());
    }

    void choosingAWorkbookListsItsSheets() {
        merge::Workbench& wb = window_->workbench();
        wb.controls.高级表格1->setCellText(0, 0, "标题");
        QVERIFY(otherWindows(window_.get()).isEmpty());

        const QString path = fixture(QStringLiteral("window-three-sheets-with-chart.xlsx"));
        choose(path);

        QCOMPARE(dialogs_->shown().size(), std::size_t{1});
        QCOMPARE(dialogs_->shown()[0].kind, ScriptedDialogs::Shown::Kind::OpenDialog);
        QCOMPARE(dialogs_->shown()[0].caption, QStringLiteral("EXCEL文件(*.xls)"));
        QCOMPARE(QString::fromStdString(wb.state.sourcePath), path);
        QCOMPARE(wb.controls.通用对话框1->fileName, path);
        QCOMPARE(wb.controls.文件名编辑框->text(),
                 QStringLiteral("window-three-sheets-with-chart.xlsx"));
        QCOMPARE(items(wb.controls.表组合框), kThreeSheets);
        QCOMPARE(wb.controls.表组合框->currentIndex(), 0);
        QCOMPARE(wb.controls.表组合框->currentText(), QStringLiteral("销售"));
        QCOMPARE(openWorkbookCount(), 1.0);

        // The engine's viewer window is shown, one tab per sheet.
        QVERIFY(std::get<bool>(application()->get("Visible")));
        QTRY_COMPARE(otherWindows(window_.get()).size(), 1);
        QStringList tabs;
        for (QTabBar* bar : otherWindows(window_.get()).front()->findChildren<QTabBar*>()) {
            for (int i = 0; i < bar->count(); ++i)
                tabs << bar->tabText(i);
        }
        QCOMPARE(tabs, kThreeSheets);

        // The merge table is not touched.
        QCOMPARE(wb.controls.高级表格1->cellText(0, 0), std::string("标题"));
        QCOMPARE(wb.state.nextColumn, 1);
    }

    void choosingASecondWorkbookReplacesTheFirst() {
        merge::Workbench& wb = window_->workbench();
        choose(fixture(QStringLiteral("window-three-sheets-with-chart.xlsx")));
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
        if (content != "missing") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        choose(path);

        QCOMPARE(dialogs_->shown().size(), std::size_t{2});
        const ScriptedDialogs::Shown& notice = dialogs_->shown()[1];
        QCOMPARE(notice.kind, ScriptedDialogs::Shown::Kind::Notice);
        QCOMPARE(notice.caption, QStringLiteral("提示"));
        QVERIFY2(notice.text.contains(QStringLiteral("坏的工作簿.xls")), qPrintable(notice.text));
        QVERIFY2(notice.text.size() > path.size(), qPrintable(notice.text)); // and a reason
        QCOMPARE(QString::fromStdString(wb.state.sourcePath), path);
        QCOMPARE(wb.controls.文件名编辑框->text(), QStringLiteral("坏的工作簿.xls"));
        QCOMPARE(wb.controls.表组合框->count(), 0);
        QCOMPARE(wb.controls.表组合框->currentIndex(), -1);
        QCOMPARE(openWorkbookCount(), 0.0); // the earlier workbook is closed

        // A good workbook afterwards opens as usual.
        dialogs_->clear();
        choose(fixture(QStringLiteral("window-second-workbook.xls")));
        QCOMPARE(wb.controls.表组合框->count(), 2);
        QVERIFY(dialogs_->notices().isEmpty());
    }

private:
    void choose(const QString& path) {
        dialogs_->answerFile(path);
        QTest::mouseClick(window_->workbench().controls.选择文件按钮, Qt::LeftButton);
    }

    automation::ObjectPtr application() {
        return window_->workbench().controls.Excel程序1->application();
    }

    double openWorkbookCount() {
        const automation::Variant books = application()->get("Workbooks");
        return numberOf(std::get<automation::ObjectPtr>(books)->get("Count"));
    }

    std::unique_ptr<ScriptedDialogs> dialogs_;
    std::unique_ptr<app::MainWindow> window_;
};

QTEST_MAIN(TestSourceSelection)
#include "tst_sourceselection.moc"
