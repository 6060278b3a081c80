/*
 * Plays a parsed script of recorded steps on the live window, one acting command per timer tick,
 * and stands between the window's commands and the person's dialogs. start() reads and parses the
 * file, resets the form through WindowCommands, installs an application-wide event filter and
 * starts the single-shot timer. Each timeout runs next(), which queues recorded file and question
 * answers until it reaches an acting command; runStep() then executes that command and re-arms the
 * timer. The dialog overrides use up those queues and set cancelled_, saved_ and lastNotice_,
 * which runStep() and failedOutcome() read after each command to go on, stop quietly or halt with
 * a notice.
 */
#include "app/StepReplay.h"

#include "app/MainWindow.h"
#include "excel/ExcelWorkbook.h"
#include "excel/viewer/WorkbookViewer.h"
#include "grid/MergeGrid.h"
#include "merge/ColumnLetters.h"
#include "merge/TableHistory.h"
#include "merge/Workbench.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace vostrel::app {

namespace {

// Caption of every notice and question the replay shows on its own account.
const QString kTip = QStringLiteral("提示");

// Wraps `s` in full-width quotation marks for messages, so abc becomes “abc”.
QString quoted(const QString& s) {
    return QStringLiteral("“") + s + QStringLiteral("”");
}

// A Click on the control named `control`, run through WindowCommands the same way a script's own
// click is.
batch::Command clickOn(const char* control) {
    batch::Command command;
    command.kind = batch::Command::Kind::Click;
    command.control = QString::fromUtf8(control);
    return command;
}

// True only for a Click on exactly that control name; refusedBeforehand() and failedOutcome() use
// it to single out the insert, file and save buttons.
bool isClickOn(const batch::Command& command, const char* control) {
    return command.kind == batch::Command::Kind::Click &&
           command.control == QString::fromUtf8(control);
}

} // namespace

/// The person's progress window; Cancel in it stops the replay too.
class StepReplay::WatchedProgress : public merge::Progress {
public:
    WatchedProgress(std::unique_ptr<merge::Progress> inner, StepReplay& replay)
        : inner_(std::move(inner)), replay_(replay) {}
    // Passes each report on to the person's progress window. A stop answered there during a replay
    // sets cancelled_, so runStep() ends the replay quietly once the command returns instead of
    // halting with a notice.
    bool step(std::uint64_t done, std::uint64_t total) override {
        const bool going = inner_->step(done, total);
        if (!going && replay_.running_)
            replay_.cancelled_ = true;
        return going;
    }

private:
    std::unique_ptr<merge::Progress> inner_;
    StepReplay& replay_;
};

// The timer is single-shot, so each step is scheduled by the one before it: runStep() re-arms it
// only after a step succeeded, and a halted or stopped replay leaves no tick pending.
StepReplay::StepReplay(MainWindow& window, merge::UserDialogs& dialogs)
    : window_(window), dialogs_(dialogs) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { next(); });
}

// Removes the application-wide filter a running replay installed, so no event reaches this object
// after it is destroyed.
StepReplay::~StepReplay() {
    if (running_)
        qApp->removeEventFilter(this);
}

void StepReplay::start(const QString& path) {
    if (running_)
        return;
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        dialogs_.notice(
            kTip,
            QStringLiteral("无法读取合并步骤文件%1：%2").arg(quoted(name), file.errorString()));
        return;
    }
    // The size is checked before readAll(), so an oversized file is refused without being read
    // into memory.
    if (file.size() > batch::kMaxScriptBytes) {
        dialogs_.notice(
            kTip, QStringLiteral("合并步骤文件%1太大（超过 64 MB），不能重放").arg(quoted(name)));
        return;
    }
    const QByteArray text = file.readAll();
    // lines_ keeps the text only for quoting an offending line in notices. The byte order mark is
    // dropped from the first line so that line prints as written.
    lines_ = QString::fromUtf8(text).split(u'\n');
    if (lines_.front().startsWith(QChar(0xFEFF)))
        lines_.front().remove(0, 1);
    // Parsing works on the raw bytes. A ScriptError line is 1-based, and a number outside lines_
    // gives an empty quoted line rather than an out-of-range index.
    auto parsed = batch::parseScript(text);
    if (const auto* error = std::get_if<batch::ScriptError>(&parsed)) {
        const QString line = error->line >= 1 && error->line <= lines_.size()
                                 ? lines_[error->line - 1].trimmed()
                                 : QString();
        dialogs_.notice(kTip,
                        QStringLiteral("合并步骤文件%1第 %2 行有误，没有重放：\n%3\n%4")
                            .arg(quoted(name), QString::number(error->line), line, error->message));
        return;
    }
    script_ = std::move(std::get<std::vector<batch::Command>>(parsed));
    next_ = 0;
    // A fresh WindowCommands for each replay, with no output, so print commands would write
    // nothing.
    commands_ = std::make_unique<batch::WindowCommands>(window_, nullptr);
    // prepareWindow() runs before running_ is set, so its question and clicks pass through the
    // dialog overrides as they do outside a replay. A refusal leaves running_ false and nothing
    // scheduled.
    if (!prepareWindow())
        return;
    running_ = true;
    title_ = window_.windowTitle();
    window_.setWindowTitle(title_ + QStringLiteral(" - 正在重放合并步骤（Esc 停止）"));
    qApp->installEventFilter(this);
    // A zero timeout runs the first step from the event loop, after start() has returned.
    timer_.start(0);
}

bool StepReplay::prepareWindow() {
    merge::Workbench& workbench = window_.workbench();
    // A table that is not cleared is emptied only with the person's consent; declining makes
    // start() play nothing.
    if (!merge::isClearedTable(workbench)) {
        if (!dialogs_.question(kTip, QStringLiteral("重放合并步骤要从空的合并表开始。"
                                                    "先清空现有的合并表吗？（清空可以撤销）")))
            return false;
        commands_->execute(clickOn("清空数据按钮"));
    }
    // The form as a new window has it: recorded steps name only what they changed.
    for (const char* box : {"行选择框", "关联列选择框"}) {
        // Clicking a checked box unchecks it. A missing control or an unchecked box is left alone.
        auto* check = qobject_cast<QCheckBox*>(window_.namedControl(QString::fromUtf8(box)));
        if (check && check->isChecked())
            commands_->execute(clickOn(box));
    }
    for (const char* name : {"插入列编辑框", "列标题编辑框"}) {
        auto* edit = qobject_cast<QLineEdit*>(window_.namedControl(QString::fromUtf8(name)));
        if (edit && !edit->text().isEmpty()) {
            // A Type with empty text: WindowCommands selects all and deletes, which leaves the box
            // empty.
            batch::Command type;
            type.kind = batch::Command::Kind::Type;
            type.control = QString::fromUtf8(name);
            commands_->execute(type);
        }
    }
    return true;
}

void StepReplay::stop() {
    // A second call returns at once. Clearing files_ and answers_ keeps leftover recorded answers
    // from reaching any later dialog.
    if (!running_)
        return;
    running_ = false;
    timer_.stop();
    qApp->removeEventFilter(this);
    window_.setWindowTitle(title_);
    files_.clear();
    answers_.clear();
}

void StepReplay::next() {
    using Kind = batch::Command::Kind;
    // Answers only queue up for the next acting command's dialogs, and print, picture and
    // save-steps lines are skipped, so the loop goes on until one command acts. That command hands
    // control back to the event loop. For example, an AnswerFile for a.xlsx followed by a Click on
    // 选择文件按钮 queues a.xlsx and then runs the click, whose open dialog starts on that file. The end
    // of the script, or a Close, stops the replay.
    while (running_ && next_ < script_.size()) {
        const batch::Command& command = script_[next_++];
        switch (command.kind) {
        case Kind::AnswerFile:
            files_.push_back(command.text);
            continue;
        case Kind::AnswerOk:
        case Kind::AnswerCancel:
            answers_.push_back(command.kind == Kind::AnswerOk);
            continue;
        case Kind::PrintGrid:
        case Kind::PrintControls:
        case Kind::PrintReport:
        case Kind::Picture:
        case Kind::SaveSteps:
            continue;
        case Kind::Close:
            stop();
            return;
        default:
            runStep(command);
            return;
        }
    }
    stop();
}

void StepReplay::runStep(const batch::Command& command) {
    // The notice of an insertion the script realigns next offers no realign of its own.
    realignFollows_ = false;
    // Only AnswerOk and AnswerCancel are looked past. Any other command, AnswerFile included, ends
    // the search and decides realignFollows_.
    for (std::size_t i = next_; i < script_.size(); ++i) {
        const batch::Command::Kind kind = script_[i].kind;
        if (kind == batch::Command::Kind::AnswerOk || kind == batch::Command::Kind::AnswerCancel)
            continue;
        realignFollows_ = kind == batch::Command::Kind::Realign;
        break;
    }
    // Flags are reset before the command, so each one reflects only the dialogs and progress of
    // this step.
    cancelled_ = false;
    saved_ = false;
    lastNotice_.clear();
    if (const std::optional<QString> why = refusedBeforehand(command)) {
        halt(command, *why);
        return;
    }
    // Move count of the undo history before the command; failedOutcome() compares it afterwards to
    // tell whether an insertion happened.
    const std::uint64_t movesBefore = window_.workbench().history.moves();
    const std::optional<QString> refused = commands_->execute(command);
    // Unused recorded answers are dropped so they cannot reach the next step's dialogs.
    // realignFollows_ is reset so notices outside a step offer their action again.
    files_.clear();
    answers_.clear();
    realignFollows_ = false;
    // If the replay was stopped while the command ran, nothing more is reported or scheduled.
    if (!running_)
        return;
    // A Cancel by the person ends the replay without a notice, leaving the table as the finished
    // steps left it.
    if (cancelled_) {
        stop();
        return;
    }
    // A refusal from WindowCommands takes precedence over the outcome checks.
    std::optional<QString> why = refused;
    if (!why)
        why = failedOutcome(command, movesBefore);
    if (why) {
        halt(command, *why);
        return;
    }
    timer_.start(kStepPauseMs);
}

std::optional<QString> StepReplay::refusedBeforehand(const batch::Command& command) const {
    if (!isClickOn(command, "插入列按钮"))
        return std::nullopt;
    // A column past the sheet's data would make an empty column of the table.
    merge::Workbench& workbench = window_.workbench();
    const merge::Controls& c = workbench.controls;
    // When the box names no column (result below 1) or no sheet is listed, the check is left to
    // the command itself.
    const int column = merge::letterToColumn(c.插入列编辑框->text().toStdString());
    const int sheet = c.表组合框->currentIndex() + 1;
    if (column < 1 || sheet < 1 || c.表组合框->count() == 0)
        return std::nullopt;
    // Makes the chosen sheet current (1-based, from the combo's 0-based index) before measuring
    // its used range. If the range ends at column 4 and the box names column 6, the step is
    // refused with both columns given as letters.
    c.Excel工作簿1->setCurrentSheet(sheet);
    const std::optional<excel::SheetExtent> extent = c.Excel工作簿1->measureUsedRange();
    // Without a measured extent, the command goes ahead and reports for itself.
    if (!extent || column <= extent->lastColumn)
        return std::nullopt;
    return QStringLiteral("工作表%1只用到 %2 列，没有 %3 列")
        .arg(quoted(c.表组合框->currentText()),
             QString::fromStdString(merge::columnToLetter(static_cast<int>(extent->lastColumn))),
             c.插入列编辑框->text());
}

std::optional<QString> StepReplay::failedOutcome(const batch::Command& command,
                                                 std::uint64_t movesBefore) const {
    merge::Workbench& workbench = window_.workbench();
    const merge::Controls& c = workbench.controls;
    // Prefers the text of the last notice shown during the step, since it tells why the command
    // did nothing, over the generic reason.
    const auto because = [this](const QString& otherwise) {
        return lastNotice_.isEmpty() ? otherwise : lastNotice_;
    };
    const excel::WorkbookViewer* viewer = window_.viewer();
    // The viewer's insert button is matched by its object name, just as WindowCommands::control()
    // finds it.
    const bool viewerInsert = viewer && command.kind == batch::Command::Kind::Click &&
                              command.control == viewer->insertButton()->objectName();
    // An insertion that added no move to the undo history did nothing.
    if ((isClickOn(command, "插入列按钮") || viewerInsert) &&
        workbench.history.moves() == movesBefore)
        return because(QStringLiteral("没有插入列"));
    // After the file button, an empty sheet list means no workbook was opened.
    if (isClickOn(command, "选择文件按钮") && c.表组合框->count() == 0)
        return because(QStringLiteral("工作簿没有打开"));
    // The save button counts as done only if savedInto() was reached during the step.
    if (isClickOn(command, "保存合并按钮") && !saved_)
        return because(QStringLiteral("合并表没有保存"));
    return std::nullopt;
}

void StepReplay::halt(const batch::Command& command, const QString& why) {
    // stop() comes first, so the notice appears with the replay ended and the title restored.
    stop();
    QString reason = why;
    // The drop-down lists name what this month's files lack.
    const QString missing = QStringLiteral("中没有项目");
    // Rewrites WindowCommands::choose()'s missing-item refusal, recognised by its wording, into a
    // message naming the sheet or key-column title that the files in use lack. Other refusals pass
    // through unchanged.
    if (command.kind == batch::Command::Kind::Choose && why.contains(missing)) {
        if (command.control == QStringLiteral("表组合框"))
            reason = QStringLiteral("所选的工作簿中没有工作表") + quoted(command.text);
        else if (command.control == QStringLiteral("关联列组合框"))
            reason = QStringLiteral("合并表中没有标题为%1的列，不能选作关联列")
                         .arg(quoted(command.text));
    }
    const QString line = command.line >= 1 && command.line <= lines_.size()
                             ? lines_[command.line - 1].trimmed()
                             : QString();
    dialogs_.notice(kTip, QStringLiteral("重放合并步骤在第 %1 行停止：\n%2\n%3")
                              .arg(QString::number(command.line), line, reason));
}

bool StepReplay::inWindow(QObject* object) const {
    // True for widgets whose top-level window is the main window or the viewer's window. Dialogs
    // and other windows are not covered, so the person can still use them during a replay.
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return false;
    const QWidget* top = widget->window();
    const excel::WorkbookViewer* viewer = window_.viewer();
    return top == &window_ || (viewer && top == viewer->window());
}

bool StepReplay::eventFilter(QObject* watched, QEvent* event) {
    // Only spontaneous events, which come from the system rather than the sendEvent calls of
    // WindowCommands, are considered, so the replay's own clicks and keys pass through.
    if (!running_ || !event->spontaneous())
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        // Escape stops the replay only while no modal dialog or popup is active, so Escape that
        // closes a dialog does not also stop it. Other key presses in the two windows are
        // swallowed.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && inWindow(watched) &&
            !QApplication::activeModalWidget() && !QApplication::activePopupWidget()) {
            stop();
            return true;
        }
        return inWindow(watched);
    case QEvent::ShortcutOverride:
        // Claimed, so that the window's shortcuts (Ctrl+Z, Ctrl+O, ...) do not
        // fire; the key press that follows is swallowed above.
        if (!inWindow(watched))
            return false;
        event->accept();
        return true;
    // Key releases and mouse presses in the windows are swallowed as well; all other events pass.
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return inWindow(watched);
    default:
        return false;
    }
}

void StepReplay::notice(const QString& caption, const QString& text) {
    // Kept for failedOutcome(), which gives the last notice of a step as its reason.
    lastNotice_ = text;
    dialogs_.notice(caption, text);
}

void StepReplay::detailedNotice(const QString& caption, const QString& text,
                                const QString& details) {
    lastNotice_ = text;
    dialogs_.detailedNotice(caption, text, details);
}

bool StepReplay::noticeWithAction(const QString& caption, const QString& text,
                                  const QString& details, const QString& action) {
    lastNotice_ = text;
    // When the script's next acting command is a Realign, the notice is shown without its action
    // and false is returned, so the command does not realign before the script's own Realign runs.
    if (running_ && realignFollows_) {
        dialogs_.detailedNotice(caption, text, details);
        return false;
    }
    return dialogs_.noticeWithAction(caption, text, details, action);
}

std::optional<merge::KeyReadings>
StepReplay::chooseReadings(const QString& caption, const std::vector<ReadingChoice>& choices) {
    // Passed on unchanged, without using up any recorded answer.
    return dialogs_.chooseReadings(caption, choices);
}

bool StepReplay::question(const QString& caption, const QString& text) {
    // Each question uses up the front recorded answer, if there is one. If OK was recorded and the
    // person answers Cancel, cancelled_ stops the replay after the step. If Cancel was recorded
    // and the person answers Cancel, the step goes on as recorded. With no recorded answer left,
    // any Cancel stops the replay.
    const bool ok = dialogs_.question(caption, text);
    if (!running_)
        return ok;
    // Cancel where the recording answered Cancel too is the step as recorded.
    const bool recordedCancel = !answers_.empty() && !answers_.front();
    if (!answers_.empty())
        answers_.pop_front();
    if (!ok && !recordedCancel)
        cancelled_ = true;
    return ok;
}

std::optional<QString> StepReplay::chooseFile(merge::FileDialogSpec& dialog) {
    // The person's dialog is always shown; the recorded path only presets it. A dialog closed
    // without a file during a replay stops the replay.
    if (running_ && !files_.empty()) {
        // The recorded file: the dialog opens in its folder with its name selected.
        dialog.fileName = QFileInfo(files_.front()).absoluteFilePath();
        files_.pop_front();
    }
    std::optional<QString> chosen = dialogs_.chooseFile(dialog);
    if (!chosen && running_)
        cancelled_ = true;
    return chosen;
}

void StepReplay::savedInto(const merge::FileDialogSpec& dialog) {
    // Marks the step as having saved; failedOutcome() reads this for the save button.
    saved_ = true;
    dialogs_.savedInto(dialog);
}

std::unique_ptr<merge::Progress> StepReplay::startProgress(const QString& label) {
    // Every progress window is wrapped, so its Cancel can stop a running replay.
    return std::make_unique<WatchedProgress>(dialogs_.startProgress(label), *this);
}

} // namespace vostrel::app
