#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <iosfwd>
#include <optional>
#include <variant>
#include <vector>

// The language of scripted use (`vostrel --batch SCRIPT`): parsing a script into
// commands, and writing the tab-separated output records.
namespace vostrel::app::batch {

/// One command of a script. Which members count depends on the kind.
struct Command {
    enum class Kind {
        Type,          // control, text
        Click,         // control
        Choose,        // control, text (the item: its text, or "#N")
        Cursor,        // row, column
        CursorNone,    //
        AnswerFile,    // text (the path as written)
        AnswerOk,      //
        AnswerCancel,  //
        PrintGrid,     //
        PrintControls, //
        PrintReport,   //
        Picture,       // text (the file)
        Close,         //
        Undo,          //
        Redo,          //
        Select,        // text (the range, checked by parseRange)
        Realign,       // text (the reading names, checked, separated by spaces)
        SaveSteps,     // text (the file the session's steps go to)
    };
    Kind kind = Kind::Close;
    int line = 0; // 1-based line of the script
    QString control;
    QString text;
    long long row = 0;
    long long column = 0;
};

/// A mistake in the script: reported as `error<TAB>LINE<TAB>MESSAGE`, ends the run with status 2.
/// LINE is 1-based; 0 when the script as a whole is at fault (it cannot be read).
struct ScriptError {
    int line = 0;
    QString message;
};

/// A block of a `select` range: 1-based columns and rows, both ends included,
/// each pair ascending; the rows count only when it is no whole-column block.
/// Numbers as written, not yet checked against a sheet.
struct RangeBlock {
    bool wholeColumns = true;
    long long firstColumn = 0;
    long long lastColumn = 0;
    long long firstRow = 0;
    long long lastRow = 0;
};

/// Parses a `select` range: blocks separated by commas, each a column (`AB`),
/// a column span (`C:F`), a cell (`B7`) or a cell range (`AB2:AB5000`);
/// column letters in either case, at most 3; rows at most 9 digits. Nothing
/// when the text is no such range.
std::optional<std::vector<RangeBlock>> parseRange(QStringView text);

/// Scripts larger than this are refused rather than read.
inline constexpr qsizetype kMaxScriptBytes = 64 * 1024 * 1024;

/// Parses a whole script (UTF-8, one command a line, "\n" or "\r\n" line ends,
/// an optional byte-order mark). Blank lines and lines whose first non-blank
/// character is "#" are skipped. Checks the syntax only: whether a named control
/// exists or a cell is inside the table is decided when the command runs.
/// Returns the commands in script order, or the first syntax error.
std::variant<std::vector<Command>, ScriptError> parseScript(const QByteArray& script);

/// `\` `TAB` `LF` `CR` written as `\\` `\t` `\n` `\r`; every other character as it is.
QString escapeField(const QString& field);

/// The record line for `fields`: escaped fields joined by tabs, UTF-8, ending in "\n".
QByteArray recordLine(const QStringList& fields);

/// Writes records to a stream, one line each.
class RecordWriter {
public:
    explicit RecordWriter(std::ostream& out) : out_(out) {}
    void write(const QStringList& fields);
    void flush();

private:
    std::ostream& out_;
};

/// The usage text of `--help`, in Chinese, ending in a newline.
QString usageText();

} // namespace vostrel::app::batch
