#pragma once

#include "app/BatchScript.h"
#include "app/WindowCommands.h"
#include "merge/UserDialogs.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace vostrel::app {

class MainWindow;

/// Plays a script of recorded steps (the `--batch` language) on the window for
/// the person at it: one step after another, each command as if clicked, the
/// window repainting between them. The person's dialogs stay the person's: at
/// each file choice the open dialog starts on the recorded file (its folder,
/// its name selected) so that this month's file can be picked, the save dialog
/// offers the recorded name, notices and questions appear as usual.
///
/// Cancel in a file dialog or a progress window, a question answered Cancel
/// where the recording answered OK, or Escape between steps, stops the replay
/// and leaves the table as it stands (each step done is one undo step). A step
/// that cannot run stops it with a notice naming the step's line, its text and
/// why. Lines that only print (`print`, `picture`, `save steps`) are passed
/// over; `close` ends the replay.
///
/// As a dialog layer it sits between the window's commands and the person's
/// dialogs, passing everything on unchanged while no replay runs. GUI thread only.
class StepReplay : public QObject, public merge::UserDialogs {
public:
    /// Both must outlive this object.
    StepReplay(MainWindow& window, merge::UserDialogs& dialogs);
    ~StepReplay() override;

    /// Reads the script in the file `path` and starts playing it from the event
    /// loop. A file that cannot be read or a line that is no command is told in
    /// a notice and nothing runs. A table holding data is cleared first (one
    /// undo step) once the person agrees, and the form is set as a new window
    /// has it, since recorded steps start from there. Nothing happens while a
    /// replay runs.
    void start(const QString& path);
    bool running() const { return running_; }
    /// Ends the replay: no further step runs.
    void stop();

    /// The pause after each step, so the person sees the steps one by one.
    static constexpr int kStepPauseMs = 150;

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

protected:
    /// Escape stops the replay; the person's clicks and keys in the window and
    /// the viewer wait until it has ended.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class WatchedProgress;

    /// The next step (the answers and printing lines before it taken on the way).
    void next();
    void runStep(const batch::Command& command);
    /// Why `command` cannot run, found before it acts, if it cannot.
    std::optional<QString> refusedBeforehand(const batch::Command& command) const;
    /// Why `command` did not do its work, judged after it ran.
    std::optional<QString> failedOutcome(const batch::Command& command,
                                         std::uint64_t movesBefore) const;
    /// Stops with the notice naming the line of `command` and `why`.
    void halt(const batch::Command& command, const QString& why);
    bool prepareWindow();
    bool inWindow(QObject* object) const;

    MainWindow& window_;
    merge::UserDialogs& dialogs_;
    std::unique_ptr<batch::WindowCommands> commands_;
    std::vector<batch::Command> script_;
    QStringList lines_;
    std::size_t next_ = 0;
    std::deque<QString> files_; // the recorded files of the step's dialogs
    std::deque<bool> answers_;  // the recorded answers of the step's questions
    QTimer timer_;
    QString title_;
    QString lastNotice_;
    bool running_ = false;
    bool cancelled_ = false;
    bool saved_ = false;
    bool realignFollows_ = false;
};

} // namespace vostrel::app
