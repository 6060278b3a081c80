/*
 * Parses the batch script language and writes the output record format. parseScript splits the
 * bytes into lines, decodes each as UTF-8, skips blank and `#` lines and hands the rest to
 * parseLine, which reads the command word and its arguments into a Command; the first bad line
 * stops parsing with its line number. parseRange and parseReference turn spreadsheet-style areas
 * into RangeBlock values. recordLine escapes each field and joins them with tabs into one UTF-8
 * line, which RecordWriter writes without flushing.
 */
#include "app/BatchScript.h"

#include "merge/KeyReadings.h"

#include <QStringDecoder>

#include <ostream>
#include <utility>

namespace vostrel::app::batch {

namespace {

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

/// Skips blanks, then takes the word up to the next blank; `rest` keeps what follows
/// the word, starting with that blank.
QStringView takeWord(QStringView& rest) {
    qsizetype start = 0;
    while (start < rest.size() && rest[start] == u' ')
        ++start;
    qsizetype end = start;
    while (end < rest.size() && rest[end] != u' ')
        ++end;
    // An empty view comes back when only spaces remain, which callers read as a missing word.
    const QStringView word = rest.mid(start, end - start);
    rest = rest.mid(end);
    return word;
}

/// A text argument: what follows the single blank after the preceding word.
QString takeText(QStringView rest) {
    // Drops exactly one separator, so further spaces belong to the text; e.g. a rest of " a  b"
    // gives "a  b", and an empty rest gives an empty text.
    return rest.isEmpty() ? QString() : rest.mid(1).toString();
}

bool onlyBlanks(QStringView rest) {
    for (QChar c : rest) {
        if (c != u' ')
            return false;
    }
    return true;
}

/// An optional "-" and 1 to 9 decimal digits.
bool parseCellIndex(QStringView word, long long& value) {
    const bool negative = word.startsWith(u'-');
    if (negative)
        word = word.mid(1);
    // At most nine digits keep the value below one billion, far inside long long; a lone "-" is
    // rejected as empty.
    if (word.isEmpty() || word.size() > 9)
        return false;
    long long v = 0;
    for (QChar c : word) {
        if (c < u'0' || c > u'9')
            return false;
        // E.g. "-42": after the sign, 4, then 4*10 + 2 = 42, stored as -42.
        v = v * 10 + (c.unicode() - u'0');
    }
    value = negative ? -v : v;
    return true;
}

QString quoted(QStringView s) {
    return QStringLiteral("“") + s.toString() + QStringLiteral("”");
}

/// Parses one non-blank, non-comment line; false with `error` set on a syntax error.
bool parseLine(QStringView text, Command& command, QString& error) {
    QStringView rest = text;
    const QStringView word = takeWord(rest);
    using Kind = Command::Kind;

    // Shared by the commands that need a control name; the error names the command word.
    const auto needControl = [&]() {
        command.control = takeWord(rest).toString();
        if (command.control.isEmpty()) {
            error = word.toString() + QStringLiteral(" 缺少控件名");
            return false;
        }
        return true;
    };
    // Any non-space left after the arguments is an error that quotes it, trimmed.
    const auto nothingMore = [&]() {
        if (onlyBlanks(rest))
            return true;
        error = QStringLiteral("多余的内容：") + quoted(rest.trimmed());
        return false;
    };

    if (word == u"type" || word == u"choose") {
        command.kind = word == u"type" ? Kind::Type : Kind::Choose;
        if (!needControl())
            return false;
        // type and choose keep everything after the control's single separator, so the text may
        // hold spaces or be empty.
        command.text = takeText(rest);
        return true;
    }
    if (word == u"click") {
        command.kind = Kind::Click;
        return needControl() && nothingMore();
    }
    if (word == u"cursor") {
        const QStringView first = takeWord(rest);
        if (first == u"none") {
            command.kind = Kind::CursorNone;
            return nothingMore();
        }
        // The second word is read even when the first is bad; both are then checked under one
        // error message.
        const QStringView second = takeWord(rest);
        command.kind = Kind::Cursor;
        // Negative numbers pass; no range check is done here.
        if (!parseCellIndex(first, command.row) || !parseCellIndex(second, command.column)) {
            error = QStringLiteral("cursor 需要行号和列号（整数），或 none");
            return false;
        }
        return nothingMore();
    }
    if (word == u"answer") {
        const QStringView what = takeWord(rest);
        if (what == u"file") {
            command.kind = Kind::AnswerFile;
            command.text = takeText(rest);
            if (command.text.isEmpty()) {
                error = QStringLiteral("answer file 缺少路径");
                return false;
            }
            return true;
        }
        if (what == u"ok" || what == u"cancel") {
            command.kind = what == u"ok" ? Kind::AnswerOk : Kind::AnswerCancel;
            return nothingMore();
        }
        error = QStringLiteral("answer 需要 file 路径、ok 或 cancel");
        return false;
    }
    if (word == u"print") {
        const QStringView what = takeWord(rest);
        if (what == u"grid" || what == u"controls" || what == u"report") {
            command.kind = what == u"grid"       ? Kind::PrintGrid
                           : what == u"controls" ? Kind::PrintControls
                                                 : Kind::PrintReport;
            return nothingMore();
        }
        error = QStringLiteral("print 需要 grid、controls 或 report");
        return false;
    }
    if (word == u"picture") {
        command.kind = Kind::Picture;
        command.text = takeText(rest);
        if (command.text.isEmpty()) {
            error = QStringLiteral("picture 缺少文件名");
            return false;
        }
        return true;
    }
    if (word == u"close") {
        command.kind = Kind::Close;
        return nothingMore();
    }
    if (word == u"select") {
        command.kind = Kind::Select;
        command.text = takeWord(rest).toString();
        // The area is parsed here only to reject a bad one early; the command carries it as text.
        if (command.text.isEmpty() || !parseRange(command.text)) {
            error = QStringLiteral("select 需要区域，例如 AB、C:F、AB2:AB5000 或 C,E,AB");
            return false;
        }
        return nothingMore();
    }
    if (word == u"realign") {
        command.kind = Kind::Realign;
        QStringList names;
        // Each word must name a known key reading; e.g. `realign case number` stores text "case
        // number".
        for (QStringView name = takeWord(rest); !name.isEmpty(); name = takeWord(rest)) {
            if (!merge::keyReadingNamed(name.toString().toStdString())) {
                error = QStringLiteral("未知的相似方式：") + quoted(name) +
                        QStringLiteral("（可用 blanks、width、case、number）");
                return false;
            }
            names << name.toString();
        }
        if (names.isEmpty()) {
            error = QStringLiteral("realign 需要一个或多个相似方式：blanks、width、case、number");
            return false;
        }
        command.text = names.join(u' ');
        return true;
    }
    if (word == u"save") {
        if (takeWord(rest) != u"steps") {
            error = QStringLiteral("save 需要 steps 和文件名");
            return false;
        }
        command.kind = Kind::SaveSteps;
        command.text = takeText(rest);
        if (command.text.isEmpty()) {
            error = QStringLiteral("save steps 缺少文件名");
            return false;
        }
        return true;
    }
    if (word == u"undo" || word == u"redo") {
        command.kind = word == u"undo" ? Kind::Undo : Kind::Redo;
        return nothingMore();
    }
    error = QStringLiteral("未知命令：") + quoted(word);
    return false;
}

/// Column letters (1 to 3, either case) then, when `row` is given, 1 to 9
/// digits; the whole of `text`.
bool parseReference(QStringView text, long long& column, long long* row) {
    qsizetype i = 0;
    column = 0;
    // Reads up to four letters so that a fourth makes i equal 4 and is rejected; letters count in
    // base 26 from A = 1, e.g. "AB" gives 1*26 + 2 = 28.
    for (; i < text.size() && i < 4; ++i) {
        const QChar c = text[i];
        // Lowercase ASCII letters are shifted up by 32 to their uppercase codes.
        const char16_t upper = c >= u'a' && c <= u'z' ? c.unicode() - 32 : c.unicode();
        if (upper < u'A' || upper > u'Z')
            break;
        column = column * 26 + (upper - u'A' + 1);
    }
    if (i == 0 || i > 3)
        return false;
    // Without a row the letters must be the whole text, so "B5" fails here.
    if (!row)
        return i == text.size();
    const QStringView digits = text.mid(i);
    if (digits.isEmpty() || digits.size() > 9)
        return false;
    *row = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return false;
        *row = *row * 10 + (c.unicode() - u'0');
    }
    return true;
}

} // namespace

std::optional<std::vector<RangeBlock>> parseRange(QStringView text) {
    std::vector<RangeBlock> blocks;
    // Each comma-separated part is one block; without a colon the part is both ends, e.g. "AB"
    // gives columns 28 to 28.
    for (const QStringView part : text.split(u',')) {
        const qsizetype colon = part.indexOf(u':');
        const QStringView from = colon < 0 ? part : part.first(colon);
        const QStringView to = colon < 0 ? part : part.mid(colon + 1);
        RangeBlock block;
        // A part is tried first as whole columns, then as cells; a mixed part such as "C:F5" fails
        // both ways.
        if (parseReference(from, block.firstColumn, nullptr)) {
            if (!parseReference(to, block.lastColumn, nullptr))
                return std::nullopt;
        } else if (!parseReference(from, block.firstColumn, &block.firstRow) ||
                   !parseReference(to, block.lastColumn, &block.lastRow)) {
            return std::nullopt;
        } else {
            block.wholeColumns = false;
        }
        // Reversed ends are swapped, so "F:C" gives the same block as "C:F", columns 3 to 6.
        if (block.firstColumn > block.lastColumn)
            std::swap(block.firstColumn, block.lastColumn);
        if (block.firstRow > block.lastRow)
            std::swap(block.firstRow, block.lastRow);
        blocks.push_back(block);
    }
    return blocks;
}

std::variant<std::vector<Command>, ScriptError> parseScript(const QByteArray& script) {
    std::vector<Command> commands;
    QByteArrayView bytes(script);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    // Counted for every line, blank and comment lines included, so errors name the line as it
    // stands in the file.
    int lineNumber = 0;
    while (!bytes.isEmpty()) {
        ++lineNumber;
        qsizetype end = bytes.indexOf('\n');
        QByteArrayView raw = end < 0 ? bytes : bytes.first(end);
        // The last line needs no newline; a final newline ends the loop without an extra empty
        // line.
        bytes = end < 0 ? QByteArrayView() : bytes.sliced(end + 1);
        // Lines ended by CR LF lose the CR as well.
        if (raw.endsWith('\r'))
            raw.chop(1);

        // A fresh stateless decoder per line keeps a decoding error confined to the line that has
        // it.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(raw);
        if (decoder.hasError())
            return ScriptError{lineNumber, QStringLiteral("这一行不是 UTF-8 文本")};

        qsizetype first = 0;
        while (first < text.size() && isBlank(text[first]))
            ++first;
        // Leading spaces and tabs are skipped, and what remains goes to parseLine.
        if (first == text.size() || text[first] == u'#')
            continue;

        Command command;
        command.line = lineNumber;
        QString error;
        if (!parseLine(QStringView(text).mid(first), command, error))
            return ScriptError{lineNumber, error};
        commands.push_back(std::move(command));
    }
    return commands;
}

QString escapeField(const QString& field) {
    QString out;
    out.reserve(field.size());
    for (QChar c : field) {
        switch (c.unicode()) {
        // Backslash is escaped as well, so every escape can be undone unambiguously; e.g. a field
        // holding a tab is written as a backslash followed by t.
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QByteArray recordLine(const QStringList& fields) {
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += u'\t';
        line += escapeField(fields[i]);
    }
    line += u'\n';
    // After escaping no field holds a raw tab or newline, so each record is exactly one line.
    return line.toUtf8();
}

void RecordWriter::write(const QStringList& fields) {
    const QByteArray line = recordLine(fields);
    // Writes without flushing; callers flush when a record must appear at once.
    out_.write(line.constData(), line.size());
}

void RecordWriter::flush() {
    out_.flush();
}

QString usageText() {
    // Printed on standard output for --help and on standard error for a malformed command line.
    return QStringLiteral(
        "用法：vostrel [文件 | --batch 脚本 [--journal 文件夹] | --help]\n"
        "  不带参数        打开 Vostrel 窗口\n"
        "  文件            打开窗口并选择该文件，如同在“选择文件”的对话框中选择；\n"
        "                  合并步骤文件（.vostrel）则在窗口中重放\n"
        "  --batch 脚本    不用显示器，按脚本操作窗口；脚本为文件名，\"-\" 表示标准输入\n"
        "  --journal 文件夹  与 --batch 同用：像窗口一样把合并表的恢复记录写在该文件夹中，\n"
        "                  启动时若有上次没有保存的合并表，由脚本的第一条命令\n"
        "                  answer ok（恢复）或 answer cancel（不恢复）回答；\n"
        "                  不用此项时不读也不写恢复记录\n"
        "  --help          显示本说明\n"
        "\n"
        "脚本每行一条命令，空行和以 # 开头的行跳过：\n"
        "  type 控件 文字             清空编辑框（或组合框的编辑框）并逐键输入文字\n"
        "  click 控件                 点击按钮或复选框\n"
        "  choose 控件 项目           在组合框中选择项目：项目的文字，或 #序号（从 0 起）\n"
        "  cursor 行 列 | cursor none 点击表格的单元格 / 清除表格的光标\n"
        "  answer file 路径           下一个文件对话框选择该文件\n"
        "  answer ok | answer cancel  下一个询问按确定 / 下一个询问或文件对话框按取消\n"
        "  print grid | print controls  输出表格 / 各控件的状态\n"
        "  print report               输出上一次按关联列插入的报告\n"
        "  picture 文件               把窗口保存为 PNG 图片\n"
        "  select 区域                在查看器的当前工作表中选择：AB、C:F、AB2:AB5000、C,E,AB\n"
        "  undo | redo                撤销上一个表格操作 / 重做撤销的操作（Ctrl+Z / Ctrl+Y）\n"
        "  realign 方式…              紧接按关联列插入之后按相似键重新对齐，方式为 "
        "blanks、width、\n"
        "                             case、number "
        "中的一个或多个（如同提示中的“按相似键重新对齐…”）\n"
        "  save steps 文件            把本次运行到此为止的合并步骤保存为可重放的脚本\n"
        "  close                      关闭窗口，脚本到此结束\n"
        "控件用窗口中的名称，如 插入列编辑框、插入列按钮；查看器的按钮为 插入所选列按钮。\n"
        "\n"
        "输出在标准输出，每行一条记录，字段以制表符分隔：提示（notice）、询问（question）、\n"
        "文件对话框（dialog）以及 print 的结果。脚本错误写到标准错误（error 行号 说明），退出码 "
        "2。\n");
}

} // namespace vostrel::app::batch
