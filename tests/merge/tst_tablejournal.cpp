// The journal of the merge table: every table command driven through the real
// window on real workbooks is recorded so that reading the journal back gives
// the table as the command left it; torn and damaged journals; what start-up
// does with the journals left in the folder.

#include "tests/support/WindowTesting.h"

#include "app/MainWindow.h"
#include "app/Recovery.h"
#include "merge/TableHistory.h"
#include "merge/TableJournal.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <memory>

#include <signal.h>
#include <sys/resource.h>

using namespace vostrel;
using testing::GridSnapshot;
using testing::ScriptedDialogs;

namespace {

/// The grid as a journal rebuilds it (no cursor), with nextColumn and the key list.
struct TableState {
    GridSnapshot grid;
    int nextColumn = 1;
    QStringList keys;
    // Stays -1 when the key box has no current item, which is the value QComboBox::currentIndex
    // gives for an empty box.
    int keyIndex = -1;
    bool keyChecked = false;
    // Defaulted equality compares every field, grid included, so a QCOMPARE of two states fails on
    // any difference in text, size, key list or check box.
    bool operator==(const TableState&) const = default;
};

// Reads the live window into a TableState. The cursor is forced to -1 so that a comparison with a
// journal reading, which has none, never fails on where the cursor stands.
TableState stateOf(merge::Workbench& workbench) {
    TableState s;
    s.grid = testing::snapshot(*workbench.controls.高级表格1);
    s.grid.cursorRow = -1;
    s.grid.cursorColumn = -1;
    s.nextColumn = workbench.state.nextColumn;
    s.keys = testing::items(workbench.controls.关联列组合框);
    s.keyIndex = workbench.controls.关联列组合框->currentIndex();
    s.keyChecked = workbench.controls.关联列选择框->isChecked();
    return s;
}

// Builds the same TableState from a table read back from a journal, converting the std::string
// keys to QString so that both sides of a comparison have one shape.
TableState stateOf(const merge::JournalTable& table) {
    TableState s;
    const grid::MergeGrid::Table& t = table.table;
    s.grid.rows = t.rows;
    s.grid.columns = static_cast<int>(t.columns.size());
    // Texts are appended column by column, each column top to bottom, so equality with the live
    // snapshot needs testing::snapshot to list cells in the same order.
    for (const grid::TextColumn& column : t.columns)
        for (int r = 0; r < t.rows; ++r)
            s.grid.texts.emplace_back(column.text(static_cast<std::size_t>(r)));
    s.grid.widths = t.columnWidths;
    s.grid.heights = t.rowHeights;
    s.nextColumn = table.nextColumn;
    for (const std::string& key : table.keyItems)
        s.keys << QString::fromStdString(key);
    s.keyIndex = table.keyIndex;
    s.keyChecked = table.keyChecked;
    return s;
}

// An unreadable file gives an empty array, which the later size and byte checks then reject.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the file was opened, emptied and every byte written; a short write counts as
// failure.
bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Takes plain files only, sorted by name, so the lists compared against fixed QStringLists do not
// depend on directory order.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

/// While it lives, files of this process cannot grow past `bytes`: a write
/// beyond fails with EFBIG (SIGXFSZ ignored), as on a full disk.
class FileSizeLimit {
public:
    // Keeps the current SIGXFSZ action and file-size limit before changing them, so that lift can
    // put both back. The signal is ignored first because its default action ends the process on a
    // write past the limit, whereas ignored it lets the write fail with EFBIG.
    explicit FileSizeLimit(rlim_t bytes) {
        ::sigaction(SIGXFSZ, nullptr, &oldAction_);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, nullptr);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        // Only the soft limit changes and the hard limit stays as it was, so raising the soft
        // limit back in lift needs no privilege.
        limit.rlim_cur = bytes;
        // isSet reports whether the limit took effect; tests check it so that a failed setrlimit
        // does not pass for a write that merely succeeded.
        set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool isSet() const { return set_; }
    // Restores the earlier limit and signal action once; clearing set_ makes a second call, such
    // as the destructor's after an explicit lift, do nothing.
    void lift() {
        if (!set_)
            return;
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::sigaction(SIGXFSZ, &oldAction_, nullptr);
        set_ = false;
    }

private:
    rlimit old_{};
    struct sigaction oldAction_ {};
    bool set_ = false;
};

} // namespace

class TestTableJournal : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void everyCommandReadsBack_data();
    void everyCommandReadsBack();
    void largeRecordsReadBack();
    void tornLastRecordAtEveryByte();
    void flippedByteInAnEarlierRecord();
    void heldJournalIsNeverOffered();
    void okRebuildsTheTableAndJournalGoesOn();
    void cancelKeepsTheLastThreeRecoveryFiles();
    void damagedJournalIsSetAsideWithANotice();
    void failedWriteIsToldOnceAndCaughtUp();
    void nothingToRecover_data();
    void nothingToRecover();

private:
    /// A window journaling into the folder, its start-up question answered by `answer`.
    std::unique_ptr<testing::MergeWindow> startWindow(std::optional<bool> answer = {});
    /// Runs one step of a scenario on `w` ("A", "B", "key", "row", "column",
    /// "clear", "edit", "undo", "redo", "save").
    void step(testing::MergeWindow& w, const QString& name);
    QString journalPath(testing::MergeWindow& w) { return w.workbench().journal->path(); }

    // One temporary directory lives as long as the test object. folder_ is a subfolder of it that
    // init and cleanup remove, so each test function starts with no journals left from an earlier
    // one.
    QTemporaryDir tmp_;
    QString folder_;
};

void TestTableJournal::init() {
    QVERIFY(tmp_.isValid());
    folder_ = tmp_.filePath(QStringLiteral("vostrel"));
    QDir(folder_).removeRecursively();
}

void TestTableJournal::cleanup() {
    QDir(folder_).removeRecursively();
}

// Starts a window through the same recovery call the program uses. With no answer given, any
// question at all marks the start as failed. With an answer, OK or Cancel is queued and the
// question goes through the scripted dialogs, so it is recorded in shown() for the test to
// inspect. A false return from recoverAndStartJournal fails the test too, but the window is still
// returned.
std::unique_ptr<testing::MergeWindow> TestTableJournal::startWindow(std::optional<bool> answer) {
    auto w = std::make_unique<testing::MergeWindow>();
    bool unexpected = false;
    const bool answered = app::recoverAndStartJournal(
        w->window, folder_, [&](const QString& question) -> std::optional<bool> {
            if (!answer) {
                unexpected = true;
                return std::nullopt;
            }
            if (*answer)
                w->dialogs.answerOk();
            else
                w->dialogs.answerCancel();
            return w->dialogs.question(QStringLiteral("提示"), question);
        });
    if (unexpected || !answered)
        QTest::qFail("a question nobody expected", __FILE__, __LINE__);
    return w;
}

void TestTableJournal::step(testing::MergeWindow& w, const QString& name) {
    const merge::Controls& c = w.controls();
    // Insertion steps share one fixture. It is opened only when the file-name box is empty or
    // lacks the fixture's name text, so several insertions in a row add columns to the same open
    // workbook.
    if (name == "A" || name == "B" || name == "C") {
        if (c.文件名编辑框->text().isEmpty() || !c.文件名编辑框->text().contains("销售")) {
            w.open(testing::fixture("batch-销售.xls"));
        }
        w.form(name);
        // Clearing the dialogs first leaves notices() holding just what this insertion told, which
        // must be the single completion notice.
        w.dialogs.clear();
        QTest::mouseClick(c.插入列按钮, Qt::LeftButton);
        QCOMPARE(w.dialogs.notices(), QStringList{QStringLiteral("插入列完成")});
    } else if (name == "key") {
        // Unlike the lettered insertions, this step uses a second fixture and sheet and passes
        // true as the form's last argument; it is the step behind the key-aligned insertion data
        // row.
        w.open(testing::fixture("batch-地区.xlsx"));
        QVERIFY(w.selectSheet(QStringLiteral("地区")));
        w.form(QStringLiteral("C"), QStringLiteral("电话"), {}, {}, true);
        w.dialogs.clear();
        QTest::mouseClick(c.插入列按钮, Qt::LeftButton);
        QCOMPARE(w.dialogs.notices(), QStringList{QStringLiteral("插入列完成")});
    } else if (name == "row" || name == "column") {
        // Both deletions act at row 2, column 1, and each has an OK answer queued before its
        // button is clicked.
        QVERIFY(w.grid().setCursorCell(2, 1));
        w.dialogs.answerOk();
        QTest::mouseClick(name == "row" ? c.删除行按钮 : c.删除列按钮, Qt::LeftButton);
    } else if (name == "clear") {
        QTest::mouseClick(c.清空数据按钮, Qt::LeftButton);
    } else if (name == "edit") {
        // As the grid reports a cell the user typed into.
        const QByteArray before = QByteArray::fromStdString(w.grid().cellText(1, 1));
        QVERIFY(w.grid().setCellText(1, 1, "改过的"));
        emit w.grid().cellEdited(1, 1, before, QByteArray("改过的"));
    } else if (name == "undo") {
        // Undo and redo go straight to the merge functions, and each must report that there was
        // something to undo or redo.
        QVERIFY(merge::undoTableCommand(w.workbench()));
    } else if (name == "redo") {
        QVERIFY(merge::redoTableCommand(w.workbench()));
    } else if (name == "save") {
        // The save dialog is scripted to a file in the temporary directory, outside the journal
        // folder, so the saved workbook never shows up in filesIn(folder_).
        w.dialogs.answerFile(tmp_.filePath(QStringLiteral("合并.xlsx")));
        w.dialogs.clear();
        QTest::mouseClick(c.保存合并按钮, Qt::LeftButton);
        QCOMPARE(w.dialogs.notices(), QStringList{QStringLiteral("保存文件成功")});
    } else {
        QFAIL(qPrintable("unknown step " + name));
    }
}

// Each row is a scenario of step names; after every single step the journal must already read back
// as the window shows it.
void TestTableJournal::everyCommandReadsBack_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("insertions") << QStringList{"A", "B", "C"};
    QTest::newRow("key-aligned insertion") << QStringList{"A", "B", "key"};
    QTest::newRow("row deleted, undone, redone")
        << QStringList{"A", "B", "row", "undo", "redo", "undo"};
    QTest::newRow("column deleted, undone, redone")
        << QStringList{"A", "B", "C", "column", "undo", "redo"};
    QTest::newRow("cell edited, undone, redone") << QStringList{"A", "B", "edit", "undo", "redo"};
    QTest::newRow("cleared, undone, redone, more")
        << QStringList{"A", "B", "clear", "undo", "redo", "A"};
    QTest::newRow("insertion undone and redone") << QStringList{"A", "B", "undo", "undo", "redo"};
    QTest::newRow("saved, then changed") << QStringList{"A", "save", "B"};
}

void TestTableJournal::everyCommandReadsBack() {
    QFETCH(QStringList, steps);
    auto w = startWindow();
    QVERIFY(w->workbench().journal);
    const QString path = journalPath(*w);
    // The journal lives directly in the folder handed to startWindow.
    QCOMPARE(QFileInfo(path).path(), folder_);
    for (const QString& name : steps) {
        step(*w, name);
        // A failed QVERIFY or QCOMPARE inside step only returns from step, so the loop has to
        // check for failure itself before comparing further.
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(w->dialogs.problems().isEmpty(), qPrintable(w->dialogs.problems().join('\n')));
        // The path is asked for again after each step rather than reusing path. The reading must
        // never be Damaged, and its problem text is printed if it is.
        const merge::JournalReading reading = merge::readJournal(journalPath(*w));
        using Outcome = merge::JournalReading::Outcome;
        QVERIFY2(reading.outcome != Outcome::Damaged, qPrintable(reading.problem));
        // True when any cell holds text: the snapshot's texts are compared with a vector of as
        // many empty strings as the grid has cells.
        const bool hasText = testing::snapshot(w->grid()).texts !=
                             std::vector<std::string>(w->grid().RowCount() * w->grid().ColCount());
        // A save step must leave the journal marked Saved. Otherwise a table with any text reads
        // as Unsaved, and one with none, for example after clearing, reads as Empty.
        QCOMPARE(reading.outcome, name == "save" ? Outcome::Saved
                                  : hasText      ? Outcome::Unsaved
                                                 : Outcome::Empty);
        QCOMPARE(stateOf(reading.table), stateOf(w->workbench()));
        // wholeBytes must cover the whole file, so every byte written after each step belongs to a
        // complete record.
        QCOMPARE(reading.wholeBytes, QFileInfo(journalPath(*w)).size());
    }
}

void TestTableJournal::largeRecordsReadBack() {
    auto w = startWindow();
    for (const char* name : {"A", "B"})
        step(*w, name);
    // About 1.9 MB of text, put in by hand: the snapshot that undoing the
    // clearing writes spans several of the journal's one-megabyte buffers.
    grid::MergeGrid& grid = w->grid();
    // Rows are added after the ones the two insertions made, and only column 1 is filled. Row r
    // gets 600 + r % 50 copies of one letter; for example, row 1000 gets 600 copies of 'm', since
    // 1000 % 26 is 12 and 1000 % 50 is 0.
    const int rows = grid.RowCount();
    grid.setRowCount(3000);
    for (int r = rows; r < grid.RowCount(); ++r)
        QVERIFY(grid.setCellText(r, 1, std::string(600 + r % 50, static_cast<char>('a' + r % 26))));
    // A changed row height is included so that the read-back also checks heights, not just texts.
    QVERIFY(grid.setRowHeight(1500, 40));
    for (const char* name : {"clear", "undo"})
        step(*w, name);
    merge::JournalReading reading = merge::readJournal(journalPath(*w));
    QCOMPARE(reading.outcome, merge::JournalReading::Outcome::Unsaved);
    QCOMPARE(stateOf(reading.table), stateOf(w->workbench()));
    // The size right after the big snapshot is the yardstick for the later check that the journal
    // was replaced rather than left to grow.
    const qint64 snapshot = QFileInfo(journalPath(*w)).size();
    // The column deleted and put back twice: the journal grows past twice the
    // table, and a snapshot replaces it beside the window; the journal reads
    // back as the table throughout, whichever file holds its name.
    for (const char* name : {"column", "undo", "column", "undo", "edit"}) {
        step(*w, name);
        reading = merge::readJournal(journalPath(*w));
        QCOMPARE(stateOf(reading.table), stateOf(w->workbench()));
    }
    QCOMPARE(reading.wholeBytes, static_cast<std::uint64_t>(QFileInfo(journalPath(*w)).size()));
    // Staying below twice the first snapshot's size shows that the replacement happened during the
    // loop.
    QVERIFY(QFileInfo(journalPath(*w)).size() < 2 * snapshot);
    // Only the journal is left in the folder, so no second file remains from the replacement.
    QCOMPARE(filesIn(folder_), QStringList{QFileInfo(journalPath(*w)).fileName()});
    QVERIFY(w->dialogs.problems().isEmpty());
    // Closed unsaved, it is offered at the next start.
    const TableState left = stateOf(w->workbench());
    // Resetting the pointer closes the window without saving. This leaves the journal for the next
    // start, where OK must bring back the exact state.
    w.reset();
    auto again = startWindow(true);
    QCOMPARE(stateOf(again->workbench()), left);
}

// Cuts a copy of the journal at every size from the end of the earlier records to the full file.
// Each size is tried once as is and once with the start of the last record zeroed, and each copy
// is read back.
void TestTableJournal::tornLastRecordAtEveryByte() {
    auto w = startWindow();
    for (const char* name : {"A", "B", "row"})
        step(*w, name);
    const TableState before = stateOf(w->workbench());
    // whole is the size before the edit, so the bytes past it belong to the edit's record only.
    const qint64 whole = QFileInfo(journalPath(*w)).size();
    step(*w, "edit");
    const TableState after = stateOf(w->workbench());
    const QByteArray bytes = bytesOf(journalPath(*w));
    QVERIFY(bytes.size() > whole);
    const QString cut = tmp_.filePath(QStringLiteral("cut.journal"));
    // Cut anywhere in the last record, including a header still all zero (the
    // payload is written before the header in front of it).
    for (qint64 size = whole; size <= bytes.size(); ++size) {
        for (bool zeroHeader : {false, true}) {
            QByteArray copy = bytes.left(size);
            // At size == whole there is nothing past the earlier records to zero, so both passes
            // read the same file. Otherwise up to 16 bytes from whole are zeroed, fewer when the
            // cut comes sooner.
            if (zeroHeader && size > whole)
                std::fill(copy.begin() + whole, copy.begin() + std::min<qint64>(size, whole + 16),
                          '\0');
            QVERIFY(writeBytes(cut, copy));
            const merge::JournalReading reading = merge::readJournal(cut);
            // Only the uncut, unzeroed file holds the edit. Every other copy must read back as the
            // table before it, with wholeBytes stopping at whole so that the torn tail is not
            // counted.
            const bool complete = size == bytes.size() && !zeroHeader;
            QCOMPARE(reading.outcome, merge::JournalReading::Outcome::Unsaved);
            QCOMPARE(stateOf(reading.table), complete ? after : before);
            QCOMPARE(reading.wholeBytes, static_cast<std::uint64_t>(complete ? size : whole));
        }
    }
}

void TestTableJournal::flippedByteInAnEarlierRecord() {
    auto w = startWindow();
    for (const char* name : {"A", "B"})
        step(*w, name);
    // earlierEnd marks where the last record, the row deletion, begins; only bytes before it are
    // flipped.
    const qint64 earlierEnd = QFileInfo(journalPath(*w)).size();
    step(*w, "row");
    const QByteArray bytes = bytesOf(journalPath(*w));
    const QString flipped = tmp_.filePath(QStringLiteral("flipped.journal"));
    // Any byte of the header or of the records before the last one.
    for (qint64 at = 0; at < earlierEnd; ++at) {
        QByteArray copy = bytes;
        // One bit is flipped per copy, cycling through the bit positions: byte 10 gets bit 2,
        // which is an XOR with 0x04.
        copy[at] = static_cast<char>(copy[at] ^ (1 << (at % 8)));
        QVERIFY(writeBytes(flipped, copy));
        const merge::JournalReading reading = merge::readJournal(flipped);
        QVERIFY2(reading.outcome == merge::JournalReading::Outcome::Damaged,
                 qPrintable(QStringLiteral("byte %1 flipped").arg(at)));
        QVERIFY(!reading.problem.isEmpty());
        // A damaged reading still gives a table of a single row, the same row count an empty
        // window starts with in cancelKeepsTheLastThreeRecoveryFiles.
        QCOMPARE(reading.table.table.rows, 1);
    }
}

// A journal still held by a running window is not treated as left over: the second window is asked
// nothing and starts its own file beside it.
void TestTableJournal::heldJournalIsNeverOffered() {
    auto first = startWindow();
    step(*first, "A");
    const QString firstPath = journalPath(*first);
    // A second window while the first runs: nothing is offered, and each keeps its own.
    auto second = startWindow();
    QVERIFY(second->dialogs.shown().empty());
    QVERIFY(journalPath(*second) != firstPath);
    QCOMPARE(filesIn(folder_).size(), qsizetype(2));
    // The first window's journal keeps its unsaved table, while the second's reads as Empty.
    QCOMPARE(merge::readJournal(firstPath).outcome, merge::JournalReading::Outcome::Unsaved);
    QCOMPARE(merge::readJournal(journalPath(*second)).outcome,
             merge::JournalReading::Outcome::Empty);
    second.reset(); // closed with an empty table: its journal goes
    QCOMPARE(filesIn(folder_), QStringList{QFileInfo(firstPath).fileName()});
}

// A table left unsaved is offered at the next start, and OK rebuilds it. The rebuilt table then
// journals like any other and is offered again after another unsaved close.
void TestTableJournal::okRebuildsTheTableAndJournalGoesOn() {
    TableState left;
    {
        auto w = startWindow();
        for (const char* name : {"A", "B", "key", "row", "edit"})
            step(*w, name);
        left = stateOf(w->workbench());
    } // closed without saving
    auto w = startWindow(true);
    QCOMPARE(w->dialogs.shown().size(), std::size_t{1});
    const ScriptedDialogs::Shown& question = w->dialogs.shown()[0];
    QCOMPARE(question.kind, ScriptedDialogs::Shown::Kind::Question);
    QCOMPARE(question.caption, QStringLiteral("提示"));
    // The pattern fixes the whole text of the question, leaving only the digits of a date and time
    // free.
    QVERIFY2(QRegularExpression(QStringLiteral("^上次的合并表没有保存（4行×3列，\\d{4}/\\d{1,2}/"
                                               "\\d{1,2} \\d{1,2}:\\d{2}:\\d{2}），是否恢复？$"))
                 .match(question.text)
                 .hasMatch(),
             qPrintable(question.text));
    QCOMPARE(stateOf(w->workbench()), left);
    // The rebuilt table goes on as any other: undo has nothing, commands are journaled.
    QVERIFY(!w->workbench().history.canUndo());
    step(*w, "C");
    const TableState more = stateOf(w->workbench());
    // The command after recovery reaches the journal, which now reads as the rebuilt table plus
    // the new column.
    QCOMPARE(stateOf(merge::readJournal(journalPath(*w)).table), more);
    w.reset();
    // Exactly one journal remains after the unsaved close, not the old one and a new one side by
    // side.
    QCOMPARE(filesIn(folder_).size(), qsizetype(1));
    auto again = startWindow(true);
    QCOMPARE(stateOf(again->workbench()), more);
}

// Runs four rounds of start, Cancel, insert and close. Round 0 finds nothing, so no question is
// shown. Every later round is offered the previous round's table and cancels it, which sets that
// journal aside as an unsaved-*.journal file. The count after each round is therefore the number
// of cancelled rounds so far, from 0 to 3.
void TestTableJournal::cancelKeepsTheLastThreeRecoveryFiles() {
    for (int round = 0; round < 4; ++round) {
        {
            auto w = startWindow(false);
            QCOMPARE(w->dialogs.shown().size(), std::size_t(round == 0 ? 0 : 1));
            // Cancel starts empty.
            QCOMPARE(w->grid().RowCount(), 1);
            QCOMPARE(w->workbench().state.nextColumn, 1);
            step(*w, "A");
        }
        const QStringList aside =
            QDir(folder_).entryList({QStringLiteral("unsaved-*.journal")}, QDir::Files);
        QCOMPARE(aside.size(), qsizetype(std::min(round, 3)));
        for (const QString& name : aside) {
            // Each set-aside name has two digit groups and an optional numeric suffix. Each such
            // file must still read as an unsaved table, not as a damaged one.
            QVERIFY2(QRegularExpression(QStringLiteral("^unsaved-\\d{8}-\\d{6}(-\\d+)?\\.journal$"))
                         .match(name)
                         .hasMatch(),
                     qPrintable(name));
            QCOMPARE(merge::readJournal(QDir(folder_).filePath(name)).outcome,
                     merge::JournalReading::Outcome::Unsaved);
        }
    }
}

// A single bit is flipped in the journal of an unsaved close. At the next start the window shows a
// notice instead of the question, keeps the bytes unchanged in one damaged-*.journal file, names
// that file in the notice and starts empty.
void TestTableJournal::damagedJournalIsSetAsideWithANotice() {
    QString path;
    {
        auto w = startWindow();
        for (const char* name : {"A", "B", "C"})
            step(*w, name);
        path = journalPath(*w);
    }
    QByteArray bytes = bytesOf(path);
    bytes[40] = static_cast<char>(bytes[40] ^ 0x10); // inside the first record
    QVERIFY(writeBytes(path, bytes));
    auto w = startWindow(true);
    QCOMPARE(w->dialogs.shown().size(), std::size_t{1});
    const ScriptedDialogs::Shown& notice = w->dialogs.shown()[0];
    QCOMPARE(notice.kind, ScriptedDialogs::Shown::Kind::Notice);
    QCOMPARE(notice.caption, QStringLiteral("提示"));
    const QStringList damaged =
        QDir(folder_).entryList({QStringLiteral("damaged-*.journal")}, QDir::Files);
    QCOMPARE(damaged.size(), qsizetype(1));
    QVERIFY2(notice.text.contains(QDir(folder_).filePath(damaged[0])), qPrintable(notice.text));
    // The set-aside file holds exactly the damaged bytes written above.
    QCOMPARE(bytesOf(QDir(folder_).filePath(damaged[0])), bytes);
    QCOMPARE(w->grid().RowCount(), 1); // started empty
    QCOMPARE(w->workbench().state.nextColumn, 1);
}

// Drives the journal into write failures with a file-size limit. It checks that the user is told
// once per failure and that no partial record stays behind. It also checks that the first command
// after writing works again brings the journal up to the whole table.
void TestTableJournal::failedWriteIsToldOnceAndCaughtUp() {
    auto w = startWindow();
    for (const char* name : {"A", "B"})
        step(*w, name);
    const QString path = journalPath(*w);
    const TableState written = stateOf(w->workbench());
    const qint64 size = QFileInfo(path).size();
    // The expected notice is built from the journal path and the system's text for EFBIG, the
    // error that a write past the limit returns.
    const QString told =
        QStringLiteral("无法写入恢复文件“%1”：%2。在此之后的修改，程序意外结束时可能无法恢复。")
            .arg(path, QString::fromLocal8Bit(std::strerror(EFBIG)));
    {
        // Room for a piece of the next record only: a long text typed into a
        // cell is cut off mid-payload, and a snapshot of the table, now
        // longer by that text, does not fit a new file either.
        FileSizeLimit limit(static_cast<rlim_t>(size + 20));
        // isSet must hold. For a 5000-byte journal the limit is then 5020 bytes, and any write
        // reaching past it fails with EFBIG.
        QVERIFY(limit.isSet());
        const QByteArray before = QByteArray::fromStdString(w->grid().cellText(1, 1));
        const QByteArray typed(200, 'x');
        w->dialogs.clear();
        QVERIFY(w->grid().setCellText(1, 1, typed.toStdString()));
        emit w->grid().cellEdited(1, 1, before, typed);
        // Exactly one notice is given, the failure text; shown().front() is that notice, whose
        // caption is checked next.
        QCOMPARE(w->dialogs.notices(), QStringList{told});
        QCOMPARE(w->dialogs.shown().front().caption, QStringLiteral("提示"));
        // The journal is as before the command: no torn record is left behind.
        QCOMPARE(QFileInfo(path).size(), size);
        QCOMPARE(stateOf(merge::readJournal(path).table), written);
        // Told once: the next command that cannot be written says nothing.
        w->dialogs.clear();
        step(*w, "row");
        QCOMPARE(w->dialogs.notices(), QStringList{});
        // The size is still unchanged and no stray file exists, so the row deletion was not
        // written either.
        QCOMPARE(QFileInfo(path).size(), size);
        QCOMPARE(filesIn(folder_), QStringList{QFileInfo(path).fileName()});
    }
    // Once writing works again, the next command catches up with the whole table.
    step(*w, "undo");
    QCOMPARE(w->dialogs.notices(), QStringList{});
    merge::JournalReading reading = merge::readJournal(path);
    QCOMPARE(reading.outcome, merge::JournalReading::Outcome::Unsaved);
    QCOMPARE(stateOf(reading.table), stateOf(w->workbench()));
    QCOMPARE(filesIn(folder_), QStringList{QFileInfo(path).fileName()});
    // A later failure is told again, and commands journal as before once it passes.
    {
        // With the limit at 0 the redo cannot be written at all. Because writing had recovered in
        // between, the notice is given again.
        FileSizeLimit limit(0);
        QVERIFY(limit.isSet());
        step(*w, "redo");
        QCOMPARE(w->dialogs.notices(), QStringList{told});
    }
    w->dialogs.clear();
    // After the limit is lifted, each command journals again and reads back as the window shows
    // it, with no further notice.
    for (const char* name : {"undo", "edit"}) {
        step(*w, name);
        reading = merge::readJournal(path);
        QCOMPARE(stateOf(reading.table), stateOf(w->workbench()));
    }
    QCOMPARE(w->dialogs.notices(), QStringList{});
    QCOMPARE(reading.wholeBytes, static_cast<std::uint64_t>(QFileInfo(path).size()));
    // Closed unsaved, the caught-up table is offered at the next start.
    const TableState left = stateOf(w->workbench());
    w.reset();
    auto again = startWindow(true);
    QCOMPARE(stateOf(again->workbench()), left);
}

// offered says whether a journal should be left in the folder after the close and asked about at
// the next start. A table that is saved and unchanged, cleared, or never touched leaves none.
void TestTableJournal::nothingToRecover_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("offered");
    QTest::newRow("nothing done") << QStringList{} << false;
    QTest::newRow("saved, then closed") << QStringList{"A", "B", "save"} << false;
    QTest::newRow("cleared, then closed") << QStringList{"A", "B", "clear"} << false;
    QTest::newRow("changed after saving") << QStringList{"A", "save", "B"} << true;
    QTest::newRow("saved, then a row deleted") << QStringList{"A", "B", "save", "row"} << true;
}

void TestTableJournal::nothingToRecover() {
    QFETCH(QStringList, steps);
    QFETCH(bool, offered);
    {
        auto w = startWindow();
        for (const QString& name : steps)
            step(*w, name);
    }
    // Exactly one leftover file remains when something is offered, and none otherwise.
    QCOMPARE(filesIn(folder_).size(), qsizetype(offered ? 1 : 0));
    // Starting with an answer ready allows a question, and the count of shown dialogs tells
    // whether one was asked.
    auto w = startWindow(true);
    QCOMPARE(w->dialogs.shown().size(), std::size_t(offered ? 1 : 0));
}

QTEST_MAIN(TestTableJournal)
#include "tst_tablejournal.moc"
