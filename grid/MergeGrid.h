#pragma once

#include "grid/TextColumn.h"

#include <QWidget>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel::grid {

/// The merge-table grid: RowCount × ColCount text cells addressed by 0-based
/// row and column. Row 0 and column 0 are heading cells: drawn as headings, kept
/// in view while the table scrolls, never holding the cursor. Every other cell
/// is editable by the user. Starts with 50 × 10 cells, rows 24 and columns 60
/// pixels high and wide. Texts are UTF-8 and compared byte for byte by callers.
///
/// Sizes stay usable at 1,000,000 × 26: appending a row, setting a cell,
/// setting a row height and reading a cell are O(1) amortised.
class MergeGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStartRows = 50;
    static constexpr int kStartColumns = 10;
    static constexpr int kDefaultRowHeight = 24;
    static constexpr int kDefaultColumnWidth = 60;

    explicit MergeGrid(QWidget* parent = nullptr);
    ~MergeGrid() override;

    int RowCount() const;
    int ColCount() const;
    /// n ≥ 1: rows (columns) are cut or added empty at the end, every row gets the
    /// default height again (every column the default width), a cursor outside is
    /// dropped. n ≤ 0 is ignored.
    void setRowCount(int n);
    void setColCount(int n);

    /// Row and column of the cursor cell; −1 when no cell holds it.
    int cursorRow() const;
    int cursorColumn() const;
    /// Puts the cursor on a cell as a click would; false (no change) for a
    /// heading cell or a cell outside the table.
    bool setCursorCell(int row, int column);
    void clearCursor();

    /// Makes room for texts in rows 0 … rows − 1 of `column`, so a caller about
    /// to write a whole column top to bottom stores it in one allocation. No
    /// visible change; ignored for a column outside the table.
    void reserveColumnCells(int column, int rows);
    /// False and no change when the cell does not exist.
    bool setCellText(int row, int column, std::string_view text);
    /// The cell's text; the empty text for an empty or absent cell.
    std::string cellText(int row, int column) const;
    /// The same without a copy, for passes over many cells: valid until the
    /// table next changes.
    std::string_view cellTextView(int row, int column) const;
    /// cellTextView for rows first … first + out.size() − 1 of `column` in one
    /// call (empty for a cell outside the table).
    void cellTextViews(int column, int first, std::span<std::string_view> out) const;
    /// Every cell of `column` from this row on is empty (at most RowCount; 0 for
    /// a column outside the table), so passes over a column can stop there.
    int columnExtent(int column) const;

    /// Exact size in pixels, even 1 (or 0); false and no change for an index outside
    /// the table or a size outside 0 … 1,048,575.
    bool setRowHeight(int row, int pixels);
    bool setColumnWidth(int column, int pixels);
    /// −1 for an index outside the table.
    int rowHeight(int row) const;
    int columnWidth(int column) const;
    /// Every row's height, row 0 first (RowCount of them), for passes over many
    /// rows: valid until the table next changes.
    std::span<const int> rowHeights() const;

    /// Removes the row (column); later ones move up (left). False and no change
    /// for an index outside the table, −1 included, and for the only row (column).
    /// The cursor keeps its index; after deleting the last row it moves up one,
    /// and it is cleared when it would rest on a heading.
    bool deleteRow(int row);
    bool deleteColumn(int column);

    /// One empty row at the bottom (column at the right); the cursor keeps its cell.
    bool appendRow();
    bool appendColumn();

    /// A row's texts (one per column) and height, as rowCells gives and insertRow takes.
    struct RowCells {
        std::vector<std::string> texts;
        int height = kDefaultRowHeight;
    };
    /// The whole table as swapTable exchanges it: row count, cells by column,
    /// row heights and column widths (one per row, one per column).
    struct Table {
        int rows = 1;
        std::vector<TextColumn> columns;
        std::vector<int> rowHeights;
        std::vector<int> columnWidths;
    };

    /// Copies of a row's cells and height; empty for a row outside the table.
    RowCells rowCells(int row) const;
    /// A copy of a column's cells.
    TextColumn columnTexts(int column) const;
    /// A new row at `row` (1 … RowCount) holding `cells`; later rows move down
    /// and the cursor moves with its cell. False (no change) outside that range.
    bool insertRow(int row, const RowCells& cells);
    /// A new column at `column` (1 … ColCount) holding `texts`, `pixels` wide;
    /// later columns move right and the cursor moves with its cell.
    bool insertColumn(int column, TextColumn texts, int pixels);
    /// deleteColumn, handing over the removed column's cells.
    TextColumn takeColumn(int column);
    /// Exchanges the cells of an existing column with `texts` (cut to RowCount).
    void swapColumnTexts(int column, TextColumn& texts);
    /// Exchanges the whole table with `table` (sizes included; a size missing
    /// from `table` is the default); the cursor is cleared.
    void swapTable(Table& table);

    /// Empties every cell, clears the cursor and restores the starting settings
    /// (headings, default sizes); keeps the numbers of rows and columns.
    void resetGrid();

    /// While a BulkUpdate lives, the view does not repaint or relayout per call
    /// and the model announces changed texts together at the end (see
    /// GridModel::holdTextSignals); everything is brought up to date once when
    /// the last one ends. Results of
    /// every call stay exactly as without it.
    class BulkUpdate {
    public:
        explicit BulkUpdate(MergeGrid& grid);
        ~BulkUpdate();
        BulkUpdate(const BulkUpdate&) = delete;
        BulkUpdate& operator=(const BulkUpdate&) = delete;

    private:
        MergeGrid& grid_;
    };

    /// The widget area that shows cell (row, column), in this widget's
    /// coordinates, after scrolling it into view (for clicks in tests and
    /// scripted use); an empty rectangle for a cell outside the table.
    QRect cellRect(int row, int column);

signals:
    /// The cursor moved (or was cleared).
    void cursorChanged();
    /// The user changed a cell's text by editing it in the grid (UTF-8 texts).
    void cellEdited(int row, int column, const QByteArray& before, const QByteArray& after);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vostrel::grid
