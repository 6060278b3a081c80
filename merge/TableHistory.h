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

/// The workbench around the table at one moment: the state record (the source
/// path aside: it belongs to the chosen workbook, not to the table), the
/// key-column list with its check box, and the grid's cursor.
struct BenchSnapshot {
    int nextColumn = 1;
    int sourceRowCount = 0;
    int sourceColumnCount = 0;
    int rangeStartRow = 0;
    int keySourceColumn = 0;
    QStringList keyItems;
    int keyIndex = -1;
    bool keyChecked = false;
    bool keyEnabled = false;
    int cursorRow = -1;
    int cursorColumn = -1;

    static BenchSnapshot of(const Workbench& workbench);
    /// Puts everything back; the check box is set, not clicked.
    void restore(Workbench& workbench) const;
};

/// One table command as it can be taken back and done again. It keeps what
/// the command changed (a column's cells, a row, or for clearing the whole
/// table once), never a copy of the rest, and the workbench around the table
/// before and after.
class TableChange {
public:
    virtual ~TableChange() = default;
    void undo(Workbench& workbench);
    void redo(Workbench& workbench);

    BenchSnapshot before;
    BenchSnapshot after;

protected:
    virtual void undoTable(grid::MergeGrid& grid) = 0;
    virtual void redoTable(grid::MergeGrid& grid) = 0;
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
/// same shape and sizes with every cell empty, so clearing it ends the same;
std::unique_ptr<TableChange> beforeClearing(Workbench& workbench);
/// a cell the user edited in the grid (texts in UTF-8), recorded after the edit.
std::unique_ptr<TableChange> cellEdit(const Workbench& workbench, int row, int column,
                                      std::string before, std::string after);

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
