#pragma once

#include "excel/engine/EngineServer.h"

#include <memory>
#include <vector>

class QLabel;
class QTabWidget;
class QTableView;
class QWidget;

namespace vostrel::excel {

/// The engine's viewer window: a top-level window, shown while the instance is
/// visible, with one tab per sheet of the open workbooks in order. A worksheet's
/// tab holds a read-only table (SheetModel); a chart sheet's tab a short note.
/// A sheet's table is made when its tab is first shown, so a workbook of
/// thousands of sheets shows at once. The title names the open workbooks ("Vostrel 工作簿查看器 -
/// a.xls、b.xlsx"); with more than one open, each tab reads "workbook: sheet". Needs a
/// QApplication; lives on the GUI thread. The window is owned by this object and closes with it.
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
    /// The table of a worksheet's tab, made now if it was not yet shown; null
    /// for a chart sheet's tab or a tab that does not exist.
    QTableView* viewOnTab(int tab);

private:
    struct PendingView {
        std::shared_ptr<const engine::Workbook> workbook;
        const engine::Sheet* sheet = nullptr;
    };
    void makeView(int tab);

    std::unique_ptr<QWidget> window_;
    std::vector<PendingView> pending_; // per tab; sheet null once made or for a chart
    QTabWidget* tabs_;
    QLabel* nothingOpen_;
};

} // namespace vostrel::excel
