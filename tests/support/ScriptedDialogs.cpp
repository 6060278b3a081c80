/*
 * Plays the test's queued answers into the dialogs interface: each call records what would have
 * been shown, takes the next answer, and on a missing or wrong answer notes a problem and acts as
 * a cancel. A notice with an action and the readings dialog work as a pair: noticeWithAction moves
 * the next realign answer into pendingReadings_, which the following chooseReadings consumes. Each
 * progress cancels after a step count set beforehand.
 */
#include "tests/support/ScriptedDialogs.h"

namespace vostrel::testing {

QStringList ScriptedDialogs::notices() const {
    // Detailed notices and those with an action are included too, as all are recorded with
    // Kind::Notice.
    QStringList texts;
    for (const Shown& s : shown_) {
        if (s.kind == Shown::Kind::Notice)
            texts << s.text;
    }
    return texts;
}

void ScriptedDialogs::notice(const QString& caption, const QString& text) {
    shown_.push_back({Shown::Kind::Notice, caption, text, {}});
}

void ScriptedDialogs::detailedNotice(const QString& caption, const QString& text,
                                     const QString& details) {
    shown_.push_back({Shown::Kind::Notice, caption, text, details});
}

bool ScriptedDialogs::noticeWithAction(const QString& caption, const QString& text,
                                       const QString& details, const QString& action) {
    shown_.push_back({Shown::Kind::Notice, caption, text, details});
    actions_ << action;
    // Without a queued realign answer the notice is reported as closed without pressing its
    // action.
    if (realignAnswers_.empty())
        return false;
    // pendingReadings_ nests optionals: outer empty means no answer is pending, inner empty means
    // Cancel, so a queued nullopt still presses the action and the readings dialog then returns
    // none.
    pendingReadings_ = realignAnswers_.front();
    realignAnswers_.pop_front();
    return true;
}

std::optional<merge::KeyReadings>
ScriptedDialogs::chooseReadings(const QString& caption, const std::vector<ReadingChoice>& choices) {
    (void)caption;
    QStringList labels;
    for (const ReadingChoice& choice : choices)
        labels << choice.label;
    readingChoices_.push_back(labels);
    // The labels are recorded before this check, so readingChoices gets an entry even for a dialog
    // with no answer.
    if (!pendingReadings_) {
        problems_ << QStringLiteral("readings dialog without an answer");
        return std::nullopt;
    }
    const std::optional<merge::KeyReadings> readings = *pendingReadings_;
    // Reset so each pending answer serves one readings dialog only.
    pendingReadings_.reset();
    return readings;
}

bool ScriptedDialogs::question(const QString& caption, const QString& text) {
    shown_.push_back({Shown::Kind::Question, caption, text, {}});
    // A file answer at the front is left in the queue for a later dialog; this question counts as
    // Cancel.
    if (answers_.empty() || !std::holds_alternative<bool>(answers_.front())) {
        problems_ << QStringLiteral("question without an OK/Cancel answer: ") + text;
        return false;
    }
    const bool ok = std::get<bool>(answers_.front());
    answers_.pop_front();
    return ok;
}

std::optional<QString> ScriptedDialogs::chooseFile(merge::FileDialogSpec& dialog) {
    const auto kind = dialog.kind == merge::FileDialogSpec::Kind::Open ? Shown::Kind::OpenDialog
                                                                       : Shown::Kind::SaveDialog;
    // For dialogs, the Shown caption holds the first filter text, empty when there are no filters.
    const QString filter = dialog.filters.empty() ? QString() : dialog.filters.front().text;
    // The name offered is recorded before the answer overwrites it.
    offered_ << dialog.fileName;
    if (answers_.empty()) {
        problems_ << QStringLiteral("file dialog without an answer");
        shown_.push_back({kind, filter, QStringLiteral("cancel"), {}});
        return std::nullopt;
    }
    auto answer = answers_.front();
    answers_.pop_front();
    // A false answer is an ordinary cancel; a true one is also a cancel but is noted as a problem.
    // Either way the entry is consumed.
    if (std::holds_alternative<bool>(answer)) {
        if (std::get<bool>(answer))
            problems_ << QStringLiteral("file dialog answered with OK instead of a file");
        shown_.push_back({kind, filter, QStringLiteral("cancel"), {}});
        return std::nullopt;
    }
    // The chosen path is written back into the spec, so the caller sees it there as well.
    dialog.fileName = std::get<FileAnswer>(answer).path;
    shown_.push_back({kind, filter, dialog.fileName, {}});
    return dialog.fileName;
}

namespace {
class ScriptedProgress : public merge::Progress {
public:
    explicit ScriptedProgress(int cancelAfter) : cancelAfter_(cancelAfter) {}
    bool step(std::uint64_t, std::uint64_t) override {
        ++steps_;
        // Steps count from 1: with cancelAfter 3, steps 1 and 2 continue and step 3 cancels; 0
        // cancels at the first step, a negative value never.
        return cancelAfter_ < 0 || steps_ < cancelAfter_;
    }

private:
    int cancelAfter_;
    int steps_ = 0;
};
} // namespace

std::unique_ptr<merge::Progress> ScriptedDialogs::startProgress(const QString& label) {
    shown_.push_back({Shown::Kind::Progress, QString(), label, {}});
    const int cancelAfter = cancelAfter_;
    // The setting is spent on this progress; later ones run uncancelled unless set again.
    cancelAfter_ = -1;
    return std::make_unique<ScriptedProgress>(cancelAfter);
}

} // namespace vostrel::testing
