#pragma once

#include "merge/InsertionRequest.h"
#include "merge/TableHistory.h"
#include "merge/UserDialogs.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace vostrel::excel {
class ExcelApplication;
class ExcelWorkbook;
} // namespace vostrel::excel
namespace vostrel::grid {
class MergeGrid;
}
namespace vostrel::merge {

struct AlignmentReport;
class TableJournal;

/// The controls and components the commands work with, by their window names.
/// The window builds the controls straight into this record and owns them all;
/// the pointers stay valid for the window's life.
struct Controls {
    QLineEdit* 文件名编辑框 = nullptr;
    QPushButton* 选择文件按钮 = nullptr;
    QComboBox* 表组合框 = nullptr;
    QLineEdit* 插入列编辑框 = nullptr;
    QLineEdit* 列标题编辑框 = nullptr;
    QCheckBox* 关联列选择框 = nullptr;
    QComboBox* 关联列组合框 = nullptr;
    QCheckBox* 行选择框 = nullptr;
    QLineEdit* 开始行编辑框 = nullptr;
    QLineEdit* 结束行编辑框 = nullptr;
    QPushButton* 插入列按钮 = nullptr;
    grid::MergeGrid* 高级表格1 = nullptr;
    QPushButton* 清空数据按钮 = nullptr;
    QPushButton* 删除行按钮 = nullptr;
    QPushButton* 删除列按钮 = nullptr;
    QPushButton* 保存合并按钮 = nullptr;

    excel::ExcelApplication* Excel程序1 = nullptr;
    excel::ExcelWorkbook* Excel工作簿1 = nullptr;
    excel::ExcelApplication* Excel程序2 = nullptr;
    excel::ExcelWorkbook* Excel工作簿2 = nullptr;
    FileDialogSpec* 通用对话框1 = nullptr;
    FileDialogSpec* 通用对话框2 = nullptr;

    UserDialogs* dialogs = nullptr;
};

/// The workbench state: one instance for the whole run, never saved.
struct WorkbenchState {
    int nextColumn = 1;        // 1-based table column the next insertion fills
    std::string sourcePath;    // full path of the chosen source workbook
    int sourceRowCount = 0;    // rows to read (the row range's length when one is accepted)
    int sourceColumnCount = 0; // columns to read
    int rangeStartRow = 0;     // first source row of the accepted row range
    int keySourceColumn = 0;   // source column found to hold the key values
};

struct Workbench {
    Controls controls;
    WorkbenchState state;
    /// What the last key-aligned insertion did; null before the first.
    std::shared_ptr<const AlignmentReport> lastAlignment;
    /// The last key-aligned insertion of one column, as a request, with the
    /// grid column it filled and history.moves() right after it: it can be
    /// done again loosely while the history has not moved since.
    struct KeyInsertion {
        InsertionRequest request;
        int column = 0;
        std::uint64_t moves = 0;
    };
    std::optional<KeyInsertion> lastKeyInsertion;
    TableHistory history; // the table commands, for undo and redo
    /// Where every completed table command is recorded so the table survives a
    /// crash; null when the table is not journaled. Owned by the window.
    TableJournal* journal = nullptr;
};

/// Brings the merge table and nextColumn back to their start state: one
/// 1-pixel heading cell, nextColumn 1. Cell texts are not touched.
void resetMergeTable(Workbench& workbench);

/// Brings 关联列组合框 in line with 关联列选择框 and the titles (row 0) of the
/// inserted columns 0 .. nextColumn − 2; the first item selected.
void refreshKeyColumnList(Workbench& workbench);

/// 行选择框 clicked: enables the row edit boxes, or disables and empties them.
void switchRowRange(Workbench& workbench);

} // namespace vostrel::merge
