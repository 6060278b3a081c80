/*
 * Turns the form's controls, or a viewer selection, into InsertionRequest values, and prints a
 * request as one line. requestFromForm checks the form in a fixed order and stops at the first
 * refusal with its notice. Along the way it selects and measures the chosen sheet, storing the
 * used-range counts in workbench.state before the row range is validated. requestsFromSelection
 * copies one shared set of form settings into one request per selected column. describe builds the
 * text that operator<< writes.
 */
#include "merge/InsertionRequest.h"

#include "merge/ColumnLetters.h"
#include "merge/RowRange.h"
#include "merge/Workbench.h"

#include "excel/ExcelWorkbook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace vostrel::merge {

std::string describe(const InsertionRequest& request) {
    std::string text =
        "sheet " + std::to_string(request.sheet) + " column " + columnToLetter(request.column);
    if (request.rows)
        text += " rows " + std::to_string(request.rows->first) + "-" +
                std::to_string(request.rows->last);
    if (request.title) {
        text += " title \"";
        // Each double quote or backslash gets a backslash before it. For example, the title say
        // "hi" prints as "say \"hi\"".
        for (const char c : *request.title) {
            if (c == '"' || c == '\\')
                text += '\\';
            text += c;
        }
        text += '"';
    }
    if (request.keyAligned)
        text += " key " + std::to_string(request.keyColumn);
    if (request.keyAligned && !request.readings.empty()) {
        text += " loose";
        // Readings are listed in enumeration order, from 0 to kKeyReadingCount − 1, so equal
        // reading sets always print the same text.
        for (std::size_t r = 0; r < kKeyReadingCount; ++r) {
            const auto reading = static_cast<KeyReading>(r);
            if (request.readings.has(reading))
                text += " " + std::string(keyReadingName(reading));
        }
    }
    return text;
}

std::ostream& operator<<(std::ostream& out, const InsertionRequest& request) {
    return out << describe(request);
}

std::optional<InsertionRequest> requestFromForm(Workbench& workbench) {
    const Controls& c = workbench.controls;
    UserDialogs& dialogs = *c.dialogs;
    const QString tip = QStringLiteral("提示");
    // The checks run in this order, and the first one that fails returns with only its own notice.
    if (c.表组合框->count() == 0) {
        dialogs.notice(tip, QStringLiteral("请选择合并的EXCEL文件"));
        return std::nullopt;
    }
    const std::string letters = c.插入列编辑框->text().toStdString();
    if (letters.empty()) {
        dialogs.notice(tip, QStringLiteral("请选择合并EXCEL文件的插入列"));
        return std::nullopt;
    }
    InsertionRequest request;
    request.column = letterToColumn(letters);
    if (request.column == 0) {
        dialogs.notice(tip, QStringLiteral("请正确选择合并EXCEL文件的插入列（A-Z）"));
        return std::nullopt;
    }
    // The combo box index counts from 0, while a request counts sheets from 1.
    request.sheet = c.表组合框->currentIndex() + 1;
    // The sheet is measured before the row range is checked, as the form always
    // did: a chart sheet is refused first, and the used range's counts are the
    // workbench's until an accepted range replaces the row count.
    c.Excel工作簿1->setCurrentSheet(request.sheet);
    const std::optional<excel::SheetExtent> extent = c.Excel工作簿1->measureUsedRange();
    if (!extent) {
        dialogs.notice(tip, QStringLiteral("无法读取所选工作表的数据区域（例如图表工作表），"
                                           "请选择一个普通工作表"));
        return std::nullopt;
    }
    // These counts are stored even when validateRowRange then refuses, so a refused request still
    // leaves the measured sheet's counts in the workbench.
    workbench.state.sourceRowCount = static_cast<int>(extent->lastRow);
    workbench.state.sourceColumnCount = static_cast<int>(extent->lastColumn);
    if (!validateRowRange(workbench))
        return std::nullopt;
    // Rows are read only when the range box is checked; otherwise rows stays empty, meaning rows 1
    // to the used range's last row.
    if (c.行选择框->isChecked())
        request.rows = RowSpan{textToInteger(c.开始行编辑框->text().toStdString()),
                               textToInteger(c.结束行编辑框->text().toStdString())};
    if (!c.列标题编辑框->text().isEmpty())
        request.title = c.列标题编辑框->text().toStdString();
    request.keyAligned = c.关联列选择框->isChecked();
    // When the key list is empty, currentIndex gives −1, which the request keeps as its no-key
    // value.
    if (request.keyAligned)
        request.keyColumn = c.关联列组合框->currentIndex();
    return request;
}

std::vector<InsertionRequest> requestsFromSelection(const Workbench& workbench,
                                                    const ColumnSelection& selection) {
    const Controls& c = workbench.controls;
    InsertionRequest common;
    common.sheet = selection.sheet;
    common.rows = selection.rows;
    // With several columns, one typed title would land on every column, so only a single-column
    // selection takes it.
    if (selection.columns.size() == 1 && !c.列标题编辑框->text().isEmpty())
        common.title = c.列标题编辑框->text().toStdString();
    common.keyAligned = c.关联列选择框->isChecked();
    if (common.keyAligned)
        common.keyColumn = c.关联列组合框->currentIndex();
    std::vector<InsertionRequest> requests;
    requests.reserve(selection.columns.size());
    // Each request copies the shared settings and takes its own column, keeping the selection's
    // left-to-right order.
    for (const int column : selection.columns) {
        InsertionRequest request = common;
        request.column = column;
        requests.push_back(std::move(request));
    }
    return requests;
}

} // namespace vostrel::merge
