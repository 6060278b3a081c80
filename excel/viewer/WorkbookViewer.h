#pragma once

#include "excel/engine/EngineServer.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QLabel;
class QTabWidget;
class QTableView;
class QWidget;

namespace vostrel::excel {

class WorkbookViewer;

/// Every viewer announces itself here when it is made (inside the call that
/// makes its instance visible), so the window driving that instance can pick
/// up the instance's viewer. One per GUI thread.
class ViewerAnnouncer : public QObject {
    Q_OBJECT
public:
    static ViewerAnnouncer& instance();
signals:
    void viewerMade(vostrel::excel::WorkbookViewer* viewer);
};

/// The engine's viewer window: a top-level window, shown while the instance is
/// visible, with one tab per sheet of the open workbooks in order. A worksheet's
/// tab holds a read-only table (SheetModel); a chart sheet's tab a short note.
/// A sheet's table is made when its tab is first shown, so a workbook of
/// thousands of sheets shows at once. The title names the open workbooks ("Vostrel 工作簿查看器 -
/// a.xls、b.xlsx"); with more than one open, each tab reads "workbook: sheet". Needs a
/// QApplication; lives on the GUI thread. The window is owned by this object and closes with it.
///
/// As a column picker it shows a chosen sheet (showSheet), marks a column and a
/// run of rows (highlightColumn, highlightRows) and reports a click on a column
/// heading (columnClicked). It is shown beside its companion window, inside the
/// screen, without taking the keyboard focus from it.
class WorkbookViewer : public QObject, public engine::ViewerHost {
    Q_OBJECT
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

    /// The window the viewer opens beside (null: wherever the system puts it).
    void setCompanion(QWidget* companion);
    /// Shows the tab of the sheet called `name` (the first such sheet) and, if
    /// the user closed the window while the instance is visible, opens it again.
    /// Nothing happens for a name no tab has.
    void showSheet(const QString& name);
    /// Marks column `column` (1 for A; 0 for none) of every sheet and scrolls it into view.
    void highlightColumn(int column);
    /// Marks rows `first` to `last` (1-based, both included; 0 for none).
    void highlightRows(int first, int last);

signals:
    /// A click on the heading of column `column` (1 for A).
    void columnClicked(int column);

private:
    struct PendingView {
        std::shared_ptr<const engine::Workbook> workbook;
        const engine::Sheet* sheet = nullptr;
    };
    void makeView(int tab);
    void applyHighlight(int tab);
    void showBesideCompanion();
    void placeBesideCompanion();

    static constexpr int kWidth = 820;
    static constexpr int kHeight = 520;

    std::unique_ptr<QWidget> window_;
    std::vector<PendingView> pending_; // per tab; sheet null once made or for a chart
    std::vector<QString> sheetNames_;  // per tab
    QPointer<QWidget> companion_;
    bool instanceVisible_ = false;
    int column_ = 0;
    int firstRow_ = 0;
    int lastRow_ = 0;
    QTabWidget* tabs_;
    QLabel* nothingOpen_;
};

} // namespace vostrel::excel
