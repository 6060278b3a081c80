#pragma once

#include <QByteArray>
#include <QString>

#include <iosfwd>

namespace vostrel::automation {
class ServerRegistry;
}

namespace vostrel::app::batch {

/// True when the command line asks for scripted use: `--batch SCRIPT` (with
/// `--journal DIR` before or after it, or not), or the usage with `--help` / `-h`.
bool isBatchCommandLine(int argc, char* argv[]);

/// Runs such a command line and returns the exit status: the usage (0), a
/// scripted session (0 after a normal end, also after the start-up failure
/// notice; 2 after a script error), or 2 with the usage on standard error for a
/// malformed command line. A session creates its own QApplication on the
/// offscreen platform, so this must be called before any QApplication exists.
int runBatchCommandLine(int argc, char* argv[]);

/// Plays `script` (the text of a script) on a new main window started against
/// `registry`, writing the records to `out` and a script error to `err`; the window
/// is destroyed (its shutdown run) before this returns. Needs a QApplication.
/// Returns the exit status: 0 after a normal end or the start-up failure notice,
/// 2 after a script error.
///
/// With a `journalFolder` the table is journaled there as the window does it:
/// a table left unsaved there is offered first, answered by the script's first
/// command when that is `answer ok` or `answer cancel` (such a first answer is
/// the recovery question's, and goes unused when nothing is offered); an offer
/// without that answer is a script error that changes nothing. Without one,
/// no journal is read or written.
int playScript(const QByteArray& script, const automation::ServerRegistry& registry,
               std::ostream& out, std::ostream& err, const QString& journalFolder = {});

} // namespace vostrel::app::batch
