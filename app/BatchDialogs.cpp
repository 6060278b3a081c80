/*
 * Implements the scripted dialogs: each question and file dialog takes the front of the answer
 * queue, checks its kind, and prints a tab-separated record of what was asked and how it was
 * answered. The first script error is kept and turns every later dialog into a silent cancel.
 */
#include "app/BatchDialogs.h"

#include <QFileInfo>

namespace vostrel::app::batch {

namespace {

class SilentProgress : public merge::Progress {
public:
    // Returns true for every step, so no operation is ever stopped.
    bool step(std::uint64_t, std::uint64_t) override { return true; }
};

QString answerName(const Command& answer) {
    switch (answer.kind) {
    case Command::Kind::AnswerOk:
        return QStringLiteral("answer ok");
    case Command::Kind::AnswerCancel:
        return QStringLiteral("answer cancel");
    default:
        return QStringLiteral("answer file");
    }
}

} // namespace

void BatchDialogs::fail(const QString& message) {
    // Only the first error is kept; later failures leave it as it is.
    if (!error_)
        error_ = ScriptError{line_, message};
}

void BatchDialogs::notice(const QString& caption, const QString& text) {
    if (error_)
        return;
    out_.write({QStringLiteral("notice"), caption, text});
    out_.flush();
}

bool BatchDialogs::question(const QString& caption, const QString& text) {
    if (error_)
        return false;
    if (answers_.empty()) {
        fail(QStringLiteral("询问“%1”没有可用的回答（answer ok 或 answer cancel）").arg(text));
        return false;
    }
    const Command answer = answers_.front();
    // The answer is used up even when it turns out to be of the wrong kind.
    answers_.pop_front();
    if (answer.kind == Command::Kind::AnswerFile) {
        fail(QStringLiteral("询问“%1”遇到的回答是第 %2 行的 answer file，应为 answer ok 或 "
                            "answer cancel")
                 .arg(text, QString::number(answer.line)));
        return false;
    }
    const bool ok = answer.kind == Command::Kind::AnswerOk;
    out_.write({QStringLiteral("question"), caption, text,
                ok ? QStringLiteral("ok") : QStringLiteral("cancel")});
    out_.flush();
    return ok;
}

std::optional<QString> BatchDialogs::chooseFile(merge::FileDialogSpec& dialog) {
    if (error_)
        return std::nullopt;
    const bool open = dialog.kind == merge::FileDialogSpec::Kind::Open;
    const QString kind = open ? QStringLiteral("open") : QStringLiteral("save");
    if (answers_.empty()) {
        fail(QStringLiteral("%1文件对话框没有可用的回答（answer file 或 answer cancel）")
                 .arg(open ? QStringLiteral("打开") : QStringLiteral("保存")));
        return std::nullopt;
    }
    const Command answer = answers_.front();
    answers_.pop_front();
    if (answer.kind == Command::Kind::AnswerOk) {
        fail(
            QStringLiteral("文件对话框遇到的回答是第 %1 行的 %2，应为 answer file 或 answer cancel")
                .arg(QString::number(answer.line), answerName(answer)));
        return std::nullopt;
    }
    // The record names only the first filter's text, or an empty field when the dialog has none.
    const QString filter = dialog.filters.empty() ? QString() : dialog.filters.front().text;
    if (answer.kind == Command::Kind::AnswerCancel) {
        out_.write({QStringLiteral("dialog"), kind, filter, QStringLiteral("cancel")});
        out_.flush();
        return std::nullopt;
    }
    // The dialog hands back a full path; a relative one is taken from the current directory.
    // A replacement the save dialog would ask about counts as confirmed by the answer.
    const QFileInfo chosen(answer.text);
    // The open dialog confirms only an existing file (a link to one included).
    if (open && !chosen.isFile()) {
        fail(QStringLiteral("第 %1 行的 answer file 给打开文件对话框的“%2”不是已有的文件")
                 .arg(QString::number(answer.line), answer.text));
        return std::nullopt;
    }
    // The dialog gets the absolute path while the record keeps the path as the script wrote it;
    // e.g. `answer file out.xlsx` run in /tmp gives /tmp/out.xlsx here and out.xlsx in the record.
    dialog.fileName = chosen.absoluteFilePath();
    out_.write({QStringLiteral("dialog"), kind, filter, answer.text});
    out_.flush();
    return dialog.fileName;
}

std::unique_ptr<merge::Progress> BatchDialogs::startProgress(const QString&) {
    return std::make_unique<SilentProgress>();
}

} // namespace vostrel::app::batch
