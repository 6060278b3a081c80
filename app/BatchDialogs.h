#pragma once

#include "app/BatchScript.h"
#include "merge/UserDialogs.h"

#include <deque>
#include <optional>

namespace vostrel::app::batch {

/// The dialogs of scripted use: every notice, question and file dialog is printed
/// as a record; questions and file dialogs take the next answer the script queued.
/// Progress prints nothing and never cancels.
///
/// A question or file dialog that finds no answer, an answer of the wrong kind, or
/// an open dialog's answer that names no existing regular file, is a script error:
/// it is kept in error(), the dialog is treated as cancelled so the running command
/// ends without waiting, and from then on nothing more is printed and every question
/// and dialog is cancelled.
class BatchDialogs : public merge::UserDialogs {
public:
    explicit BatchDialogs(RecordWriter& out) : out_(out) {}

    /// The script line of the command now running, for the errors raised meanwhile.
    void setLine(int line) { line_ = line; }
    /// Queues an answer: a command of kind AnswerFile, AnswerOk or AnswerCancel.
    void queueAnswer(const Command& answer) { answers_.push_back(answer); }
    /// The first answer still queued, if any.
    const Command* pendingAnswer() const { return answers_.empty() ? nullptr : &answers_.front(); }
    const std::optional<ScriptError>& error() const { return error_; }

    void notice(const QString& caption, const QString& text) override;
    bool question(const QString& caption, const QString& text) override;
    std::optional<QString> chooseFile(merge::FileDialogSpec& dialog) override;
    std::unique_ptr<merge::Progress> startProgress(const QString& label) override;

private:
    void fail(const QString& message);

    RecordWriter& out_;
    std::deque<Command> answers_;
    std::optional<ScriptError> error_;
    int line_ = 0;
};

} // namespace vostrel::app::batch
