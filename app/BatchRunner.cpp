/*
 * Runs the program without a display from a script. runBatchCommandLine checks the arguments,
 * runScript reads the script and creates an offscreen QApplication, and playScript parses the
 * script, builds a MainWindow wired to BatchDialogs, answers the journal's recovery question if
 * asked, then lets a Session replay the commands. Answer commands are queued on the dialogs, close
 * ends the run, and every other command goes to WindowCommands. Any script error becomes one error
 * record on standard error and exit status 2.
 */
#include "app/BatchRunner.h"

#include "app/BatchDialogs.h"
#include "app/BatchScript.h"
#include "app/MainWindow.h"
#include "app/QtUserDialogs.h"
#include "app/Recovery.h"
#include "app/WindowCommands.h"
#include "excel/StandardRegistry.h"
#include "excel/engine/Holders.h"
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

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>

namespace vostrel::app::batch {

namespace {

QString quoted(const QString& s) {
    return QStringLiteral("“") + s + QStringLiteral("”");
}

/// The commands of one script, played on the window.
class Session {
public:
    Session(MainWindow& window, BatchDialogs& dialogs, RecordWriter& out)
        : window_(&window), commands_(window, &out), dialogs_(dialogs), out_(out) {}

    /// Runs `commands` in order, then closes the window unless a command did.
    /// Returns the script error that ended the run, if any.
    std::optional<ScriptError> run(const std::vector<Command>& commands);

private:
    /// Runs one command; a script error found before it acts comes back as its message.
    std::optional<QString> execute(const Command& command);
    void closeWindow();

    // Reads as null once the window is destroyed, which run checks after each command.
    QPointer<MainWindow> window_;
    WindowCommands commands_;
    BatchDialogs& dialogs_;
    RecordWriter& out_;
    // Set by closeWindow, so run closes the window itself only when no command did.
    bool closed_ = false;
};

std::optional<ScriptError> Session::run(const std::vector<Command>& commands) {
    int lastLine = 0;
    for (const Command& command : commands) {
        lastLine = command.line;
        dialogs_.setLine(command.line);
        std::optional<QString> refused = execute(command);
        // Lets the events a command posted be handled before the next command and before its
        // records are flushed.
        if (!closed_ && window_)
            QCoreApplication::processEvents();
        out_.flush();
        // A dialog error is reported ahead of the command's own refusal.
        if (dialogs_.error())
            return dialogs_.error();
        if (refused)
            return ScriptError{command.line, *refused};
        if (closed_ || !window_)
            break;
    }
    if (!closed_) {
        // Dialog errors raised while closing are charged to the last command's line.
        dialogs_.setLine(lastLine);
        closeWindow();
        out_.flush();
        if (dialogs_.error())
            return dialogs_.error();
    }
    // An answer still queued after the window closed was never used, which is an error on that
    // answer's line.
    if (const Command* left = dialogs_.pendingAnswer())
        return ScriptError{left->line, QStringLiteral("这个回答没有对话框或询问用上")};
    return std::nullopt;
}

std::optional<QString> Session::execute(const Command& command) {
    switch (command.kind) {
    case Command::Kind::AnswerFile:
    case Command::Kind::AnswerOk:
    case Command::Kind::AnswerCancel:
        dialogs_.queueAnswer(command);
        return std::nullopt;
    case Command::Kind::Close:
        closeWindow();
        return std::nullopt;
    default:
        return commands_.execute(command);
    }
}

void Session::closeWindow() {
    closed_ = true;
    if (window_)
        window_->close();
}

/// Standard error carries the script-error record: Qt's own debug output and
/// warnings (such as notes about the environment) are left out; critical and
/// fatal messages still go through.
QtMessageHandler qtMessageHandler = nullptr;

void quietQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The saved handler receives only critical and fatal messages; all others are dropped.
    if ((type == QtCriticalMsg || type == QtFatalMsg) && qtMessageHandler)
        qtMessageHandler(type, context, message);
}

void reportError(const ScriptError& error, std::ostream& out, std::ostream& err) {
    // Flushing standard output first keeps the records already written ahead of the error.
    out.flush();
    const QByteArray line =
        recordLine({QStringLiteral("error"), QString::number(error.line), error.message});
    err.write(line.constData(), line.size());
    err.flush();
}

/// Reads the whole script from the file `name`, or standard input for "-".
std::optional<ScriptError> readScript(const char* name, QByteArray& script) {
    const bool fromStdin = std::strcmp(name, "-") == 0;
    const QString shownName = fromStdin ? QStringLiteral("标准输入") : QString::fromLocal8Bit(name);
    // For standard input the holder is given null and stdin is read directly.
    const engine::FileHolder opened(fromStdin ? nullptr : std::fopen(name, "rb"));
    std::FILE* file = fromStdin ? stdin : opened.get();
    const auto failure = [&](int code) {
        return ScriptError{0, QStringLiteral("无法读取脚本") + quoted(shownName) +
                                  QStringLiteral("：") +
                                  QString::fromLocal8Bit(std::strerror(code))};
    };
    if (!file)
        return failure(errno);
    std::optional<ScriptError> error;
    char buffer[65536];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
        if (n > 0)
            script.append(buffer, static_cast<qsizetype>(n));
        // Checked after each 64 KiB chunk, so an oversized input stops being read soon after
        // passing the limit.
        if (script.size() > kMaxScriptBytes) {
            error = ScriptError{0, QStringLiteral("脚本") + quoted(shownName) +
                                       QStringLiteral("太大（超过 64 MB）")};
            break;
        }
        // A short read means end of file or an error, and ferror tells the two apart.
        if (n < sizeof buffer) {
            if (std::ferror(file))
                error = failure(errno);
            break;
        }
    }
    return error;
}

int runScript(char* program, const char* scriptName, const char* journalFolder) {
    QByteArray script;
    if (std::optional<ScriptError> error = readScript(scriptName, script)) {
        reportError(*error, std::cout, std::cerr);
        return 2;
    }
    // No display is needed: the window lives on Qt's offscreen platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qtMessageHandler = qInstallMessageHandler(quietQtMessages);
    // Only the program name reaches Qt, so the batch options are never parsed as Qt options.
    int qtArgc = 1;
    char* qtArgv[] = {program, nullptr};
    QApplication application(qtArgc, qtArgv);
    nameApplication();
    installChineseQtTranslation();
    // A relative journal folder is made absolute against the current directory.
    const QString journal =
        journalFolder ? QFileInfo(QString::fromLocal8Bit(journalFolder)).absoluteFilePath()
                      : QString();
    return playScript(script, excel::standardRegistry(), std::cout, std::cerr, journal);
}

} // namespace

int playScript(const QByteArray& script, const automation::ServerRegistry& registry,
               std::ostream& outStream, std::ostream& err, const QString& journalFolder) {
    auto parsed = parseScript(script);
    if (const ScriptError* error = std::get_if<ScriptError>(&parsed)) {
        reportError(*error, outStream, err);
        return 2;
    }
    std::vector<Command>& commands = std::get<std::vector<Command>>(parsed);
    // With a journal, a first `answer ok` or `answer cancel` is the recovery question's.
    std::optional<Command> recoveryAnswer;
    // Only with a journal folder; without one a leading answer stays in the list for the first
    // question or dialog.
    if (!journalFolder.isEmpty() && !commands.empty() &&
        (commands.front().kind == Command::Kind::AnswerOk ||
         commands.front().kind == Command::Kind::AnswerCancel)) {
        recoveryAnswer = commands.front();
        commands.erase(commands.begin());
    }

    RecordWriter out(outStream);
    BatchDialogs dialogs(out);
    std::optional<ScriptError> error;
    {
        QPointer<MainWindow> window = new MainWindow(registry, &dialogs);
        // When start-up fails no session runs and error stays empty, so the status is 0.
        if (window->started()) {
            window->show();
            window->activateWindow();
            bool answered = true;
            if (!journalFolder.isEmpty()) {
                answered = recoverAndStartJournal(
                    *window, journalFolder, [&](const QString& question) -> std::optional<bool> {
                        // Without a leading answer the error is recorded and nullopt is returned
                        // instead of a choice.
                        if (!recoveryAnswer) {
                            error = ScriptError{
                                0, QStringLiteral("询问“%1”没有回答：脚本的第一条命令应为 "
                                                  "answer ok 或 answer cancel")
                                       .arg(question)};
                            return std::nullopt;
                        }
                        dialogs.setLine(recoveryAnswer->line);
                        // Asked through the dialogs, so the question prints its record like any
                        // other.
                        dialogs.queueAnswer(*recoveryAnswer);
                        return dialogs.question(QStringLiteral("提示"), question);
                    });
            }
            // Handles the events from showing the window and from recovery before the first
            // command runs.
            QCoreApplication::processEvents();
            if (answered) {
                Session session(*window, dialogs, out);
                error = session.run(commands);
            }
        }
        // The window's destruction runs the shutdown, as when the program ends after a close.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // data() is null if the window is already gone, which makes this delete do nothing.
        delete window.data();
    }
    // A second pass destroys objects whose deleteLater was called during the window's destruction.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    out.flush();
    if (error) {
        reportError(*error, outStream, err);
        return 2;
    }
    return 0;
}

bool isBatchCommandLine(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--batch" || arg == "--help" || arg == "-h")
            return true;
    }
    return false;
}

int runBatchCommandLine(int argc, char* argv[]) {
    const std::string_view first = argc > 1 ? std::string_view(argv[1]) : std::string_view();
    // Help is given only as the sole argument; beside other options it falls through to the usage
    // on standard error.
    if (argc == 2 && (first == "--help" || first == "-h")) {
        const QByteArray usage = usageText().toUtf8();
        std::cout.write(usage.constData(), usage.size());
        std::cout.flush();
        return 0;
    }
    // `--batch SCRIPT` and `--journal DIR`, each once, in either order.
    const char* script = nullptr;
    const char* journal = nullptr;
    bool wellFormed = argc > 1;
    // Options are read in pairs; e.g. `--journal J --batch S` sets both, while an unknown option,
    // a repeated one or a missing value stops the loop with wellFormed false.
    for (int i = 1; wellFormed && i < argc; i += 2) {
        const std::string_view option(argv[i]);
        const char** value = option == "--batch"     ? &script
                             : option == "--journal" ? &journal
                                                     : nullptr;
        wellFormed = value && !*value && i + 1 < argc;
        if (wellFormed)
            *value = argv[i + 1];
    }
    // A journal without --batch is malformed too.
    if (wellFormed && script)
        return runScript(argv[0], script, journal);
    const QByteArray usage = usageText().toUtf8();
    std::cerr.write(usage.constData(), usage.size());
    return 2;
}

} // namespace vostrel::app::batch
