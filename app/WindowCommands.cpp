/*
 * Carries out parsed script commands one at a time on the main window, in the way a person would.
 * Clicks and key presses are built as Qt events and sent to the named control, choices imitate a
 * pick from a drop-down list, and the grid cursor is placed by clicking its cell. execute()
 * dispatches on the command kind and returns a message saying why a command could not act, or
 * nothing on success; answer and close commands are left to the caller. Controls are found by
 * object name through the window, with the viewer's insert button as a fallback. The print
 * commands write field lists to out_, and only when an output is set, describing the grid, the
 * named controls and the last alignment report.
 */
#include "app/WindowCommands.h"

#include "app/MainWindow.h"
#include "excel/engine/Workbook.h"
#include "excel/viewer/WorkbookViewer.h"
#include "grid/MergeGrid.h"
#include "merge/AlignmentReport.h"
#include "merge/ColumnInsertion.h"
#include "merge/TableHistory.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>

#include <string_view>

namespace vostrel::app::batch {

namespace {

// Wraps `s` in full-width quotation marks for messages.
QString quoted(const QString& s) {
    return QStringLiteral("“") + s + QStringLiteral("”");
}

// Refusal texts shared by type(), click() and choose().
QString unknownControl(const QString& name) {
    return QStringLiteral("未知控件：") + quoted(name);
}

QString disabledControl(const QString& name) {
    return QStringLiteral("控件") + quoted(name) + QStringLiteral("不可用（已禁用）");
}

// Kind word used by printControls(). Check boxes and combo boxes are tested before
// QAbstractButton, and line edits before the generic fallback, so each widget gets its most
// specific word.
QString controlKind(const QWidget* w) {
    if (qobject_cast<const grid::MergeGrid*>(w))
        return QStringLiteral("grid");
    if (qobject_cast<const QGroupBox*>(w))
        return QStringLiteral("groupbox");
    if (qobject_cast<const QLabel*>(w))
        return QStringLiteral("label");
    if (qobject_cast<const QLineEdit*>(w))
        return QStringLiteral("edit");
    if (qobject_cast<const QCheckBox*>(w))
        return QStringLiteral("checkbox");
    if (qobject_cast<const QComboBox*>(w))
        return QStringLiteral("combobox");
    if (qobject_cast<const QAbstractButton*>(w))
        return QStringLiteral("button");
    return QStringLiteral("widget");
}

// Text printControls() shows for a control: the grid's size as rows x columns (such as 5x3), a
// group box's title, or the visible text of a label, edit, combo box or button. Any other widget
// gives an empty string.
QString controlText(QWidget* w) {
    if (auto* table = qobject_cast<grid::MergeGrid*>(w))
        return QStringLiteral("%1x%2").arg(table->RowCount()).arg(table->ColCount());
    if (auto* box = qobject_cast<QGroupBox*>(w))
        return box->title();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    return {};
}

/// Press and release of the left button at `pos` (in `target`'s coordinates),
/// delivered through the application as a real click is, focus handling included.
void clickAt(QWidget* target, QPoint pos) {
    // The press may destroy the target. The QPointer then turns null and the release is not sent.
    QPointer<QWidget> alive(target);
    const QPointF local(pos);
    // The window-relative and screen positions are derived from the same point, so the event's
    // three coordinates agree.
    const QPointF scene(target->mapTo(target->window(), pos));
    const QPointF global(target->mapToGlobal(pos));
    QMouseEvent press(QEvent::MouseButtonPress, local, scene, global, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    if (!alive)
        return;
    QMouseEvent release(QEvent::MouseButtonRelease, local, scene, global, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

// Press, then release, with the same key, modifiers and text. sendEvent is synchronous, so both
// are handled before this returns.
void pressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(target, &release);
}

/// Types one character: a printable ASCII character by its key, anything beyond
/// ASCII (Chinese) as an input method's commit, so the box's own rules apply.
void typeCharacter(QLineEdit* edit, const QString& ch) {
    // c is 0 for a two-unit surrogate pair or an empty string, which sends both to the
    // input-method branch.
    const char16_t c = ch.size() == 1 ? ch[0].unicode() : 0;
    if (c >= u'a' && c <= u'z') {
        // Lower-case letters map onto Qt::Key_A to Key_Z: 'c' gives Key_A + 2, which is Key_C.
        // Upper case adds Shift.
        pressKey(edit, Qt::Key_A + (c - u'a'), Qt::NoModifier, ch);
    } else if (c >= u'A' && c <= u'Z') {
        pressKey(edit, Qt::Key_A + (c - u'A'), Qt::ShiftModifier, ch);
    } else if (c >= 0x20 && c < 0x7f) {
        // Qt's key codes of the other printable ASCII characters are the characters themselves.
        pressKey(edit, c, Qt::NoModifier, ch);
    } else if (c == u'\t') {
        // Tab is sent with its own key code. Other ASCII control characters are sent as
        // Key_unknown carrying the character.
        pressKey(edit, Qt::Key_Tab, Qt::NoModifier, ch);
    } else if (ch.size() == 1 && c < 0x80) {
        pressKey(edit, Qt::Key_unknown, Qt::NoModifier, ch);
    } else {
        // Characters beyond ASCII have no key code and arrive as an input-method commit, the way
        // an input method inserts text.
        QInputMethodEvent commit;
        commit.setCommitString(ch);
        QCoreApplication::sendEvent(edit, &commit);
    }
}

/// Clears the box as a person does (select all, delete), then types `text` key by key.
void typeText(QLineEdit* edit, const QString& text) {
    // Focus comes first so the keys reach the box. Ctrl+A followed by Backspace then empties it,
    // whatever it held.
    edit->setFocus(Qt::MouseFocusReason);
    pressKey(edit, Qt::Key_A, Qt::ControlModifier, QString());
    pressKey(edit, Qt::Key_Backspace, Qt::NoModifier, QString());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is typed as one character: for a character outside the Basic
        // Multilingual Plane at i, length is 2 and i also skips the low half.
        qsizetype length = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            length = 2;
        typeCharacter(edit, text.mid(i, length));
        i += length - 1;
    }
}

/// Where a person clicks a button or check box: its centre, or for a check box
/// whose box and text do not reach the centre, the middle of the part that reacts.
QPoint clickPoint(QAbstractButton* button) {
    const QPoint centre = button->rect().center();
    auto* box = qobject_cast<QCheckBox*>(button);
    if (!box)
        return centre;
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    option.icon = box->icon();
    option.iconSize = box->iconSize();
    // The style's clickable rectangle for this check box, clipped to the widget. If it is empty or
    // already covers the centre, the centre is used; otherwise, as for a wide box whose text ends
    // short of the middle, its own centre is used.
    const QRect hit =
        box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, box) & box->rect();
    return hit.isEmpty() || hit.contains(centre) ? centre : hit.center();
}

} // namespace

std::optional<QString> WindowCommands::execute(const Command& command) {
    using Kind = Command::Kind;
    switch (command.kind) {
    case Kind::AnswerFile:
    case Kind::AnswerOk:
    case Kind::AnswerCancel:
    case Kind::Close:
        // The player's: its dialogs take the answers, and it ends the script.
        return std::nullopt;
    case Kind::Type:
        return type(command);
    case Kind::Click:
        return click(command);
    case Kind::Choose:
        return choose(command);
    case Kind::Cursor:
        return cursor(command);
    case Kind::CursorNone:
        // Clears the grid cursor directly, without any click.
        window_->workbench().controls.高级表格1->clearCursor();
        return std::nullopt;
    case Kind::PrintGrid:
        // Without an output, the print commands do nothing and still succeed.
        if (out_)
            printGrid();
        return std::nullopt;
    case Kind::PrintControls:
        if (out_)
            printControls();
        return std::nullopt;
    case Kind::PrintReport:
        if (out_)
            printReport();
        return std::nullopt;
    case Kind::Picture:
        return picture(command);
    case Kind::Select:
        return select(command);
    case Kind::SaveSteps:
        return saveSteps(command);
    case Kind::Realign: {
        // As the completion notice's 按相似键重新对齐… with these readings checked.
        merge::KeyReadings readings;
        // Reading names are separated by spaces. Names keyReadingNamed() does not know are
        // skipped, so a list of only unknown names realigns with no readings.
        for (const QString& name : command.text.split(u' ', Qt::SkipEmptyParts))
            if (const auto reading = merge::keyReadingNamed(name.toStdString()))
                readings = readings | *reading;
        // A false return from the window is reported as a refusal.
        if (!window_->realign(readings))
            return QStringLiteral("上一个表格操作不是按关联列插入，不能按相似键重新对齐");
        return std::nullopt;
    }
    case Kind::Undo:
        // As Ctrl+Z in the window, whatever control has the focus.
        if (!window_->undo())
            return QStringLiteral("没有可撤销的表格操作");
        return std::nullopt;
    case Kind::Redo:
        if (!window_->redo())
            return QStringLiteral("没有可重做的表格操作");
        return std::nullopt;
    }
    // Reached only for a kind the switch does not list.
    return std::nullopt;
}

QWidget* WindowCommands::control(const QString& name) const {
    // Named controls of the window come first. The viewer's insert button is used only when a
    // viewer exists and the name matches.
    if (QWidget* named = window_->namedControl(name))
        return named;
    // The viewer's own command button, once a workbook has made it.
    if (const excel::WorkbookViewer* viewer = window_->viewer();
        viewer && viewer->insertButton()->objectName() == name)
        return viewer->insertButton();
    return nullptr;
}

std::optional<QString> WindowCommands::type(const Command& command) {
    QWidget* w = control(command.control);
    if (!w)
        return unknownControl(command.control);
    auto* edit = qobject_cast<QLineEdit*>(w);
    // An editable combo box is typed into through its line edit. A non-editable one has no line
    // edit and is refused.
    if (auto* combo = qobject_cast<QComboBox*>(w))
        edit = combo->lineEdit();
    if (!edit)
        return quoted(command.control) + QStringLiteral("不是编辑框或可编辑的组合框，不能输入文字");
    // The enabled check looks at the named widget, the read-only check at the edit inside it.
    if (!w->isEnabled())
        return disabledControl(command.control);
    if (edit->isReadOnly())
        return quoted(command.control) + QStringLiteral("是只读的，不能输入文字");
    typeText(edit, command.text);
    return std::nullopt;
}

std::optional<QString> WindowCommands::click(const Command& command) {
    QWidget* w = control(command.control);
    if (!w)
        return unknownControl(command.control);
    auto* button = qobject_cast<QAbstractButton*>(w);
    if (!button)
        return quoted(command.control) + QStringLiteral("不是按钮或复选框");
    if (!button->isEnabled())
        return disabledControl(command.control);
    // Sending a click instead of calling click() lets the button's own press and release handling
    // run, including focus changes and the toggling of a check box.
    clickAt(button, clickPoint(button));
    return std::nullopt;
}

std::optional<QString> WindowCommands::choose(const Command& command) {
    QWidget* w = control(command.control);
    if (!w)
        return unknownControl(command.control);
    auto* combo = qobject_cast<QComboBox*>(w);
    if (!combo)
        return quoted(command.control) + QStringLiteral("不是组合框");
    if (!combo->isEnabled())
        return disabledControl(command.control);
    int index = -1;
    const QString& item = command.text;
    // An item may be named by `#n`, a 0-based index, so `#2` picks the third item when there are
    // at least three. The length limit, the digit right after '#' and n < count turn away signs,
    // very long numbers and out-of-range indexes. Those cases fall to the exact, case-sensitive
    // text match, so an item literally called #9 is still found in a shorter list.
    if (item.size() > 1 && item.size() <= 10 && item.startsWith(u'#')) {
        bool ok = false;
        const int n = item.mid(1).toInt(&ok);
        if (ok && item[1].isDigit() && n < combo->count())
            index = n;
    }
    if (index < 0)
        index = combo->findText(item, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        return QStringLiteral("组合框") + quoted(command.control) + QStringLiteral("中没有项目") +
               quoted(item);
    // As a choice from the drop-down list: the item becomes current, then the list reports it.
    combo->setCurrentIndex(index);
    // activated and textActivated are emitted by hand because setCurrentIndex() alone emits only
    // the change signals. This way, handlers connected to a person's choice run too.
    emit combo->activated(index);
    emit combo->textActivated(combo->itemText(index));
    return std::nullopt;
}

std::optional<QString> WindowCommands::cursor(const Command& command) {
    grid::MergeGrid* table = window_->workbench().controls.高级表格1;
    if (!table->isEnabled())
        return disabledControl(QStringLiteral("高级表格1"));
    const int rows = table->RowCount();
    const int columns = table->ColCount();
    const QString outside = QStringLiteral("单元格 (%1, %2) 不能放光标：表格有 %3 行 %4 列，"
                                           "第 0 行和第 0 列是标题")
                                .arg(QString::number(command.row), QString::number(command.column),
                                     QString::number(rows), QString::number(columns));
    // Row 0 and column 0 are titles, so valid cells run from 1 to count minus 1: a 5x3 grid
    // accepts rows 1 to 4 and columns 1 to 2. The check comes before the narrowing casts below, so
    // a huge number is refused rather than wrapped.
    if (command.row < 1 || command.row >= rows || command.column < 1 || command.column >= columns)
        return outside;
    const int row = static_cast<int>(command.row);
    const int column = static_cast<int>(command.column);
    const QRect cell = table->cellRect(row, column);
    // A cell with an empty rectangle is refused in the same way as one out of range.
    if (cell.isEmpty())
        return outside;
    const QPoint point = cell.center();
    // The click goes to the child widget under the cell's centre, or to the grid itself, in that
    // widget's own coordinates.
    QWidget* target = table->childAt(point);
    if (!target)
        target = table;
    clickAt(target, target->mapFrom(table, point));
    // The click is the person's way; should it have missed the cell, the cursor
    // is put there as the click would have.
    if (table->cursorRow() != row || table->cursorColumn() != column)
        table->setCursorCell(row, column);
    return std::nullopt;
}

std::optional<QString> WindowCommands::picture(const Command& command) {
    // A relative path resolves against the current directory. The picture is a grab of the main
    // window only.
    const QString path = QFileInfo(command.text).absoluteFilePath();
    if (!window_->grab().save(path, "PNG"))
        return QStringLiteral("无法保存图片：") + command.text;
    return std::nullopt;
}

std::optional<QString> WindowCommands::select(const Command& command) {
    excel::WorkbookViewer* viewer = window_->viewer();
    const merge::Controls& c = window_->workbench().controls;
    // Needs a viewer, a workbook with at least one sheet and a current sheet.
    if (!viewer || c.表组合框->count() == 0 || viewer->currentSheet() < 0)
        return QStringLiteral("还没有选择工作簿，不能在查看器中选择");
    const QTableView* view = viewer->viewOfSheet(viewer->currentSheet());
    if (!view || !view->model())
        return QStringLiteral("查看器当前的工作表不是普通工作表，不能选择单元格");
    // The model's counts are the rows and columns the viewer shows for the used range.
    const long long rows = view->model()->rowCount();
    const long long columns = view->model()->columnCount();
    const std::optional<std::vector<RangeBlock>> blocks = parseRange(command.text);
    if (!blocks)
        return QStringLiteral("无效的区域：") + quoted(command.text);
    std::vector<excel::WorkbookViewer::Block> picked;
    for (const RangeBlock& block : *blocks) {
        // A block must name cells of the sheet's grid as the viewer shows it
        // (A1 to the used range's last row and column).
        const bool inGrid =
            block.firstColumn <= std::min<long long>(columns, engine::kMaxColumns) &&
            block.lastColumn <= engine::kMaxColumns &&
            (block.wholeColumns ||
             (block.firstRow >= 1 && block.firstRow <= rows && block.lastRow <= engine::kMaxRows));
        if (!inGrid)
            return QStringLiteral("区域") + quoted(command.text) +
                   QStringLiteral("不在工作表的表格中（查看器中有 %1 行 %2 列）")
                       .arg(rows)
                       .arg(columns);
        // Blocks are clipped to the shown grid: with 20 rows shown, rows 5 to 50 become 5 to 20.
        // Whole-column blocks leave the row bounds unset.
        excel::WorkbookViewer::Block cells;
        cells.firstColumn = static_cast<int>(block.firstColumn);
        cells.lastColumn = static_cast<int>(std::min(block.lastColumn, columns));
        if (!block.wholeColumns) {
            cells.firstRow = static_cast<int>(block.firstRow);
            cells.lastRow = static_cast<int>(std::min(block.lastRow, rows));
        }
        picked.push_back(cells);
    }
    // The viewer can still refuse the blocks, which is reported with the range text.
    if (!viewer->selectBlocks(picked))
        return QStringLiteral("区域") + quoted(command.text) + QStringLiteral("不在工作表的表格中");
    return std::nullopt;
}

std::optional<QString> WindowCommands::saveSteps(const Command& command) {
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // write leaves any earlier file as it was. The steps are stamped with the current time.
    QSaveFile file(QFileInfo(command.text).absoluteFilePath());
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(window_->recordedSteps(QDateTime::currentDateTime())) < 0 || !file.commit())
        return QStringLiteral("无法保存合并步骤：") + command.text;
    return std::nullopt;
}

// One `grid` line with the counts, then one `row` line for each grid row, including title row 0
// and title column 0.
void WindowCommands::printGrid() {
    const grid::MergeGrid* table = window_->workbench().controls.高级表格1;
    const int rows = table->RowCount();
    const int columns = table->ColCount();
    out_->write({QStringLiteral("grid"), QString::number(rows), QString::number(columns)});
    QStringList fields;
    for (int r = 0; r < rows; ++r) {
        fields.clear();
        fields << QStringLiteral("row");
        for (int c = 0; c < columns; ++c)
            fields << QString::fromStdString(table->cellText(r, c));
        out_->write(fields);
    }
}

// A `window` line, then for each named control a `control` line with its name, kind, parent,
// position within that parent, size, enabled flag, check state (1 or 0, or - when it is no check
// box), text and tool tip. Combo boxes add an `items` line with the current index and every item.
void WindowCommands::printControls() {
    MainWindow& window = *window_;
    out_->write({QStringLiteral("window"), window.windowTitle(), QString::number(window.width()),
                 QString::number(window.height())});
    for (QWidget* w : window.namedControls()) {
        // The nearest named control it lies in, or the window.
        QWidget* parent = w->parentWidget();
        // Walks up to the nearest ancestor that is itself a named control, so the position is
        // relative to it. Reaching the window, or running out of parents, falls back to the
        // window.
        while (parent && parent != &window && !window.namedControl(parent->objectName()))
            parent = parent->parentWidget();
        if (!parent)
            parent = &window;
        const QString parentName =
            parent == &window ? QStringLiteral("window") : parent->objectName();
        const QPoint position = w->mapTo(parent, QPoint(0, 0));
        auto* box = qobject_cast<QCheckBox*>(w);
        const QString checked =
            box ? QString::number(box->isChecked() ? 1 : 0) : QStringLiteral("-");
        out_->write({QStringLiteral("control"), w->objectName(), controlKind(w), parentName,
                     QString::number(position.x()), QString::number(position.y()),
                     QString::number(w->width()), QString::number(w->height()),
                     QString::number(w->isEnabled() ? 1 : 0), checked, controlText(w),
                     w->toolTip()});
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            QStringList items{QStringLiteral("items"), w->objectName(),
                              QString::number(combo->currentIndex())};
            for (int i = 0; i < combo->count(); ++i)
                items << combo->itemText(i);
            out_->write(items);
        }
    }
}

void WindowCommands::printReport() {
    const std::shared_ptr<const merge::AlignmentReport> report = window_->workbench().lastAlignment;
    // Prints nothing when no alignment has been made.
    if (!report)
        return;
    const QString kind = QStringLiteral("report");
    const auto n = [](long long value) { return QString::number(value); };
    out_->write({kind, QStringLiteral("key"), QString::fromStdString(report->keyTitle),
                 QString::fromStdString(report->sourceLetters), n(report->keyFoundRow)});
    const std::pair<const char*, long long> counts[] = {
        {"rows", report->rows},
        {"placed", report->placed},
        {"dropped", report->dropped},
        {"emptykey", report->emptyKey},
        {"overwritten", report->overwritten},
        {"gridrepeats", report->gridRepeats},
        {"gridempty", report->gridEmpty},
    };
    // Each count goes on its own line, in the fixed order of the table above.
    for (const auto& [name, value] : counts)
        out_->write({kind, QString::fromLatin1(name), n(value)});
    const auto readingName = [](merge::LookAlike reading) {
        const std::string_view name = merge::lookAlikeName(reading);
        return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    };
    // Look-alike kinds are printed only when seen at least once; match counts are printed only for
    // readings the alignment used.
    for (std::size_t r = 0; r < merge::kLookAlikeCount; ++r) {
        if (report->lookAlikes[r] > 0)
            out_->write({kind, QStringLiteral("lookalike"),
                         readingName(static_cast<merge::LookAlike>(r)), n(report->lookAlikes[r])});
    }
    for (std::size_t r = 0; r < merge::kKeyReadingCount; ++r) {
        const auto reading = static_cast<merge::KeyReading>(r);
        if (report->readings.has(reading))
            out_->write(
                {kind, QStringLiteral("matched"), readingName(reading), n(report->matched[r])});
    }
    // The collision count is printed only when some reading was in use.
    if (!report->readings.empty())
        out_->write({kind, QStringLiteral("gridcollisions"), n(report->gridCollisions)});
    // One `example` line per kept example: reading, source row and key, grid row and key.
    for (const merge::AlignmentReport::Example& e : report->examples)
        out_->write({kind, QStringLiteral("example"), readingName(e.reading), n(e.sourceRow),
                     QString::fromStdString(e.sourceKey), n(e.gridRow),
                     QString::fromStdString(e.gridKey)});
}

} // namespace vostrel::app::batch
