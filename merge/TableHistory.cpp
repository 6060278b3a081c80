#include "merge/TableHistory.h"

#include "merge/Workbench.h"

#include <QCheckBox>
#include <QComboBox>

#include <algorithm>
#include <string>

namespace vostrel::merge {

namespace {

using grid::MergeGrid;
using grid::TextColumn;

/// Row heights as runs of equal heights (a long table's rows nearly all share one).
using HeightRuns = std::vector<std::pair<int, int>>; // height, count

HeightRuns heightRunsOf(const MergeGrid& grid) {
    HeightRuns runs;
    for (int row = 0; row < grid.RowCount(); ++row) {
        const int height = grid.rowHeight(row);
        if (!runs.empty() && runs.back().first == height)
            ++runs.back().second;
        else
            runs.emplace_back(height, 1);
    }
    return runs;
}

void applyHeightRuns(MergeGrid& grid, const HeightRuns& runs) {
    int row = 0;
    for (const auto& [height, count] : runs) {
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
        if (grid.RowCount() != kept_.rows)
            grid.setRowCount(kept_.rows);
        if (grid.ColCount() != kept_.columns)
            grid.setColCount(kept_.columns);
        for (int i = 0; i < count_; ++i) {
            if (first_ + i < kept_.columns)
                grid.swapColumnTexts(first_ + i, kept_.texts[static_cast<std::size_t>(i)]);
        }
        applyHeightRuns(grid, kept_.heights);
        applyWidths(grid, kept_.widths);
        kept_ = std::move(now);
    }

    int first_;
    int count_;
    Side kept_;
};

class RowDeletion : public TableChange {
public:
    RowDeletion(const MergeGrid& grid, int row) : row_(row), cells_(grid.rowCells(row)) {}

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

protected:
    void undoTable(MergeGrid& grid) override {
        grid.insertColumn(column_, std::move(texts_), width_);
        texts_ = TextColumn();
    }
    void redoTable(MergeGrid& grid) override {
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
    void undoTable(MergeGrid& grid) override { grid.swapTable(held_); }
    void redoTable(MergeGrid& grid) override { grid.swapTable(held_); }

private:
    MergeGrid::Table held_;
};

class CellEdit : public TableChange {
public:
    CellEdit(int row, int column, std::string before, std::string after)
        : row_(row), column_(column), before_(std::move(before)), after_(std::move(after)) {}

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
    BenchSnapshot before = BenchSnapshot::of(workbench);
    auto change = std::make_unique<Change>(std::forward<Args>(args)...);
    change->before = std::move(before);
    return change;
}

} // namespace

BenchSnapshot BenchSnapshot::of(const Workbench& workbench) {
    const Controls& c = workbench.controls;
    const WorkbenchState& s = workbench.state;
    BenchSnapshot snapshot;
    snapshot.nextColumn = s.nextColumn;
    snapshot.sourceRowCount = s.sourceRowCount;
    snapshot.sourceColumnCount = s.sourceColumnCount;
    snapshot.rangeStartRow = s.rangeStartRow;
    snapshot.keySourceColumn = s.keySourceColumn;
    for (int i = 0; i < c.关联列组合框->count(); ++i)
        snapshot.keyItems.append(c.关联列组合框->itemText(i));
    snapshot.keyIndex = c.关联列组合框->currentIndex();
    snapshot.keyChecked = c.关联列选择框->isChecked();
    snapshot.keyEnabled = c.关联列组合框->isEnabled();
    snapshot.cursorRow = c.高级表格1->cursorRow();
    snapshot.cursorColumn = c.高级表格1->cursorColumn();
    return snapshot;
}

void BenchSnapshot::restore(Workbench& workbench) const {
    const Controls& c = workbench.controls;
    WorkbenchState& s = workbench.state;
    s.nextColumn = nextColumn;
    s.sourceRowCount = sourceRowCount;
    s.sourceColumnCount = sourceColumnCount;
    s.rangeStartRow = rangeStartRow;
    s.keySourceColumn = keySourceColumn;
    c.关联列组合框->clear();
    c.关联列组合框->addItems(keyItems);
    c.关联列组合框->setCurrentIndex(keyIndex);
    if (keyIndex < 0)
        c.关联列组合框->setEditText(QString());
    c.关联列组合框->setEnabled(keyEnabled);
    c.关联列选择框->setChecked(keyChecked);
    if (!c.高级表格1->setCursorCell(cursorRow, cursorColumn))
        c.高级表格1->clearCursor();
}

void TableChange::undo(Workbench& workbench) {
    undoTable(*workbench.controls.高级表格1);
    before.restore(workbench);
}

void TableChange::redo(Workbench& workbench) {
    redoTable(*workbench.controls.高级表格1);
    after.restore(workbench);
}

void TableHistory::record(std::unique_ptr<TableChange> change, const Workbench& workbench) {
    change->after = BenchSnapshot::of(workbench);
    ++moves_;
    undone_.clear();
    done_.push_back(std::move(change));
    while (done_.size() > kMaxSteps)
        done_.pop_front();
}

bool TableHistory::undo(Workbench& workbench) {
    if (done_.empty())
        return false;
    std::unique_ptr<TableChange> change = std::move(done_.back());
    done_.pop_back();
    ++moves_;
    change->undo(workbench);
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
    done_.push_back(std::move(change));
    return true;
}

std::unique_ptr<TableChange> beforeColumnFill(const Workbench& workbench) {
    return beforeColumnsFill(workbench, 1);
}

std::unique_ptr<TableChange> beforeColumnsFill(const Workbench& workbench, int count) {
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

void cancelTableCommand(std::unique_ptr<TableChange> change, Workbench& workbench) {
    change->undo(workbench);
}

bool undoTableCommand(Workbench& workbench) {
    return workbench.history.undo(workbench);
}

bool redoTableCommand(Workbench& workbench) {
    return workbench.history.redo(workbench);
}

} // namespace vostrel::merge
