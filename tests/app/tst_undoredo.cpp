/*
 * Checks that an undo followed by a redo leaves the merge window exactly as it was. Seeded
 * sessions play random commands drawn by Session::next on two MergeWindows at once; after each
 * command the second window also undoes and redoes whenever its history has a step to undo.
 * state() turns each window into text lines, and those lines are compared one by one, along with
 * the notices, the problems and any dialog answers left unused. Each Command carries its script
 * line, so a failure prints the whole session that led to it.
 */
#include "tests/support/WindowTesting.h"

#include "merge/TableHistory.h"

#include <QGroupBox>
#include <QLabel>

#include <random>

using namespace vostrel;
using testing::MergeWindow;

namespace {

/// Everything a person sees of the window: the table with its sizes and
/// cursor, nextColumn, and each named control's enabled state, tick, text and
/// list, one line each.
QStringList state(MergeWindow& w) {
    // The lines always come in the same order: the grid line, the cells, the sizes, then one line
    // per control in namedControls order. That lets the caller compare the two windows line by
    // line.
    QStringList lines;
    const testing::GridSnapshot grid = testing::snapshot(w.grid());
    // The cursor and nextColumn are part of the line, so a redo that brings back the cells but not
    // the cursor or nextColumn still shows up as a difference.
    lines << QStringLiteral("grid %1x%2 cursor %3,%4 next %5")
                 .arg(grid.rows)
                 .arg(grid.columns)
                 .arg(grid.cursorRow)
                 .arg(grid.cursorColumn)
                 .arg(w.workbench().state.nextColumn);
    QStringList cells;
    for (const std::string& text : grid.texts)
        cells << QString::fromStdString(text);
    lines << QStringLiteral("cells ") + cells.join(u'|');
    // Widths come first and heights after, in one list: widths 64 and 80 with a height of 20 give
    // "sizes 64,80,20".
    QStringList sizes;
    for (int width : grid.widths)
        sizes << QString::number(width);
    for (int height : grid.heights)
        sizes << QString::number(height);
    lines << QStringLiteral("sizes ") + sizes.join(u',');
    for (QWidget* control : w.window.namedControls()) {
        QString line = control->objectName() +
                       (control->isEnabled() ? QStringLiteral(" on") : QStringLiteral(" off"));
        // Only checkable buttons get a tick word; plain push buttons report just on or off.
        if (auto* box = qobject_cast<QAbstractButton*>(control); box && box->isCheckable())
            line += box->isChecked() ? QStringLiteral(" ticked") : QStringLiteral(" unticked");
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            line += QStringLiteral(" text=") + edit->text();
        // The whole item list goes into the line, so a list rebuilt differently after undo and
        // redo differs even when the current text matches.
        if (auto* combo = qobject_cast<QComboBox*>(control))
            line += QStringLiteral(" text=%1 index=%2 items=%3")
                        .arg(combo->currentText())
                        .arg(combo->currentIndex())
                        .arg(testing::items(combo).join(u'|'));
        lines << line;
    }
    return lines;
}

/// One command of a scripted session, as `vostrel --batch` gives it: typing
/// into a box, clicking a button or check box (a deletion with its answer),
/// choosing an item, putting the cursor on a cell, choosing a workbook, undo
/// and redo. A command the window would refuse (a disabled control, an item
/// or a cell that is not there) is not given.
struct Command {
    QString text; // as a script line, for the failure message
    std::function<void(MergeWindow&)> run;
};

class Session {
public:
    // The same seed yields the same commands as long as the windows pass through the same states,
    // because several cases look at the window before they draw.
    explicit Session(unsigned seed) : random_(seed) {}

    /// The next command for the window in its present state.
    Command next(MergeWindow& w) {
        const merge::Controls& c = w.controls();
        // A case whose control is disabled or that has nothing to do draws again with continue;
        // cases such as 3 always return, so the loop ends.
        for (;;) {
            // Sixteen equal draws: typing a letter, clicking 关联列选择框 and clicking 插入列按钮 each own
            // two cases, so each comes up with chance 2/16.
            switch (pick(16)) {
            case 0:
            case 1: {
                const QString letter = QString(QChar(u'A' + pick(4)));
                return {QStringLiteral("type 插入列编辑框 ") + letter, [=](MergeWindow& m) {
                            MergeWindow::type(m.controls().插入列编辑框, letter);
                        }};
            }
            case 2: {
                static const QStringList titles{QString(), QStringLiteral("标题"),
                                                QStringLiteral("编号")};
                const QString title = titles[pick(3)];
                return {QStringLiteral("type 列标题编辑框 ") + title, [=](MergeWindow& m) {
                            MergeWindow::type(m.controls().列标题编辑框, title);
                        }};
            }
            case 3:
                return click(QStringLiteral("行选择框"),
                             [](const merge::Controls& k) { return k.行选择框; });
            case 4:
                if (!c.开始行编辑框->isEnabled())
                    continue;
                return typeRow(pick(2) == 0);
            case 5:
            case 6:
                return click(QStringLiteral("关联列选择框"),
                             [](const merge::Controls& k) { return k.关联列选择框; });
            case 7:
                if (!c.关联列组合框->isEnabled() || c.关联列组合框->count() == 0)
                    continue;
                return choose(QStringLiteral("关联列组合框"), pick(c.关联列组合框->count()),
                              [](const merge::Controls& k) { return k.关联列组合框; });
            case 8:
                // std::max keeps pick above zero even for an empty combo. The index 0 drawn then
                // is skipped at run time, because 0 >= count.
                return choose(QStringLiteral("表组合框"), pick(std::max(1, c.表组合框->count())),
                              [](const merge::Controls& k) { return k.表组合框; });
            case 9:
            case 10:
                return click(QStringLiteral("插入列按钮"),
                             [](const merge::Controls& k) { return k.插入列按钮; });
            case 11: {
                const int rows = w.grid().RowCount();
                const int columns = w.grid().ColCount();
                // The cursor needs at least one cell past row and column 0. Otherwise it is still
                // cleared one time in five. With 5 rows and 3 columns, the row falls in 1…4 and
                // the column in 1…2.
                if (rows < 2 || columns < 2 || pick(5) == 0)
                    return {QStringLiteral("cursor none"),
                            [](MergeWindow& m) { m.grid().clearCursor(); }};
                const int row = 1 + pick(rows - 1);
                const int column = 1 + pick(columns - 1);
                return {QStringLiteral("cursor %1 %2").arg(row).arg(column),
                        [=](MergeWindow& m) { m.grid().setCursorCell(row, column); }};
            }
            case 12:
                // The row button is chosen half the time, and the question is answered ok two
                // times in three.
                return deletion(pick(2) == 0, pick(3) != 0);
            case 13:
                return click(QStringLiteral("清空数据按钮"),
                             [](const merge::Controls& k) { return k.清空数据按钮; });
            case 14: {
                static const QStringList books{QStringLiteral("batch-销售.xls"),
                                               QStringLiteral("batch-地区.xlsx")};
                const QString book = books[pick(2)];
                return {QStringLiteral("answer file ") + book +
                            QStringLiteral("; click 选择文件按钮"),
                        [=](MergeWindow& m) { m.open(testing::fixture(book)); }};
            }
            case 15:
                // Undo is chosen half the time when it is possible; otherwise redo is tried; if
                // neither is possible, the loop draws again.
                if (pick(2) == 0 && w.workbench().history.canUndo())
                    return {QStringLiteral("undo"),
                            [](MergeWindow& m) { merge::undoTableCommand(m.workbench()); }};
                if (w.workbench().history.canRedo())
                    return {QStringLiteral("redo"),
                            [](MergeWindow& m) { merge::redoTableCommand(m.workbench()); }};
                continue;
            }
        }
    }

private:
    // Returns 0…n−1 inclusive, so n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    template <class Control>
    static Command click(const QString& name, Control control) {
        return {QStringLiteral("click ") + name,
                [=](MergeWindow& m) { QTest::mouseClick(control(m.controls()), Qt::LeftButton); }};
    }
    template <class Control>
    static Command choose(const QString& name, int index, Control control) {
        return {QStringLiteral("choose %1 #%2").arg(name).arg(index), [=](MergeWindow& m) {
                    QComboBox* combo = control(m.controls());
                    // The index was drawn from the first window's state, so it is checked again
                    // against the count of the window it runs on.
                    if (index >= combo->count())
                        return;
                    combo->setCurrentIndex(index);
                    // setCurrentIndex alone does not emit the activated signals, which Qt sends
                    // only for user choices, so both are emitted by hand as a user's pick would.
                    emit combo->activated(index);
                    emit combo->textActivated(combo->itemText(index));
                }};
    }
    Command typeRow(bool first) {
        const QString row = QString::number(1 + pick(6));
        return {QString(first ? QStringLiteral("type 开始行编辑框 ")
                              : QStringLiteral("type 结束行编辑框 ")) +
                    row,
                [=](MergeWindow& m) {
                    MergeWindow::type(first ? m.controls().开始行编辑框 : m.controls().结束行编辑框,
                                      row);
                }};
    }
    static Command deletion(bool row, bool ok) {
        return {QStringLiteral("answer %1; click %2")
                    .arg(ok ? QStringLiteral("ok") : QStringLiteral("cancel"),
                         row ? QStringLiteral("删除行按钮") : QStringLiteral("删除列按钮")),
                [=](MergeWindow& m) {
                    // The question comes only when the cursor is on a cell.
                    const bool asks =
                        row ? m.grid().cursorRow() != -1 : m.grid().cursorColumn() != -1;
                    // An answer is queued only when the question will come; a queued answer that
                    // nobody uses would fail the check for leftover answers at the end of the
                    // step.
                    if (asks)
                        ok ? m.dialogs.answerOk() : m.dialogs.answerCancel();
                    QTest::mouseClick(
                        testing::control<QPushButton>(m.window, row ? QStringLiteral("删除行按钮")
                                                                    : QStringLiteral("删除列按钮")),
                        Qt::LeftButton);
                }};
    }

    std::mt19937 random_;
};

} // namespace

class TestUndoRedo : public QObject {
    Q_OBJECT
private slots:
    // Seeded random sessions, each played on two windows side by side; the
    // second does "undo; redo" after every command that left something to undo.
    // Both show the same table and the same controls after every command, and
    // the same notices: "undo; redo" anywhere changes nothing.
    void undoThenRedoChangesNothing() {
        // 200 seeds of 14 commands each give 2800 compared steps.
        constexpr unsigned kSessions = 200;
        constexpr int kCommands = 14;
        // Both windows are reused for every seed; the reset below brings them back to the same
        // start.
        MergeWindow plain;
        MergeWindow undoing;
        for (unsigned seed = 1; seed <= kSessions; ++seed) {
            Session session(seed);
            QStringList played;
            // A fresh start: the sales workbook and one column, so there is
            // always a step to undo; the form as after start-up.
            for (MergeWindow* w : {&plain, &undoing}) {
                // The reset order is: clear the data, untick both check boxes, open the sales
                // book, insert column A, then clear the dialogs so that only this session's
                // notices are compared.
                QTest::mouseClick(w->controls().清空数据按钮, Qt::LeftButton);
                MergeWindow::setChecked(w->controls().行选择框, false);
                MergeWindow::setChecked(w->controls().关联列选择框, false);
                w->open(testing::fixture(QStringLiteral("batch-销售.xls")));
                w->form(QStringLiteral("A"));
                w->insert();
                w->dialogs.clear();
            }
            for (int i = 0; i < kCommands; ++i) {
                // The command is drawn from the plain window's state. Because both windows matched
                // after the previous step, the same command fits the other window too.
                const Command command = session.next(plain);
                played << command.text;
                command.run(plain);
                command.run(undoing);
                // Undo and redo must both report success, so a history that claims a step but
                // cannot replay it fails here.
                if (undoing.workbench().history.canUndo()) {
                    QVERIFY(merge::undoTableCommand(undoing.workbench()));
                    QVERIFY(merge::redoTableCommand(undoing.workbench()));
                }
                const QString where = QStringLiteral("seed %1 after:\n  ").arg(seed) +
                                      played.join(QStringLiteral("\n  "));
                const QStringList expected = state(plain);
                const QStringList seen = state(undoing);
                // seen.value gives an empty string past its end, so a line missing from the
                // undoing window fails with an empty "seen".
                for (qsizetype line = 0; line < expected.size(); ++line) {
                    QVERIFY2(seen.value(line) == expected[line],
                             qPrintable(where + QStringLiteral("\nexpected: ") + expected[line] +
                                        QStringLiteral("\nseen:     ") + seen.value(line)));
                }
                QVERIFY2(undoing.dialogs.notices() == plain.dialogs.notices(), qPrintable(where));
                // Problems are checked only on the plain window; the undoing window is held to it
                // through the state and notice comparisons.
                QVERIFY2(plain.dialogs.problems().isEmpty(),
                         qPrintable(plain.dialogs.problems().join(u'\n') + u'\n' + where));
                QVERIFY2(!plain.dialogs.answersLeft(), qPrintable(where));
                QVERIFY2(!undoing.dialogs.answersLeft(), qPrintable(where));
            }
        }
    }
};

QTEST_MAIN(TestUndoRedo)
#include "tst_undoredo.moc"
