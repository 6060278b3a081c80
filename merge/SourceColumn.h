#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vostrel::excel {
class ExcelWorkbook;
}

namespace vostrel::merge {

/// The source rows an insertion walks, r(1) … r(count): rows 1 … count without
/// a row range; with one, row 1 and then rangeStartRow, rangeStartRow + 1, …
/// Rows below 1 or after lastUsedRow hold no value (their cells read as the
/// empty text).
struct SourceRows {
    long long count = 0;
    bool rangeOn = false;
    long long rangeStartRow = 0;
    long long lastUsedRow = 0;
    long long row(long long i) const { return !rangeOn || i == 1 ? i : i + rangeStartRow - 2; }
};

/// The text of one source cell of the current sheet of `book`, read as every
/// command reads it: the address written to both range ends, then the value at
/// the range's start. Changes nothing but the layer's range.
std::string readSourceCell(excel::ExcelWorkbook& book, std::string_view letters, long long row);

/// The texts of one column of the source sheet over the rows an insertion
/// walks, read in bulk: the Value of the column's range, one call per block of
/// kBlockRows rows from the first to the last walked row that can hold a value
/// (rows below 1 and after the used range hold none and read as the empty text
/// without a call). A block at a time keeps the texts in transit within the
/// processor's caches however long the column, where one call for a whole
/// column of a million rows would write and read back some 70 MB. Row 1,
/// which a row range walks first, is read by a one-cell call when the range
/// starts further down. Reads the current sheet of `book` (a block when first
/// needed, so the sheet must stay current while texts are read); a failed bulk
/// read falls back to one-cell reads, so every text is what readSourceCell
/// gives.
class SourceColumn {
public:
    /// Rows read by one call.
    static constexpr long long kBlockRows = 16384;

    /// `blockRows` (at least 1) is kBlockRows but for tests of the blocks' edges.
    SourceColumn(excel::ExcelWorkbook& book, std::string_view letters, const SourceRows& rows,
                 long long blockRows = kBlockRows);

    /// The text of source row `row`, one of the rows `rows` walks; valid until
    /// the next call. Fastest when rows are asked in ascending order.
    std::string_view text(long long row);

private:
    /// Reads the block of rows starting at `first`.
    void load(long long first);

    excel::ExcelWorkbook& book_;
    std::string letters_;
    long long firstRow_ = 1; // the rows read in bulk: firstRow_ … lastRow_
    long long lastRow_ = 0;
    long long lastUsedRow_ = 0;
    long long blockRows_;
    bool bulk_ = true;         // no bulk read has failed
    long long blockFirst_ = 0; // the block held: rows blockFirst_ … + texts_.size() − 1
    std::vector<std::string> texts_;
    std::string firstRowText_; // row 1, when it lies before firstRow_
    std::string cellText_;     // the last text read by a one-cell call
};

} // namespace vostrel::merge
