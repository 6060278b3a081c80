// The script language of scripted use: parsing, the escaping of output fields,
// the records the scripted dialogs print, and playing a script in-process.

#include "app/BatchDialogs.h"
#include "app/BatchRunner.h"
#include "app/BatchScript.h"
#include "excel/engine/Automation.h"
#include "excel/engine/EngineServer.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <sstream>

using vostrel::merge::FileDialogSpec;
using namespace vostrel::app::batch;
using Kind = Command::Kind;

namespace {

/// A compact, comparable picture of parsed commands: "line:kind|control|text|row|column".
QStringList describe(const std::vector<Command>& commands) {
    // The names are indexed by int(c.kind), so their order must follow the enumerators of
    // Command::Kind one for one; a reordered enum would print wrong names without failing to
    // compile.
    static const char* const names[] = {
        "type",      "click",         "choose",     "cursor",         "cursor none",  "answer file",
        "answer ok", "answer cancel", "print grid", "print controls", "print report", "picture",
        "close",     "undo",          "redo",       "select",         "realign",      "save steps"};
    // The assert ties the table's length to SaveSteps + 1, so adding an enumerator without a name
    // stops the build; it relies on SaveSteps being the last enumerator and on values counting up
    // from zero.
    static_assert(std::size(names) == std::size_t(Kind::SaveSteps) + 1);
    QStringList out;
    for (const Command& c : commands) {
        out << QStringLiteral("%1:%2|%3|%4|%5|%6")
                   .arg(QString::number(c.line), QString::fromUtf8(names[int(c.kind)]), c.control,
                        c.text, QString::number(c.row), QString::number(c.column));
    }
    return out;
}

// Fills only kind, line and text, the fields that queueAnswer sees in these tests; the line
// matters because an answer of the wrong kind is reported by naming the line it was written on.
Command answer(Kind kind, int line, const QString& text = {}) {
    Command c;
    c.kind = kind;
    c.line = line;
    c.text = text;
    return c;
}

} // namespace

// Each slot ending in _data supplies the rows for the slot of the same name without the suffix,
// which QtTest runs once per row.
class TestBatchScript : public QObject {
    Q_OBJECT
private slots:
    void parsesCommands_data();
    void parsesCommands();
    void refusesBadLines_data();
    void refusesBadLines();
    void escapesFields_data();
    void escapesFields();
    void writesRecordLines();
    void dialogsPrintAndTakeAnswers();
    void dialogWithoutAnswerIsAScriptErrorAndSilencesTheRest();
    void wrongKindOfAnswerIsAScriptError_data();
    void wrongKindOfAnswerIsAScriptError();
    void progressNeverCancels();
    void startUpFailureEndsWithItsNoticeOnly();
    void syntaxErrorRunsNothing();
    void playsOnTheEngine();
};

// Each row pairs a script with the describe() picture of its commands, checking line numbers and
// how the rest of a line splits into control and text.
void TestBatchScript::parsesCommands_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("every command") << QByteArray("type 插入列编辑框 b\n"
                                                 "click 插入列按钮\n"
                                                 "choose 表组合框 销售\n"
                                                 "cursor 2 3\n"
                                                 "cursor none\n"
                                                 "answer file /tmp/a.xls\n"
                                                 "answer ok\n"
                                                 "answer cancel\n"
                                                 "print grid\n"
                                                 "print controls\n"
                                                 "print report\n"
                                                 "picture out.png\n"
                                                 "close\n")
                                   << QStringList{"1:type|插入列编辑框|b|0|0",
                                                  "2:click|插入列按钮||0|0",
                                                  "3:choose|表组合框|销售|0|0",
                                                  "4:cursor|||2|3",
                                                  "5:cursor none|||0|0",
                                                  "6:answer file||/tmp/a.xls|0|0",
                                                  "7:answer ok|||0|0",
                                                  "8:answer cancel|||0|0",
                                                  "9:print grid|||0|0",
                                                  "10:print controls|||0|0",
                                                  "11:print report|||0|0",
                                                  "12:picture||out.png|0|0",
                                                  "13:close|||0|0"};
    // Only the one blank after the control name is consumed: the second blank and the trailing
    // blank stay part of the text.
    QTest::newRow("text keeps its blanks after the single separator")
        << QByteArray("type 列标题编辑框  金额 合计 \n")
        << QStringList{"1:type|列标题编辑框| 金额 合计 |0|0"};
    // A missing text and a lone trailing blank both give the empty text, so the two lines describe
    // alike.
    QTest::newRow("nothing after the name is the empty text")
        << QByteArray("type 列标题编辑框\ntype 列标题编辑框 \n")
        << QStringList{"1:type|列标题编辑框||0|0", "2:type|列标题编辑框||0|0"};
    QTest::newRow("path with blanks") << QByteArray("answer file my files/合并 结果.xls\n")
                                      << QStringList{"1:answer file||my files/合并 结果.xls|0|0"};
    QTest::newRow("save steps, the path with blanks")
        << QByteArray("save steps 本月 合并.vostrel\nundo\nredo\n")
        << QStringList{"1:save steps||本月 合并.vostrel|0|0", "2:undo|||0|0", "3:redo|||0|0"};
    QTest::newRow("item by index")
        << QByteArray("choose 关联列组合框 #1\n") << QStringList{"1:choose|关联列组合框|#1|0|0"};
    QTest::newRow("CRLF, BOM, blank and comment lines keep line numbers")
        << QByteArray("\xEF\xBB\xBF# a comment\r\n\r\n   \t \r\n  # indented comment\r\nclick "
                      "选择文件按钮\r\nprint grid")
        << QStringList{"5:click|选择文件按钮||0|0", "6:print grid|||0|0"};
    // Script text is taken literally: the backslashes reach the command unchanged, unlike
    // escapeField, which escapes output fields.
    QTest::newRow("backslashes are not escapes in scripts")
        << QByteArray("type 列标题编辑框 C:\\t\\n\n")
        << QStringList{"1:type|列标题编辑框|C:\\t\\n|0|0"};
    // The parser accepts a negative row; whether the cell exists is checked only while the script
    // plays.
    QTest::newRow("negative cell is left to the run")
        << QByteArray("cursor -1 0\n") << QStringList{"1:cursor|||-1|0"};
    QTest::newRow("empty script") << QByteArray() << QStringList{};
}

void TestBatchScript::parsesCommands() {
    QFETCH(QByteArray, script);
    QFETCH(QStringList, expected);
    // parseScript returns either the command list or a ScriptError; on error, QFAIL shows its line
    // and message and leaves the test, so std::get below only meets the command list.
    auto parsed = parseScript(script);
    if (auto* error = std::get_if<ScriptError>(&parsed))
        QFAIL(qPrintable(QStringLiteral("line %1: %2").arg(error->line).arg(error->message)));
    QCOMPARE(describe(std::get<std::vector<Command>>(parsed)), expected);
}

// Each row gives a bad script, the 1-based line the error must name, and the exact message text.
void TestBatchScript::refusesBadLines_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown command") << QByteArray("click 插入列按钮\npress 插入列按钮\n") << 2
                                     << QStringLiteral("未知命令：“press”");
    QTest::newRow("save without steps")
        << QByteArray("save 合并.vostrel\n") << 1 << QStringLiteral("save 需要 steps 和文件名");
    QTest::newRow("save steps without a file")
        << QByteArray("save steps\n") << 1 << QStringLiteral("save steps 缺少文件名");
    QTest::newRow("command words are case-sensitive")
        << QByteArray("Click 插入列按钮\n") << 1 << QStringLiteral("未知命令：“Click”");
    QTest::newRow("click without control")
        << QByteArray("\n\nclick\n") << 3 << QStringLiteral("click 缺少控件名");
    QTest::newRow("click with more")
        << QByteArray("click 插入列按钮 twice\n") << 1 << QStringLiteral("多余的内容：“twice”");
    QTest::newRow("cursor with letters")
        << QByteArray("cursor a b\n") << 1
        << QStringLiteral("cursor 需要行号和列号（整数），或 none");
    QTest::newRow("cursor with one number")
        << QByteArray("cursor 3\n") << 1
        << QStringLiteral("cursor 需要行号和列号（整数），或 none");
    // 12345678901 is larger than 2147483647, the largest 32-bit int, and gets the same message as
    // letters do.
    QTest::newRow("cursor number too long")
        << QByteArray("cursor 1 12345678901\n") << 1
        << QStringLiteral("cursor 需要行号和列号（整数），或 none");
    QTest::newRow("answer yes") << QByteArray("answer yes\n") << 1
                                << QStringLiteral("answer 需要 file 路径、ok 或 cancel");
    QTest::newRow("answer file without path")
        << QByteArray("answer file\n") << 1 << QStringLiteral("answer file 缺少路径");
    QTest::newRow("print what") << QByteArray("print table\n") << 1
                                << QStringLiteral("print 需要 grid、controls 或 report");
    QTest::newRow("picture without file")
        << QByteArray("picture\n") << 1 << QStringLiteral("picture 缺少文件名");
    QTest::newRow("close with more")
        << QByteArray("close now\n") << 1 << QStringLiteral("多余的内容：“now”");
    // The second line ends in bytes that do not form valid UTF-8, and the error names that line
    // rather than failing the whole script.
    QTest::newRow("not UTF-8") << QByteArray("click 插入列按钮\ntype 列标题编辑框 \xC4\xE3\n") << 2
                               << QStringLiteral("这一行不是 UTF-8 文本");
}

void TestBatchScript::refusesBadLines() {
    QFETCH(QByteArray, script);
    QFETCH(int, line);
    QFETCH(QString, message);
    auto parsed = parseScript(script);
    auto* error = std::get_if<ScriptError>(&parsed);
    QVERIFY(error);
    QCOMPARE(error->line, line);
    QCOMPARE(error->message, message);
}

// escapeField turns a backslash, tab, newline or carriage return into a two-character escape and
// leaves every other character as it is, including blanks.
void TestBatchScript::escapesFields_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("plain") << QStringLiteral("金额 007") << QStringLiteral("金额 007");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("backslash") << QStringLiteral("C:\\数据") << QStringLiteral("C:\\\\数据");
    QTest::newRow("tab") << QStringLiteral("a\tb") << QStringLiteral("a\\tb");
    QTest::newRow("newline") << QStringLiteral("第一行\n第二行")
                             << QStringLiteral("第一行\\n第二行");
    QTest::newRow("carriage return") << QStringLiteral("x\r") << QStringLiteral("x\\r");
    // Because the backslash itself is escaped, the literal text "\t" becomes "\\t" and can still
    // be told apart from an escaped tab, which is "\t".
    QTest::newRow("escape-looking text") << QStringLiteral("\\t") << QStringLiteral("\\\\t");
    QTest::newRow("all together") << QStringLiteral("\\\t\n\r") << QStringLiteral("\\\\\\t\\n\\r");
}

void TestBatchScript::escapesFields() {
    QFETCH(QString, field);
    QFETCH(QString, escaped);
    QCOMPARE(escapeField(field), escaped);
}

// recordLine escapes each field, joins them with tabs, ends the line with a newline and returns
// UTF-8 bytes; empty fields are kept, so {"row", ""} gives "row\t\n".
void TestBatchScript::writesRecordLines() {
    QCOMPARE(recordLine({"row", "a\tb", "", "金额"}),
             QStringLiteral("row\ta\\tb\t\t金额\n").toUtf8());
    QCOMPARE(recordLine({"row", ""}), QByteArray("row\t\n"));
    std::ostringstream stream;
    // RecordWriter puts the same lines on a std::ostream in call order, which is how the dialogs
    // and playScript print their records.
    RecordWriter writer(stream);
    writer.write({"grid", "1", "1"});
    writer.write({"row", ""});
    QCOMPARE(QByteArray::fromStdString(stream.str()), QByteArray("grid\t1\t1\nrow\t\n"));
}

void TestBatchScript::dialogsPrintAndTakeAnswers() {
    // The open dialog confirms an existing file, named relative to the current folder.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));
    // The guard puts the old folder back even when a QVERIFY below returns early, so later tests
    // do not run in a removed folder.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
    // The file name contains a blank, to show that an answered path keeps its blanks.
    QFile source(QStringLiteral("源 文件.xls"));
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.close();

    std::ostringstream stream;
    RecordWriter writer(stream);
    BatchDialogs dialogs(writer);
    // Answers are used in the order they were queued: the file for the open dialog, ok and cancel
    // for the two questions, and cancel for the save dialog.
    dialogs.queueAnswer(answer(Kind::AnswerFile, 1, QStringLiteral("源 文件.xls")));
    dialogs.queueAnswer(answer(Kind::AnswerOk, 2));
    dialogs.queueAnswer(answer(Kind::AnswerCancel, 3));
    dialogs.queueAnswer(answer(Kind::AnswerCancel, 4));

    FileDialogSpec open{FileDialogSpec::Kind::Open,
                        {{QStringLiteral("EXCEL文件(*.xls)"), QStringLiteral("*.xls *.xlsx")}},
                        {}};
    const std::optional<QString> chosen = dialogs.chooseFile(open);
    QVERIFY(chosen);
    // The returned path is absolute, resolved from the current folder, and is also written back
    // into the spec's fileName.
    QCOMPARE(*chosen, QDir::current().absoluteFilePath(QStringLiteral("源 文件.xls")));
    QCOMPARE(open.fileName, *chosen);
    // A notice prints a record but uses no answer, which is why the next question still gets the
    // queued ok.
    dialogs.notice(QStringLiteral("提示"), QStringLiteral("插入列完成"));
    QVERIFY(dialogs.question(QStringLiteral("提示"), QStringLiteral("是否要删除当前行？")));
    QVERIFY(!dialogs.question(QStringLiteral("提示"), QStringLiteral("是否要删除当前列？")));

    FileDialogSpec save{FileDialogSpec::Kind::Save,
                        {{QStringLiteral("EXCEL工作簿文件(*.XLS)"), QStringLiteral("*.XLS")},
                         {QStringLiteral("所有文件(*.*)"), QStringLiteral("*")}},
                        QStringLiteral("/old/path.xls")};
    // A cancel answer makes chooseFile return nothing and leaves the spec's fileName as it was.
    QVERIFY(!dialogs.chooseFile(save));
    QCOMPARE(save.fileName, QStringLiteral("/old/path.xls"));

    // Every queued answer has been used and none went to the wrong dialog, so there is neither an
    // error nor a leftover answer.
    QVERIFY(!dialogs.error());
    QVERIFY(!dialogs.pendingAnswer());
    // A dialog record holds the kind, the first filter's label and the answer as written (the
    // relative name, not the resolved path), or cancel.
    QCOMPARE(QString::fromStdString(stream.str()),
             QStringLiteral("dialog\topen\tEXCEL文件(*.xls)\t源 文件.xls\n"
                            "notice\t提示\t插入列完成\n"
                            "question\t提示\t是否要删除当前行？\tok\n"
                            "question\t提示\t是否要删除当前列？\tcancel\n"
                            "dialog\tsave\tEXCEL工作簿文件(*.XLS)\tcancel\n"));
}

void TestBatchScript::dialogWithoutAnswerIsAScriptErrorAndSilencesTheRest() {
    std::ostringstream stream;
    RecordWriter writer(stream);
    BatchDialogs dialogs(writer);
    // setLine names the script line now playing, and errors raised by a dialog cite that line.
    dialogs.setLine(7);
    // With no queued answer, the question returns false and records an error that quotes the
    // question text.
    QVERIFY(!dialogs.question(QStringLiteral("提示"), QStringLiteral("是否要删除当前行？")));
    QVERIFY(dialogs.error());
    QCOMPARE(dialogs.error()->line, 7);
    QVERIFY(dialogs.error()->message.contains(QStringLiteral("是否要删除当前行？")));

    // Whatever the command does after the failed question is neither printed nor answered.
    dialogs.setLine(8);
    dialogs.queueAnswer(answer(Kind::AnswerOk, 8));
    dialogs.notice(QStringLiteral("提示"), QStringLiteral("later"));
    QVERIFY(!dialogs.question(QStringLiteral("提示"), QStringLiteral("again")));
    FileDialogSpec open{
        FileDialogSpec::Kind::Open, {{QStringLiteral("f"), QStringLiteral("*")}}, {}};
    QVERIFY(!dialogs.chooseFile(open));
    QCOMPARE(dialogs.error()->line, 7);
    // The stream is empty, so even the unanswered question printed no record.
    QCOMPARE(stream.str(), std::string());
}

void TestBatchScript::wrongKindOfAnswerIsAScriptError_data() {
    // The kind travels as an int and is turned back into a Kind with Kind(answerKind) when the
    // answer is queued.
    QTest::addColumn<int>("answerKind");
    QTest::addColumn<bool>("fileDialog");
    QTest::newRow("ok for a file dialog") << int(Kind::AnswerOk) << true;
    QTest::newRow("file for a question") << int(Kind::AnswerFile) << false;
}

void TestBatchScript::wrongKindOfAnswerIsAScriptError() {
    QFETCH(int, answerKind);
    QFETCH(bool, fileDialog);
    std::ostringstream stream;
    RecordWriter writer(stream);
    BatchDialogs dialogs(writer);
    dialogs.queueAnswer(answer(Kind(answerKind), 3, QStringLiteral("x.xls")));
    dialogs.setLine(5);
    if (fileDialog) {
        FileDialogSpec save{
            FileDialogSpec::Kind::Save, {{QStringLiteral("f"), QStringLiteral("*")}}, {}};
        QVERIFY(!dialogs.chooseFile(save));
    } else {
        QVERIFY(!dialogs.question(QStringLiteral("提示"), QStringLiteral("是否要删除当前列？")));
    }
    QVERIFY(dialogs.error());
    QCOMPARE(dialogs.error()->line, 5);
    QVERIFY2(dialogs.error()->message.contains(QStringLiteral("第 3 行")),
             qPrintable(dialogs.error()->message));
    // An unsuitable answer prints no dialog record.
    QCOMPARE(stream.str(), std::string());
}

void TestBatchScript::progressNeverCancels() {
    std::ostringstream stream;
    RecordWriter writer(stream);
    BatchDialogs dialogs(writer);
    // step(done, total) returns true to mean "go on"; all thousand steps go on, and progress
    // prints no records at all.
    auto progress = dialogs.startProgress(QStringLiteral("正在保存"));
    for (std::uint64_t i = 0; i < 1000; ++i)
        QVERIFY(progress->step(i, 1000));
    QCOMPARE(stream.str(), std::string());
}

void TestBatchScript::startUpFailureEndsWithItsNoticeOnly() {
    // No server registered: the spreadsheet engine cannot be started.
    const vostrel::automation::ServerRegistry none;
    std::ostringstream out;
    std::ostringstream err;
    // playScript takes the script text, the server registry and the streams for records and
    // errors, and returns an exit status.
    const int status = playScript("answer ok\nprint grid\nclick 删除行按钮\n", none, out, err);
    // A failed start-up still gives status 0 and prints only its notice; none of the script's
    // commands print anything.
    QCOMPARE(status, 0);
    QCOMPARE(QString::fromStdString(out.str()),
             QStringLiteral("notice\t信息：\t你的计算机上没有安装EXCEL程序\n"));
    QCOMPARE(err.str(), std::string());
}

void TestBatchScript::syntaxErrorRunsNothing() {
    // Not even the start-up: the script is refused before the window is built.
    const vostrel::automation::ServerRegistry none;
    std::ostringstream out;
    std::ostringstream err;
    // A syntax error gives status 2 and leaves out even the start-up, and the error goes to err as
    // "error", the line and the message, separated by tabs.
    QCOMPARE(playScript("print grid\nprint table\n", none, out, err), 2);
    QCOMPARE(out.str(), std::string());
    QCOMPARE(QString::fromStdString(err.str()),
             QStringLiteral("error\t2\tprint 需要 grid、controls 或 report\n"));
}

// With the engine registered, print grid reports a one-by-one grid with one empty row.
void TestBatchScript::playsOnTheEngine() {
    vostrel::automation::ServerRegistry registry;
    vostrel::engine::registerEngine(registry);
    std::ostringstream out;
    std::ostringstream err;
    const int status =
        playScript("print grid\nclick 清空数据按钮\nanswer cancel\n", registry, out, err);
    QCOMPARE(status, 2);
    QCOMPARE(out.str(), std::string("grid\t1\t1\nrow\t\n"));
    QCOMPARE(QString::fromStdString(err.str()),
             QStringLiteral("error\t3\t这个回答没有对话框或询问用上\n"));
}

// QTEST_MAIN builds main() for this class, and the moc include is needed because a Q_OBJECT class
// is declared in this .cpp file.
QTEST_MAIN(TestBatchScript)
#include "tst_batchscript.moc"
