#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace vostrel::app {

class MainWindow;

/// Where the window keeps the journal of its merge table: $XDG_STATE_HOME/vostrel
/// when XDG_STATE_HOME is an absolute path, else ~/.local/state/vostrel.
QString defaultJournalFolder();

/// The answer to the recovery question: true for OK, false for Cancel; no
/// value when there is none to give (a script that brings none).
using RecoveryAnswer = std::function<std::optional<bool>(const QString& question)>;

/// Start-up, before the window takes input: tells in a notice of each damaged
/// journal in `folder` (set aside under the name it gives), asks `answer`
/// about the newest table a program left there unsaved (rebuilding it on OK,
/// keeping it as a dated recovery file on Cancel), then starts the window's
/// own journal in `folder`. False, with nothing decided and no journal
/// started, when a question found no answer.
bool recoverAndStartJournal(MainWindow& window, const QString& folder,
                            const RecoveryAnswer& answer);

} // namespace vostrel::app
