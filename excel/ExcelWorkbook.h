#pragma once

#include "excel/ExcelApplication.h"
#include "excel/engine/WorkbookFiles.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vostrel::excel {

/// The outcome of openWorkbook and saveWorkbookAs: the call's other effects
/// happen as they always did; `reason` tells the user why it failed.
struct OperationResult {
    bool ok = true;
    std::string reason; // Chinese, names the file; empty when ok
    /// The engine's code when the engine failed; empty when ok or when the
    /// failure lay elsewhere (no connection, no workbook, out of memory).
    std::optional<engine::EngineErrc> code;
};

/// The last row and column of a sheet's used range, counting from row 1 and
/// column A (the used range itself may start further down or right).
struct SheetExtent {
    long long lastRow = 0;
    long long lastColumn = 0;
};

/// A workbook object working in the instance of the application object it is
/// attached to. Every automation error is caught and dropped: reads give 0 or
/// the empty text, a failed Item or Range keeps the previous sheet or range.
class ExcelWorkbook {
public:
    ExcelWorkbook() = default;
    ~ExcelWorkbook();
    ExcelWorkbook(const ExcelWorkbook&) = delete;
    ExcelWorkbook& operator=(const ExcelWorkbook&) = delete;

    /// releaseWorkbook, then Workbooks.Add in `application`'s instance; the new
    /// workbook gives the Sheets collection, its first sheet current.
    /// False when `application` is not connected.
    bool attachWorkbook(ExcelApplication& application);
    /// Workbooks.Close: closes every workbook of the instance.
    void closeWorkbooks();
    /// Workbooks.Open(path); on success its Sheets collection replaces the
    /// current one (the current sheet stays). On failure the previous Sheets
    /// collection is kept and the result says why.
    OperationResult openWorkbook(const std::string& path);
    /// Workbooks.Open(path, progress) in `application`'s instance while the
    /// workbooks open there stay open, so that a failed or cancelled opening
    /// (`progress` answering false) changes nothing. When it succeeds every other
    /// workbook of the instance is closed, this object works in that instance
    /// and the new workbook's Sheets collection is current (the current sheet
    /// is left to setCurrentSheet). With `progress` the engine reads the file
    /// in a thread of its own and calls `progress` on this thread only, every
    /// few milliseconds until the reading ends, so it may let the window
    /// repaint; once it answers false it is not called again.
    OperationResult openWorkbookAlone(ExcelApplication& application, const std::string& path,
                                      const engine::ReadProgress& progress = {});
    /// Sheets.Count (0 when unavailable).
    int sheetCount();
    /// Sheets.Item(index), index from 1, becomes the current sheet.
    void setCurrentSheet(int index);
    /// Name of the current sheet.
    std::string sheetName();
    /// The current sheet as an automation object (null when none); the caller
    /// reads its properties by name.
    automation::ObjectPtr worksheetObject();
    /// Measures the current sheet's UsedRange (its first Row and Column, its
    /// Rows.Count and Columns.Count); nothing when the sheet cannot be measured
    /// (no current sheet, a chart sheet).
    std::optional<SheetExtent> measureUsedRange();
    /// Walks the cells the current sheet stores in rows firstRow … lastRow and
    /// columns firstColumn … lastColumn (ends inclusive), row by row and within
    /// a row by column, with each cell's text as rangeValue reads it; cells
    /// never written read as the empty text and are skipped. Stops as soon as
    /// `visit` returns false. False when the sheet cannot be walked (no
    /// current sheet, a chart sheet, a closed workbook): it then holds no cell.
    bool forEachStoredCell(
        long long firstRow, long long lastRow, long long firstColumn, long long lastColumn,
        const std::function<bool(long long row, long long column, const std::string& text)>& visit);
    /// Stores the text; no call.
    void setRangeStart(std::string address);
    /// Stores the text; Range(rangeStart, rangeEnd) becomes the current range.
    void setRangeEnd(std::string address);
    /// Value of the cell at rangeStart, as text; empty on any error.
    std::string rangeValue();
    /// Current range's Value := text.
    void setRangeValue(const std::string& text);
    /// Value of the current range in one call: its cells' texts row by row
    /// (rows × columns of Range(rangeStart, rangeEnd)), each as rangeValue
    /// reads a cell. Empty when the read fails, for instance for a range of
    /// more than automation::Array::kMaxValues cells.
    std::vector<std::string> rangeTexts();
    /// Current range's Value := `texts`, a block of `rows` × `columns` texts
    /// given row by row, in one call. False, and nothing written, when the
    /// block's shape differs from the range's or the write fails.
    bool setRangeTexts(std::uint32_t rows, std::uint32_t columns, std::vector<std::string> texts);
    /// Current range's NumberFormatLocal := format.
    void setRangeNumberFormat(const std::string& format);
    /// SaveAs(path) of the current sheet's workbook; the result carries the
    /// reason of a failure. `progress` (cells written, total; false cancels) is
    /// passed to SaveAs as a second argument, an object with the method "Step".
    OperationResult saveWorkbookAs(const std::string& path,
                                   const engine::SaveProgress& progress = {});
    /// Drops all references and empties both address texts.
    void releaseWorkbook();

private:
    automation::ObjectPtr workbooks_;
    automation::ObjectPtr sheets_;
    automation::ObjectPtr currentSheet_;
    automation::ObjectPtr currentRange_;
    std::string rangeStart_;
    std::string rangeEnd_;
};

} // namespace vostrel::excel
