#include "GridUndo.h"

#include "grid/MergeGrid.h"

namespace vostrel::merge {

GridUndo::GridUndo(grid::MergeGrid& grid, int column)
    : grid_(grid), column_(column), rows_(grid.RowCount()), columns_(grid.ColCount()) {}

void GridUndo::saveText(int row) {
    if (!existedRow(row) || !columnExisted())
        return;
    if (textSaved_.empty())
        textSaved_.resize(static_cast<std::size_t>(rows_), false);
    const auto index = static_cast<std::size_t>(row);
    if (textSaved_[index])
        return;
    textSaved_[index] = true;
    texts_.emplace_back(row, grid_.cellText(row, column_));
}

void GridUndo::saveRowHeight(int row) {
    if (!existedRow(row))
        return;
    if (heightSaved_.empty())
        heightSaved_.resize(static_cast<std::size_t>(rows_), false);
    const auto index = static_cast<std::size_t>(row);
    if (heightSaved_[index])
        return;
    heightSaved_[index] = true;
    heights_.emplace_back(row, grid_.rowHeight(row));
}

void GridUndo::saveColumnWidth() {
    if (columnExisted() && !width_)
        width_ = grid_.columnWidth(column_);
}

void GridUndo::restore() {
    grid::MergeGrid::BulkUpdate bulk(grid_);
    while (grid_.ColCount() > columns_ && grid_.deleteColumn(grid_.ColCount() - 1)) {
    }
    while (grid_.RowCount() > rows_ && grid_.deleteRow(grid_.RowCount() - 1)) {
    }
    for (const auto& [row, text] : texts_)
        grid_.setCellText(row, column_, text);
    for (const auto& [row, height] : heights_)
        grid_.setRowHeight(row, height);
    if (width_)
        grid_.setColumnWidth(column_, *width_);
    texts_.clear();
    heights_.clear();
    width_.reset();
    textSaved_.clear();
    heightSaved_.clear();
}

} // namespace vostrel::merge
