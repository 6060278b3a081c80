#pragma once

// The window test harness: the real main window on the real engine, its
// dialogs answered from a script, typing and clicking as a person would, modal
// dialogs handled from inside their event loops, and snapshots of everything a
// command may change.

#include "app/MainWindow.h"
#include "excel/StandardRegistry.h"
#include "grid/MergeGrid.h"
#include "tests/support/ScriptedDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <vector>

namespace vostrel::testing {

/// The child of `window` named `name` (objectName), or null.
template <class T = QWidget>
T* control(QWidget& window, const QString& name) {
    return window.findChild<T*>(name);
}

/// Delivers `text` as an input method's commit string, as a person typing
/// Chinese would (QTest::keyClicks handles only Latin-1).
inline void commitText(QWidget* widget, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(widget, &event);
}

/// How long whenModal waits, and how it reports a dialog that did not come or
/// did not go.
struct ModalDeadlines {
    /// For the dialog to become the active modal widget.
    int appearMs = 10000;
    /// For the dialog to close, counted from the moment the handler is called
    /// (it covers a handler that hangs in a nested loop as well).
    int closeMs = 20000;
    /// Takes the failure message; fails the running test function when empty.
    std::function<void(const QString&)> fail;
};

/// What became of a whenModal watch. True when the dialog appeared, the
/// handler ran and the dialog closed in time.
struct ModalWatch {
    bool found = false;  // the handler was called
    bool failed = false; // a deadline passed: the message went to the test
    QString failure;
    explicit operator bool() const { return found && !failed; }
};

namespace detail {

/// Rejects the modal dialogs open, top one first, so every exec() returns; other
/// modal widgets are closed.
inline void closeEveryModal() {
    for (int guard = 0; guard < 32; ++guard) {
        QWidget* top = QApplication::activeModalWidget();
        if (!top)
            break;
        if (auto* dialog = qobject_cast<QDialog*>(top))
            dialog->reject();
        else
            top->close();
        if (QApplication::activeModalWidget() == top)
            break; // it would not go: leave the rest to the test's own timeout
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            dialog->reject();
    }
}

} // namespace detail

/// Runs `handle` on the first application-modal widget of type T that becomes
/// active, from inside the event loop of the dialog that shows it (a modal
/// dialog blocks the test until it closes, so the test cannot look at it
/// afterwards). `handle` must close the dialog. Nothing can hang: when no such
/// dialog appears within `deadlines.appearMs`, or the dialog is still open
/// `deadlines.closeMs` after the handler was called (a handler that did not
/// close it, a dialog that ignored its accept, a handler stuck in a nested
/// dialog), every open dialog is rejected and the test fails with a message
/// that says which.
template <class T>
std::shared_ptr<ModalWatch>
whenModal(std::function<void(T*)> handle, ModalDeadlines deadlines = {},
          std::source_location where = std::source_location::current()) {
    auto watch = std::make_shared<ModalWatch>();
    const auto fail = [watch, deadlines, where](const QString& message) {
        if (watch->failed)
            return;
        watch->failed = true;
        watch->failure = message;
        if (deadlines.fail)
            deadlines.fail(message);
        else
            QTest::qFail(qPrintable(message), where.file_name(), static_cast<int>(where.line()));
    };
    const QString kind = QString::fromLatin1(T::staticMetaObject.className());
    // A watch left behind by a test function that ended early touches nothing
    // of the next one.
    const QByteArray owner =
        QByteArray(QTest::currentTestFunction()) + '/' + QByteArray(QTest::currentDataTag());
    auto* timer = new QTimer;
    timer->setInterval(10);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto dialog = std::make_shared<QPointer<T>>(); // the dialog the handler was given
    auto handling = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, [=] {
        // Only the outermost call deletes the timer: the others run inside it.
        const auto retire = [timer] {
            timer->stop();
            timer->deleteLater();
        };
        if (QByteArray(QTest::currentTestFunction()) + '/' + QByteArray(QTest::currentDataTag()) !=
            owner) {
            retire();
            return;
        }
        if (!watch->found) {
            auto* widget = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!widget) {
                if (clock->elapsed() > deadlines.appearMs) {
                    retire();
                    detail::closeEveryModal();
                    fail(QStringLiteral("no %1 appeared within %2 ms")
                             .arg(kind)
                             .arg(deadlines.appearMs));
                }
                return;
            }
            watch->found = true;
            *dialog = widget;
            clock->restart();
            // A timer is not called again while its call runs: a second one
            // watches the handler, also while it runs nested loops of its own.
            auto* stuck = new QTimer;
            stuck->setSingleShot(true);
            QObject::connect(stuck, &QTimer::timeout, [=] {
                if (!*handling)
                    return;
                detail::closeEveryModal();
                fail(QStringLiteral("the %1's handler had not returned %2 ms after it was "
                                    "called; rejected every open dialog")
                         .arg(kind)
                         .arg(deadlines.closeMs));
            });
            stuck->start(deadlines.closeMs);
            *handling = true;
            handle(widget);
            *handling = false;
            stuck->stop();
            stuck->deleteLater();
            if (watch->failed) {
                retire();
                return;
            }
        }
        if (!*dialog || !(*dialog)->isVisible()) {
            retire();
            return;
        }
        if (clock->elapsed() > deadlines.closeMs) {
            retire();
            detail::closeEveryModal();
            fail(QStringLiteral("the %1 was still open %2 ms after its handler was called; "
                                "rejected it")
                     .arg(kind)
                     .arg(deadlines.closeMs));
        }
    });
    timer->start();
    return watch;
}

inline QString fixture(const QString& name) {
    return QDir(qEnvironmentVariable("VOSTREL_FIXTURES")).filePath(name);
}

/// The registry of the running program with every instance it creates counted.
class CountingRegistry {
public:
    CountingRegistry() {
        registry_.registerServer("Excel.Application", [this] {
            ++created_;
            return excel::standardRegistry().create("Excel.Application");
        });
    }
    const automation::ServerRegistry& registry() const { return registry_; }
    int created() const { return created_; }

private:
    automation::ServerRegistry registry_;
    int created_ = 0;
};

/// Everything the merge commands may change in the grid.
struct GridSnapshot {
    int rows = 0;
    int columns = 0;
    std::vector<std::string> texts; // column by column
    std::vector<int> heights;
    std::vector<int> widths;
    int cursorRow = -1;
    int cursorColumn = -1;
    bool operator==(const GridSnapshot&) const = default;
};

inline GridSnapshot snapshot(const grid::MergeGrid& grid) {
    GridSnapshot s;
    s.rows = grid.RowCount();
    s.columns = grid.ColCount();
    for (int c = 0; c < s.columns; ++c) {
        for (int r = 0; r < s.rows; ++r)
            s.texts.push_back(grid.cellText(r, c));
        s.widths.push_back(grid.columnWidth(c));
    }
    for (int r = 0; r < s.rows; ++r)
        s.heights.push_back(grid.rowHeight(r));
    s.cursorRow = grid.cursorRow();
    s.cursorColumn = grid.cursorColumn();
    return s;
}

/// The texts of one grid column, rows 0 … RowCount − 1.
inline QStringList columnTexts(const grid::MergeGrid& grid, int column) {
    QStringList texts;
    for (int r = 0; r < grid.RowCount(); ++r)
        texts << QString::fromStdString(grid.cellText(r, column));
    return texts;
}

inline QStringList items(const QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

/// Drags `data` over the window and drops it, as the file manager would.
/// Returns whether the window accepted the drag.
inline bool dragAndDrop(QWidget& window, const QMimeData& data) {
    const QPoint at(window.width() / 2, window.height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    return drop.isAccepted();
}

/// The main window on the real engine, its dialogs answered from a script.
class MergeWindow {
public:
    explicit MergeWindow(const automation::ServerRegistry& registry = excel::standardRegistry())
        : window(registry, &dialogs) {
        window.show();
    }

    merge::Workbench& workbench() { return window.workbench(); }
    const merge::Controls& controls() { return window.workbench().controls; }
    grid::MergeGrid& grid() { return *controls().高级表格1; }

    /// 选择文件 with the open dialog answered by `path`.
    void open(const QString& path) {
        dialogs.answerFile(path);
        QTest::mouseClick(controls().选择文件按钮, Qt::LeftButton);
    }
    /// Picks the sheet named `name` in 表组合框; false when it is not listed.
    bool selectSheet(const QString& name) {
        const int index = controls().表组合框->findText(name);
        if (index < 0)
            return false;
        controls().表组合框->setCurrentIndex(index);
        return true;
    }
    /// Replaces the edit box's text as typed: Latin text through key clicks,
    /// other text as an input method's commit string.
    static void type(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        bool latin = true;
        for (const QChar ch : text)
            latin = latin && ch.unicode() < 0x80;
        if (latin)
            QTest::keyClicks(edit, text);
        else
            commitText(edit, text);
    }
    static void setChecked(QCheckBox* box, bool on) {
        if (box->isChecked() != on)
            box->click();
    }
    /// Sets up the insertion form: column letter, title, row range (both empty
    /// and the box unchecked when `first` is empty), key alignment.
    void form(const QString& letters, const QString& title = {}, const QString& first = {},
              const QString& last = {}, bool key = false) {
        type(controls().插入列编辑框, letters);
        type(controls().列标题编辑框, title);
        setChecked(controls().行选择框, !first.isEmpty());
        if (!first.isEmpty()) {
            type(controls().开始行编辑框, first);
            type(controls().结束行编辑框, last);
        }
        setChecked(controls().关联列选择框, key);
    }
    void insert() { QTest::mouseClick(controls().插入列按钮, Qt::LeftButton); }
    /// Sheet, form and 插入列 in one go.
    void insert(const QString& sheet, const QString& letters, const QString& title = {},
                const QString& first = {}, const QString& last = {}, bool key = false) {
        QVERIFY2(selectSheet(sheet), qPrintable(sheet));
        form(letters, title, first, last, key);
        insert();
    }
    void save() { QTest::mouseClick(controls().保存合并按钮, Qt::LeftButton); }

    QString lastNotice() const {
        const QStringList all = dialogs.notices();
        return all.isEmpty() ? QString() : all.back();
    }

    ScriptedDialogs dialogs;
    app::MainWindow window;
};

} // namespace vostrel::testing
