#pragma once

#include "excel/engine/EngineServer.h"

#include <memory>
#include <vector>

class QLabel;
class QTabWidget;
class QWidget;

namespace vostrel::excel {

/// The engine's viewer window: a top-level window, shown while the instance is
/// visible, with one tab per sheet of the open workbooks in order. A worksheet's
/// tab holds a read-only table (SheetModel); a chart sheet's tab a short note.
/// The title names the open workbooks ("Vostrel 工作簿查看器 - a.xls、b.xlsx");
/// with more than one open, each tab reads "workbook: sheet".
/// Needs a QApplication; lives on the GUI thread. The window is owned by this
/// object and closes with it.
class WorkbookViewer : public engine::ViewerHost {
public:
    WorkbookViewer();
    ~WorkbookViewer() override;
    WorkbookViewer(const WorkbookViewer&) = delete;
    WorkbookViewer& operator=(const WorkbookViewer&) = delete;

    void showWorkbooks(const std::vector<engine::ShownWorkbook>& open) override;
    void hideViewer() override;

    QWidget* window() const { return window_.get(); }
    QTabWidget* tabs() const { return tabs_; }

private:
    std::unique_ptr<QWidget> window_;
    QTabWidget* tabs_;
    QLabel* nothingOpen_;
};

} // namespace vostrel::excel
