#pragma once

#include "merge/KeyReadings.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vostrel::merge {

struct Workbench;

/// Source rows chosen by their first and last row (both included).
struct RowSpan {
    long long first = 0;
    long long last = 0;
    bool operator==(const RowSpan&) const = default;
};

/// One column insertion as a value: what to insert and how, nothing read from
/// a control. Built once, by requestFromForm or requestsFromSelection (or a
/// replayed script), and carried out by insertColumns.
struct InsertionRequest {
    int sheet = 1;  // the sheet of Excel工作簿1's workbook, 1 for the first
    int column = 1; // the source column, 1 (A) … 16,384 (XFD)
    /// Which source rows, in order:
    /// - none: rows 1 … the used range's last row;
    /// - first 1: rows 1 … last;
    /// - any other first: row 1 (the title row), then first … last, as the
    ///   form's row range reads them (the form refuses a first row of 1, but
    ///   takes 0 and negative rows, whose cells read as empty).
    std::optional<RowSpan> rows;
    /// The title grid row 0 gets instead of the source's row 1; none keeps
    /// the source's own.
    std::optional<std::string> title;
    /// Aligned on a key column of the table instead of top to bottom.
    bool keyAligned = false;
    /// The grid column holding the keys (key-aligned only); −1 when the key
    /// list offers none, which inserts nothing.
    int keyColumn = -1;
    /// Key-aligned only: the readings under which a source key that equals no
    /// table key may still match one (see LooseKeyIndex); none matches exactly
    /// only, as the form does.
    KeyReadings readings;

    bool operator==(const InsertionRequest&) const = default;
};

/// The request in one line, e.g. `sheet 2 column AB rows 2-5000 title "金额" key 0`:
/// "rows" and "title" only when given, "key N" only when key-aligned, then "loose" and the reading
/// names when it has readings. Texts in UTF-8, a title in double quotes with `"` and `\` escaped by
/// a backslash.
std::string describe(const InsertionRequest& request);
std::ostream& operator<<(std::ostream& out, const InsertionRequest& request);

/// 插入列按钮's request, built from the form with the form's rules, in order:
/// a workbook chosen (表组合框 has items), a letter typed in 插入列编辑框 and it
/// one of A to Z, the chosen sheet measurable (not a chart sheet), the row
/// range of 行选择框 accepted (validateRowRange). Each refusal shows its notice
/// (caption "提示") and gives none. The sheet is the one selected in 表组合框;
/// a non-empty 列标题编辑框 gives the title; 关联列选择框 makes it key-aligned on
/// the column selected in 关联列组合框.
std::optional<InsertionRequest> requestFromForm(Workbench& workbench);

/// Columns and rows picked in the viewer, on one sheet.
struct ColumnSelection {
    int sheet = 1;            // 1 for the first sheet
    std::vector<int> columns; // 1-based, ascending, each once
    /// none: whole columns; otherwise the selected rows, 1-based, first ≤ last.
    std::optional<RowSpan> rows;
};

/// The requests of the viewer's command, one per selected column left to
/// right, with the form's other settings: key-aligned as 关联列选择框 and
/// 关联列组合框 say; the typed title of 列标题编辑框 only when one column is
/// selected (otherwise each column keeps its own first cell). Reads the form,
/// changes nothing; no refusal here (insertColumns checks the limits).
std::vector<InsertionRequest> requestsFromSelection(const Workbench& workbench,
                                                    const ColumnSelection& selection);

} // namespace vostrel::merge
