/*
 * Undo and redo for table commands. Each factory (beforeColumnFill and the others) goes through
 * started, which snapshots the workbench and then builds a TableChange subclass holding only the
 * part of the grid that its command touches. The command handler passes the change to
 * TableHistory::record once the grid has changed. TableHistory moves changes between done_ and
 * undone_ and calls TableChange::undo or redo. These swap the held table part back in, restore the
 * matching snapshot's state record and reconcile the user's choices through following. Every
 * record, undo and redo is reported to the workbench's journal.
 */
#include "merge/TableHistory.h"

#include "merge/TableJournal.h"
#include "merge/Workbench.h"

#include <QCheckBox>
#include <QComboBox>

#include <algorithm>
#include <string>

namespace vostrel::merge {

// Adjacent equal heights merge into one run; for example, heights 20, 20, 20, 30 give (20, 3),
// (30, 1).
HeightRuns heightRunsOf(const grid::MergeGrid& grid) {
    HeightRuns runs;
    for (const int height : grid.rowHeights()) {
        if (!runs.empty() && runs.back().first == height)
            ++runs.back().second;
        else
            runs.emplace_back(height, 1);
    }
    return runs;
}

namespace {

using grid::MergeGrid;
using grid::TextColumn;

void applyHeightRuns(MergeGrid& grid, const HeightRuns& runs) {
    int row = 0;
    for (const auto& [height, count] : runs) {
        // Runs that cover more rows than the grid has stop at its last row, and grid rows past the
        // runs keep their heights.
        for (int i = 0; i < count && row < grid.RowCount(); ++i, ++row) {
            if (grid.rowHeight(row) != height)
                grid.setRowHeight(row, height);
        }
    }
}

std::vector<int> widthsOf(const MergeGrid& grid) {
    std::vector<int> widths(static_cast<std::size_t>(grid.ColCount()));
    for (std::size_t column = 0; column < widths.size(); ++column)
        widths[column] = grid.columnWidth(static_cast<int>(column));
    return widths;
}

void applyWidths(MergeGrid& grid, const std::vector<int>& widths) {
    for (std::size_t column = 0; column < widths.size(); ++column) {
        if (grid.columnWidth(static_cast<int>(column)) != widths[column])
            grid.setColumnWidth(static_cast<int>(column), widths[column]);
    }
}

/// An insertion into grid columns first … first + count − 1 (one insertion
/// command may fill several): the rows and columns it may have added are at
/// the end, the rest of the table is untouched but the sizes. Undoing and
/// redoing exchange the columns' cells, the counts and the sizes with the kept
/// ones, so only one side is ever held here.
class ColumnFill : public TableChange {
public:
    // Target columns not yet in the grid keep empty texts, since the fill itself may add them.
    ColumnFill(const MergeGrid& grid, int first, int count) : first_(first), count_(count) {
        kept_.rows = grid.RowCount();
        kept_.columns = grid.ColCount();
        kept_.texts.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            if (first + i < grid.ColCount())
                kept_.texts[static_cast<std::size_t>(i)] = grid.columnTexts(first + i);
        }
        kept_.heights = heightRunsOf(grid);
        kept_.widths = widthsOf(grid);
    }

    TableEffect effect(bool) const override {
        TableEffect effect{TableEffect::Kind::Columns, 0, 0, {}};
        for (int i = 0; i < count_; ++i)
            effect.columns.push_back(first_ + i);
        return effect;
    }

protected:
    void undoTable(MergeGrid& grid) override { exchange(grid); }
    void redoTable(MergeGrid& grid) override { exchange(grid); }

private:
    struct Side {
        int rows = 1;
        int columns = 1;
        std::vector<TextColumn> texts; // of columns first_ … first_ + count_ − 1
        HeightRuns heights;
        std::vector<int> widths;
    };

    void exchange(MergeGrid& grid) {
        MergeGrid::BulkUpdate bulk(grid);
        // now captures the grid as it stands before anything is exchanged; it becomes kept_ at the
        // end.
        Side now;
        now.rows = grid.RowCount();
        now.columns = grid.ColCount();
        now.heights = heightRunsOf(grid);
        now.widths = widthsOf(grid);
        now.texts.resize(static_cast<std::size_t>(count_));
        // The columns' cells move out before rows or columns are cut, so
        // nothing is copied and nothing of them is lost.
        for (int i = 0; i < count_; ++i) {
            if (first_ + i < now.columns)
                grid.swapColumnTexts(first_ + i, now.texts[static_cast<std::size_t>(i)]);
        }
        // The counts are restored between the two swaps, so the outgoing texts leave before any
        // column is cut and the incoming texts have their columns to land in.
        if (grid.RowCount() != kept_.rows)
            grid.setRowCount(kept_.rows);
        if (grid.ColCount() != kept_.columns)
            grid.setColCount(kept_.columns);
        for (int i = 0; i < count_; ++i) {
            if (first_ + i < kept_.columns)
                grid.swapColumnTexts(first_ + i, kept_.texts[static_cast<std::size_t>(i)]);
        }
        // The widths are applied after setColCount, so kept_.widths has one entry per grid column.
        applyHeightRuns(grid, kept_.heights);
        applyWidths(grid, kept_.widths);
        // kept_ now holds the side just removed, so the next exchange reverses this one. For
        // example, undoing a fill that added 50 rows puts the filled texts and the larger counts
        // into kept_, and redo swaps them back.
        kept_ = std::move(now);
    }

    int first_;
    int count_;
    Side kept_;
};

class RowDeletion : public TableChange {
public:
    // The row's cells are taken at construction, before the handler deletes the row.
    RowDeletion(const MergeGrid& grid, int row) : row_(row), cells_(grid.rowCells(row)) {}
    TableEffect effect(bool undone) const override {
        using Kind = TableEffect::Kind;
        return {undone ? Kind::RowInserted : Kind::RowDeleted, row_, 0, {}};
    }

protected:
    void undoTable(MergeGrid& grid) override { grid.insertRow(row_, cells_); }
    void redoTable(MergeGrid& grid) override { grid.deleteRow(row_); }

private:
    int row_;
    MergeGrid::RowCells cells_;
};

/// Holds the column's cells while it is out of the table.
class ColumnDeletion : public TableChange {
public:
    ColumnDeletion(const MergeGrid& grid, int column)
        : column_(column), width_(grid.columnWidth(column)), texts_(grid.columnTexts(column)) {}
    TableEffect effect(bool undone) const override {
        using Kind = TableEffect::Kind;
        return {undone ? Kind::ColumnInserted : Kind::ColumnDeleted, 0, column_, {}};
    }

protected:
    void undoTable(MergeGrid& grid) override {
        grid.insertColumn(column_, std::move(texts_), width_);
        // texts_ is reset after the move so that it holds a defined empty column while the column
        // is back in the grid.
        texts_ = TextColumn();
    }
    void redoTable(MergeGrid& grid) override {
        // Redo takes the width and the cells afresh from the grid, since an undone state may have
        // been changed by later steps.
        width_ = grid.columnWidth(column_);
        texts_ = grid.takeColumn(column_);
    }

private:
    int column_;
    int width_;
    TextColumn texts_;
};

/// Holds the table that is not in the grid: the cleared one's predecessor, or
/// after an undo the cleared table.
class Clearing : public TableChange {
public:
    // held_ gets the grid's row count, heights and widths and one column slot per column.
    // swapTable then leaves that empty table of the same shape in the grid and puts the real one
    // into held_.
    explicit Clearing(MergeGrid& grid) {
        held_.rows = grid.RowCount();
        held_.columns.resize(static_cast<std::size_t>(grid.ColCount()));
        held_.rowHeights.reserve(static_cast<std::size_t>(grid.RowCount()));
        for (int row = 0; row < grid.RowCount(); ++row)
            held_.rowHeights.push_back(grid.rowHeight(row));
        held_.columnWidths = widthsOf(grid);
        grid.swapTable(held_);
    }

protected:
    // Undo and redo are each a single swap of the two tables.
    void undoTable(MergeGrid& grid) override { grid.swapTable(held_); }
    void redoTable(MergeGrid& grid) override { grid.swapTable(held_); }

private:
    MergeGrid::Table held_;
};

class CellEdit : public TableChange {
public:
    CellEdit(int row, int column, std::string before, std::string after)
        : row_(row), column_(column), before_(std::move(before)), after_(std::move(after)) {}
    TableEffect effect(bool) const override { return {TableEffect::Kind::Cell, row_, column_, {}}; }

protected:
    void undoTable(MergeGrid& grid) override { grid.setCellText(row_, column_, before_); }
    void redoTable(MergeGrid& grid) override { grid.setCellText(row_, column_, after_); }

private:
    int row_;
    int column_;
    std::string before_;
    std::string after_;
};

template <class Change, class... Args>
std::unique_ptr<TableChange> started(const Workbench& workbench, Args&&... args) {
    // The snapshot is taken before the change is built because Clearing's constructor already
    // empties the grid.
    BenchSnapshot before = BenchSnapshot::of(workbench);
    auto change = std::make_unique<Change>(std::forward<Args>(args)...);
    change->before = std::move(before);
    return change;
}

} // namespace

UserChoices userChoices(const Workbench& workbench) {
    const Controls& c = workbench.controls;
    UserChoices choices;
    choices.keyChecked = c.关联列选择框->isChecked();
    choices.keyListEnabled = c.关联列组合框->isEnabled();
    choices.keyIndex = c.关联列组合框->currentIndex();
    // keyItem stays empty when no item is chosen, which matches the header's rule for UserChoices.
    if (choices.keyIndex >= 0)
        choices.keyItem = c.关联列组合框->itemText(choices.keyIndex);
    choices.keyEditText = c.关联列组合框->currentText();
    choices.cursorRow = c.高级表格1->cursorRow();
    choices.cursorColumn = c.高级表格1->cursorColumn();
    return choices;
}

void applyUserChoices(Workbench& workbench, const UserChoices& choices) {
    const Controls& c = workbench.controls;
    QComboBox& keys = *c.关联列组合框;
    c.关联列选择框->setChecked(choices.keyChecked);
    QStringList titles;
    // Titles are gathered only while the box is ticked, so an unticked box leaves the list empty.
    if (choices.keyChecked) {
        for (int k = 0; k <= workbench.state.nextColumn - 2; ++k)
            titles.append(QString::fromStdString(c.高级表格1->cellText(0, k)));
    }
    keys.setEnabled(choices.keyChecked || choices.keyListEnabled);
    QStringList listed;
    for (int i = 0; i < keys.count(); ++i)
        listed.append(keys.itemText(i));
    // The list is rebuilt only when its items differ from the titles, so an unchanged list keeps
    // its current item.
    if (listed != titles) {
        keys.clear();
        keys.addItems(titles);
    }
    // The same item if it is still there, else the same title elsewhere, else item 0.
    int index = -1;
    bool kept = false;
    if (!titles.isEmpty()) {
        // Example: keyIndex 2 with item "B" stays 2 if titles[2] is "B", otherwise becomes the
        // index of "B" anywhere in the list, and otherwise falls back to 0 with kept false.
        if (choices.keyIndex >= 0 && choices.keyIndex < titles.size() &&
            titles[choices.keyIndex] == choices.keyItem)
            index = choices.keyIndex;
        else if (choices.keyIndex >= 0)
            index = static_cast<int>(titles.indexOf(choices.keyItem));
        kept = index >= 0;
        if (!kept)
            index = 0;
    }
    if (keys.currentIndex() != index)
        keys.setCurrentIndex(index);
    // A kept key restores the user's edit text, a fallback shows its title, and an empty list
    // shows nothing.
    const QString editText = kept ? choices.keyEditText : index >= 0 ? titles[index] : QString();
    if (keys.currentText() != editText)
        keys.setEditText(editText);
    if (!c.高级表格1->setCursorCell(choices.cursorRow, choices.cursorColumn))
        c.高级表格1->clearCursor();
}

BenchSnapshot BenchSnapshot::of(const Workbench& workbench) {
    const WorkbenchState& s = workbench.state;
    BenchSnapshot snapshot;
    snapshot.nextColumn = s.nextColumn;
    snapshot.sourceRowCount = s.sourceRowCount;
    snapshot.sourceColumnCount = s.sourceColumnCount;
    snapshot.rangeStartRow = s.rangeStartRow;
    snapshot.keySourceColumn = s.keySourceColumn;
    snapshot.choices = userChoices(workbench);
    return snapshot;
}

void BenchSnapshot::restoreState(Workbench& workbench) const {
    WorkbenchState& s = workbench.state;
    s.nextColumn = nextColumn;
    s.sourceRowCount = sourceRowCount;
    s.sourceColumnCount = sourceColumnCount;
    s.rangeStartRow = rangeStartRow;
    s.keySourceColumn = keySourceColumn;
}

namespace {

/// Each of the user's choices (the tick, the key, the cursor) taken from `to`
/// where it still is as `from` had it, else from `now`.
UserChoices following(const UserChoices& now, const UserChoices& from, const UserChoices& to) {
    UserChoices next = now;
    // Each group (the tick, the key, the cursor) moves to `to` only if it is still exactly as
    // `from`. For example, a box unticked by the user after the command differs from
    // after.choices, so undo leaves it unticked.
    if (now.keyChecked == from.keyChecked && now.keyListEnabled == from.keyListEnabled) {
        next.keyChecked = to.keyChecked;
        next.keyListEnabled = to.keyListEnabled;
    }
    if (now.keyIndex == from.keyIndex && now.keyItem == from.keyItem &&
        now.keyEditText == from.keyEditText) {
        next.keyIndex = to.keyIndex;
        next.keyItem = to.keyItem;
        next.keyEditText = to.keyEditText;
    }
    if (now.cursorRow == from.cursorRow && now.cursorColumn == from.cursorColumn) {
        next.cursorRow = to.cursorRow;
        next.cursorColumn = to.cursorColumn;
    }
    return next;
}

} // namespace

void TableChange::undo(Workbench& workbench) {
    // beforeUndo_ and afterUndo_ bracket this undo; redo uses them to reverse the undo's moves of
    // the choices.
    beforeUndo_ = userChoices(workbench);
    undoTable(*workbench.controls.高级表格1);
    // The state is restored before the choices are applied, because the key titles depend on
    // nextColumn.
    before.restoreState(workbench);
    applyUserChoices(workbench, following(beforeUndo_, after.choices, before.choices));
    afterUndo_ = userChoices(workbench);
}

void TableChange::redo(Workbench& workbench) {
    const UserChoices now = userChoices(workbench);
    redoTable(*workbench.controls.高级表格1);
    after.restoreState(workbench);
    applyUserChoices(workbench, following(now, afterUndo_, beforeUndo_));
}

void TableChange::cancel(Workbench& workbench) {
    // Cancel ignores the current choices and puts back before.choices in full, as the command
    // never finished.
    undoTable(*workbench.controls.高级表格1);
    before.restoreState(workbench);
    applyUserChoices(workbench, before.choices);
}

void TableHistory::record(std::unique_ptr<TableChange> change, const Workbench& workbench) {
    change->after = BenchSnapshot::of(workbench);
    ++moves_;
    // A new command discards every undone step, so redo applies only to the most recent undos.
    undone_.clear();
    done_.push_back(std::move(change));
    journal(*done_.back(), false, workbench);
    // Only the newest kMaxSteps records are kept; older ones are dropped from the front.
    while (done_.size() > kMaxSteps)
        done_.pop_front();
}

void TableHistory::journal(const TableChange& change, bool undone, const Workbench& workbench) {
    if (workbench.journal)
        workbench.journal->commandDone(change.effect(undone), workbench);
}

bool TableHistory::undo(Workbench& workbench) {
    if (done_.empty())
        return false;
    std::unique_ptr<TableChange> change = std::move(done_.back());
    done_.pop_back();
    ++moves_;
    change->undo(workbench);
    journal(*change, true, workbench);
    undone_.push_back(std::move(change));
    return true;
}

bool TableHistory::redo(Workbench& workbench) {
    if (undone_.empty())
        return false;
    std::unique_ptr<TableChange> change = std::move(undone_.back());
    undone_.pop_back();
    ++moves_;
    change->redo(workbench);
    journal(*change, false, workbench);
    done_.push_back(std::move(change));
    return true;
}

std::unique_ptr<TableChange> beforeColumnFill(const Workbench& workbench) {
    return beforeColumnsFill(workbench, 1);
}

std::unique_ptr<TableChange> beforeColumnsFill(const Workbench& workbench, int count) {
    // The fill starts at grid column nextColumn − 1, and a count below 1 is raised to 1.
    return started<ColumnFill>(workbench, *workbench.controls.高级表格1,
                               workbench.state.nextColumn - 1, std::max(count, 1));
}

std::unique_ptr<TableChange> beforeRowDeletion(const Workbench& workbench, int row) {
    return started<RowDeletion>(workbench, *workbench.controls.高级表格1, row);
}

std::unique_ptr<TableChange> beforeColumnDeletion(const Workbench& workbench, int column) {
    return started<ColumnDeletion>(workbench, *workbench.controls.高级表格1, column);
}

std::unique_ptr<TableChange> beforeClearing(Workbench& workbench) {
    return started<Clearing>(workbench, *workbench.controls.高级表格1);
}

std::unique_ptr<TableChange> cellEdit(const Workbench& workbench, int row, int column,
                                      std::string before, std::string after) {
    return started<CellEdit>(workbench, row, column, std::move(before), std::move(after));
}

bool isClearedTable(const Workbench& workbench) {
    const MergeGrid& grid = *workbench.controls.高级表格1;
    // These are the conditions left after clearData resets the grid and the table.
    return workbench.state.nextColumn == 1 && grid.RowCount() == 1 && grid.ColCount() == 1 &&
           grid.cellTextView(0, 0).empty() && grid.rowHeight(0) == 1 && grid.columnWidth(0) == 1;
}

void cancelTableCommand(std::unique_ptr<TableChange> change, Workbench& workbench) {
    change->cancel(workbench);
}

bool undoTableCommand(Workbench& workbench) {
    return workbench.history.undo(workbench);
}

bool redoTableCommand(Workbench& workbench) {
    return workbench.history.redo(workbench);
}

} // namespace vostrel::merge
