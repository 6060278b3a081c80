/*
 * Reads one source column's cell texts for an insertion, either one cell at a time through
 * readSourceCell or in blocks through SourceColumn. The constructor works out which walked rows
 * are read in bulk and reads row 1 on its own when the bulk span starts lower down. text serves
 * each row from the block it holds, loading a new block that starts at the asked row when the row
 * falls outside it. Once any block read returns the wrong number of texts, every later row is read
 * one cell at a time.
 */
#include "merge/SourceColumn.h"

#include "merge/ColumnLetters.h"

#include "excel/ExcelWorkbook.h"

#include <algorithm>
#include <utility>

namespace vostrel::merge {

std::string readSourceCell(excel::ExcelWorkbook& book, std::string_view letters, long long row) {
    std::string address = cellAddress(letters, row);
    book.setRangeStart(address);
    book.setRangeEnd(std::move(address));
    return book.rangeValue();
}

SourceColumn::SourceColumn(excel::ExcelWorkbook& book, std::string_view letters,
                           const SourceRows& rows, long long blockRows)
    : book_(book), letters_(letters), lastUsedRow_(rows.lastUsedRow),
      blockRows_(std::max(blockRows, 1LL)) {
    if (rows.count < 1)
        return;
    // The walked rows from the second on are consecutive, r(2) … r(count);
    // row 1 joins them when they start at row 2 or before.
    const long long from = rows.count >= 2 ? rows.row(2) : 1;
    // Example: with a range starting at row 10 and count 5, r(2)…r(5) are 10…13, so firstRow_ is
    // 10 and row 1 is read separately; a range starting at row 2 gives firstRow_ 1, and row 1
    // joins the first block.
    firstRow_ = from <= 2 ? 1 : from;
    // The clamp to lastUsedRow_ keeps blocks inside the used range; with lastUsedRow_ 0, lastRow_
    // stays below firstRow_ and no bulk read ever happens.
    lastRow_ = std::min(std::max(rows.row(rows.count), 1LL), lastUsedRow_);
    if (firstRow_ > 1 && lastUsedRow_ >= 1)
        firstRowText_ = readSourceCell(book_, letters_, 1);
}

void SourceColumn::load(long long first) {
    const long long last = std::min(first + blockRows_ - 1, lastRow_);
    book_.setRangeStart(cellAddress(letters_, first));
    book_.setRangeEnd(cellAddress(letters_, last));
    texts_ = book_.rangeTexts();
    blockFirst_ = first;
    // A count mismatch marks bulk reading failed for good, because nothing sets bulk_ back to
    // true.
    bulk_ = texts_.size() == static_cast<std::size_t>(last - first + 1);
    if (!bulk_)
        texts_.clear();
}

std::string_view SourceColumn::text(long long row) {
    if (row < 1 || row > lastUsedRow_)
        return {};
    if (row >= firstRow_ && row <= lastRow_ && bulk_) {
        // The new block starts at the asked row, so rows asked in ascending order each trigger at
        // most one load per block.
        if (row < blockFirst_ || static_cast<std::size_t>(row - blockFirst_) >= texts_.size())
            load(row);
        if (bulk_)
            return texts_[static_cast<std::size_t>(row - blockFirst_)];
    } else if (row == 1 && firstRow_ > 1) {
        return firstRowText_;
    }
    // cellText_ owns the text, so the returned view stays valid until the next call.
    cellText_ = readSourceCell(book_, letters_, row);
    return cellText_;
}

} // namespace vostrel::merge
