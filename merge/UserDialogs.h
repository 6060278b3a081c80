#pragma once

#include "merge/KeyReadings.h"

#include <QString>

#include <cstdint>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vostrel::merge {

/// A file dialog component: kind, filter entries, and the path the user last
/// confirmed (offered as the initial file name the next time it opens).
struct FileDialogSpec {
    enum class Kind { Open, Save };
    Kind kind = Kind::Open;
    /// Visible filter entries with their patterns, e.g. {"EXCEL文件(*.xls)", "*.xls *.xlsx"};
    /// the first entry is selected when the dialog opens. A save dialog gives a
    /// name typed without a suffix the chosen entry's `defaultSuffix`, if any.
    struct Filter {
        QString text;
        QString patterns;
        QString defaultSuffix = {};
    };
    std::vector<Filter> filters;
    QString fileName; // last confirmed full path, empty before the first choice
};

/// A long command's progress: shown (with a Cancel button) once the command has
/// run for about half a second; the window repaints meanwhile and no other
/// command can start. Destroying it closes it.
class Progress {
public:
    virtual ~Progress() = default;
    /// Reports `done` of `total` steps and lets pending window messages through
    /// at most every few tens of milliseconds; cheap to call per step.
    /// Returns false once the user has pressed Cancel.
    virtual bool step(std::uint64_t done, std::uint64_t total) = 0;
};

/// One phase of a longer command reported to its Progress: step `done` of this
/// phase counts as offset + done of total.
struct ProgressPhase {
    Progress* progress = nullptr; // null: the phase is never cancelled
    std::uint64_t offset = 0;
    std::uint64_t total = 0;
    /// False once the user has pressed Cancel.
    bool step(std::uint64_t done) const {
        return progress == nullptr || progress->step(offset + done, total);
    }
};

/// Everything that asks the person at the window: notices, questions, file
/// dialogs, progress. The window implements it with QMessageBox, QFileDialog and
/// QProgressDialog; tests and the scripted mode answer from a script.
class UserDialogs {
public:
    virtual ~UserDialogs() = default;
    /// A notice with an OK button and no icon; `caption` is "提示" or "信息：".
    virtual void notice(const QString& caption, const QString& text) = 0;
    /// The same notice with a detailed text the person can unfold (the
    /// notice's "显示详细信息…"); an empty `details` gives the plain notice.
    /// Dialogs that show no details give the plain notice.
    virtual void detailedNotice(const QString& caption, const QString& text,
                                const QString& details) {
        (void)details;
        notice(caption, text);
    }
    /// The detailed notice with a second button labelled `action` beside OK;
    /// true when the person pressed it. Dialogs without such a button show
    /// the detailed notice and give false.
    virtual bool noticeWithAction(const QString& caption, const QString& text,
                                  const QString& details, const QString& action) {
        (void)action;
        detailedNotice(caption, text, details);
        return false;
    }
    /// One reading offered by chooseReadings: its label with the count and
    /// examples, e.g. "首尾空白 2,000　例：“1002 ” → 1002".
    struct ReadingChoice {
        KeyReading reading = KeyReading::Blanks;
        QString label;
    };
    /// The readings to realign with: one check box per choice, all checked,
    /// and OK/Cancel. The checked readings on OK; none on Cancel. Dialogs
    /// that cannot ask give none.
    virtual std::optional<KeyReadings> chooseReadings(const QString& caption,
                                                      const std::vector<ReadingChoice>& choices) {
        (void)caption;
        (void)choices;
        return std::nullopt;
    }
    /// A question with OK and Cancel and the question icon; true for OK.
    virtual bool question(const QString& caption, const QString& text) = 0;
    /// Shows the dialog; on confirmation stores the chosen full path in
    /// `dialog.fileName` and returns it; std::nullopt on cancel (fileName unchanged).
    /// A save dialog confirms the replacement of an existing file itself.
    virtual std::optional<QString> chooseFile(FileDialogSpec& dialog) = 0;
    /// The file a save dialog chose (`dialog.fileName`) has been written: its
    /// folder becomes the one the save dialog starts in next time. A save
    /// dialog's folder is remembered only then, so a folder whose save failed
    /// is not offered again.
    virtual void savedInto(const FileDialogSpec& dialog) { (void)dialog; }
    /// Starts the progress of a long command labelled `label`.
    virtual std::unique_ptr<Progress> startProgress(const QString& label) = 0;
};

} // namespace vostrel::merge
