/*
 * Keeps the grid's texts in one TextColumn per grid column, with row 0 and column 0 as headings,
 * and maps them onto Qt's flat table model: grid cell (r, c) with r, c ≥ 1 is Qt item (r − 1, c −
 * 1), and heading cells become header sections. Every structural change edits rows_ or columns_
 * between the matching begin and end calls, then emits header or corner signals worked out from
 * texts read before the edit. setText either signals at once or, between holdTextSignals and
 * releaseTextSignals, widens four Changed ranges that the release turns into one signal each.
 * Removing row 0 or column 0 makes the next line the heading, so those paths compare the two lines
 * first.
 */
#include "grid/GridModel.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace vostrel::grid {

namespace {

/// First and last index in [from, to) where `differs` holds; {-1, -1} when none.
template <typename Differs>
std::pair<int, int> differingRange(int from, int to, Differs differs) {
    // Both ends start at −1 so that the first hit sets both; hits at 2 and 5 within [1, 7) give
    // {2, 5}.
    int first = -1;
    int last = -1;
    for (int i = from; i < to; ++i) {
        if (differs(i)) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    return {first, last};
}

} // namespace

// Both counts are raised to at least 1, so the heading row and column always exist: GridModel(0,
// 3) has one row and three columns.
GridModel::GridModel(int rows, int columns, QObject* parent)
    : QAbstractTableModel(parent), rows_(std::max(rows, 1)) {
    columns_.resize(static_cast<std::size_t>(std::max(columns, 1)));
}

GridModel::~GridModel() = default;

// Grid coordinates, headings included, bounded by rows_ and the column vector's size.
bool GridModel::contains(int row, int column) const {
    return row >= 0 && row < rows_ && column >= 0 && column < gridColumns();
}

// Qt indices sit one below the grid's, so item (0, 0) is grid cell (1, 1); a child index, another
// model's index or one past the data cells fails.
bool GridModel::isItem(const QModelIndex& index) const {
    return index.isValid() && index.model() == this && !index.parent().isValid() &&
           contains(index.row() + 1, index.column() + 1);
}

// Only item rows are Qt rows, so Qt ranges are the grid's minus one: growing from 3 to 5 grid rows
// inserts Qt rows 2..3, and shrinking from 5 to 3 removes Qt rows 2..3.
bool GridModel::setGridRows(int n) {
    if (n <= 0)
        return false;
    // Growing leaves the columns' cells as they are; only the count rises.
    if (n > rows_) {
        beginInsertRows(QModelIndex(), rows_ - 1, n - 2);
        rows_ = n;
        endInsertRows();
    } else if (n < rows_) {
        beginRemoveRows(QModelIndex(), n - 1, rows_ - 2);
        // The cells and rows_ change between beginRemoveRows and endRemoveRows, as Qt requires;
        // cutting the cells leaves none past the new count.
        for (TextColumn& column : columns_)
            column.truncate(static_cast<std::size_t>(n));
        rows_ = n;
        endRemoveRows();
    }
    return true;
}

// Same offset as setGridRows: going from 2 to 4 grid columns inserts Qt columns 1..2.
bool GridModel::setGridColumns(int n) {
    if (n <= 0)
        return false;
    const int old = gridColumns();
    if (n > old) {
        beginInsertColumns(QModelIndex(), old - 1, n - 2);
        columns_.resize(static_cast<std::size_t>(n));
        endInsertColumns();
    } else if (n < old) {
        beginRemoveColumns(QModelIndex(), n - 1, old - 2);
        columns_.resize(static_cast<std::size_t>(n));
        endRemoveColumns();
    }
    return true;
}

bool GridModel::appendGridRow() {
    // The INT_MAX guard keeps ++rows_ from overflowing.
    if (rows_ == INT_MAX)
        return false;
    // The new grid row, index rows_, is Qt row rows_ − 1.
    beginInsertRows(QModelIndex(), rows_ - 1, rows_ - 1);
    ++rows_;
    endInsertRows();
    return true;
}

bool GridModel::appendGridColumn() {
    const int old = gridColumns();
    if (old == INT_MAX)
        return false;
    beginInsertColumns(QModelIndex(), old - 1, old - 1);
    columns_.emplace_back();
    endInsertColumns();
    return true;
}

bool GridModel::removeGridRow(int row) {
    // The heading row is never removed when it is the only row.
    if (row < 0 || row >= rows_ || rows_ == 1)
        return false;
    // A data row is an ordinary Qt row: grid row r leaves as Qt row r − 1 and later cells move up
    // through erase.
    if (row > 0) {
        beginRemoveRows(QModelIndex(), row - 1, row - 1);
        for (TextColumn& column : columns_)
            column.erase(static_cast<std::size_t>(row));
        --rows_;
        endRemoveRows();
        return true;
    }
    // Row 1 becomes the heading row: its item row goes, its texts turn into labels.
    const bool cornerChanges = text(0, 0) != text(1, 0);
    const auto [first, last] =
        differingRange(1, gridColumns(), [this](int c) { return text(0, c) != text(1, c); });
    // Grid row 1's item row is Qt row 0, the one that disappears from the views.
    beginRemoveRows(QModelIndex(), 0, 0);
    for (TextColumn& column : columns_)
        column.erase(0);
    --rows_;
    endRemoveRows();
    if (first >= 0)
        emit headerDataChanged(Qt::Horizontal, first - 1, last - 1);
    if (cornerChanges)
        emit cornerTextChanged();
    return true;
}

TextColumn GridModel::takeGridColumn(int column) {
    // A bad index or the only column gives an empty TextColumn and leaves the grid unchanged.
    if (column < 0 || column >= gridColumns() || gridColumns() == 1)
        return {};
    // The heading column's texts turn the next column's into labels: removing
    // it announces that, so its cells are copied rather than moved out first.
    if (column == 0) {
        TextColumn taken = columns_[0].copy();
        removeGridColumn(0);
        return taken;
    }
    // For column ≥ 1 removeGridColumn reads no texts, so the cells can be moved out and the
    // emptied slot erased.
    TextColumn taken = std::move(columns_[static_cast<std::size_t>(column)]);
    removeGridColumn(column);
    return taken;
}

bool GridModel::insertGridRow(int row, const std::vector<std::string>& texts) {
    // row may equal rows_, which appends; row 0 is refused, since a heading row is not inserted
    // this way.
    if (row < 1 || row > rows_ || rows_ == INT_MAX)
        return false;
    beginInsertRows(QModelIndex(), row - 1, row - 1);
    // Every column gets a cell at grid index row: a texts vector shorter than the column count
    // leaves the rest empty, and extra texts are ignored.
    for (std::size_t c = 0; c < columns_.size(); ++c)
        columns_[c].insert(static_cast<std::size_t>(row),
                           c < texts.size() ? texts[c] : std::string());
    ++rows_;
    endInsertRows();
    // The new row's label is column 0's text; a header change is sent only when that label has
    // text.
    if (!text(row, 0).empty())
        emit headerDataChanged(Qt::Vertical, row - 1, row - 1);
    return true;
}

bool GridModel::insertGridColumn(int column, TextColumn texts) {
    if (column < 1 || column > gridColumns() || gridColumns() == INT_MAX)
        return false;
    // Cut to rows_ so that the inserted column holds no cells past the last row.
    texts.truncate(static_cast<std::size_t>(rows_));
    beginInsertColumns(QModelIndex(), column - 1, column - 1);
    columns_.insert(columns_.begin() + column, std::move(texts));
    endInsertColumns();
    if (!text(0, column).empty())
        emit headerDataChanged(Qt::Horizontal, column - 1, column - 1);
    return true;
}

void GridModel::announceColumn(int column) {
    // Column 0 changes every row label and the corner; column c ≥ 1 changes all Qt items of column
    // c − 1 and its label. rows_ > 1 keeps index() from being asked for Qt row −1 when there are
    // no item rows.
    if (column == 0) {
        if (rows_ > 1)
            emit headerDataChanged(Qt::Vertical, 0, rows_ - 2);
        emit cornerTextChanged();
        return;
    }
    if (rows_ > 1)
        emit dataChanged(index(0, column - 1), index(rows_ - 2, column - 1),
                         {Qt::DisplayRole, Qt::EditRole});
    emit headerDataChanged(Qt::Horizontal, column - 1, column - 1);
}

void GridModel::swapColumnTexts(int column, TextColumn& texts) {
    // An index outside leaves both sides untouched, texts not even cut; otherwise the caller gets
    // the old cells back in texts.
    if (column < 0 || column >= gridColumns())
        return;
    texts.truncate(static_cast<std::size_t>(rows_));
    std::swap(columns_[static_cast<std::size_t>(column)], texts);
    announceColumn(column);
}

void GridModel::swapTable(int& rows, std::vector<TextColumn>& columns) {
    if (rows < 1 || columns.empty())
        return;
    // Cell (0, 0) is neither an item nor a header section, so the reset does not reach it; its
    // change is worked out before the swap. Afterwards rows and columns hold the table shown
    // before.
    const bool cornerChanges = text(0, 0) != (columns[0].text(0));
    beginResetModel();
    std::swap(rows_, rows);
    std::swap(columns_, columns);
    endResetModel();
    if (cornerChanges)
        emit cornerTextChanged();
}

// Mirrors removeGridRow with rows and columns exchanged.
bool GridModel::removeGridColumn(int column) {
    const int columns = gridColumns();
    if (column < 0 || column >= columns || columns == 1)
        return false;
    const auto at = columns_.begin() + column;
    if (column > 0) {
        beginRemoveColumns(QModelIndex(), column - 1, column - 1);
        columns_.erase(at);
        endRemoveColumns();
        return true;
    }
    // Column 1 becomes the heading column: its item column goes, its texts turn into labels.
    const bool cornerChanges = text(0, 0) != text(0, 1);
    const auto [first, last] =
        differingRange(1, rows_, [this](int r) { return text(r, 0) != text(r, 1); });
    beginRemoveColumns(QModelIndex(), 0, 0);
    columns_.erase(at);
    endRemoveColumns();
    if (first >= 0)
        emit headerDataChanged(Qt::Vertical, first - 1, last - 1);
    if (cornerChanges)
        emit cornerTextChanged();
    return true;
}

void GridModel::reserveColumn(int column, int rows) {
    // contains(0, column) is only a column range check, row 0 always existing; rows is capped to
    // rows_, so reserveColumn(1, 10) on a 4-row grid reserves 4.
    if (contains(0, column) && rows > 0)
        columns_[static_cast<std::size_t>(column)].reserve(
            static_cast<std::size_t>(std::min(rows, rows_)));
}

bool GridModel::setText(int row, int column, std::string_view text) {
    if (!contains(row, column))
        return false;
    // A false from set means the text was already there: nothing to announce, still a success.
    if (!columns_[static_cast<std::size_t>(column)].set(static_cast<std::size_t>(row), text))
        return true;
    // The cell's place picks the signal: item, column label (row 0), row label (column 0) or
    // corner.
    if (row > 0 && column > 0) {
        if (holding_) {
            // Rows and columns widen separately, so the release announces the box around all
            // changes: cells (2, 5) and (7, 3) give Qt rows 1..6 and columns 2..4.
            itemRows_.add(row - 1);
            itemColumns_.add(column - 1);
            return true;
        }
        const QModelIndex changed = index(row - 1, column - 1);
        emit dataChanged(changed, changed, {Qt::DisplayRole, Qt::EditRole});
    } else if (row == 0 && column > 0) {
        if (holding_)
            columnLabels_.add(column - 1);
        else
            emit headerDataChanged(Qt::Horizontal, column - 1, column - 1);
    } else if (column == 0 && row > 0) {
        if (holding_)
            rowLabels_.add(row - 1);
        else
            emit headerDataChanged(Qt::Vertical, row - 1, row - 1);
    } else {
        // The corner is announced at once even while held; there is no range to collect for it.
        emit cornerTextChanged();
    }
    return true;
}

void GridModel::holdTextSignals() {
    // Not counted: a second hold changes nothing, and one release ends both.
    holding_ = true;
}

void GridModel::releaseTextSignals() {
    if (!holding_)
        return;
    holding_ = false;
    // Ranges are cut to the current Qt counts, since rows or columns may have gone since they were
    // noted: item rows 3..9 with 5 Qt rows give 3..4. A range left empty sends nothing.
    const auto [firstRow, lastRow] = itemRows_.within(rowCount());
    const auto [firstColumn, lastColumn] = itemColumns_.within(columnCount());
    if (firstRow <= lastRow && firstColumn <= lastColumn)
        emit dataChanged(index(firstRow, firstColumn), index(lastRow, lastColumn),
                         {Qt::DisplayRole, Qt::EditRole});
    if (const auto [first, last] = columnLabels_.within(columnCount()); first <= last)
        emit headerDataChanged(Qt::Horizontal, first, last);
    if (const auto [first, last] = rowLabels_.within(rowCount()); first <= last)
        emit headerDataChanged(Qt::Vertical, first, last);
    // Back to empty ranges for the next hold.
    itemRows_ = {};
    itemColumns_ = {};
    rowLabels_ = {};
    columnLabels_ = {};
}

std::string_view GridModel::text(int row, int column) const {
    if (!contains(row, column))
        return {};
    return columns_[static_cast<std::size_t>(column)].text(static_cast<std::size_t>(row));
}

void GridModel::texts(int column, int first, std::span<std::string_view> out) const {
    // Rows past the last, and every row of a column outside, read empty.
    std::size_t count = 0;
    // count = min(out.size(), rows_ − first): with rows_ 10, first 8 and five slots, two are read
    // and three set empty.
    if (column >= 0 && column < gridColumns() && first >= 0 && first < rows_) {
        count = std::min(out.size(), static_cast<std::size_t>(rows_ - first));
        columns_[static_cast<std::size_t>(column)].texts(static_cast<std::size_t>(first),
                                                         out.first(count));
    }
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(count), out.end(), std::string_view());
}

int GridModel::textExtent(int column) const {
    if (column < 0 || column >= gridColumns())
        return 0;
    // A column's stored size may be below rows_; the smaller of the two is the extent.
    return static_cast<int>(std::min(columns_[static_cast<std::size_t>(column)].size(),
                                     static_cast<std::size_t>(rows_)));
}

void GridModel::clearTexts() {
    // A grid with no text returns before the reset, so views are not rebuilt for nothing.
    const bool any = std::any_of(columns_.begin(), columns_.end(),
                                 [](const TextColumn& column) { return column.hasText(); });
    if (!any)
        return;
    // Read before clearing, since afterwards cell (0, 0) is empty either way.
    const bool cornerHadText = !text(0, 0).empty();
    // A reset tells the views that every item and every header label changed.
    beginResetModel();
    for (TextColumn& column : columns_)
        column.clear();
    endResetModel();
    if (cornerHadText)
        emit cornerTextChanged();
}

std::size_t GridModel::memoryUsed() const {
    // Counts the column vector's capacity, not its size, plus what each column reports.
    std::size_t bytes = columns_.capacity() * sizeof(TextColumn);
    for (const TextColumn& column : columns_)
        bytes += column.bytesUsed();
    return bytes;
}

int GridModel::rowCount(const QModelIndex& parent) const {
    // A flat table: items have no children, and the heading row is not counted.
    return parent.isValid() ? 0 : rows_ - 1;
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : gridColumns() - 1;
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!isItem(index))
        return {};
    // Only display and edit roles carry text; other roles get an empty QVariant.
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const std::string_view cell = text(index.row() + 1, index.column() + 1);
    return QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()));
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !isItem(index))
        return false;
    const QByteArray utf8 = value.toString().toUtf8();
    const int row = index.row() + 1;
    const int column = index.column() + 1;
    // The old text is copied into old before setText, because a view from text() is valid only
    // until the model changes.
    const std::string_view before = text(row, column);
    const QByteArray old(before.data(), static_cast<qsizetype>(before.size()));
    if (!setText(row, column,
                 std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))))
        return false;
    // textEdited carries grid coordinates and is sent only for a real change; an edit to the same
    // text returns true silently.
    if (old != utf8)
        emit textEdited(row, column, old, utf8);
    return true;
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    if (!isItem(index))
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemNeverHasChildren;
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || section < 0)
        return {};
    // section + 1 is the grid index, which must be below the grid column count for Horizontal or
    // rows_ for Vertical.
    if (section + 1 >= (orientation == Qt::Horizontal ? gridColumns() : rows_))
        return {};
    // Column labels come from row 0, row labels from column 0.
    const std::string_view cell =
        orientation == Qt::Horizontal ? text(0, section + 1) : text(section + 1, 0);
    return QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()));
}

} // namespace vostrel::grid
