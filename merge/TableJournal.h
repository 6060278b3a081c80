#pragma once

#include "grid/MergeGrid.h"
#include "merge/TableHistory.h"

#include <QString>

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vostrel::merge {

struct Workbench;

// The journal of the merge table: while the window runs, every completed table
// command appends what it changed to a file of its own in the journal folder
// before the command returns (and flushes it to disk before the next one is
// written), so the table as it was after the last completed command can be
// rebuilt at the next start after a crash, a kill or a close without saving.
//
// A journal file is a 16-byte header ("VOSTRELJ", version, reserved) followed
// by records. A record is its payload's length (8 bytes, little-endian), the
// CRC-32 of those 8 bytes, the CRC-32 of the payload, then the payload. Each
// record is self-contained (the cells themselves, the table's shape, nextColumn
// and the key list); a snapshot record holds the whole table. One command is
// one record, so the table is rebuilt to a command's end or not at all.
//
// Each running program holds an exclusive lock (flock) on its own journal for
// its whole life; a journal no running program holds was left behind.

/// The table as a journal rebuilds it: the grid's table with its sizes,
/// nextColumn and the key-column list (items, the selected one, the check box).
struct JournalTable {
    grid::MergeGrid::Table table;
    int nextColumn = 1;
    std::vector<std::string> keyItems; // UTF-8
    int keyIndex = -1;
    bool keyChecked = false;
    bool keyEnabled = false;
    std::int64_t time = 0; // seconds since the epoch of the last change

    bool hasText() const;
};

/// What a journal file holds.
struct JournalReading {
    enum class Outcome {
        Empty,   // no whole record, or only an empty table: nothing to recover
        Saved,   // saved since the last change: nothing to recover
        Unsaved, // a table to offer back
        Damaged, // a record other than the last one is unreadable
    };
    Outcome outcome = Outcome::Empty;
    JournalTable table; // after the last whole record (Saved and Unsaved)
    QString problem;    // Damaged: what is wrong, in Chinese
    /// Where the last whole record ends: a torn record after it (the program
    /// died while writing it) is not part of the journal.
    std::uint64_t wholeBytes = 0;
};

/// Reads the journal open on `fd` (from its start; the file is not changed).
JournalReading readJournal(int fd);
/// The same for the file at `path` (Damaged when it cannot be opened).
JournalReading readJournal(const QString& path);

/// A journal no running program holds, locked by this one while it decides
/// what to do with it. Closing it (destruction) releases the lock.
class LeftJournal {
public:
    LeftJournal(QString path, int fd, JournalReading reading);
    ~LeftJournal();
    LeftJournal(const LeftJournal&) = delete;
    LeftJournal& operator=(const LeftJournal&) = delete;

    const QString& path() const { return path_; }
    JournalReading& reading() { return reading_; }
    /// Hands over the open, locked file (−1 afterwards).
    int releaseFd();

private:
    QString path_;
    int fd_;
    JournalReading reading_;
};

/// What start-up finds in the journal folder.
struct JournalScan {
    /// The newest journal left with an unsaved table, still locked; null when none.
    std::unique_ptr<LeftJournal> offered;
    /// Damaged journals, each moved aside: its new path and what is wrong.
    struct SetAside {
        QString path;
        QString problem;
    };
    std::vector<SetAside> damaged;
    /// Non-empty when the folder cannot be made or read.
    QString error;
};

/// Looks at the journals in `folder` (made if missing) that no running program
/// holds: one that holds nothing to recover is removed, a damaged one is moved
/// aside as "damaged-TIME.journal", the newest unsaved one is kept for the
/// question, older unsaved ones are moved aside as recovery files. Stale files
/// of an interrupted snapshot are removed. Never offers a journal a running
/// program holds.
JournalScan scanJournalFolder(const QString& folder);

/// Moves a left journal aside as the dated recovery file
/// "unsaved-YYYYMMDD-HHMMSS.journal" (the time of its last change) in `folder`,
/// keeping the three newest recovery files; returns its new path (empty when
/// it could not be moved, and then it stays where it was).
QString keepAsRecoveryFile(LeftJournal& journal, const QString& folder);

/// The question text for a left table: "上次的合并表没有保存（N行×M列，时间），是否恢复？".
QString recoveryQuestion(const JournalTable& table);

/// Puts a rebuilt table into the workbench: the grid's table and sizes,
/// nextColumn and the key-column list; the cursor is cleared. Leaves `table`
/// empty.
void restoreJournalTable(Workbench& workbench, JournalTable& table);

/// The journal a running window writes.
class TableJournal {
public:
    /// Starts journaling into `folder`: into `adopted` (a left journal whose
    /// table has just been restored into the window; it is continued after its
    /// last whole record), or into a new file. Null with `error` set when the
    /// file cannot be made.
    static std::unique_ptr<TableJournal>
    start(const QString& folder, std::unique_ptr<LeftJournal> adopted, QString& error);
    /// Closes the file and releases the lock; the file stays (see finish()).
    ~TableJournal();
    TableJournal(const TableJournal&) = delete;
    TableJournal& operator=(const TableJournal&) = delete;

    /// Records what a completed command (or undo, or redo) changed, read from
    /// the workbench as it is now. The record is in the file when this returns
    /// (a killed program keeps it); its flush to disk (fdatasync) runs on a
    /// thread of its own and is waited for before the next record, so a power
    /// cut loses at most the last command. A failure to write or flush is told
    /// once in a notice naming the file; the journal catches up with a snapshot
    /// at the next command that can be written.
    void commandDone(const TableEffect& effect, const Workbench& workbench);
    /// The table has just been saved: closing from now until the next change
    /// leaves nothing to recover.
    void markSaved(const Workbench& workbench);
    /// The window closes: the journal is removed when the table is saved since
    /// its last change or empty; otherwise it stays, to be offered at the next
    /// start. Nothing is recorded afterwards.
    void finish(const Workbench& workbench);

    const QString& path() const { return path_; }
    /// Bytes in the journal file.
    std::uint64_t size() const { return end_; }

private:
    TableJournal(QString folder, QString path, int fd, std::uint64_t end, bool saved);
    /// Waits for the last record's flush (and a snapshot's replacing the
    /// journal); false with `error` when it failed.
    bool settle(QString& error);
    /// Appends one record written by `body`; false (file as before) on failure.
    template <class Body>
    bool append(Body&& body, QString& error);
    /// Replaces the file by a new one holding a snapshot of the table. With
    /// `beside`, the journal already holds the last command: the new file's
    /// flush and its rename over the journal run beside the window (settle()
    /// waits for them, and goes back to the old file if they failed).
    bool compact(const Workbench& workbench, QString& error, bool beside = false);
    void failed(const Workbench& workbench, const QString& error);
    /// Bytes a snapshot of the table would take (the cells' share).
    static std::uint64_t tableBytes(const Workbench& workbench);

    QString folder_;
    QString path_;
    int fd_ = -1;
    std::uint64_t end_ = 0;
    bool saved_ = false;
    bool behind_ = false; // a record could not be written: the next one is a snapshot
    bool toldFailure_ = false;
    bool finished_ = false;
    std::uint64_t measuredTable_ = 0; // table bytes when last measured
    std::uint64_t lastRecord_ = 0;    // payload bytes of the last record
    std::future<int> flushing_;       // the last record's fdatasync: 0 or errno
    /// The journal a snapshot is replacing beside the window, kept open (and
    /// locked) until the new file has its name.
    struct Replaced {
        int fd = -1;
        std::uint64_t end = 0;
        std::uint64_t lastRecord = 0;
        std::uint64_t measuredTable = 0;
        QString snapshotPath; // the new file's name until the rename
    };
    Replaced replaced_;
};

} // namespace vostrel::merge
