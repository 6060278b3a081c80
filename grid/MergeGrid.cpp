/*
 * Wraps a GridModel and a GridView in a widget that speaks grid coordinates, where row 0 and
 * column 0 are headings and only data cells hold the cursor. Impl keeps row heights and column
 * widths in vectors indexed like the grid, so each structural change edits the model, then the
 * matching vector, then places the cursor again. Around model calls the adjusting flag makes Impl
 * ignore the view's own moves of its current index, and applyingSizes stops sizes set from the
 * vectors from being written back. A BulkUpdate holds the model's text signals, turns off view
 * updates and queues size changes in two Spans, which the outermost one's end shows.
 */
#include "grid/MergeGrid.h"

#include "grid/GridModel.h"
#include "grid/GridView.h"

#include <QItemSelectionModel>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <vector>

namespace vostrel::grid {

namespace {

/// Largest row height or column width QHeaderView accepts.
constexpr int kMaxSectionSize = 1'048'575;

/// A dirty span [first, last] of grid indices; empty when last < first.
struct Span {
    // INT_MAX and −1 make a new span empty; adding 4 and then 2 gives [2, 4].
    int first = INT_MAX;
    int last = -1;
    void add(int index) {
        first = std::min(first, index);
        last = std::max(last, index);
    }
    void clear() { *this = Span{}; }
    bool empty() const { return last < first; }
};

QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// Scrolls `bar` so that the section lies in a viewport of `extent` pixels.
void scrollSectionIntoView(QScrollBar* bar, const QHeaderView* header, int section, int extent) {
    const int position = header->sectionPosition(section);
    const int size = header->sectionSize(section);
    int value = bar->value();
    // A section above the view, or one too big for it, is aligned at the near edge; one running
    // past the far edge is aligned there: position 300, size 20, value 100 and extent 200 give
    // 120.
    if (position < value || size >= extent)
        value = position;
    else if (position + size > value + extent)
        value = position + size - extent;
    bar->setValue(value);
}

} // namespace

struct MergeGrid::Impl {
    MergeGrid& owner;
    GridModel* model = nullptr;
    GridView* view = nullptr;
    /// Row heights (columns widths) by grid index; index 0 is the heading's thickness.
    std::vector<int> rowHeights;
    // Both vectors hold one entry per grid row (column), kept in step by every insertion, removal
    // and reset.
    std::vector<int> columnWidths;
    // −1 means no cursor; otherwise both name a data cell, each index ≥ 1.
    int cursorRow = -1;
    int cursorColumn = -1;
    // Nesting depth of BulkUpdate; only the steps between 0 and 1 start or end holding.
    int bulkDepth = 0;
    /// A structural change is under way: moves of the view's current index are
    /// Qt's bookkeeping, not the user's, and the cursor is placed afterwards.
    bool adjusting = false;
    /// The headers' section sizes are being set from rowHeights/columnWidths.
    bool applyingSizes = false;
    /// Sizes changed during a bulk update and not yet given to the headers.
    Span pendingRows;
    Span pendingColumns;

    explicit Impl(MergeGrid& grid) : owner(grid) {}

    int rows() const { return model->gridRows(); }
    int columns() const { return model->gridColumns(); }
    // True only for cells inside the counts and outside row 0 and column 0.
    bool isDataCell(int row, int column) const {
        return row >= 1 && row < rows() && column >= 1 && column < columns();
    }

    void onCurrentChanged(const QModelIndex& current) {
        // While adjusting, the model's structural signals may move the current index; placeCursor
        // sets the cursor afterwards.
        if (adjusting)
            return;
        // Qt index (r, c) is grid cell (r + 1, c + 1); an invalid index clears the cursor.
        if (current.isValid())
            noteCursor(current.row() + 1, current.column() + 1);
        else
            noteCursor(-1, -1);
    }

    void noteCursor(int row, int column) {
        // cursorChanged goes out only when the cell really differs.
        if (row == cursorRow && column == cursorColumn)
            return;
        cursorRow = row;
        cursorColumn = column;
        emit owner.cursorChanged();
    }

    /// Puts the view's current index on a data cell, or clears it for (−1, −1).
    void placeCursor(int row, int column) {
        // adjusting keeps onCurrentChanged out of the move made here; noteCursor then records the
        // requested cell even when the view already had it.
        adjusting = true;
        if (row >= 1 && column >= 1) {
            const QModelIndex index = model->index(row - 1, column - 1);
            if (view->currentIndex() != index)
                view->setCurrentIndex(index);
        } else if (view->currentIndex().isValid() || view->selectionModel()->hasSelection()) {
            // Clearing the selection model drops both the current index and any selection.
            view->selectionModel()->clear();
        }
        adjusting = false;
        noteCursor(row, column);
    }

    /// Sets one header section's size. With updates on, QHeaderView::resizeSection
    /// asks for the section's position, which recomputes every section's start
    /// after any earlier change (O(sections) a call); with updates off it only
    /// records the size. The deferred layout repaints the view once.
    void resizeSection(QHeaderView* header, int section, int size) {
        // An unchanged size returns before touching updates or scheduling a layout.
        if (header->sectionSize(section) == size)
            return;
        const bool updating = header->updatesEnabled();
        if (updating)
            header->setUpdatesEnabled(false);
        // applyingSizes makes onSectionResized ignore the sectionResized this call emits.
        applyingSizes = true;
        header->resizeSection(section, size);
        applyingSizes = false;
        if (updating)
            header->setUpdatesEnabled(true);
        view->deferLayout();
    }

    void showRowHeight(int row) {
        // Row 0's height is the column header's thickness; row r ≥ 1 is vertical section r − 1.
        if (row == 0) {
            if (view->columnHeader()->thickness() != rowHeights[0]) {
                view->columnHeader()->setThickness(rowHeights[0]);
                view->deferLayout();
            }
            return;
        }
        resizeSection(view->rowHeader(), row - 1, rowHeights[static_cast<std::size_t>(row)]);
    }

    void showColumnWidth(int column) {
        // Column 0's width is the row header's thickness; column c ≥ 1 is horizontal section c −
        // 1.
        if (column == 0) {
            if (view->rowHeader()->thickness() != columnWidths[0]) {
                view->rowHeader()->setThickness(columnWidths[0]);
                view->deferLayout();
            }
            return;
        }
        resizeSection(view->columnHeader(), column - 1,
                      columnWidths[static_cast<std::size_t>(column)]);
    }

    void showPendingSizes() {
        // A span may reach past lines removed since it was noted, so each loop stops at the
        // current last index; an empty span, first INT_MAX, runs no pass.
        for (int r = pendingRows.first; r <= std::min(pendingRows.last, rows() - 1); ++r)
            showRowHeight(r);
        for (int c = pendingColumns.first; c <= std::min(pendingColumns.last, columns() - 1); ++c)
            showColumnWidth(c);
        pendingRows.clear();
        pendingColumns.clear();
    }

    /// Every row back to the default height, in the headers too.
    void restoreDefaultRowHeights() {
        // Every height, not only those of new rows, goes back to the default, and queued rows are
        // dropped since nothing is left to show.
        rowHeights.assign(static_cast<std::size_t>(rows()), kDefaultRowHeight);
        pendingRows.clear();
        // setDefaultSectionSize gives every section that size (one pass, no positions asked).
        applyingSizes = true;
        view->rowHeader()->setDefaultSectionSize(kDefaultRowHeight);
        applyingSizes = false;
        // Row 0's height lives in the column header.
        view->columnHeader()->setThickness(kDefaultRowHeight);
        view->deferLayout();
    }

    /// Every column back to the default width, in the headers too.
    void restoreDefaultColumnWidths() {
        columnWidths.assign(static_cast<std::size_t>(columns()), kDefaultColumnWidth);
        pendingColumns.clear();
        applyingSizes = true;
        view->columnHeader()->setDefaultSectionSize(kDefaultColumnWidth);
        applyingSizes = false;
        view->rowHeader()->setThickness(kDefaultColumnWidth);
        view->deferLayout();
    }

    /// A user's drag on a header section changes the size it stands for.
    void onSectionResized(Qt::Orientation orientation, int section, int size) {
        if (applyingSizes || adjusting)
            return;
        // Header section s stands for grid index s + 1; a section outside the vector is ignored.
        std::vector<int>& sizes = orientation == Qt::Vertical ? rowHeights : columnWidths;
        const auto index = static_cast<std::size_t>(section) + 1;
        if (index < sizes.size())
            sizes[index] = size;
    }

    /// The cursor's place after the row (column) at `removed` goes from `count` ones.
    static int indexAfterRemoval(int cursor, int count) {
        // The cursor keeps its index, cut to the last data index left (count − 2), and clears when
        // none is left: five rows and cursor 4 give 3; two rows and cursor 1 give −1.
        if (cursor < 0)
            return -1;
        const int moved = std::min(cursor, count - 2);
        return moved >= 1 ? moved : -1;
    }
};

MergeGrid::MergeGrid(QWidget* parent) : QWidget(parent), impl_(std::make_unique<Impl>(*this)) {
    Impl& d = *impl_;
    // Model and view are children of this widget.
    d.model = new GridModel(kStartRows, kStartColumns, this);
    d.view = new GridView(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d.view);
    // Focus given to the grid goes to the view.
    setFocusProxy(d.view);

    // setModel gives the view its selection model, so the currentChanged connection below must
    // come after it.
    d.view->setModel(d.model);
    // Heading labels change one cell at a time (a whole column while an insertion
    // fills column 0). QHeaderView's own handler asks for the section's position,
    // O(sections) after rows were added; repainting the header is all that is needed.
    for (GridHeader* header : {d.view->columnHeader(), d.view->rowHeader()}) {
        // Only the header's own handler is cut; the lambda below repaints the header's viewport
        // for its own orientation alone.
        QObject::disconnect(d.model, SIGNAL(headerDataChanged(Qt::Orientation, int, int)), header,
                            SLOT(headerDataChanged(Qt::Orientation, int, int)));
        connect(d.model, &QAbstractItemModel::headerDataChanged, header,
                [header](Qt::Orientation orientation, int, int) {
                    if (orientation == header->orientation())
                        header->viewport()->update();
                });
        // Heading cells never hold the cursor: a click on one clears it.
        connect(header, &GridHeader::headingPressed, this, [this] { clearCursor(); });
        // A drag reports the Qt section, which Impl turns into a grid index.
        connect(header, &QHeaderView::sectionResized, this,
                [this, header](int section, int, int size) {
                    impl_->onSectionResized(header->orientation(), section, size);
                });
    }
    connect(d.model, &GridModel::textEdited, this, &MergeGrid::cellEdited);
    connect(d.view->cornerCell(), &CornerCell::headingPressed, this, [this] { clearCursor(); });
    // The corner widget shows cell (0, 0), copied as a QString on each change.
    connect(d.model, &GridModel::cornerTextChanged, this,
            [this] { impl_->view->cornerCell()->setText(toQString(impl_->model->text(0, 0))); });
    connect(d.view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { impl_->onCurrentChanged(current); });
    // Sizes both vectors to the start counts and the headers to the defaults.
    d.restoreDefaultRowHeights();
    d.restoreDefaultColumnWidths();
}

MergeGrid::~MergeGrid() {
    // The view and the model go first, while the handlers above can still reach impl_.
    delete impl_->view;
    delete impl_->model;
}

int MergeGrid::RowCount() const {
    return impl_->rows();
}

int MergeGrid::ColCount() const {
    return impl_->columns();
}

void MergeGrid::setRowCount(int n) {
    Impl& d = *impl_;
    if (n <= 0)
        return;
    // Decided from the old cursor: it survives when its row is below n, so cursor row 4 with n = 4
    // is dropped.
    const bool keep = d.cursorRow >= 0 && d.cursorRow < n;
    d.adjusting = true;
    d.model->setGridRows(n);
    d.adjusting = false;
    // Every row height goes back to the default, not only those of the added rows.
    d.restoreDefaultRowHeights();
    d.placeCursor(keep ? d.cursorRow : -1, keep ? d.cursorColumn : -1);
}

void MergeGrid::setColCount(int n) {
    Impl& d = *impl_;
    if (n <= 0)
        return;
    const bool keep = d.cursorColumn >= 0 && d.cursorColumn < n;
    d.adjusting = true;
    d.model->setGridColumns(n);
    d.adjusting = false;
    d.restoreDefaultColumnWidths();
    d.placeCursor(keep ? d.cursorRow : -1, keep ? d.cursorColumn : -1);
}

int MergeGrid::cursorRow() const {
    return impl_->cursorRow;
}

int MergeGrid::cursorColumn() const {
    return impl_->cursorColumn;
}

bool MergeGrid::setCursorCell(int row, int column) {
    // Heading cells and cells outside are refused, and the cursor stays where it was.
    if (!impl_->isDataCell(row, column))
        return false;
    impl_->placeCursor(row, column);
    return true;
}

void MergeGrid::clearCursor() {
    impl_->placeCursor(-1, -1);
}

void MergeGrid::reserveColumnCells(int column, int rows) {
    impl_->model->reserveColumn(column, rows);
}

bool MergeGrid::setCellText(int row, int column, std::string_view text) {
    // In a bulk update a stale layout makes the view note a changed cell without
    // working out where it is; the layout at the end repaints everything once.
    if (impl_->bulkDepth > 0)
        impl_->view->deferLayout();
    return impl_->model->setText(row, column, text);
}

std::string MergeGrid::cellText(int row, int column) const {
    // An owning copy that stays valid after later changes, unlike cellTextView.
    return std::string(impl_->model->text(row, column));
}

std::string_view MergeGrid::cellTextView(int row, int column) const {
    return impl_->model->text(row, column);
}

void MergeGrid::cellTextViews(int column, int first, std::span<std::string_view> out) const {
    impl_->model->texts(column, first, out);
}

int MergeGrid::columnExtent(int column) const {
    return impl_->model->textExtent(column);
}

bool MergeGrid::setRowHeight(int row, int pixels) {
    Impl& d = *impl_;
    // Row 0 is accepted, its height being the column header's thickness; sizes run from 0 to
    // kMaxSectionSize.
    if (row < 0 || row >= d.rows() || pixels < 0 || pixels > kMaxSectionSize)
        return false;
    d.rowHeights[static_cast<std::size_t>(row)] = pixels;
    // Inside a bulk update the size is only queued; the outermost BulkUpdate's end shows it.
    if (d.bulkDepth > 0)
        d.pendingRows.add(row);
    else
        d.showRowHeight(row);
    return true;
}

bool MergeGrid::setColumnWidth(int column, int pixels) {
    Impl& d = *impl_;
    if (column < 0 || column >= d.columns() || pixels < 0 || pixels > kMaxSectionSize)
        return false;
    d.columnWidths[static_cast<std::size_t>(column)] = pixels;
    if (d.bulkDepth > 0)
        d.pendingColumns.add(column);
    else
        d.showColumnWidth(column);
    return true;
}

int MergeGrid::rowHeight(int row) const {
    if (row < 0 || row >= impl_->rows())
        return -1;
    return impl_->rowHeights[static_cast<std::size_t>(row)];
}

std::span<const int> MergeGrid::rowHeights() const {
    const std::vector<int>& heights = impl_->rowHeights;
    return std::span<const int>(heights).first(
        std::min(heights.size(), static_cast<std::size_t>(impl_->rows())));
}

int MergeGrid::columnWidth(int column) const {
    if (column < 0 || column >= impl_->columns())
        return -1;
    return impl_->columnWidths[static_cast<std::size_t>(column)];
}

bool MergeGrid::deleteRow(int row) {
    Impl& d = *impl_;
    const int rows = d.rows();
    if (row < 0 || row >= rows || rows == 1)
        return false;
    // Worked out from the old count, before the model shrinks.
    const int newRow = Impl::indexAfterRemoval(d.cursorRow, rows);
    d.adjusting = true;
    d.model->removeGridRow(row);
    d.adjusting = false;
    // The vector loses the same grid index the model did.
    d.rowHeights.erase(d.rowHeights.begin() + row);
    if (row == 0)
        d.showRowHeight(0); // row 1 became the heading row, with its height
    // Queued rows past row have moved up one, so the span is widened to start at row: pending 5..7
    // with row 2 deleted becomes 2..7, covering their new places 4..6.
    if (!d.pendingRows.empty())
        d.pendingRows.first = std::min(d.pendingRows.first, row);
    // The cursor's column stays only when a cursor row survives.
    d.placeCursor(newRow, newRow >= 0 ? d.cursorColumn : -1);
    return true;
}

bool MergeGrid::deleteColumn(int column) {
    Impl& d = *impl_;
    const int columns = d.columns();
    if (column < 0 || column >= columns || columns == 1)
        return false;
    const int newColumn = Impl::indexAfterRemoval(d.cursorColumn, columns);
    d.adjusting = true;
    d.model->removeGridColumn(column);
    d.adjusting = false;
    d.columnWidths.erase(d.columnWidths.begin() + column);
    if (column == 0)
        d.showColumnWidth(0); // column 1 became the heading column, with its width
    if (!d.pendingColumns.empty())
        d.pendingColumns.first = std::min(d.pendingColumns.first, column);
    d.placeCursor(newColumn >= 0 ? d.cursorRow : -1, newColumn);
    return true;
}

bool MergeGrid::appendRow() {
    Impl& d = *impl_;
    if (!d.model->appendGridRow())
        return false;
    d.rowHeights.push_back(kDefaultRowHeight);
    // The header gave the new section its default size, the same as rowHeights.
    return true;
}

bool MergeGrid::appendColumn() {
    Impl& d = *impl_;
    if (!d.model->appendGridColumn())
        return false;
    d.columnWidths.push_back(kDefaultColumnWidth);
    return true;
}

MergeGrid::RowCells MergeGrid::rowCells(int row) const {
    const Impl& d = *impl_;
    RowCells cells;
    if (row < 0 || row >= d.rows())
        return cells;
    // The height and a copy of every column's text in that row, heading column included.
    cells.height = d.rowHeights[static_cast<std::size_t>(row)];
    cells.texts.reserve(static_cast<std::size_t>(d.columns()));
    for (int c = 0; c < d.columns(); ++c)
        cells.texts.emplace_back(d.model->text(row, c));
    return cells;
}

TextColumn MergeGrid::columnTexts(int column) const {
    TextColumn texts;
    // Empty cells are not set, so the returned column holds only the texts.
    for (int r = impl_->rows() - 1; r >= 0; --r)
        if (const std::string_view text = impl_->model->text(r, column); !text.empty())
            texts.set(static_cast<std::size_t>(r), text);
    return texts;
}

bool MergeGrid::insertRow(int row, const RowCells& cells) {
    Impl& d = *impl_;
    // row may equal the row count to append; row 0 cannot be inserted.
    if (row < 1 || row > d.rows() || cells.height < 0 || cells.height > kMaxSectionSize)
        return false;
    // A cursor at or below the new row moves down one: cursor 4 with an insertion at 3 gives 5.
    const int cursor = d.cursorRow >= row ? d.cursorRow + 1 : d.cursorRow;
    d.adjusting = true;
    const bool inserted = d.model->insertGridRow(row, cells.texts);
    d.adjusting = false;
    if (!inserted)
        return false;
    d.rowHeights.insert(d.rowHeights.begin() + row, cells.height);
    if (d.bulkDepth > 0) {
        // Queued rows at or past row moved down one, so the span's end follows them before row is
        // added: 3..6 with an insertion at 4 becomes 3..7.
        if (!d.pendingRows.empty() && d.pendingRows.last >= row)
            ++d.pendingRows.last;
        d.pendingRows.add(row);
    } else {
        d.showRowHeight(row);
    }
    d.placeCursor(cursor, cursor >= 0 ? d.cursorColumn : -1);
    return true;
}

bool MergeGrid::insertColumn(int column, TextColumn texts, int pixels) {
    Impl& d = *impl_;
    if (column < 1 || column > d.columns() || pixels < 0 || pixels > kMaxSectionSize)
        return false;
    // A cursor at or right of the new column moves right one, as in insertRow.
    const int cursor = d.cursorColumn >= column ? d.cursorColumn + 1 : d.cursorColumn;
    d.adjusting = true;
    const bool inserted = d.model->insertGridColumn(column, std::move(texts));
    d.adjusting = false;
    if (!inserted)
        return false;
    d.columnWidths.insert(d.columnWidths.begin() + column, pixels);
    if (d.bulkDepth > 0) {
        if (!d.pendingColumns.empty() && d.pendingColumns.last >= column)
            ++d.pendingColumns.last;
        d.pendingColumns.add(column);
    } else {
        d.showColumnWidth(column);
    }
    d.placeCursor(cursor >= 0 ? d.cursorRow : -1, cursor);
    return true;
}

TextColumn MergeGrid::takeColumn(int column) {
    Impl& d = *impl_;
    const int columns = d.columns();
    if (column < 0 || column >= columns || columns == 1)
        return {};
    // Same bookkeeping as deleteColumn, except that the model hands back the removed cells.
    const int newColumn = Impl::indexAfterRemoval(d.cursorColumn, columns);
    d.adjusting = true;
    TextColumn taken = d.model->takeGridColumn(column);
    d.adjusting = false;
    d.columnWidths.erase(d.columnWidths.begin() + column);
    if (column == 0)
        d.showColumnWidth(0);
    if (!d.pendingColumns.empty())
        d.pendingColumns.first = std::min(d.pendingColumns.first, column);
    d.placeCursor(newColumn >= 0 ? d.cursorRow : -1, newColumn);
    return taken;
}

void MergeGrid::swapColumnTexts(int column, TextColumn& texts) {
    // In a bulk update the layout is marked stale first, as in setCellText.
    if (impl_->bulkDepth > 0)
        impl_->view->deferLayout();
    impl_->model->swapColumnTexts(column, texts);
}

void MergeGrid::swapTable(Table& table) {
    Impl& d = *impl_;
    if (table.rows < 1 || table.columns.empty())
        return;
    // Sizes are padded with defaults or cut to the incoming counts, so the vectors keep one entry
    // per grid line.
    table.rowHeights.resize(static_cast<std::size_t>(table.rows), kDefaultRowHeight);
    table.columnWidths.resize(table.columns.size(), kDefaultColumnWidth);
    // The cursor is cleared before the reset, while its index still names a cell of the old table.
    d.placeCursor(-1, -1);
    d.adjusting = true;
    d.model->swapTable(table.rows, table.columns);
    d.adjusting = false;
    // The caller's table ends up holding the old texts, counts and sizes.
    std::swap(d.rowHeights, table.rowHeights);
    std::swap(d.columnWidths, table.columnWidths);
    // The reset gave every header section its default size: show the sizes anew.
    d.pendingRows.clear();
    d.pendingColumns.clear();
    // The spans cover every row and column, shown now or at the bulk update's end.
    d.pendingRows.add(0);
    d.pendingRows.add(d.rows() - 1);
    d.pendingColumns.add(0);
    d.pendingColumns.add(d.columns() - 1);
    if (d.bulkDepth == 0)
        d.showPendingSizes();
    d.view->deferLayout();
}

void MergeGrid::resetGrid() {
    Impl& d = *impl_;
    d.adjusting = true;
    // Texts only: the counts stay, while the cursor and the sizes return to their starting state.
    d.model->clearTexts();
    d.adjusting = false;
    d.placeCursor(-1, -1);
    d.restoreDefaultRowHeights();
    d.restoreDefaultColumnWidths();
}

MergeGrid::BulkUpdate::BulkUpdate(MergeGrid& grid) : grid_(grid) {
    Impl& d = *grid_.impl_;
    // Only the outermost BulkUpdate turns off view updates and holds text signals.
    if (d.bulkDepth++ == 0) {
        d.view->setUpdatesEnabled(false);
        d.model->holdTextSignals();
    }
}

MergeGrid::BulkUpdate::~BulkUpdate() {
    Impl& d = *grid_.impl_;
    // An inner end only lowers the depth.
    if (--d.bulkDepth > 0)
        return;
    // Text signals are released and the queued sizes shown before updates are turned back on; the
    // deferred layout then repaints once.
    d.model->releaseTextSignals();
    d.showPendingSizes();
    d.view->setUpdatesEnabled(true);
    d.view->deferLayout();
}

QRect MergeGrid::cellRect(int row, int column) {
    Impl& d = *impl_;
    if (row < 0 || row >= d.rows() || column < 0 || column >= d.columns())
        return {};
    // Queued sizes and a stale layout would give old positions, so both are brought up to date
    // first.
    d.showPendingSizes();
    d.view->layoutNow();
    GridHeader* rowHeader = d.view->rowHeader();
    GridHeader* columnHeader = d.view->columnHeader();
    const QSize extent = d.view->viewport()->size();
    // Only a data cell's section is scrolled into view along each axis; heading lines are not
    // scrolled.
    if (row >= 1)
        scrollSectionIntoView(d.view->verticalScrollBar(), rowHeader, row - 1, extent.height());
    if (column >= 1)
        scrollSectionIntoView(d.view->horizontalScrollBar(), columnHeader, column - 1,
                              extent.width());

    // The corner is its own widget; its rectangle, like all others, is mapped into this widget's
    // coordinates.
    if (row == 0 && column == 0) {
        const CornerCell* corner = d.view->cornerCell();
        return {corner->mapTo(this, QPoint(0, 0)), corner->size()};
    }
    // A column label is the column header's section column − 1 at the header's full height.
    if (row == 0) {
        const QRect r(columnHeader->sectionViewportPosition(column - 1), 0,
                      columnHeader->sectionSize(column - 1), columnHeader->height());
        return {columnHeader->viewport()->mapTo(this, r.topLeft()), r.size()};
    }
    // A row label is the row header's section row − 1 at the header's full width.
    if (column == 0) {
        const QRect r(0, rowHeader->sectionViewportPosition(row - 1), rowHeader->width(),
                      rowHeader->sectionSize(row - 1));
        return {rowHeader->viewport()->mapTo(this, r.topLeft()), r.size()};
    }
    // The whole section, the grid line included (visualRect leaves that line out).
    const QRect r(d.view->columnViewportPosition(column - 1), d.view->rowViewportPosition(row - 1),
                  d.view->columnWidth(column - 1), d.view->rowHeight(row - 1));
    return {d.view->viewport()->mapTo(this, r.topLeft()), r.size()};
}

} // namespace vostrel::grid
