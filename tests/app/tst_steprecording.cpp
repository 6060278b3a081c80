// The session kept as steps in the real window: what the person does becomes
// lines of the script language, saved from the grid's context menu.

#include "tests/support/WindowTesting.h"

#include "app/StepRecorder.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>

using namespace vostrel;
using testing::MergeWindow;

// Each slot drives a testing::MergeWindow and checks the step text the recorder produces, through
// the grid's save action or through recordedSteps, and that saved steps replay to the same table.
class TestStepRecording : public QObject {
    Q_OBJECT
private slots:
    // Columns are 1-based numbers: 2 is B, 28 is 26 + 2 so AB, and 16384 is XFD. A run of
    // consecutive numbers becomes one span (3 to 6 gives C:F) and lone numbers follow after a
    // comma. A first row of 0 means whole columns, while rows 2 to 9 put row numbers on each part,
    // so columns 1, 2 and 4 give A2:B9,D2:D9.
    void rangeTextNamesTheSelection_data() {
        QTest::addColumn<std::vector<int>>("columns");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<QString>("range");
        QTest::addRow("one column") << std::vector<int>{2} << 0 << 0 << "B";
        QTest::addRow("a span and a lone column")
            << std::vector<int>{3, 4, 5, 6, 28} << 0 << 0 << "C:F,AB";
        QTest::addRow("cells") << std::vector<int>{1, 2, 4} << 2 << 9 << "A2:B9,D2:D9";
        QTest::addRow("past Z") << std::vector<int>{16384} << 0 << 0 << "XFD";
    }
    void rangeTextNamesTheSelection() {
        QFETCH(std::vector<int>, columns);
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(QString, range);
        merge::ColumnSelection selection;
        selection.columns = columns;
        // With a first row of 0 the rows stay unset, and the text names whole columns without row
        // numbers.
        if (first > 0)
            selection.rows = merge::RowSpan{first, last};
        QCOMPARE(app::StepRecorder::rangeText(selection), range);
    }

    /// Only what counts: the final texts, the answers before their clicks, the
    /// cursor with the deletion; a cancelled open leaves nothing.
    void savedStepsAreTheSession() {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString book = testing::fixture(QStringLiteral("batch-销售.xls"));
        MergeWindow w;
        // The queued Cancel answers the file dialog of the next click, so this open is abandoned;
        // the expected list has no step for it.
        w.dialogs.answerCancel();
        QTest::mouseClick(w.controls().选择文件按钮, Qt::LeftButton);
        w.open(book);
        // B and then A are typed into the same box, and only one type step with the final A is
        // expected.
        MergeWindow::type(w.controls().插入列编辑框, QStringLiteral("B"));
        MergeWindow::type(w.controls().插入列编辑框, QStringLiteral("A"));
        w.insert();
        w.form(QStringLiteral("C"), QStringLiteral("钱"));
        w.insert();
        // Expected as cursor 2 1, just ahead of the answer cancel and the delete click it goes
        // with.
        QVERIFY(w.grid().setCursorCell(2, 1));
        w.dialogs.answerCancel();
        QTest::mouseClick(w.controls().删除列按钮, Qt::LeftButton);
        QVERIFY(w.window.undo());

        // The save action is found by object name among the grid's actions, which the
        // ActionsContextMenu policy shows as the grid's context menu.
        QAction* save = nullptr;
        for (QAction* action : w.grid().actions()) {
            if (action->objectName() == QStringLiteral("保存合并步骤"))
                save = action;
        }
        QVERIFY(save);
        QCOMPARE(save->text(), QStringLiteral("保存合并步骤…"));
        QCOMPARE(save->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
        QCOMPARE(w.grid().contextMenuPolicy(), Qt::ActionsContextMenu);
        const QString path = tmp.filePath(QStringLiteral("本月.vostrel"));
        // The save dialog takes this path; answersLeft being false afterwards shows the save used
        // the queued answer.
        w.dialogs.answerFile(path);
        save->trigger();
        QVERIFY(!w.dialogs.answersLeft());
        QCOMPARE(w.dialogs.shown().back().caption, QStringLiteral("Vostrel 合并步骤(*.vostrel)"));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file ends with a newline, so splitting leaves an empty last element, matched by the
        // trailing QString() in expected.
        QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        QVERIFY(lines.size() > 2);
        QVERIFY2(lines[0].startsWith(QStringLiteral("# Vostrel 合并步骤，记录于 ")),
                 qPrintable(lines[0]));
        QVERIFY(lines[0].endsWith(QStringLiteral("程序版本 " VOSTREL_VERSION)));
        QVERIFY(lines[1].startsWith(QStringLiteral("# 重放：")));
        // The first two lines are comments, a header ending in the program version and a replay
        // hint; only the lines after them are compared.
        lines = lines.mid(2);
        const QStringList expected{QStringLiteral("answer file ") + book,
                                   QStringLiteral("click 选择文件按钮"),
                                   QStringLiteral("choose 表组合框 销售"),
                                   QStringLiteral("type 插入列编辑框 A"),
                                   QStringLiteral("click 插入列按钮"),
                                   QStringLiteral("type 插入列编辑框 C"),
                                   QStringLiteral("type 列标题编辑框 钱"),
                                   QStringLiteral("click 插入列按钮"),
                                   QStringLiteral("cursor 2 1"),
                                   QStringLiteral("answer cancel"),
                                   QStringLiteral("click 删除列按钮"),
                                   QStringLiteral("undo"),
                                   QString()};
        QCOMPARE(lines, expected);
    }

    /// The look-alike realign chosen in the completion notice is kept as a
    /// `realign` step right after its insertion, so the steps replayed in a
    /// new window rebuild the same table; the replayed insertion's notice
    /// offers no realign of its own, as the next step realigns.
    void realignIsKeptAsAStep_data() {
        QTest::addColumn<unsigned>("readings");
        QTest::addColumn<bool>("undone");
        QTest::addColumn<QString>("step");
        // Readings travel as the unsigned bits of merge::KeyReadings; 0 stands for a cancelled
        // realign, answered with std::nullopt below and expected to leave no realign step at all.
        QTest::newRow("blanks and number")
            << (merge::KeyReadings(merge::KeyReading::Blanks) | merge::KeyReading::Number).bits()
            << false << "realign blanks number";
        QTest::newRow("all, then undone")
            << merge::KeyReadings::all().bits() << true << "realign blanks width case number";
        QTest::newRow("cancelled") << 0u << false << "";
    }
    void realignIsKeptAsAStep() {
        QFETCH(unsigned, readings);
        QFETCH(bool, undone);
        QFETCH(QString, step);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString book = testing::fixture(QStringLiteral("batch-报告.xls"));
        MergeWindow w;
        w.open(book);
        w.insert(QStringLiteral("表"), QStringLiteral("A"));
        if (readings == 0)
            w.dialogs.answerRealign(std::nullopt);
        else
            w.dialogs.answerRealign(merge::KeyReadings::fromBits(readings));
        // This second insertion, from sheet 源相似, is the one whose completion notice takes the
        // queued realign answer.
        w.insert(QStringLiteral("源相似"), QStringLiteral("A"), {}, {}, {}, true);
        if (undone)
            QVERIFY(w.window.undo());
        const QStringList steps =
            QString::fromUtf8(w.window.recordedSteps(QDateTime::currentDateTime())).split(u'\n');
        // The last click 插入列按钮 is the second insertion's; the realign step must sit right after
        // it, and the undo, when made, right after that.
        const qsizetype keyed = steps.lastIndexOf(QStringLiteral("click 插入列按钮"));
        QVERIFY(keyed > 0);
        QCOMPARE(steps.filter(QStringLiteral("realign")),
                 step.isEmpty() ? QStringList() : QStringList{step});
        if (!step.isEmpty())
            QCOMPARE(steps[keyed + 1], step);
        if (undone)
            QCOMPARE(steps[keyed + 2], QStringLiteral("undo"));

        const QString path = tmp.filePath(QStringLiteral("相似键.vostrel"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(steps.join(u'\n').toUtf8()) > 0);
        file.close();
        // A fresh window replays the saved steps; its only queued answer is the workbook for the
        // recorded open, and answersLeft being false at the end shows it was used.
        MergeWindow again;
        again.dialogs.answerFile(book);
        again.window.replaySteps(path);
        QTRY_VERIFY_WITH_TIMEOUT(!again.window.replaying(), 60000);
        QCOMPARE(testing::snapshot(again.grid()), testing::snapshot(w.grid()));
        QCOMPARE(again.workbench().state.nextColumn, w.workbench().state.nextColumn);
        // Without a realign step the replayed insertion's notice offers its realign action once;
        // with one, the notice offers none.
        QCOMPARE(again.dialogs.actionsOffered().size(), std::size_t(step.isEmpty() ? 1 : 0));
        QVERIFY(again.dialogs.problems().isEmpty());
        QVERIFY(!again.dialogs.answersLeft());
    }
};

QTEST_MAIN(TestStepRecording)
#include "tst_steprecording.moc"
