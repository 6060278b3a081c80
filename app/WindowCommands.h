#pragma once

#include "app/BatchScript.h"

#include <QPointer>
#include <QString>

#include <optional>

class QWidget;

namespace vostrel::app {
class MainWindow;
}

namespace vostrel::app::batch {

/// The commands of the script language carried out on a main window as a
/// person at it would carry them out: typing key by key, clicking buttons,
/// check boxes and cells, choosing from the drop-down lists, selecting in the
/// viewer, undo and redo, realign, and the records of `print`. Both the
/// scripted mode (`--batch`, its dialogs answered from the script) and the
/// window's own replay of recorded steps (the person answering the dialogs)
/// drive the window through it. The answers and `close` belong to whoever
/// plays the script and do nothing here. GUI thread only.
class WindowCommands {
public:
    /// `out` takes the records of `print` (nothing is printed when it is null);
    /// it must outlive this object.
    WindowCommands(MainWindow& window, RecordWriter* out) : window_(&window), out_(out) {}

    /// Carries out `command` on the window, whose own handlers run as for a
    /// person's input (dialogs included). Returns why it cannot run when that
    /// is found before it acts: an unknown or disabled control, an item a
    /// combo box does not list, a cell outside the table, nothing to undo.
    std::optional<QString> execute(const Command& command);
    /// The window's named control called `name`, or the viewer's button; null otherwise.
    QWidget* control(const QString& name) const;

private:
    std::optional<QString> type(const Command& command);
    std::optional<QString> click(const Command& command);
    std::optional<QString> choose(const Command& command);
    std::optional<QString> cursor(const Command& command);
    std::optional<QString> picture(const Command& command);
    std::optional<QString> select(const Command& command);
    std::optional<QString> saveSteps(const Command& command);
    void printGrid();
    void printControls();
    void printReport();

    QPointer<MainWindow> window_;
    RecordWriter* out_;
};

} // namespace vostrel::app::batch
