#pragma once

#include "merge/InsertionRequest.h"
#include "merge/UserDialogs.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace vostrel::merge {
struct Workbench;
}

namespace vostrel::app {

/// The session's steps as lines of the script language (`vostrel --batch`),
/// kept while the window's commands run, so a session can be saved and played
/// again on next month's files. Only what counts is kept: the final text of a
/// form box when a command reads it, not each keystroke; a file dialog's answer
/// before the click that opens it; a question's answer before the click that
/// asks it.
class StepRecorder {
public:
    explicit StepRecorder(const merge::Workbench& workbench) : workbench_(workbench) {}

    /// Starts a command: the form's changes since the last command become
    /// steps, and the answers given until finish() are kept for it.
    void begin();
    /// A question answered or a file dialog closed while the command runs.
    void answered(bool ok);
    void answeredFile(const QString& path);
    /// Ends the command begun: its answers, then `step` (such as
    /// `click 插入列按钮`). A file or save command whose dialog was cancelled
    /// did nothing and is left out, as is an empty `step` (a command that
    /// found nothing to do). The form as the command left it is what
    /// later changes are measured against.
    void finish(const QString& step);
    /// begin() for a command acting on the grid's current cell: the cursor
    /// (or none) as it stands when the command starts.
    void beginAtCursor();
    /// begin() for the viewer's command: the sheet it picks from and the selection.
    void beginSelection(const merge::ColumnSelection& selection);
    /// A file chosen without its dialog (dropped, or named on the command line).
    void fileChosen(const QString& path);
    /// The person chose to realign under `readings` from the completion notice
    /// of the command running: a `realign` step follows the command's own once
    /// the realignment is done (not when its progress was cancelled).
    void realigning(merge::KeyReadings readings);

    /// The `realign` step for `readings`, their names in their fixed order.
    static QString realignStep(merge::KeyReadings readings);

    const QStringList& steps() const { return steps_; }
    /// The script: a comment header (date, program version, how to play it),
    /// then the steps, one a line, UTF-8.
    QByteArray script(const QDateTime& when) const;

    /// A `select` range naming `selection`'s columns (spans joined), narrowed to its rows.
    static QString rangeText(const merge::ColumnSelection& selection);

private:
    /// The form's state the way a replay sees it.
    struct Form {
        QString sheet;
        bool rows = false;
        bool key = false;
        QString letter;
        QString title;
        QString firstRow;
        QString lastRow;
        QString keyColumn;
    };
    Form current() const;
    /// The steps that bring a form left as `known` to the form as it stands.
    QStringList formChanges(Form known) const;
    void recordFormChanges();

    const merge::Workbench& workbench_;
    QStringList steps_;
    QStringList answers_;
    Form known_;
    std::optional<merge::KeyReadings> realigning_;
    bool cancelled_ = false;
    int depth_ = 0;
};

/// The dialogs of the window, passing every answer on to the recorder.
class RecordingDialogs : public merge::UserDialogs {
public:
    RecordingDialogs(merge::UserDialogs& inner, StepRecorder& recorder)
        : inner_(inner), recorder_(recorder) {}
    void notice(const QString& caption, const QString& text) override;
    void detailedNotice(const QString& caption, const QString& text,
                        const QString& details) override;
    bool noticeWithAction(const QString& caption, const QString& text, const QString& details,
                          const QString& action) override;
    std::optional<merge::KeyReadings>
    chooseReadings(const QString& caption, const std::vector<ReadingChoice>& choices) override;
    bool question(const QString& caption, const QString& text) override;
    std::optional<QString> chooseFile(merge::FileDialogSpec& dialog) override;
    void savedInto(const merge::FileDialogSpec& dialog) override;
    std::unique_ptr<merge::Progress> startProgress(const QString& label) override;

private:
    merge::UserDialogs& inner_;
    StepRecorder& recorder_;
};

} // namespace vostrel::app
