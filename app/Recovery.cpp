/*
 * Finds the folder for the window's merge-table journal and, at start-up, scans it, reports
 * damaged journals, offers to rebuild a table left unsaved and then starts the window's own
 * journal there. A folder that cannot be used, or a journal that cannot start, only produces a
 * notice and still returns true, so the program runs on without recovery. Only a recovery question
 * left without an answer returns false.
 */
#include "app/Recovery.h"

#include "app/MainWindow.h"
#include "merge/TableJournal.h"

#include <QDir>
#include <QFileInfo>

namespace vostrel::app {

namespace {

const QString kTip = QStringLiteral("提示");

} // namespace

QString defaultJournalFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // XDG_STATE_HOME must be absolute; a relative one is ignored, as the desktop does.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::home().filePath(QStringLiteral(".local/state"));
    return QDir(state).filePath(QStringLiteral("vostrel"));
}

bool recoverAndStartJournal(MainWindow& window, const QString& folder,
                            const RecoveryAnswer& answer) {
    merge::Workbench& workbench = window.workbench();
    merge::UserDialogs& dialogs = *workbench.controls.dialogs;
    merge::JournalScan scan = merge::scanJournalFolder(folder);
    if (!scan.error.isEmpty()) {
        dialogs.notice(kTip, QStringLiteral("无法使用恢复文件夹“%1”：%2。合并表在程序意外结束后"
                                            "将无法恢复。")
                                 .arg(folder, scan.error));
        return true;
    }
    for (const merge::JournalScan::SetAside& damaged : scan.damaged)
        dialogs.notice(kTip, QStringLiteral("上次的合并表的恢复文件已损坏（%1），无法恢复；"
                                            "该文件已另存为“%2”。")
                                 .arg(damaged.problem, damaged.path));
    // Stays null unless the offered table is taken, so TableJournal::start is handed the left
    // journal only after its table was rebuilt in the workbench.
    std::unique_ptr<merge::LeftJournal> adopted;
    if (scan.offered) {
        merge::JournalTable& table = scan.offered->reading().table;
        const std::optional<bool> ok = answer(merge::recoveryQuestion(table));
        if (!ok)
            return false;
        if (*ok) {
            merge::restoreJournalTable(workbench, table);
            adopted = std::move(scan.offered);
        } else {
            merge::keepAsRecoveryFile(*scan.offered, folder);
        }
    }
    QString error;
    std::unique_ptr<merge::TableJournal> journal =
        merge::TableJournal::start(folder, std::move(adopted), error);
    if (!journal) {
        dialogs.notice(kTip, QStringLiteral("无法在“%1”中建立恢复文件：%2。合并表在程序意外结束后"
                                            "将无法恢复。")
                                 .arg(folder, error));
        return true;
    }
    window.setJournal(std::move(journal));
    return true;
}

} // namespace vostrel::app
