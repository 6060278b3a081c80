#pragma once

#include "merge/UserDialogs.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <variant>
#include <vector>

namespace vostrel::testing {

/// Answers the window's notices, questions and file dialogs from a queue set up
/// by the test, and records what was shown. A dialog that finds no answer, or a
/// wrong kind of answer, fails the running test (QFAIL-style message in
/// `problems`) and is treated as cancelled.
class ScriptedDialogs : public merge::UserDialogs {
public:
    struct Shown {
        enum class Kind { Notice, Question, OpenDialog, SaveDialog, Progress } kind;
        QString caption; // notice/question caption; dialog: first filter text
        QString text;    // notice/question text; dialog: chosen path or "cancel"
        QString details; // a notice's detailed text, empty when it has none
    };

    /// Queue answers, consumed in order.
    void answerFile(const QString& path) { answers_.push_back(FileAnswer{path}); }
    void answerOk() { answers_.push_back(true); }
    void answerCancel() { answers_.push_back(false); }
    /// The next notice offering an action has it pressed, and the readings
    /// dialog that follows answers `readings` (none: Cancel). Without this
    /// answer such a notice is closed with OK.
    void answerRealign(std::optional<merge::KeyReadings> readings) {
        realignAnswers_.push_back(readings);
    }
    /// The actions offered beside OK by the notices, in order.
    const QStringList& actionsOffered() const { return actions_; }
    /// The labels of the readings dialogs' check boxes, one list per dialog.
    const std::vector<QStringList>& readingChoices() const { return readingChoices_; }
    /// Cancel the next progress at its `afterSteps`-th step.
    void cancelProgressAfter(int afterSteps) { cancelAfter_ = afterSteps; }

    const std::vector<Shown>& shown() const { return shown_; }
    /// Texts of the notices shown, in order.
    QStringList notices() const;
    /// Forgets what was shown and offered.
    void clear() {
        shown_.clear();
        offered_.clear();
    }
    bool answersLeft() const { return !answers_.empty(); }
    const QStringList& problems() const { return problems_; }

    void notice(const QString& caption, const QString& text) override;
    void detailedNotice(const QString& caption, const QString& text,
                        const QString& details) override;
    bool noticeWithAction(const QString& caption, const QString& text, const QString& details,
                          const QString& action) override;
    std::optional<merge::KeyReadings>
    chooseReadings(const QString& caption, const std::vector<ReadingChoice>& choices) override;
    bool question(const QString& caption, const QString& text) override;
    std::optional<QString> chooseFile(merge::FileDialogSpec& dialog) override;
    std::unique_ptr<merge::Progress> startProgress(const QString& label) override;
    /// Records the file of each save reported written.
    void savedInto(const merge::FileDialogSpec& dialog) override { saved_.append(dialog.fileName); }
    /// The files reported written, in order.
    const QStringList& savedFiles() const { return saved_; }
    /// The path each file dialog offered as it opened (empty: none), in order.
    const QStringList& offeredFiles() const { return offered_; }

private:
    struct FileAnswer {
        QString path;
    };
    std::deque<std::variant<bool, FileAnswer>> answers_;
    std::vector<Shown> shown_;
    QStringList problems_;
    QStringList saved_;
    QStringList offered_;
    std::deque<std::optional<merge::KeyReadings>> realignAnswers_;
    std::optional<std::optional<merge::KeyReadings>> pendingReadings_;
    QStringList actions_;
    std::vector<QStringList> readingChoices_;
    int cancelAfter_ = -1;
};

} // namespace vostrel::testing
