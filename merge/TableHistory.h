#pragma once

#include "grid/MergeGrid.h"

#include <QStringList>

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace vostrel::merge {

struct Workbench;

/// Row heights as runs of equal heights (a long table's rows nearly all share one).
using HeightRuns = std::vector<std::pair<int, int>>; // height, count
HeightRuns heightRunsOf(const grid::MergeGrid& grid);

/// What a finished table command (or its undo, or its redo) changed, in the
/// terms the table's journal records: the journal reads the changed cells
/// from the grid as they are once the command has ended.
struct TableEffect {
    enum class Kind {
        Whole,          // anything: the whole table
        Columns,        // the shape and sizes, and the cells of `columns`
        RowDeleted,     // row `row` taken out
        RowInserted,    // row `row` put in
        ColumnDeleted,  // column `column` taken out
        ColumnInserted, // column `column` put in
        Cell,           // the text of cell (`row`, `column`)
    };
    Kind kind = Kind::Whole;
    int row = 0;
    int column = 0;
    std::vector<int> columns;
};

/// What the user sets around the table: the tick of 关联列选择框, the chosen
/// key of 关联列组合框 (its index and item text, and the text of its edit
/// field) and the grid's cursor. Undo and redo leave each as the user last set
/// it, except where the command itself changed it.
struct UserChoices {
    bool keyChecked = false;
    bool keyListEnabled = false; // follows the tick, but clearing leaves it alone
    int keyIndex = -1;
    QString keyItem; // the text of item keyIndex; empty when none is chosen
    QString keyEditText;
    int cursorRow = -1;
    int cursorColumn = -1;

    bool operator==(const UserChoices&) const = default;
};

/// The workbench around the table at one moment: the state record (the source
/// path aside: it belongs to the chosen workbook, not to the table) and what
/// the user had set around the table.
struct BenchSnapshot {
    int nextColumn = 1;
    int sourceRowCount = 0;
    int sourceColumnCount = 0;
    int rangeStartRow = 0;
    int keySourceColumn = 0;
    UserChoices choices;

    static BenchSnapshot of(const Workbench& workbench);
    /// Puts back the state record alone.
    void restoreState(Workbench& workbench) const;
};

/// The user's choices now.
UserChoices userChoices(const Workbench& workbench);
/// Sets `choices` (the check box set, not clicked) with the key list made to
/// follow the table and the tick: the titles of grid columns 0 … nextColumn − 2
/// while the box is ticked (the list then enabled), empty otherwise. A chosen key no longer listed
/// gives item 0, a cursor outside the table none.
void applyUserChoices(Workbench& workbench, const UserChoices& choices);

/// One table command as it can be taken back and done again. It keeps what
/// the command changed (a column's cells, a row, or for clearing the whole
/// table once), never a copy of the rest, and the workbench around the table
/// before and after.
///
/// Undo and redo put back the table and nextColumn; the key list follows the
/// table. Of the user's choices each is put back only where the command
/// changed it and the user has not changed it since: undo turns a choice that
/// is still as the command left it back to what it was before the command
/// (清空数据's undo ticks 关联列选择框 again); redo turns a choice that is still
/// as its undo left it back to what it was just before that undo. So "undo,
/// redo" changes nothing, and a choice made after the command stays.
class TableChange {
public:
    virtual ~TableChange() = default;
    void undo(Workbench& workbench);
    void redo(Workbench& workbench);
    /// Cancel of the command while it ran: everything back as `before`.
    void cancel(Workbench& workbench);

    /// What the command changed when `undone` is false, what undoing it
    /// changed when true (a redo changes what the command did). The whole
    /// table unless a command says less.
    virtual TableEffect effect(bool undone) const {
        (void)undone;
        return {};
    }

    BenchSnapshot before;
    BenchSnapshot after;

protected:
    virtual void undoTable(grid::MergeGrid& grid) = 0;
    virtual void redoTable(grid::MergeGrid& grid) = 0;

private:
    // The user's choices just before the last undo, and as that undo left them.
    UserChoices beforeUndo_;
    UserChoices afterUndo_;
};

/// The table commands done (to undo, newest last) and undone (to redo). A new
/// command forgets what was undone. The oldest steps go beyond kMaxSteps.
class TableHistory {
public:
    static constexpr std::size_t kMaxSteps = 100;

    /// Records a finished command: `change->before` was taken when it started;
    /// `after` is taken now.
    void record(std::unique_ptr<TableChange> change, const Workbench& workbench);
    bool canUndo() const { return !done_.empty(); }
    bool canRedo() const { return !undone_.empty(); }
    /// False when there is nothing to undo (redo).
    bool undo(Workbench& workbench);
    bool redo(Workbench& workbench);
    /// Counts every record, undo and redo: a table command was the last thing
    /// done to the table while this stays as it was after the command.
    std::uint64_t moves() const { return moves_; }

private:
    /// Every completed command, undo and redo passes here: the workbench's
    /// journal, if any, records what it changed.
    static void journal(const TableChange& change, bool undone, const Workbench& workbench);

    std::uint64_t moves_ = 0;
    std::deque<std::unique_ptr<TableChange>> done_;
    std::vector<std::unique_ptr<TableChange>> undone_;
};

/// The records of the table commands, each made just before the command
/// changes anything (its `before` snapshot taken then):
/// an insertion filling grid column nextColumn − 1 (keeps that column's cells,
/// the counts and the sizes; it puts them back when the insertion is cancelled);
std::unique_ptr<TableChange> beforeColumnFill(const Workbench& workbench);
/// an insertion command filling `count` grid columns from nextColumn − 1 on
/// (keeps those columns' cells, the counts and the sizes);
std::unique_ptr<TableChange> beforeColumnsFill(const Workbench& workbench, int count);
/// the deletion of data row `row` (keeps the row);
std::unique_ptr<TableChange> beforeRowDeletion(const Workbench& workbench, int row);
/// the deletion of data column `column` (keeps the column);
std::unique_ptr<TableChange> beforeColumnDeletion(const Workbench& workbench, int column);
/// clearing: takes the whole table out of the grid at once, leaving one of the
/// same shape and sizes with every cell empty, so clearing it ends the same
/// (see isClearedTable: clearing a cleared table is no command);
std::unique_ptr<TableChange> beforeClearing(Workbench& workbench);
/// a cell the user edited in the grid (texts in UTF-8), recorded after the edit.
std::unique_ptr<TableChange> cellEdit(const Workbench& workbench, int row, int column,
                                      std::string before, std::string after);

/// True when the table is as clearing leaves it (one empty 1-pixel heading
/// cell, nextColumn 1): clearing it would change nothing.
bool isClearedTable(const Workbench& workbench);

/// Cancel of a command while it runs: puts the table and the workbench back as
/// `change` (made by one of the functions above before the command changed
/// anything) found them, and forgets the change. It was never recorded, so the
/// cancelled command leaves nothing to undo or redo and the history before it
/// stays as it was.
void cancelTableCommand(std::unique_ptr<TableChange> change, Workbench& workbench);

/// Ctrl+Z: undoes the last table command; false when there is none.
bool undoTableCommand(Workbench& workbench);
/// Ctrl+Shift+Z, Ctrl+Y: does the last undone command again; false when there is none.
bool redoTableCommand(Workbench& workbench);

} // namespace vostrel::merge
