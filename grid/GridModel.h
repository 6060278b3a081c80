#pragma once

#include "grid/TextColumn.h"

#include <QAbstractTableModel>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vostrel::grid {

/// The merge table's text cells, stored by column (TextColumn). Grid rows and
/// columns are 0-based and include the heading row 0 and heading column 0; the
/// grid always has at least one row and one column.
///
/// Qt sees the data cells (row ≥ 1, column ≥ 1) as the items at (row − 1,
/// column − 1), editable, UTF-8 texts shown as QString. Heading cells are header
/// data: row 0's cells label the columns, column 0's cells label the rows, and a
/// change of cell (0, 0) is announced by cornerTextChanged. Every change emits the
/// model signals Qt requires, and only when something really changed.
class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridModel(int rows, int columns, QObject* parent = nullptr);
    ~GridModel() override;

    int gridRows() const { return rows_; }
    int gridColumns() const { return static_cast<int>(columns_.size()); }

    /// n ≥ 1: cuts or adds empty rows (columns) at the end; false for n ≤ 0.
    bool setGridRows(int n);
    bool setGridColumns(int n);
    /// One empty row (column) at the end; false when the count would overflow.
    bool appendGridRow();
    bool appendGridColumn();
    /// Removes a row (column); later ones move up (left). False for an index
    /// outside the grid and for the only row (column).
    bool removeGridRow(int row);
    bool removeGridColumn(int column);
    /// As removeGridColumn, handing over the column's cells instead of freeing them.
    /// The column must exist and not be the only one.
    TextColumn takeGridColumn(int column);
    /// A new data row (column) at `row` ≥ 1 (`column` ≥ 1, up to the count) holding
    /// `texts` (a row's texts by column; missing ones empty). False (no change)
    /// for an index outside 1 … count.
    bool insertGridRow(int row, const std::vector<std::string>& texts);
    bool insertGridColumn(int column, TextColumn texts);
    /// Exchanges the cells of an existing column with `texts` (cut to the row count).
    void swapColumnTexts(int column, TextColumn& texts);
    /// Exchanges the whole table (row count and columns) with `rows` and `columns`;
    /// `columns` must not be empty and `rows` ≥ 1.
    void swapTable(int& rows, std::vector<TextColumn>& columns);

    /// Room for the texts of `column`'s first `rows` cells (see TextColumn::reserve).
    void reserveColumn(int column, int rows);
    /// False when the cell does not exist; true otherwise (also when the text was already there).
    bool setText(int row, int column, std::string_view text);
    /// The empty text for an empty cell or one outside the grid. Valid until the
    /// next change of the model.
    std::string_view text(int row, int column) const;
    /// The texts of `column`'s rows first … first + out.size() − 1 (first ≥ 0;
    /// empty for a cell outside the grid), valid as text() is.
    void texts(int column, int first, std::span<std::string_view> out) const;
    /// Every cell of `column` from this row on is empty (0 for a column outside).
    int textExtent(int column) const;
    /// Empties every cell; the counts stay.
    void clearTexts();
    /// While held, changes of cell texts are not announced one by one: the
    /// release announces them at once, one dataChanged over the box of the
    /// changed items and one headerDataChanged per orientation over the changed
    /// labels (cut to the table as it then is). For bulk updates, after which
    /// the views repaint anyway: a signal a cell would cost more than the cell.
    void holdTextSignals();
    void releaseTextSignals();
    /// Bytes held by the cells (slots and long texts).
    std::size_t memoryUsed() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    void cornerTextChanged();
    /// The user changed a cell's text through the view (setData).
    void textEdited(int row, int column, const QByteArray& before, const QByteArray& after);

private:
    bool contains(int row, int column) const;
    /// Tells the views that every cell of `column` changed.
    void announceColumn(int column);
    /// A valid index of this model that names an existing data cell.
    bool isItem(const QModelIndex& index) const;

    /// Indices changed while text signals are held: first to last, none while last < first.
    struct Changed {
        int first = 0;
        int last = -1;
        void add(int i) {
            first = last < first ? i : std::min(first, i);
            last = std::max(last, i);
        }
        /// The range cut to [0, count), as first..last (empty when last < first).
        std::pair<int, int> within(int count) const {
            return {std::max(first, 0), std::min(last, count - 1)};
        }
    };

    int rows_ = 1;
    std::vector<TextColumn> columns_;
    bool holding_ = false;
    Changed itemRows_;
    Changed itemColumns_;
    Changed rowLabels_;
    Changed columnLabels_;
};

} // namespace vostrel::grid
