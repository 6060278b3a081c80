#pragma once

#include "excel/engine/EngineServer.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QStringListModel;
class QTabBar;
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
/// visible, with the sheets of the open workbooks in order. A worksheet shows as
/// a read-only table (SheetModel); a chart sheet as a short note. The sheets are
/// chosen by a tab bar, one tab per sheet; above kMostTabs sheets, whose tabs no
/// one could browse (and which the tab bar lays out slowly), by a sheet chooser
/// instead: a combo box whose typed text finds the sheets containing it. A
/// sheet's page is made when the sheet is first shown, so a workbook of tens of
/// thousands of sheets shows at once. The title names the open workbooks
/// ("Vostrel 工作簿查看器 - a.xls、b.xlsx"); with more than one open, each sheet's
/// label reads "workbook: sheet". Needs a QApplication; lives on the GUI
/// thread. The window is owned by this object and closes with it.
///
/// As a column picker it shows a chosen sheet (showSheet), marks a column and a
/// run of rows (highlightColumn, highlightRows) and reports a click on a column
/// heading (columnClicked). It is shown beside its companion window where
/// there is room, otherwise where it covers the least of it, always inside the
/// screen's available area (viewerFrameBeside), and without taking the
/// keyboard focus from it. It is placed so each time it opens, unless the
/// user moved or resized it since: then it opens where they left it.
///
/// The user selects columns by their headings (click, Shift+click, Ctrl+click,
/// drag) and optionally rows (the row numbers, or a range of cells); the button
/// 插入所选列 (`插入所选列按钮`), Enter in a sheet's table and its context menu
/// ask for them to be inserted (insertSelectedRequested); picked() tells what
/// is selected. A status line under the sheet shows hints (showStatus).
class WorkbookViewer : public QObject, public engine::ViewerHost {
    Q_OBJECT
public:
    WorkbookViewer();
    ~WorkbookViewer() override;
    WorkbookViewer(const WorkbookViewer&) = delete;
    WorkbookViewer& operator=(const WorkbookViewer&) = delete;

    void showWorkbooks(const std::vector<engine::ShownWorkbook>& open) override;
    void hideViewer() override;

    /// Most sheets chosen by tabs; more are chosen by the sheet chooser.
    static constexpr int kMostTabs = 200;

    QWidget* window() const { return window_.get(); }
    /// The tab bar (shown for 1 to kMostTabs sheets) and the sheet chooser (shown above).
    QTabBar* tabBar() const { return tabBar_; }
    QComboBox* sheetChooser() const { return chooser_; }
    int sheetCount() const { return static_cast<int>(sheets_.size()); }
    /// The sheet shown (0 for the first; -1 with none).
    int currentSheet() const { return current_; }
    /// Shows sheet `sheet` and selects it in the tab bar or the chooser.
    void setCurrentSheet(int sheet);
    /// The label of every sheet in order, as the tabs or the chooser show them.
    QStringList sheetLabels() const;
    /// The table of a worksheet, made now if it was not yet shown; null for a
    /// chart sheet or a sheet that does not exist.
    QTableView* viewOfSheet(int sheet);
    /// The page of a sheet (its table or a chart sheet's note), made now if it
    /// was not yet shown; null for a sheet that does not exist.
    QWidget* pageOfSheet(int sheet);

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

    /// What is selected in the shown sheet: the columns, left to right, and
    /// the rows. A column counts when its heading or any of its cells is
    /// selected; rows count when selected by their numbers or within a range
    /// of cells, from the first selected row to the last. Whole rows alone
    /// (no column picked otherwise) pick every column. No rows: whole columns.
    struct Picked {
        int sheet = -1;           // the shown sheet (0 for the first), −1 with none
        std::vector<int> columns; // 1 for A, ascending
        int firstRow = 0;         // 1-based, both 0 for whole columns
        int lastRow = 0;
    };
    Picked picked() const;

    /// A block of cells to select, 1-based and both ends included; rows 0 … 0
    /// for whole columns.
    struct Block {
        int firstColumn = 0;
        int lastColumn = 0;
        int firstRow = 0;
        int lastRow = 0;
    };
    /// Selects `blocks` in the shown sheet as the mouse would, replacing the
    /// selection; each is cut to the cells the sheet's table shows. False
    /// (and nothing selected) when no block reaches a shown cell, or no
    /// worksheet is shown. One whole column selected alone reports
    /// columnClicked, as a click on its heading does.
    bool selectBlocks(const std::vector<Block>& blocks);

    /// The button that asks for the selected columns to be inserted.
    QPushButton* insertButton() const { return insertButton_; }
    /// Shows `text` in the status line (the empty text clears it).
    void showStatus(const QString& text);
    QString statusText() const;

signals:
    /// A click on the heading of column `column` (1 for A).
    void columnClicked(int column);
    /// 插入所选列 pressed, Enter in a sheet's table, or the context menu's entry.
    void insertSelectedRequested();

private:
    struct ShownSheet {
        std::shared_ptr<const engine::Workbook> workbook;
        const engine::Sheet* sheet = nullptr;
        QString name;
        QWidget* page = nullptr; // made on first show, owned by pages_
    };
    void clearSheets();
    void applyHighlight();
    void showBesideCompanion();
    void placeBesideCompanion();
    /// Keeps a window the user placed inside its screen's available area.
    void keepInsideScreen();
    /// Whether the frame is still where placeBesideCompanion put it.
    bool stillAsPlaced() const;
    /// The frame's size less the window's (title bar and border).
    QSize frameExtra() const;

    static constexpr int kWidth = 820;
    static constexpr int kHeight = 520;

    std::unique_ptr<QWidget> window_;
    std::vector<ShownSheet> sheets_;
    QStringList labels_; // per sheet
    int current_ = -1;
    QPointer<QWidget> companion_;
    QRect placed_; // the frame as last placed beside the companion; null before
    bool instanceVisible_ = false;
    int column_ = 0;
    int firstRow_ = 0;
    int lastRow_ = 0;
    QStackedWidget* pages_;
    QTabBar* tabBar_;
    QWidget* chooserRow_;
    QLabel* chooserLabel_;
    QComboBox* chooser_;
    QStringListModel* chooserList_;
    QLabel* nothingOpen_;
    QLabel* status_;
    QPushButton* insertButton_;
};

} // namespace vostrel::excel
