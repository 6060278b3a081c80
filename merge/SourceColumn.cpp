#include "merge/SourceColumn.h"

#include "merge/ColumnLetters.h"
#include "merge/KeyAlignment.h"

#include "excel/ExcelWorkbook.h"

#include <algorithm>

namespace vostrel::merge {

SourceColumn::SourceColumn(excel::ExcelWorkbook& book, std::string_view letters,
                           const SourceRows& rows)
    : book_(book), letters_(letters), lastUsedRow_(rows.lastUsedRow) {
    if (rows.count < 1)
        return;
    // The walked rows from the second on are consecutive, r(2) … r(count);
    // row 1 joins them when they start at row 2 or before.
    const long long from = rows.count >= 2 ? rows.row(2) : 1;
    firstRow_ = from <= 2 ? 1 : from;
    lastRow_ = std::min(std::max(rows.row(rows.count), 1LL), lastUsedRow_);
    if (firstRow_ > 1 && lastUsedRow_ >= 1)
        firstRowText_ = readSourceCell(book_, letters_, 1);
    if (firstRow_ > lastRow_) {
        bulk_ = true; // nothing to read
        return;
    }
    book_.setRangeStart(cellAddress(letters_, firstRow_));
    book_.setRangeEnd(cellAddress(letters_, lastRow_));
    texts_ = book_.rangeTexts();
    bulk_ = texts_.size() == static_cast<std::size_t>(lastRow_ - firstRow_ + 1);
    if (!bulk_)
        texts_.clear();
}

std::string SourceColumn::text(long long row) const {
    if (row < 1 || row > lastUsedRow_)
        return {};
    if (!bulk_)
        return readSourceCell(book_, letters_, row);
    if (row >= firstRow_ && row <= lastRow_)
        return texts_[static_cast<std::size_t>(row - firstRow_)];
    if (row == 1)
        return firstRowText_;
    return readSourceCell(book_, letters_, row);
}

} // namespace vostrel::merge
