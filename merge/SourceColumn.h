#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vostrel::excel {
class ExcelWorkbook;
}

namespace vostrel::merge {

struct SourceRows;

/// The texts of one column of the source sheet over the rows an insertion
/// walks, read in one call: the Value of the column's range from the first to
/// the last walked row that can hold a value (rows below 1 and after the used
/// range hold none and read as the empty text without a call). Row 1, which a
/// row range walks first, is read by a one-cell call when the range starts
/// further down. Reads the current sheet of `book` as it is when constructed;
/// a failed bulk read falls back to one-cell reads, so every text is what
/// readSourceCell gives.
class SourceColumn {
public:
    SourceColumn(excel::ExcelWorkbook& book, std::string_view letters, const SourceRows& rows);

    /// The text of source row `row`, one of the rows `rows` walks.
    std::string text(long long row) const;

private:
    excel::ExcelWorkbook& book_;
    std::string letters_;
    long long firstRow_ = 1; // the rows read in bulk: firstRow_ … lastRow_
    long long lastRow_ = 0;
    long long lastUsedRow_ = 0;
    bool bulk_ = false; // the bulk read succeeded
    std::vector<std::string> texts_;
    std::string firstRowText_; // row 1, when it lies before firstRow_
};

} // namespace vostrel::merge
