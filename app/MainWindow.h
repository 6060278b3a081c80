#pragma once

#include "merge/InsertionRequest.h"
#include "merge/Workbench.h"

#include <QDateTime>
#include <QFont>
#include <QIcon>
#include <QWidget>

#include <memory>
#include <vector>

namespace vostrel::automation {
class ServerRegistry;
}
namespace vostrel::excel {
class WorkbookViewer;
}
namespace vostrel::merge {
class TableJournal;
}

namespace vostrel::app {

/// The program's icon, as the package installs it; every window shows it.
QIcon programIcon();

/// The program's one window: the insertion form, the merge-table grid and the
/// command buttons, each control a child named as in the window's layout
/// (objectName), plus the components the commands use (two spreadsheet
/// instances with their workbook objects, two file dialogs, the balloon tips).
class MainWindow : public QWidget {
    Q_OBJECT
public:
    /// Builds the window and runs the start-up sequence against `registry`;
    /// `dialogs` answers notices, questions, file dialogs and shows progress
    /// (the window's own Qt implementation when null; the pointer must outlive the window).
    /// `registry` must outlive the window.
    explicit MainWindow(const automation::ServerRegistry& registry,
                        merge::UserDialogs* dialogs = nullptr, QWidget* parent = nullptr);
    /// quitExcel then releaseExcel on Excel程序1, unless closing the window did so.
    ~MainWindow() override;

    /// False when the engine could not be started: the notice has been shown and
    /// the program ends with exit code 0 without showing the window.
    bool started() const;
    merge::Workbench& workbench();
    /// Every named control (group boxes and labels included) in the order of
    /// the window's layout table, which is the order they are built in. The
    /// window owns them.
    const std::vector<QWidget*>& namedControls() const;
    /// The named control called `name`, or null.
    QWidget* namedControl(const QString& name) const;
    /// The viewer of Excel程序1 that picks columns for this window; null before
    /// a workbook made the instance visible.
    excel::WorkbookViewer* viewer() const;
    /// What the viewer's command 插入所选列 takes: the columns and rows selected
    /// in the viewer's shown sheet (sheet 0 and no columns without a viewer).
    merge::ColumnSelection viewerSelection() const;

    /// The window's font: the desktop's family at kFontPixelSize pixels, whatever
    /// the desktop's point size, so every text fits the fixed layout.
    static QFont layoutFont();
    static constexpr int kFontPixelSize = 11;

    /// Chooses `path` (relative to the current folder, or absolute) as the source
    /// workbook exactly as if it had been picked in 选择文件按钮's dialog: the
    /// dialog remembers its full path and the command goes on from there.
    void chooseSourceFile(const QString& path);

    /// Opens `path` as the open dialog or a drop would: a file of recorded
    /// steps (name ending in .vostrel, any case) is replayed, any other file
    /// is chosen as the source workbook (chooseSourceFile).
    void openFile(const QString& path);
    /// Replays the recorded steps in the file `path` in the window (see
    /// StepReplay): the steps run from the event loop after this returns.
    void replaySteps(const QString& path);
    /// True while a replay of recorded steps runs.
    bool replaying() const;
    /// True when `path` names a file of recorded steps (.vostrel).
    static bool isStepsFile(const QString& path);

    /// From now on every completed table command is recorded in `journal`
    /// (the window owns it); closing the window finishes it.
    void setJournal(std::unique_ptr<merge::TableJournal> journal);
    /// Undo and redo of the table commands (Ctrl+Z, Ctrl+Y), kept as steps of
    /// the session; false when there is nothing to take back or do again.
    bool undo();
    bool redo();
    /// The completion notice's 按相似键重新对齐… with `readings` checked, kept
    /// as a step of the session; false when the last table command was no
    /// key-aligned insertion of one column, or no reading is given.
    bool realign(merge::KeyReadings readings);
    /// The session's steps so far as a script of the `--batch` language, with a
    /// comment header naming `when` and the program's version (UTF-8).
    QByteArray recordedSteps(const QDateTime& when) const;

    /// Client-area size: the controls' extent plus the margins the original frame left.
    static constexpr int kClientWidth = 695;
    static constexpr int kClientHeight = 391;

protected:
    void showEvent(QShowEvent* event) override;
    /// A workbook file dragged from the file manager and dropped on the window
    /// is chosen as the source workbook, as the open dialog would choose it.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    /// Closing the window ends the program: the engine instance is asked to quit
    /// (which closes its viewer) and released, once.
    void closeEvent(QCloseEvent* event) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// Runs the program's window against `registry`: the start-up sequence, the
/// offer of a table left unsaved in the journal folder (defaultJournalFolder)
/// and the window's own journal there, then the event loop until the window
/// closes. A non-empty `file` is opened with openFile once the window is
/// shown (a workbook chosen, recorded steps replayed). Returns the exit code (0 also when the
/// engine could not be started, after its notice).
int runMainWindow(const automation::ServerRegistry& registry, merge::UserDialogs* dialogs = nullptr,
                  const QString& file = QString());

} // namespace vostrel::app
