// Recorded steps replayed in the real window: the person's dialogs (answered
// through the dialog seam) pick this month's files, Cancel and Escape stop, a
// step this month's files cannot take stops with a notice naming it.

#include "tests/support/WindowTesting.h"

#include "app/StepReplay.h"
#include "merge/TableHistory.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

using namespace vostrel;
using testing::MergeWindow;

// Registers QList<QStringList> with the meta-type system so replaysInTheWindow_data can use it as
// a data column and QFETCH can read it back.
Q_DECLARE_METATYPE(QList<QStringList>)

namespace {

// Upper bound in milliseconds for every wait on a replay, including the command-line test's own
// deadline.
constexpr int kReplayMs = 60000;

// Full path of the monthly fixture workbook window-流水-NAME.xls, with name read as UTF-8.
QString month(const char* name) {
    return testing::fixture(QStringLiteral("window-流水-%1.xls").arg(QString::fromUtf8(name)));
}

/// `text` with {11月}, {12月}, {缺表} as the monthly fixtures and {out} as `out`.
QString filled(QString text, const QString& out) {
    // Each placeholder becomes the full fixture path, so {12月} turns into month("12月"), before
    // {out} becomes the given folder.
    for (const char* name : {"11月", "12月", "缺表"})
        text.replace(u'{' + QString::fromUtf8(name) + u'}', month(name));
    return text.replace(QStringLiteral("{out}"), out);
}

// Writes the text as UTF-8 to steps.vostrel in folder and returns its path, or an empty string
// when the file cannot be opened or written; the QFile closes on leaving scope, so the text is on
// disk before a replay reads it.
QString writeSteps(const QString& folder, const QString& text) {
    const QString path = QDir(folder).filePath(QStringLiteral("steps.vostrel"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        return {};
    return path;
}

// Found by object name on the grid, as the save action is; nullptr when absent, which the caller
// checks.
QAction* replayAction(MergeWindow& w) {
    for (QAction* action : w.grid().actions()) {
        if (action->objectName() == QStringLiteral("重放合并步骤"))
            return action;
    }
    return nullptr;
}

/// The notices of the replay itself (a stop, a script refused).
QStringList replayNotices(const testing::ScriptedDialogs& dialogs) {
    QStringList texts;
    // Only two prefixes count: a stop reads 重放合并步骤在第 N 行停止 and a refused script starts 合并步骤文件; the
    // insertions' completion notices are skipped.
    for (const QString& text : dialogs.notices()) {
        if (text.startsWith(QStringLiteral("重放合并步骤")) ||
            text.startsWith(QStringLiteral("合并步骤文件")))
            texts << text;
    }
    return texts;
}

const QString kTwoColumns = QStringLiteral("# 合并步骤\n"
                                           "answer file {11月}\n"
                                           "click 选择文件按钮\n"
                                           "choose 表组合框 流水\n"
                                           "type 插入列编辑框 A\n"
                                           "click 插入列按钮\n"
                                           "type 插入列编辑框 C\n"
                                           "type 列标题编辑框 姓名\n"
                                           "click 插入列按钮\n");

// The December workbook's column A and its column C under the title 姓名 given in kTwoColumns, each
// header first, then three rows.
const QStringList kDecemberAccounts{"账号", "6222003", "6222001", "6222004"};
const QStringList kDecemberNames{"姓名", "王五", "张三", "赵六"};

} // namespace

class TestStepReplay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The dialogs' remembered folders go to a settings file of this run only.
        QVERIFY(settings_.isValid());
        // settings_ is a member, so this folder lasts for every test function of the run.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
    }

    void replaysInTheWindow_data() {
        QTest::addColumn<QString>("how");         // menu, shortcut or drop
        QTest::addColumn<bool>("tableBefore");    // a table made by hand first
        QTest::addColumn<QString>("script");      // see filled()
        QTest::addColumn<QStringList>("answers"); // file:PATH, cancel, ok
        QTest::addColumn<QList<QStringList>>("columns");
        QTest::addColumn<QString>("notice"); // the replay's own notice starts so; empty: none
        QTest::addColumn<QString>("saved");  // the file the save wrote, or empty

        // A replay that goes through with the 12月 workbook yields these two columns.
        const QList<QStringList> december{kDecemberAccounts, kDecemberNames};
        QTest::newRow("this month's file")
            << "menu" << false << kTwoColumns << QStringList{"file:{12月}"} << december << ""
            << "";
        // Answering with the recorded November file gives its two rows instead.
        QTest::newRow("the recorded file confirmed")
            << "shortcut" << false << kTwoColumns << QStringList{"file:{11月}"}
            << QList<QStringList>{{"账号", "6222001", "6222002"}, {"姓名", "张三", "李四"}} << ""
            << "";
        // With a table made first, an ok is queued ahead of the file answer for clearing that
        // table before the replay builds its own.
        QTest::newRow("dropped on a table, cleared first")
            << "drop" << true << kTwoColumns << QStringList{"ok", "file:{12月}"} << december << ""
            << "";
        QTest::newRow("the sheet is missing")
            << "menu" << false << kTwoColumns << QStringList{"file:{缺表}"} << QList<QStringList>{}
            << "重放合并步骤在第 4 行停止：\nchoose 表组合框 流水\n所选的工作簿中没有工作表“流水”"
            << "";
        QString pastUsedRange = kTwoColumns;
        pastUsedRange.replace(QStringLiteral("插入列编辑框 C\ntype 列标题编辑框 姓名"),
                              QStringLiteral("插入列编辑框 D\ntype 列标题编辑框 备注"));
        QTest::newRow("a column past the used range")
            << "drop" << false << pastUsedRange << QStringList{"file:{12月}"}
            << QList<QStringList>{kDecemberAccounts}
            << "重放合并步骤在第 9 行停止：\nclick 插入列按钮\n工作表“流水”只用到 C 列，没有 D 列"
            << "";
        QTest::newRow("a key title not in the table")
            << "menu" << false
            << kTwoColumns + QStringLiteral("click 关联列选择框\nchoose 关联列组合框 卡号\n"
                                            "type 插入列编辑框 B\nclick 插入列按钮\n")
            << QStringList{"file:{12月}"} << december
            << "重放合并步骤在第 11 行停止：\nchoose 关联列组合框 卡号\n"
               "合并表中没有标题为“卡号”的列，不能选作关联列"
            << "";
        // Selects cell 1 1, queues the recorded answer, deletes a row and then inserts B; %1
        // becomes ok or cancel.
        const QString deletion = QStringLiteral("cursor 1 1\nanswer %1\nclick 删除行按钮\n"
                                                "type 插入列编辑框 B\nclick 插入列按钮\n");
        // The person's Cancel against a recorded OK ends the replay at the deletion without a
        // notice: no row is deleted and B is never inserted.
        QTest::newRow("a question cancelled that was answered OK")
            << "menu" << false << kTwoColumns + deletion.arg(QStringLiteral("ok"))
            << QStringList{"file:{12月}", "cancel"} << december << ""
            << "";
        // When the recording cancelled too, the replay goes on: no row is deleted and B comes as a
        // third column.
        QTest::newRow("a question cancelled as recorded")
            << "menu" << false << kTwoColumns + deletion.arg(QStringLiteral("cancel"))
            << QStringList{"file:{12月}", "cancel"}
            << QList<QStringList>{kDecemberAccounts, kDecemberNames, {"姓名", "50", "75", "10"}}
            << ""
            << "";
        // Cancelling the second file dialog ends the replay quietly, keeping the two columns
        // already made.
        QTest::newRow("cancel at the second open")
            << "menu" << false
            << kTwoColumns + QStringLiteral("answer file {11月}\nclick 选择文件按钮\n"
                                            "choose 表组合框 流水\ntype 插入列编辑框 B\n"
                                            "click 插入列按钮\n")
            << QStringList{"file:{12月}", "cancel"} << december << ""
            << "";
        // The save dialog is offered the recorded name under {out}; the person's answer names the
        // December file, and that is the one saved.
        QTest::newRow("the save offers the recorded name")
            << "menu" << false
            << kTwoColumns + QStringLiteral("answer file {out}/合并-11月.xlsx\n"
                                            "click 保存合并按钮\nprint grid\n")
            << QStringList{"file:{12月}", "file:{out}/合并-12月.xlsx"} << december << ""
            << "{out}/合并-12月.xlsx";
        QTest::newRow("a line that is no command")
            << "drop" << false << QStringLiteral("answer file {11月}\nclick 选择文件按钮\n合并\n")
            << QStringList{} << QList<QStringList>{}
            << "合并步骤文件“steps.vostrel”第 3 行有误，没有重放：\n合并\n"
            << "";
    }
    void replaysInTheWindow() {
        QFETCH(QString, how);
        QFETCH(bool, tableBefore);
        QFETCH(QString, script);
        QFETCH(QStringList, answers);
        QFETCH(QList<QStringList>, columns);
        QFETCH(QString, notice);
        QFETCH(QString, saved);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString steps = writeSteps(tmp.path(), filled(script, tmp.path()));
        QVERIFY(!steps.isEmpty());

        MergeWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // A column inserted by hand first; nextColumn is the count of columns plus one, so 2 here.
        if (tableBefore) {
            w.open(testing::fixture(QStringLiteral("batch-销售.xls")));
            w.insert(QStringLiteral("销售"), QStringLiteral("B"));
            QCOMPARE(w.workbench().state.nextColumn, 2);
        }
        // Drops what the hand-made table left in the dialog record, so the checks below see only
        // the replay's notices and dialogs.
        w.dialogs.clear();
        // Menu and shortcut open a file dialog for the steps themselves, which takes the first
        // queued answer; a drop names the file and opens none.
        if (how != QStringLiteral("drop"))
            w.dialogs.answerFile(steps);
        // Answers queue in order; the file: prefix is five characters, so mid(5) leaves the path
        // with its placeholders still to fill.
        for (const QString& answer : answers) {
            if (answer == QStringLiteral("cancel"))
                w.dialogs.answerCancel();
            else if (answer == QStringLiteral("ok"))
                w.dialogs.answerOk();
            else
                w.dialogs.answerFile(filled(answer.mid(5), tmp.path()));
        }
        if (how == QStringLiteral("drop")) {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(steps)});
            QVERIFY(testing::dragAndDrop(w.window, data));
        } else if (how == QStringLiteral("shortcut")) {
            QTest::keyClick(&w.window, Qt::Key_R, Qt::ControlModifier);
        } else {
            QAction* replay = replayAction(w);
            QVERIFY(replay);
            QCOMPARE(replay->text(), QStringLiteral("重放合并步骤…"));
            QCOMPARE(replay->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
            replay->trigger();
        }
        if (how != QStringLiteral("drop")) {
            // The dialog for the steps lists the step files first.
            QVERIFY(!w.dialogs.shown().empty());
            QCOMPARE(w.dialogs.shown().front().caption,
                     QStringLiteral("Vostrel 合并步骤(*.vostrel)"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!w.window.replaying(), kReplayMs);
        // The title carries an Esc hint while replaying and must be back to plain Vostrel once it
        // ends.
        QCOMPARE(w.window.windowTitle(), QStringLiteral("Vostrel"));

        const QStringList own = replayNotices(w.dialogs);
        if (notice.isEmpty()) {
            QCOMPARE(own, QStringList());
        } else {
            QCOMPARE(own.size(), 1);
            QVERIFY2(own.front().startsWith(notice), qPrintable(own.front()));
        }
        // Each made column adds one to nextColumn, so two columns leave it at 3 and a refused
        // script at 1.
        QCOMPARE(w.workbench().state.nextColumn, static_cast<int>(columns.size()) + 1);
        for (int c = 0; c < columns.size(); ++c)
            QCOMPARE(testing::columnTexts(w.grid(), c), columns[c]);
        // Each file dialog of the steps opened on the file the steps name.
        const QStringList offered = w.dialogs.offeredFiles().mid(how == "drop" ? 0 : 1);
        // The answer file paths of the script in order; offered skips the steps dialog's entry
        // unless dropped, and a replay that stops early opens fewer dialogs, so offered need only
        // be a prefix of these.
        const QStringList recorded =
            filled(script, tmp.path())
                .split(u'\n')
                .filter(QRegularExpression(QStringLiteral("^answer file ")))
                .replaceInStrings(QStringLiteral("answer file "), QString());
        QCOMPARE(offered, recorded.mid(0, offered.size()));
        QCOMPARE(w.dialogs.savedFiles(),
                 saved.isEmpty() ? QStringList() : QStringList{filled(saved, tmp.path())});
        // Every queued answer must be used, and the dialog seam must report no problem.
        QVERIFY(!w.dialogs.answersLeft());
        QVERIFY2(w.dialogs.problems().isEmpty(), qPrintable(w.dialogs.problems().join(u'\n')));

        // Undo takes the replay back step by step, the clearing of the table
        // made by hand last.
        for (qsizetype i = 0; i < columns.size(); ++i)
            QVERIFY(w.window.undo());
        // One undo per made column brings the table back to no columns.
        QCOMPARE(w.workbench().state.nextColumn, 1);
        if (tableBefore) {
            // One more undo restores the hand-made column, whose header is 姓名.
            QVERIFY(w.window.undo());
            QCOMPARE(testing::columnTexts(w.grid(), 0).front(), QStringLiteral("姓名"));
        }
    }

    // Escape between two steps stops the replay where it stands.
    void escapeStopsTheReplay() {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        QString script = QStringLiteral("answer file {12月}\nclick 选择文件按钮\n");
        // Six insertions cycling A, B, C by i % 3 give the replay enough steps to be stopped
        // midway.
        for (int i = 0; i < 6; ++i)
            script +=
                QStringLiteral("type 插入列编辑框 %1\nclick 插入列按钮\n").arg(QChar(u'A' + i % 3));
        const QString steps = writeSteps(tmp.path(), filled(script, tmp.path()));
        MergeWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // replaySteps takes the path directly, so no steps dialog opens and this one answer serves
        // the file step.
        w.dialogs.answerFile(month("12月"));
        w.window.replaySteps(steps);
        QVERIFY(w.window.replaying());
        QVERIFY(w.window.windowTitle().contains(QStringLiteral("Esc")));
        // Waits until at least one column exists, so the replay is past its file open.
        QTRY_VERIFY_WITH_TIMEOUT(w.workbench().state.nextColumn >= 2, kReplayMs);
        // The person's undo key takes nothing back while the steps run, from
        // the focused box or from the grid.
        const int before = w.workbench().state.nextColumn;
        // focusWidget may be null, hence the fallback to the window; the grid is the second target
        // of Ctrl+Z.
        for (QWidget* target : {w.window.focusWidget(), static_cast<QWidget*>(&w.grid())}) {
            QTest::keyClick(target ? target : &w.window, Qt::Key_Z, Qt::ControlModifier);
            QVERIFY(w.window.replaying());
            QVERIFY2(w.workbench().state.nextColumn >= before,
                     qPrintable(QString::number(w.workbench().state.nextColumn)));
        }
        // Escape stops the replay at once: replaying() is already false on the next line, without
        // waiting.
        QTest::keyClick(&w.window, Qt::Key_Escape);
        QVERIFY(!w.window.replaying());
        QCOMPARE(w.window.windowTitle(), QStringLiteral("Vostrel"));
        // done counts the columns made; 1 to 5 shows the replay had started and was stopped before
        // its sixth insertion.
        const int done = w.workbench().state.nextColumn - 1;
        QVERIFY2(done >= 1 && done < 6, qPrintable(QString::number(done)));
        QCOMPARE(testing::columnTexts(w.grid(), 0), kDecemberAccounts);
        // A stop by Escape shows no stop notice.
        QCOMPARE(replayNotices(w.dialogs), QStringList());
        QVERIFY(w.dialogs.problems().isEmpty());
    }

    // With the window's own dialogs: the open dialog of a file choice starts
    // in the recorded file's folder with its name selected; the person picks
    // this month's file there, and answers the notices.
    void realDialogStartsOnTheRecordedFile() {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        // Both months are copied into one temporary folder, so the recorded November file and the
        // December one sit side by side in the dialog's listing.
        const QString november = tmp.filePath(QStringLiteral("流水-11月.xls"));
        const QString december = tmp.filePath(QStringLiteral("流水-12月.xls"));
        QVERIFY(QFile::copy(month("11月"), november));
        QVERIFY(QFile::copy(month("12月"), december));
        QString script = kTwoColumns;
        script.replace(QStringLiteral("{11月}"), november);
        const QString steps = writeSteps(tmp.path(), script);

        // A MainWindow of its own, without the scripted dialog seam, so the real QFileDialog and
        // QMessageBox appear.
        app::MainWindow window(excel::standardRegistry());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QStringList offered;
        QString folder;
        auto opened = testing::whenModal<QFileDialog>([&](QFileDialog* dialog) {
            // Read before anything is typed: the dialog's initial selection and folder, compared
            // below with the November copy and tmp.
            offered = dialog->selectedFiles();
            folder = dialog->directory().absolutePath();
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
            QVERIFY(name && list);
            // As a person types this month's name (the listing may still be filling in).
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    // Inside QTRY the typing repeats until the listing is filled; clearing the
                    // list's selection lets the typed name decide selectedFiles.
                    list->selectionModel()->clear();
                    name->setFocus();
                    name->setText(QStringLiteral("流水-12月.xls"));
                    return dialog->selectedFiles() == QStringList{december};
                }(),
                5000);
            static_cast<QDialog*>(dialog)->accept();
        });
        // The two insertions' notices.
        int notices = 0;
        // Holds one watch for each of the two insertion notices.
        std::vector<std::shared_ptr<testing::ModalWatch>> closed;
        for (int i = 0; i < 2; ++i)
            closed.push_back(testing::whenModal<QMessageBox>([&](QMessageBox* box) {
                ++notices;
                box->accept();
            }));
        window.replaySteps(steps);
        QTRY_VERIFY_WITH_TIMEOUT(!window.replaying(), kReplayMs);
        QVERIFY(*opened);
        // The notice count is awaited on its own, apart from the end of the replay.
        QTRY_COMPARE_WITH_TIMEOUT(notices, 2, kReplayMs);
        QCOMPARE(offered, QStringList{november});
        QCOMPARE(folder, tmp.path());
        const grid::MergeGrid& grid = *window.workbench().controls.高级表格1;
        QCOMPARE(testing::columnTexts(grid, 0), kDecemberAccounts);
        QCOMPARE(testing::columnTexts(grid, 1), kDecemberNames);
    }

    // `vostrel SCRIPT`: the program starts and replays the steps.
    void commandLineReplays() {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        // The program's journal folder follows XDG_STATE_HOME, so it lands under tmp.
        qputenv("XDG_STATE_HOME", QFile::encodeName(tmp.path()));
        const QString steps = writeSteps(tmp.path(), filled(kTwoColumns, tmp.path()));
        testing::ScriptedDialogs dialogs;
        // The December workbook answers the recorded open; the steps go straight to runMainWindow,
        // so no steps dialog takes this answer.
        dialogs.answerFile(month("12月"));
        QList<QStringList> columns;
        bool seenRunning = false;
        bool closed = false;
        bool timedOut = false;
        QElapsedTimer clock;
        clock.start();
        QTimer poll;
        // Polled every 20 ms while runMainWindow's loop runs: find the MainWindow among the
        // top-level widgets, wait for the replay to start and then end, read its columns and close
        // the window so the program returns.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (clock.elapsed() > kReplayMs) {
                // Neither the replay's end nor the program's: end it anyway.
                timedOut = true;
                poll.stop();
                testing::detail::closeEveryModal();
                QApplication::closeAllWindows();
                QApplication::quit();
                return;
            }
            app::MainWindow* window = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* found = qobject_cast<app::MainWindow*>(top))
                    window = found;
            }
            if (!window || closed)
                return;
            // The latch keeps a poll that comes before the replay starts from taking the still
            // empty table as finished.
            seenRunning = seenRunning || window->replaying();
            if (!seenRunning || window->replaying())
                return;
            // nextColumn minus one columns exist, so c stops before nextColumn - 1.
            for (int c = 0; c + 1 < window->workbench().state.nextColumn; ++c)
                columns << testing::columnTexts(*window->workbench().controls.高级表格1, c);
            // closed keeps later polls from touching the window once it is closing.
            closed = true;
            window->close();
        });
        poll.start(20);
        QCOMPARE(app::runMainWindow(excel::standardRegistry(), &dialogs, steps), 0);
        QVERIFY(!timedOut);
        QVERIFY(seenRunning);
        QCOMPARE(columns, (QList<QStringList>{kDecemberAccounts, kDecemberNames}));
        // The file dialog was offered the recorded November path, though the answer chose
        // December.
        QCOMPARE(dialogs.offeredFiles(), QStringList{month("11月")});
        QVERIFY(dialogs.problems().isEmpty());
    }

private:
    // Holds the settings file for the whole run; initTestCase points the user scope of QSettings
    // at it.
    QTemporaryDir settings_;
};

QTEST_MAIN(TestStepReplay)
#include "tst_stepreplay.moc"
