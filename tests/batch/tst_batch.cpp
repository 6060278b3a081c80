// Scripted use end to end: scripts played by the built `vostrel --batch` on real
// workbooks, its output records compared line by line, saved workbooks read back
// with xlrd.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Outcome of one child-process run. Every failure path in runVostrel returns this struct with its
// defaults: a run that cannot start, that times out or that crashes. Such a run has exitCode -1
// and no output lines, so a test that expects exit code 0 or 2 fails on that comparison instead of
// comparing stale output.
struct Run {
    // -1 stays when runVostrel gives up before the process ends normally; it is never a code the
    // program itself returns in these tests.
    int exitCode = -1;
    QStringList out; // standard output, one entry per line
    QStringList err; // standard error, one entry per line
};

// Decodes the bytes as UTF-8 and splits them at each '\n'. The newline that ends the last record
// would leave an empty final entry, so that one entry is dropped: "a\nb\n" gives {"a", "b"} and no
// bytes give an empty list. Only one trailing empty entry goes, so "a\n\n" gives {"a", ""}.
// Carriage returns are not stripped.
QStringList lines(const QByteArray& bytes) {
    QStringList result = QString::fromUtf8(bytes).split(u'\n');
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

// Fixture folder from VOSTREL_FIXTURES. When the variable is unset this is empty and {FIX} expands
// to nothing; initTestCase's existence check on the sales workbook is what stops the run then.
QString fixtures() {
    return qEnvironmentVariable("VOSTREL_FIXTURES");
}
// Repository root from VOSTREL_SOURCE_DIR. readBack uses it to find dump_workbook.py, and
// examplesRun uses it both to load the shipped scripts and as their working directory.
QString sourceDir() {
    return qEnvironmentVariable("VOSTREL_SOURCE_DIR");
}

/// The part of `vostrel --batch` every script starts with: the sales sheet's
/// three columns in the table (5 rows × 3 columns).
const char* const kSalesTable = "answer file {FIX}/batch-销售.xls\n"
                                "click 选择文件按钮\n"
                                "type 插入列编辑框 A\n"
                                "click 插入列按钮\n"
                                "type 插入列编辑框 B\n"
                                "click 插入列按钮\n"
                                "type 插入列编辑框 C\n"
                                "click 插入列按钮\n";

// What playing kSalesTable prints: one open-dialog record (dialog kind, filter, chosen path), then
// one notice for each of its three insertions. Tests that prefix kSalesTable compare against this,
// or skip it with mid(kSalesTableOutput.size()).
const QStringList kSalesTableOutput{"dialog\topen\tEXCEL文件(*.xls)\t{FIX}/batch-销售.xls",
                                    "notice\t提示\t插入列完成", "notice\t提示\t插入列完成",
                                    "notice\t提示\t插入列完成"};

// `print grid` after kSalesTable: a grid record with the row and column counts (5 and 3, the title
// row included), then one row record per row. journalAcrossSessions builds the four-row grid from
// entries 1, 2, 4 and 5, which leaves out the 008 row.
const QStringList kSalesGrid{
    "grid\t5\t3",          "row\t编号\t姓名\t金额", "row\t007\t张三\t1200.5",
    "row\t008\t李四\t300", "row\t009\t王五\t45",    "row\t010\t赵六\t0.25"};

/// Chooses merge-所选列.xlsx (sheets 宽 and 键, see merge_fixtures.py).
const char* const kSelectionBook = "answer file {FIX}/merge-所选列.xlsx\n"
                                   "click 选择文件按钮\n";

// The texts "letters-row" for every row from first to last inclusive; textsOf("AC", 2, 4) gives
// AC-2, AC-3, AC-4, and first > last gives an empty list.
QStringList textsOf(const char* letters, int first, int last) {
    QStringList texts;
    for (int row = first; row <= last; ++row)
        texts << QStringLiteral("%1-%2").arg(QLatin1String(letters)).arg(row);
    return texts;
}

/// The named controls in the window's layout order.
const QStringList kControlOrder{"分组框1",      "标签1",        "文件名编辑框",
                                "选择文件按钮", "分组框5",      "选择待插入的表标签",
                                "表组合框",     "分组框2",      "分组框3",
                                "插入列",       "插入列编辑框", "列标题",
                                "列标题编辑框", "关联列选择框", "关联列标签",
                                "关联列组合框", "分组框4",      "行选择框",
                                "开始行标签",   "开始行编辑框", "结束行标签",
                                "结束行编辑框", "插入列按钮",   "高级表格1",
                                "清空数据按钮", "删除行按钮",   "删除列按钮",
                                "保存合并按钮", "使用说明标签"};

} // namespace

// Every slot drives the built binary in a child process, so nothing here creates a window. tmp_ is
// shared by all slots for the whole run: it holds the script files, saved workbooks, the XDG state
// folder and the journal folder, which is why the journal tests remove their folder before they
// start.
class TestBatch : public QObject {
    Q_OBJECT
private slots:
    // Runs once before every other slot and fails the whole run early when the temporary folder,
    // the fixtures or the binary are absent.
    void initTestCase();
    void plainMergeSavedAsXlsReadsBack();
    void keyAlignedMergeWithRowRange();
    // Each *_data slot fills the rows that QTest runs through the slot of the same name without
    // the suffix.
    void alignmentReport_data();
    void alignmentReport();
    void realign_data();
    void realign();
    void textFilesThroughTheWindow_data();
    void textFilesThroughTheWindow();
    void keyAlignmentAgainstACsvSource();
    void deletion_data();
    void deletion();
    void cursorOnACellFarDown();
    void undoAndRedo_data();
    void undoAndRedo();
    void viewerSelection_data();
    void viewerSelection();
    void viewerSelectionPastRow999WithoutTitleRow();
    void viewerColumnsUndoneAtOnce();
    void undoThenRedoKeepsLaterChoices_data();
    void undoThenRedoKeepsLaterChoices();
    void printControlsDescribesEveryControl();
    void typingFollowsTheBoxesRules_data();
    void typingFollowsTheBoxesRules();
    void scriptErrors_data();
    void scriptErrors();
    void escapesInOutputFields();
    void scriptFromStandardInput();
    void pictureOfTheWindow();
    void examplesRun_data();
    void examplesRun();
    void journalOnlyWithTheOption();
    void journalAcrossSessions_data();
    void journalAcrossSessions();
    void recoveryQuestionWithoutAnswer();
    void help();
    void malformedCommandLine_data();
    void malformedCommandLine();

private:
    /// Plays `script` ({FIX} and {TMP} replaced) with `vostrel --batch`; `{FIX}`
    /// and `{TMP}` in the output are put back, so expectations can use them too.
    Run play(const QString& script, const QString& workingDir = {});
    /// The same with `--journal {TMP}/journal`, given after `--batch SCRIPT` or before it.
    Run playJournaled(const QString& script, bool journalFirst = false);
    // Kept under tmp_, so journal files never land outside the test's folder. Tests that count its
    // files remove it first, because earlier slots may have left files there.
    QString journalFolder() const { return tmp_.filePath(QStringLiteral("journal")); }
    // The default empty input closes the child's standard input at once; only a script read from
    // "-" needs any input.
    Run runVostrel(const QStringList& arguments, const QByteArray& input = {},
                   const QString& workingDir = {});
    // Takes its text by value so the replacements work on a copy; {FIX} is replaced first, then
    // {TMP}.
    QString expand(QString text) const;
    // Replaces every occurrence of the fixture path, then of the temporary path, in every line.
    // Because the fixture path goes first, a temporary folder lying under the fixture folder would
    // come out as {FIX}/…; the expected records assume the two folders are apart.
    QStringList unexpand(QStringList lines) const;
    /// The saved .xls as xlrd reads it.
    QJsonObject readBack(const QString& path);
    /// The texts of sheet `name` of `book` (as readBack gives it), row by row.
    static QList<QStringList> sheetTexts(const QJsonObject& book, const QString& name);

    // Removed with everything in it when the test object is destroyed. Its path is what {TMP}
    // stands for in both directions.
    QTemporaryDir tmp_;
    // Numbers the script files: each play call increments it before forming the name, so the first
    // script is script1.txt and no run overwrites an earlier run's script.
    int scripts_ = 0;
};

// VOSTREL_BINARY is a compile-time string macro holding the program's path. Checking it here turns
// a missing build into one clear failure instead of every run returning exitCode -1.
void TestBatch::initTestCase() {
    QVERIFY(tmp_.isValid());
    QVERIFY2(QFile::exists(fixtures() + "/batch-销售.xls"), "fixtures missing");
    QVERIFY(QFile::exists(QStringLiteral(VOSTREL_BINARY)));
}

// A chain of two QString::replace calls on the copy: every {FIX} becomes fixtures(), then every
// {TMP} becomes tmp_.path().
QString TestBatch::expand(QString text) const {
    return text.replace("{FIX}", fixtures()).replace("{TMP}", tmp_.path());
}

QStringList TestBatch::unexpand(QStringList lines) const {
    return lines.replaceInStrings(fixtures(), "{FIX}").replaceInStrings(tmp_.path(), "{TMP}");
}

// Starts the binary with a cleaned-up environment, feeds `input` to standard input and closes it,
// so a script read from "-" sees its end. It then waits for the process to finish and returns its
// exit code and output lines, with the fixture and temporary paths put back as placeholders.
Run TestBatch::runVostrel(const QStringList& arguments, const QByteArray& input,
                          const QString& workingDir) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The scripted mode picks the offscreen platform itself.
    environment.remove("QT_QPA_PLATFORM");
    // Qt warns on standard error when it has no runtime folder; the window's
    // usage errors are checked to put the usage first there.
    if (!environment.contains("XDG_RUNTIME_DIR"))
        environment.insert("XDG_RUNTIME_DIR", tmp_.path());
    // Whatever a run does, the real home's journal folder is never touched.
    environment.insert("XDG_STATE_HOME", tmp_.filePath(QStringLiteral("state")));
    // With DISPLAY and WAYLAND_DISPLAY gone the child cannot reach the display server of the
    // session running the tests. Non-batch command lines therefore need an explicit -platform
    // offscreen, as malformedCommandLine passes.
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    process.setProcessEnvironment(environment);
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    // Arguments go to the process directly, not through a shell, so paths with spaces or
    // backslashes need no quoting.
    process.start(QStringLiteral(VOSTREL_BINARY), arguments);
    Run run;
    // A binary that cannot be started gives the default Run: exitCode -1 and empty out and err.
    if (!process.waitForStarted())
        return run;
    // The whole input is written before the write channel is closed. With the default empty input
    // this only closes standard input.
    process.write(input);
    process.closeWriteChannel();
    // A dialog that blocked would hang the run: this bound turns that into a failure.
    if (!process.waitForFinished(240000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // A crash (CrashExit) reports -1, which keeps it apart from the 0 and 2 codes the tests
    // expect.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Output is read only after the process has finished, so all of it has been buffered. Each
    // stream is split into records and the paths are turned back into {FIX} and {TMP}.
    run.out = unexpand(lines(process.readAllStandardOutput()));
    run.err = unexpand(lines(process.readAllStandardError()));
    return run;
}

// Writes the expanded script to a new numbered file under tmp_ and runs `--batch FILE`, from
// `workingDir` when one is given. A file that cannot be opened gives the default Run, which has
// exitCode -1.
Run TestBatch::play(const QString& script, const QString& workingDir) {
    const QString path = tmp_.filePath(QStringLiteral("script%1.txt").arg(++scripts_));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // Written as UTF-8, because control names and texts in the scripts are Chinese.
    file.write(expand(script).toUtf8());
    file.close();
    return runVostrel({"--batch", path}, {}, workingDir);
}

// Same script writing as play, with `--journal` added. The order switch lets journalAcrossSessions
// check that the command line accepts the option on either side of `--batch SCRIPT`.
Run TestBatch::playJournaled(const QString& script, bool journalFirst) {
    const QString path = tmp_.filePath(QStringLiteral("script%1.txt").arg(++scripts_));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(expand(script).toUtf8());
    file.close();
    if (journalFirst)
        return runVostrel({"--journal", journalFolder(), "--batch", path});
    return runVostrel({"--batch", path, "--journal", journalFolder()});
}

// Runs /usr/bin/python3 with dump_workbook.py on `path` and parses its standard output as JSON.
// Callers read it as {"sheets": [{"name", "rows": [[{"value", "type", "format"}]]}]}.
QJsonObject TestBatch::readBack(const QString& path) {
    QProcess python;
    python.start("/usr/bin/python3", {sourceDir() + "/tests/batch/dump_workbook.py", path});
    // A script that times out after 60 s, fails to start or exits non-zero logs its standard error
    // and gives an empty object. Callers then find an empty "sheets" array, so their size checks
    // fail.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// Plain merge from two workbooks, saved as .xls and read back. Column A is typed in lower case and
// ends up as column A. Column C gets a typed title. The regions sheet's column A goes in with the
// title box cleared, so it keeps its own heading. The regions sheet has one row more than the
// table, which adds a sixth row with empty first two cells. The file name contains a space, and
// saving twice to the same path must print the same dialog and notice each time.
void TestBatch::plainMergeSavedAsXlsReadsBack() {
    const Run run = play("answer file {FIX}/batch-销售.xls\n"
                         "click 选择文件按钮\n"
                         "type 插入列编辑框 a\n"
                         "click 插入列按钮\n"
                         "type 插入列编辑框 C\n"
                         "type 列标题编辑框 金额（元）\n"
                         "click 插入列按钮\n"
                         "answer file {FIX}/batch-地区.xlsx\n"
                         "click 选择文件按钮\n"
                         "choose 表组合框 地区\n"
                         "type 插入列编辑框 A\n"
                         "type 列标题编辑框\n"
                         "click 插入列按钮\n"
                         "print grid\n"
                         "answer file {TMP}/合并 结果.xls\n"
                         "click 保存合并按钮\n"
                         "# Saving over the file again needs no further answer.\n"
                         "answer file {TMP}/合并 结果.xls\n"
                         "click 保存合并按钮\n"
                         "close\n");
    // Standard error is compared first, so a script error shows its message before the longer
    // output comparison.
    QCOMPARE(run.err, QStringList());
    QCOMPARE(run.out,
             (QStringList{"dialog\topen\tEXCEL文件(*.xls)\t{FIX}/batch-销售.xls",
                          "notice\t提示\t插入列完成", "notice\t提示\t插入列完成",
                          "dialog\topen\tEXCEL文件(*.xls)\t{FIX}/batch-地区.xlsx",
                          "notice\t提示\t插入列完成", "grid\t6\t3", "row\t编号\t金额（元）\t地区",
                          "row\t007\t1200.5\t华东", "row\t008\t300\t华北", "row\t009\t45\t华南",
                          "row\t010\t0.25\t西南", "row\t\t\t东北",
                          "dialog\tsave\tEXCEL工作簿文件(*.XLS)\t{TMP}/合并 结果.xls",
                          "notice\t提示\t保存文件成功",
                          "dialog\tsave\tEXCEL工作簿文件(*.XLS)\t{TMP}/合并 结果.xls",
                          "notice\t提示\t保存文件成功"}));
    QCOMPARE(run.exitCode, 0);

    // Read back with xlrd, independent of the program's own reader.
    const QJsonObject book = readBack(tmp_.filePath("合并 结果.xls"));
    const QJsonArray sheets = book["sheets"].toArray();
    QVERIFY(!sheets.isEmpty());
    const QJsonArray rows = sheets[0].toObject()["rows"].toArray();
    const QList<QStringList> expected{{"编号", "金额（元）", "地区"}, {"007", "1200.5", "华东"},
                                      {"008", "300", "华北"},         {"009", "45", "华南"},
                                      {"010", "0.25", "西南"},        {"", "", "东北"}};
    // The same number of rows as the grid, each exactly three cells wide.
    QCOMPARE(rows.size(), expected.size());
    for (int r = 0; r < rows.size(); ++r) {
        const QJsonArray row = rows[r].toArray();
        QCOMPARE(row.size(), 3);
        for (int c = 0; c < 3; ++c) {
            const QJsonObject cell = row[c].toObject();
            QCOMPARE(cell["value"].toString(), expected[r][c]);
            // Every non-empty cell must be a text cell with the "@" (text) number format, so 007
            // keeps its leading zeros and 1200.5 is not stored as a number. Empty cells are only
            // checked for an empty value.
            if (!expected[r][c].isEmpty()) {
                QCOMPARE(cell["type"].toString(), QStringLiteral("text"));
                QCOMPARE(cell["format"].toString(), QStringLiteral("@"));
            }
        }
    }
}

// Key-aligned insertion limited to a row range. The source sheet is chosen by index (#1), the key
// box is ticked, 编号 is chosen as the key and rows 3 to 5 are selected. Grid rows whose key is not
// found among the rows read (009 and 010) get an empty cell.
void TestBatch::keyAlignedMergeWithRowRange() {
    const Run run = play("answer file {FIX}/batch-销售.xls\n"
                         "click 选择文件按钮\n"
                         "type 插入列编辑框 A\n"
                         "click 插入列按钮\n"
                         "type 插入列编辑框 B\n"
                         "click 插入列按钮\n"
                         "answer file {FIX}/batch-地区.xlsx\n"
                         "click 选择文件按钮\n"
                         "choose 表组合框 #1\n"
                         "click 关联列选择框\n"
                         "choose 关联列组合框 编号\n"
                         "click 行选择框\n"
                         "type 开始行编辑框 3\n"
                         "type 结束行编辑框 5\n"
                         "type 插入列编辑框 A\n"
                         "click 插入列按钮\n"
                         "print grid\n");
    QCOMPARE(run.err, QStringList());
    // Key column B of the source; rows 1 and 3 to 5: 007 and 008 are placed, 011 is dropped.
    QCOMPARE(run.out,
             (QStringList{"dialog\topen\tEXCEL文件(*.xls)\t{FIX}/batch-销售.xls",
                          "notice\t提示\t插入列完成", "notice\t提示\t插入列完成",
                          "dialog\topen\tEXCEL文件(*.xls)\t{FIX}/batch-地区.xlsx",
                          "notice\t提示\t插入列完成", "grid\t5\t3", "row\t编号\t姓名\t地区",
                          "row\t007\t张三\t华北", "row\t008\t李四\t西南", "row\t009\t王五\t",
                          "row\t010\t赵六\t"}));
    QCOMPARE(run.exitCode, 0);
}

// Gathers the "value" of every cell of every sheet called `name`, one list per row, so rows may
// differ in length. Several sheets with that name have their rows joined in order, and a name not
// found gives an empty list.
QList<QStringList> TestBatch::sheetTexts(const QJsonObject& book, const QString& name) {
    QList<QStringList> rows;
    for (const QJsonValue& sheet : book["sheets"].toArray()) {
        if (sheet["name"].toString() != name)
            continue;
        for (const QJsonValue& row : sheet["rows"].toArray()) {
            QStringList texts;
            for (const QJsonValue& cell : row.toArray())
                texts << cell["value"].toString();
            rows << texts;
        }
    }
    return rows;
}

namespace {

// 1-based lookup that gives an empty text outside the sheet or past the end of a short row. Row 0,
// column 0 and a key column never found (0) therefore all read as empty: textAt(sheet, 0, 1) is
// "".
QString textAt(const QList<QStringList>& sheet, long long row, int column) {
    if (row < 1 || row > sheet.size() || column < 1 || column > sheet[row - 1].size())
        return {};
    return sheet[row - 1][column - 1];
}

/// The key and count records of `print report`, counted the plain way over the
/// sheets' texts: the grid holds column A of `table`; the key column is the first
/// non-empty source cell, row by row and then column by column over rows 1 to the
/// number of rows read, equal to a grid key; each source row read is compared
/// with the grid keys one at a time from row 0; value column A.
QStringList countedReport(const QList<QStringList>& table, const QList<QStringList>& source,
                          int first, int last) {
    // Index g of gridKeys is grid row g + 1, so index 0 is the title row's text.
    QStringList gridKeys;
    for (long long r = 1; r <= table.size(); ++r)
        gridKeys << textAt(table, r, 1);
    // Without a range every source row counts as read. With first 5 and last 12 it is 8, and the
    // key search below then looks at rows 1 to 8 from the top, not at 5 to 12. The "nothing
    // matches" row (range 3 to 6) finds its key at row 2 this way.
    const long long readRows = first > 0 ? last - first + 1 : source.size();
    int keyColumn = 0;
    long long keyRow = 0;
    // Row by row and, inside a row, columns 1 then 2 only. The first non-empty cell equal to any
    // grid key fixes the key column and key row, and both loop conditions stop as soon as
    // keyColumn is set. When nothing matches, keyColumn stays 0.
    for (long long r = 1; r <= readRows && keyColumn == 0; ++r) {
        for (int c = 1; c <= 2 && keyColumn == 0; ++c) {
            const QString text = textAt(source, r, c);
            if (!text.isEmpty() && gridKeys.contains(text)) {
                keyColumn = c;
                keyRow = r;
            }
        }
    }
    // Source row 1 is always walked, then first to last with a range, or 2 to the last row without
    // one. A range of 5 to 12 walks {1, 5, 6, …, 12}, 9 rows, and the rows record reports that
    // count.
    QList<long long> walked{1};
    for (long long r = first > 0 ? first : 2; r <= (first > 0 ? last : source.size()); ++r)
        walked << r;
    long long placed = 0, dropped = 0, emptyKey = 0, overwritten = 0;
    QMap<int, QString> values;
    // indexOf returns the first grid row holding the key. A repeated grid key therefore only ever
    // receives values at its first row, and later rows with the same key stay unplaced. A row
    // whose key is in no grid row is dropped, and counted again under emptykey when that key is
    // empty.
    for (const long long r : walked) {
        const QString key = textAt(source, r, keyColumn);
        const int g = static_cast<int>(gridKeys.indexOf(key));
        if (g < 0) {
            ++dropped;
            emptyKey += key.isEmpty() ? 1 : 0;
            continue;
        }
        // A second source row for the same grid row counts as overwritten and replaces the earlier
        // value, so the last source row wins. The value is always the source's column A.
        ++placed;
        overwritten += values.contains(g) ? 1 : 0;
        values[g] = textAt(source, r, 1);
    }
    // Counts grid rows whose key already appears at a lower index. Keys {编号, K5, K5, 1001, 1001}
    // give 2. Two empty grid keys count as a repeat the same way.
    long long repeats = 0;
    for (int g = 0; g < gridKeys.size(); ++g)
        repeats += gridKeys.indexOf(gridKeys[g]) < g ? 1 : 0;
    // Grid rows whose final value is empty: rows never placed as well as rows placed with an empty
    // text. This includes index 0 unless the title row itself received a value.
    long long empty = 0;
    for (int g = 0; g < gridKeys.size(); ++g)
        empty += values.value(g).isEmpty() ? 1 : 0;
    // Records in the fixed order the program prints them. The key record carries the grid's first
    // key, the key column as a letter (1 gives A, 2 gives B) and the row it was found in.
    const auto n = [](long long v) { return QString::number(v); };
    return {"report\tkey\t" + gridKeys.value(0) + "\t" + QChar(u'A' + keyColumn - 1) + "\t" +
                n(keyRow),
            "report\trows\t" + n(walked.size()),
            "report\tplaced\t" + n(placed),
            "report\tdropped\t" + n(dropped),
            "report\temptykey\t" + n(emptyKey),
            "report\toverwritten\t" + n(overwritten),
            "report\tgridrepeats\t" + n(repeats),
            "report\tgridempty\t" + n(empty)};
}

} // namespace

// Each row names the grid sheet and the source sheet of batch-报告.xls, an optional row range (0 for
// none) and the look-alike and example records expected after the counted ones. Example records
// give reading, source row, source text, grid row and grid text.
void TestBatch::alignmentReport_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("first"); // row range, 0 for none
    QTest::addColumn<int>("last");
    QTest::addColumn<QStringList>("lookAlikes"); // the lookalike and example records

    // Every reading: trailing and leading blanks, full-width digits, letter and
    // ideographic space, case, 7.0 / 007 / 7E0 / +7 for 7; under none of them alone:
    // zzz, full-width ab12 (width, then case), 1e3, "Ab12 " (blanks, then case).
    // Repeated table keys K5 and 1001, a repeated source K5, empty source keys that
    // land on the table's empty key (the second overwriting the first).
    const QStringList readings{
        "report\tlookalike\tblanks\t2",
        "report\tlookalike\twidth\t3",
        "report\tlookalike\tcase\t1",
        "report\tlookalike\tnumber\t4",
        "report\texample\tblanks\t2\t1001 \t1\t1001",
        "report\texample\twidth\t3\t１００１\t1\t1001",
        "report\texample\tcase\t4\tab12\t2\tAB12",
        "report\texample\tnumber\t5\t7.0\t3\t7",
        "report\texample\tnumber\t6\t007\t3\t7",
        "report\texample\tnumber\t7\t7E0\t3\t7",
        "report\texample\twidth\t8\tＡ\t4\tA",
        "report\texample\twidth\t9\tX　Y\t5\tX Y",
        "report\texample\tblanks\t14\t 7 \t3\t7",
        "report\texample\tnumber\t19\t+7\t3\t7",
    };
    // The two rows share `readings` because look-alikes depend only on the keys. Whether empty
    // keys land on an empty table key changes only the counted records.
    QTest::newRow("every reading") << "表"
                                   << "源相似" << 0 << 0 << readings;
    // No empty table key: the two empty source keys are dropped.
    QTest::newRow("empty keys dropped") << "表满"
                                        << "源相似" << 0 << 0 << readings;
    QTest::newRow("row range") << "表"
                               << "源相似" << 5 << 12
                               << QStringList{"report\tlookalike\twidth\t2",
                                              "report\tlookalike\tnumber\t3",
                                              "report\texample\tnumber\t5\t7.0\t3\t7",
                                              "report\texample\tnumber\t6\t007\t3\t7",
                                              "report\texample\tnumber\t7\t7E0\t3\t7",
                                              "report\texample\twidth\t8\tＡ\t4\tA",
                                              "report\texample\twidth\t9\tX　Y\t5\tX Y"};
    QTest::newRow("duplicate source keys") << "表"
                                           << "源重复" << 0 << 0 << QStringList{};
    // Found through row 2, but none of rows 1 and 3 to 6 matches: no column added.
    QTest::newRow("nothing matches") << "表"
                                     << "源无配" << 3 << 6
                                     << QStringList{"report\tlookalike\tblanks\t1",
                                                    "report\texample\tblanks\t6\t1001 \t1\t1001"};
    // Numbers are equal only as decimals: the 18-digit ID numbers, 2^53 + 1 and
    // 0.10000000000000001 (each the same binary double as its table neighbour) are
    // no look-alikes; 7.000, 007 and the ID with a leading zero are. A no-break and
    // an ideographic space at an end are blanks.
    QTest::newRow("numbers as decimals, blanks of several bytes")
        << "表编号"
        << "源编号" << 0 << 0
        << QStringList{"report\tlookalike\tblanks\t2",
                       "report\tlookalike\twidth\t1",
                       "report\tlookalike\tnumber\t3",
                       "report\texample\tnumber\t5\t7.000\t4\t7",
                       "report\texample\tnumber\t6\t007\t4\t7",
                       "report\texample\tnumber\t7\t0110101199001011234\t1\t110101199001011234",
                       "report\texample\tblanks\t8\tK1\u00a0\t5\tK1",
                       "report\texample\tblanks\t9\t\u3000K1\t5\tK1",
                       "report\texample\twidth\t10\t１１０１０１１９９００１０１１２３４\t1\t110101"
                       "199001011234"};
    // 25 look-alikes, the first 20 of them as examples.
    QStringList many{"report\tlookalike\tblanks\t25"};
    // Rows 2 to 21 each hold "1001" followed by 1, 2 or 3 spaces in turn: (r - 2) % 3 + 1 gives 1
    // for row 2, 3 for row 4 and 1 again for row 5. That is 20 example records against a
    // look-alike count of 25.
    for (int r = 2; r <= 21; ++r)
        many << "report\texample\tblanks\t" + QString::number(r) + "\t1001" +
                    QString(1 + (r - 2) % 3, u' ') + "\t1\t1001";
    QTest::newRow("at most 20 examples") << "表满"
                                         << "源多" << 0 << 0 << many;
}

// Checks `print report` against counts made independently from the fixture's texts rather than
// against fixed numbers. The first `print report` comes before any file is chosen. After it the
// script inserts column A of the table sheet plainly, then ticks the key box with the key left as
// offered, and inserts column A of the source sheet.
void TestBatch::alignmentReport() {
    QFETCH(QString, table);
    QFETCH(QString, source);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QStringList, lookAlikes);

    QString script = "print report\n"
                     "answer file {FIX}/batch-报告.xls\n"
                     "click 选择文件按钮\n"
                     "choose 表组合框 " +
                     table +
                     "\ntype 插入列编辑框 A\n"
                     "click 插入列按钮\n"
                     "choose 表组合框 " +
                     source + "\nclick 关联列选择框\n";
    // The range is ticked and typed only for rows that give one; `last` is only meaningful with
    // `first`.
    if (first > 0)
        script += QStringLiteral("click 行选择框\ntype 开始行编辑框 %1\ntype 结束行编辑框 %2\n")
                      .arg(first)
                      .arg(last);
    script += "type 插入列编辑框 A\nclick 插入列按钮\nprint report\n";
    const Run run = play(script);
    QCOMPARE(run.err, QStringList());
    QCOMPARE(run.exitCode, 0);
    // Nothing before the first key-aligned insertion; the notices stay as they were.
    QCOMPARE(run.out.mid(0, 3),
             (QStringList{"dialog\topen\tEXCEL文件(*.xls)\t{FIX}/batch-报告.xls",
                          "notice\t提示\t插入列完成", "notice\t提示\t插入列完成"}));

    // The fixture itself is read back, not a saved file, so the expected counts rest on xlrd's
    // view of the same cells the program read.
    const QJsonObject book = readBack(fixtures() + "/batch-报告.xls");
    const QStringList expected =
        countedReport(sheetTexts(book, table), sheetTexts(book, source), first, last) + lookAlikes;
    // Everything after the dialog record and the two notices must be exactly the counted records
    // followed by the look-alikes: no other record may appear after the key-aligned insertion.
    QCOMPARE(run.out.mid(3), expected);
}

/// realign after the key-aligned insertion of 源相似 onto 表: the records of
/// `print report` (examples aside) and the new column, per set of readings.
void TestBatch::realign_data() {
    // Space-separated reading words, passed as the arguments of `realign`.
    QTest::addColumn<QString>("readings");
    QTest::addColumn<QStringList>("report");
    QTest::addColumn<QStringList>("values"); // the new column, rows 1 to 11

    // Records that are the same in every row: key 编号 found in column B of row 1, 21 rows walked,
    // no empty keys and 2 repeated grid keys. Placed and dropped always add up to the 21 walked
    // rows: 9 + 12, 12 + 9 and 19 + 2.
    const auto counts = [](int placed, int dropped, int overwritten, int empty) {
        return QStringList{"report\tkey\t编号\tB\t1",
                           "report\trows\t21",
                           "report\tplaced\t" + QString::number(placed),
                           "report\tdropped\t" + QString::number(dropped),
                           "report\temptykey\t0",
                           "report\toverwritten\t" + QString::number(overwritten),
                           "report\tgridrepeats\t2",
                           "report\tgridempty\t" + QString::number(empty)};
    };
    // " 7 " (row 14) reaches 7 through blanks alone; the look-alikes under the
    // readings not chosen are still told.
    QTest::newRow("blanks") << "blanks"
                            << counts(9, 12, 3, 6) + QStringList{"report\tlookalike\twidth\t3",
                                                                 "report\tlookalike\tcase\t1",
                                                                 "report\tlookalike\tnumber\t4",
                                                                 "report\tmatched\tblanks\t2",
                                                                 "report\tgridcollisions\t0"}
                            << QStringList{"v17", "",    "v14", "", "", "v12",
                                           "",    "v18", "v15", "", ""};
    // Case and number together reach 12 rows; blanks and width are still reported as look-alikes,
    // because they were not chosen.
    QTest::newRow("case and number")
        << "number case"
        << counts(12, 9, 5, 5) +
               QStringList{"report\tlookalike\tblanks\t2", "report\tlookalike\twidth\t3",
                           "report\tmatched\tcase\t1", "report\tmatched\tnumber\t4",
                           "report\tgridcollisions\t0"}
        << QStringList{"v17", "v4", "v19", "", "", "v12", "", "v18", "v15", "", ""};
    // Full-width "ＡＢ１２" and "Ab12 " need two readings together; zzz and 1e3
    // match under none. The last source row still wins on 1001.
    QTest::newRow("every reading")
        << "blanks width case number"
        << counts(19, 2, 10, 3) +
               QStringList{"report\tmatched\tblanks\t2", "report\tmatched\twidth\t3",
                           "report\tmatched\tcase\t3", "report\tmatched\tnumber\t4",
                           "report\tgridcollisions\t0"}
        << QStringList{"v17", "v21", "v19", "v8", "v9", "v12", "", "v18", "v15", "", ""};
}

// Plain insertion, key-aligned insertion, then `realign`. The first record is the open dialog, and
// records 1 to 3 are three notices, the third coming from the realign itself. Later report records
// other than examples are collected, and so is the second grid column of each row record.
void TestBatch::realign() {
    QFETCH(QString, readings);
    QFETCH(QStringList, report);
    QFETCH(QStringList, values);

    const Run run = play("answer file {FIX}/batch-报告.xls\n"
                         "click 选择文件按钮\n"
                         "choose 表组合框 表\n"
                         "type 插入列编辑框 A\n"
                         "click 插入列按钮\n"
                         "choose 表组合框 源相似\n"
                         "click 关联列选择框\n"
                         "type 插入列编辑框 A\n"
                         "click 插入列按钮\n"
                         "realign " +
                         readings + "\nprint report\nprint grid\n");
    QCOMPARE(run.err, QStringList());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.mid(1, 3), (QStringList{"notice\t提示\t插入列完成", "notice\t提示\t插入列完成",
                                             "notice\t提示\t插入列完成"}));
    QStringList records;
    QStringList column;
    // From index 4 on, past the dialog and the three notices. `section(u'\t', 2, 2)` is the grid's
    // second column, because field 0 of a row record is "row".
    for (const QString& record : run.out.mid(4)) {
        if (record.startsWith("report\t") && !record.startsWith("report\texample\t"))
            records << record;
        if (record.startsWith("row\t"))
            column << record.section(u'\t', 2, 2);
    }
    QCOMPARE(records, report);
    // mid(1) drops the title row, leaving rows 2 to 12 of the grid, which the data calls rows 1 to
    // 11 of the new column.
    QCOMPARE(column.mid(1), values);
}

/// Text, web-page, web-archive and XML-2003 files chosen in the window: the
/// sheet list, then columns inserted with their texts exactly as written.
void TestBatch::textFilesThroughTheWindow_data() {
    // The file lies under {FIX}/text/. `sheets` is the whole items record of 表组合框: the combo's
    // name, its current index, then its items. `columns` lists the letters to insert, and `grid`
    // is the expected grid block.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("sheets"); // the items record of 表组合框
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QStringList>("grid");

    // Row records carry texts exactly as the cells hold them: quotes, leading zeros, inner and
    // outer spaces, and formula-like text such as "=1+1".
    QTest::newRow("csv by Python") << "python-csv-quoted.csv"
                                   << "items\t表组合框\t0\tpython-csv-quoted"
                                   << "A C"
                                   << QStringList{"grid\t5\t2",
                                                  "row\t编号\t备注",
                                                  "row\t007\tsay \"hi\"",
                                                  "row\t6225880212345678901\t1-2",
                                                  "row\t000001\t  两端空格  ",
                                                  "row\t=1+1\tTRUE"};
    QTest::newRow("GBK tab-separated named .xls")
        << "成交明细.xls"
        << "items\t表组合框\t0\t成交明细"
        << "A C"
        << QStringList{"grid\t4\t2", "row\t证券代码\t成交价格", "row\t000001\t12.30",
                       "row\t600519\t1700.00", "row\t002415\t0.10"};
    // "\\n" in the source is a backslash and an n: a line break inside a cell is printed escaped,
    // as escapesInOutputFields shows.
    QTest::newRow("web page named .xls") << "查询结果.xls"
                                         << "items\t表组合框\t0\t查询结果"
                                         << "A D"
                                         << QStringList{"grid\t6\t2",
                                                        "row\t编号\t备注",
                                                        "row\t007\t多个 空格 换行",
                                                        "row\t\t",
                                                        "row\t6225880212345678901\t",
                                                        "row\t第一行\\n第二行\t1-2",
                                                        "row\t0.10\t"};
    QTest::newRow("web archive, a sheet per page")
        << "导出.mht"
        << "items\t表组合框\t0\t导出1\t导出2"
        << "A B"
        << QStringList{"grid\t6\t2",
                       "row\t编号\t姓名与地区",
                       "row\t007\t张三",
                       "row\t\t李四",
                       "row\t6225880212345678901\t<王五>",
                       "row\t第一行\\n第二行\t中文",
                       "row\t0.10\t粗体和斜体"};
    QTest::newRow("workbook saved as a web archive, its sheets listed")
        << "工作簿.mht"
        << "items\t表组合框\t0\t销售明细\t汇总&备注\tSheet3"
        << "A B"
        << QStringList{"grid\t3\t2", "row\t编号\t名称", "row\t007\t平安银行",
                       "row\t6225880212345678901\t"};
    QTest::newRow("XML 2003, second sheet listed")
        << "xml2003-typed.xml"
        << "items\t表组合框\t0\t明细\t空表"
        << "A F" << QStringList{"grid\t6\t2",  "row\t编号\t", "row\t007\t1234.5679", "row\t\t",
                                "row\t合并\t", "row\t\t",     "row\t粗体&字\t"};
}

// `print controls` right after the file is chosen makes the items record list the sheets. Each
// letter then gets its own insertion, and the grid is printed last.
void TestBatch::textFilesThroughTheWindow() {
    QFETCH(QString, file);
    QFETCH(QString, sheets);
    QFETCH(QString, columns);
    QFETCH(QStringList, grid);
    QString script = "answer file {FIX}/text/" + file + "\nclick 选择文件按钮\nprint controls\n";
    for (const QString& column : columns.split(u' '))
        script += "type 插入列编辑框 " + column + "\nclick 插入列按钮\n";
    const Run run = play(script + "print grid\n");
    QCOMPARE(run.err, QStringList());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.value(0), "dialog\topen\tEXCEL文件(*.xls)\t{FIX}/text/" + file);
    // On failure the message lists every record that mentions 表组合框, which shows the sheet list
    // that was found.
    QVERIFY2(run.out.contains(sheets), qPrintable(run.out.filter("表组合框").join(u'\n')));
    // Exactly two notices, one for each letter: every row inserts two columns.
    QCOMPARE(run.out.filter(QStringLiteral("notice")),
             QStringList(2, QStringLiteral("notice\t提示\t插入列完成")));
    // The grid block must run to the very end of the output, from its grid record on.
    QCOMPARE(run.out.mid(run.out.indexOf(grid.value(0))), grid);
}

/// A key-aligned insertion from a CSV file: the key texts match as written
/// ("007" finds 007), quoted fields keep their commas.
void TestBatch::keyAlignmentAgainstACsvSource() {
    // Builds the three-column sales table, then opens a CSV as the source, ticks the key box,
    // chooses 编号 and inserts column B. 009 finds nothing and stays empty, and the comma inside a
    // quoted field survives.
    const Run run = play(QString::fromUtf8(kSalesTable) + "answer file {FIX}/text/关联来源.csv\n"
                                                          "click 选择文件按钮\n"
                                                          "click 关联列选择框\n"
                                                          "choose 关联列组合框 编号\n"
                                                          "type 插入列编辑框 B\n"
                                                          "click 插入列按钮\n"
                                                          "print grid\n");
    QCOMPARE(run.err, QStringList());
    QCOMPARE(run.out.mid(kSalesTableOutput.size()),
             (QStringList{"dialog\topen\tEXCEL文件(*.xls)\t{FIX}/text/关联来源.csv",
                          "notice\t提示\t插入列完成", "grid\t5\t4", "row\t编号\t姓名\t金额\t备注",
                          "row\t007\t张三\t1200.5\t七", "row\t008\t李四\t300\t八,逗号",
                          "row\t009\t王五\t45\t", "row\t010\t赵六\t0.25\t十"}));
    QCOMPARE(run.exitCode, 0);
}

// `commands` run after kSalesTable. `cursor ROW COLUMN` counts from the grid's heading row and
// column, which are 0 and refused (see scriptErrors). "cursor 2 1" therefore sits in the 008 row,
// and "cursor 3 1" in the 姓名 column.
void TestBatch::deletion_data() {
    QTest::addColumn<QString>("commands");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QStringList>("grid");

    const QStringList unchanged = kSalesGrid;
    QTest::newRow("row, OK") << "cursor 2 1\nanswer ok\nclick 删除行按钮\n"
                             << QStringList{"question\t提示\t是否要删除当前行？\tok"}
                             << QStringList{"grid\t4\t3", "row\t编号\t姓名\t金额",
                                            "row\t007\t张三\t1200.5", "row\t009\t王五\t45",
                                            "row\t010\t赵六\t0.25"};
    QTest::newRow("row, Cancel") << "cursor 2 1\nanswer cancel\nclick 删除行按钮\n"
                                 << QStringList{"question\t提示\t是否要删除当前行？\tcancel"}
                                 << unchanged;
    QTest::newRow("column, OK") << "cursor 3 1\nanswer ok\nclick 删除列按钮\n"
                                << QStringList{"question\t提示\t是否要删除当前列？\tok"}
                                << QStringList{"grid\t5\t2",       "row\t编号\t金额",
                                               "row\t007\t1200.5", "row\t008\t300",
                                               "row\t009\t45",     "row\t010\t0.25"};
    QTest::newRow("column, Cancel")
        << "cursor 3 2\nanswer cancel\nclick 删除列按钮\n"
        << QStringList{"question\t提示\t是否要删除当前列？\tcancel"} << unchanged;
    // "cursor none" takes away the cursor placed before. No question is asked, so no answer is
    // given, and a notice replaces the question.
    QTest::newRow("row without cursor")
        << "cursor 2 1\ncursor none\nclick 删除行按钮\n"
        << QStringList{"notice\t提示\t请选择要删除的一行"} << unchanged;
    QTest::newRow("column without cursor")
        << "click 删除列按钮\n"
        << QStringList{"notice\t提示\t请选择要删除的一列"} << unchanged;
}

// The whole output must be kSalesTableOutput, the deletion's records, then the grid. A question
// record ends with the answer that was used.
void TestBatch::deletion() {
    QFETCH(QString, commands);
    QFETCH(QStringList, records);
    QFETCH(QStringList, grid);
    const Run run = play(QString::fromUtf8(kSalesTable) + commands + "print grid\n");
    QCOMPARE(run.err, QStringList());
    QCOMPARE(run.out, kSalesTableOutput + records + grid);
    QCOMPARE(run.exitCode, 0);
}

namespace {

/// The blocks printed by `print grid` followed by `print controls`, in order.
QList<QStringList> printedBlocks(const QStringList& out) {
    // A block starts at each grid record and collects the row, window, control and items records
    // that follow. Any other record (notice, question, dialog) ends it, and nothing else is taken
    // until the next grid record. `print grid` followed by `print controls` therefore forms one
    // block, and controls printed without a grid before them belong to none.
    static const QStringList kinds{"row", "window", "control", "items"};
    QList<QStringList> blocks;
    bool inBlock = false;
    for (const QString& line : out) {
        const QString kind = line.section(u'\t', 0, 0);
        if (kind == u"grid") {
            blocks.append({line});
            inBlock = true;
        } else if (inBlock && kinds.contains(kind)) {
            blocks.last().append(line);
        } else {
            inBlock = false;
        }
    }
    return blocks;
}

} // namespace

// `setup` runs before the first print and `command` is the one table command tested. The start of
// the script has already ticked the key box and chosen its first item.
void TestBatch::undoAndRedo_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("command");

    const QString regions = "answer file {FIX}/batch-地区.xlsx\nclick 选择文件按钮\n";
    const QString insert = "click 插入列按钮\n";
    // Clicking 关联列选择框 again unticks the box the start ticked, which makes this a plain insertion.
    QTest::newRow("plain insertion") << "click 关联列选择框\ntype 插入列编辑框 B\n" << insert;
    QTest::newRow("plain insertion adding a row, row range and title")
        << regions + "choose 表组合框 地区\nclick 关联列选择框\nclick 行选择框\n"
                     "type 开始行编辑框 2\ntype 结束行编辑框 6\ntype 列标题编辑框 地区名\n"
                     "type 插入列编辑框 A\n"
        << insert;
    // This row leaves the start's tick in place, so its insertion is key-aligned on 编号.
    QTest::newRow("key-aligned insertion")
        << regions + "choose 表组合框 #1\nchoose 关联列组合框 编号\ntype 插入列编辑框 A\n"
        << insert;
    // The answer belongs to the command: the run without it would leave it over.
    QTest::newRow("row deletion") << "cursor 2 1\n"
                                  << "answer ok\nclick 删除行按钮\n";
    QTest::newRow("column deletion") << "cursor 3 1\n"
                                     << "answer ok\nclick 删除列按钮\n";
    QTest::newRow("clearing") << ""
                              << "click 清空数据按钮\n";
}

// Each table command undone leaves the table and the controls exactly as before
// it, and redone exactly as after it; an insertion after the undo fills the
// column the undone command had filled (nextColumn restored).
void TestBatch::undoAndRedo() {
    // Prints the table and controls before the command, after it, after undo, after redo, and
    // finally after a second undo followed by the probe insertion. That gives five blocks; the
    // last holds the grid only, because the probe does not print controls.
    QFETCH(QString, setup);
    QFETCH(QString, command);
    const QString start = QString::fromUtf8(kSalesTable) +
                          "click 关联列选择框\nchoose 关联列组合框 #1\ncursor 1 2\n" + setup;
    const QString print = "print grid\nprint controls\n";
    const QString probe = "type 插入列编辑框 C\nclick 插入列按钮\nprint grid\n";
    const Run run = play(start + print + command + print + "undo\n" + print + "redo\n" + print +
                         "undo\n" + probe);
    QCOMPARE(run.err, QStringList());
    QCOMPARE(run.exitCode, 0);
    const QList<QStringList> blocks = printedBlocks(run.out);
    QCOMPARE(blocks.size(), 5);
    // The command must change what is printed; otherwise the equalities below would prove nothing.
    QVERIFY(blocks[1] != blocks[0]);
    QCOMPARE(blocks[2], blocks[0]);
    QCOMPARE(blocks[3], blocks[1]);

    // Reference run without the command and its undo. The probe must fill the same column as it
    // does there, which shows that nextColumn was restored.
    const Run without = play(start + probe);
    QCOMPARE(without.err, QStringList());
    QCOMPARE(blocks[4], printedBlocks(without.out).value(0));
}

// `before` ends with a choice made after the last table command, and `after` depends on that
// choice. `expected` is the records that end the run just before `print controls`.
void TestBatch::undoThenRedoKeepsLaterChoices_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("expected"); // records the run ends with

    const QString sales = "answer file {FIX}/batch-销售.xls\nclick 选择文件按钮\n";
    const QString regions =
        "answer file {FIX}/batch-地区.xlsx\nclick 选择文件按钮\nchoose 表组合框 地区\n";
    // Ticked after the insertion: the phones are aligned on 编号, not copied
    // top to bottom.
    QTest::newRow("tick given after an insertion")
        << sales + "type 插入列编辑框 A\nclick 插入列按钮\nclick 关联列选择框\n"
        << regions + "type 插入列编辑框 C\nclick 插入列按钮\nprint grid\n"
        << QStringList{"grid\t5\t2",      "row\t编号\t电话", "row\t007\t010-2",
                       "row\t008\t028-4", "row\t009\t021-1", "row\t010\t024-5"};
    // 姓名 chosen after the insertion stays the key of the next one.
    QTest::newRow("key chosen after an insertion")
        << sales + "type 插入列编辑框 A\nclick 插入列按钮\nclick 关联列选择框\n"
                   "type 插入列编辑框 B\nclick 插入列按钮\nchoose 关联列组合框 姓名\n"
        << "type 插入列编辑框 C\nclick 插入列按钮\nprint report\n"
        << QStringList{"report\tkey\t姓名\tB\t1", "report\trows\t5",     "report\tplaced\t5",
                       "report\tdropped\t0",      "report\temptykey\t0", "report\toverwritten\t0",
                       "report\tgridrepeats\t0",  "report\tgridempty\t0"};
    // The cursor moved after the insertion: 删除行 deletes its row (009).
    QTest::newRow("cursor moved after an insertion")
        << sales + "type 插入列编辑框 A\nclick 插入列按钮\ntype 插入列编辑框 B\nclick 插入列按钮\n"
                   "cursor 1 1\ntype 插入列编辑框 C\nclick 插入列按钮\ncursor 3 1\n"
        << "answer ok\nclick 删除行按钮\nprint grid\n"
        << QStringList{"grid\t4\t3", "row\t编号\t姓名\t金额", "row\t007\t张三\t1200.5",
                       "row\t008\t李四\t300", "row\t010\t赵六\t0.25"};
}

// "undo; redo" right after a choice the user made after the last command gives
// the same run as without them: the tick, the key and the cursor stay.
void TestBatch::undoThenRedoKeepsLaterChoices() {
    // Plays the script once with "undo\nredo\n" between the two parts and once without. The whole
    // outputs must be equal, so the redo must not replace the later choice with what it was when
    // the command ran.
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QStringList, expected);
    const Run run = play(before + "undo\nredo\n" + after + "print controls\n");
    const Run without = play(before + after + "print controls\n");
    QCOMPARE(run.err, QStringList());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(without.err, QStringList());
    QCOMPARE(run.out, without.out);
    // The index of the first record that is wholly a window record, which is where `print
    // controls` starts. QStringList::indexOf with a regular expression wants an exact match.
    const qsizetype controls = run.out.indexOf(QRegularExpression(QStringLiteral("window\t.*")));
    // The expected records must sit directly before that print, so each `after` ends with its own
    // print.
    QVERIFY(controls >= expected.size());
    QCOMPARE(run.out.mid(controls - expected.size(), expected.size()), expected);
}

// The long fixture after columns A and B has 121 grid rows, 0 to 120. Deleting row 100 leaves 120,
// so 119 is then the last row, and deleting column 1 leaves one column. That is why the output is
// 6 + 120 records and out[6 + r] is grid row r.
void TestBatch::cursorOnACellFarDown() {
    const Run run = play("answer file {FIX}/batch-长表.xls\n"
                         "click 选择文件按钮\n"
                         "type 插入列编辑框 A\n"
                         "click 插入列按钮\n"
                         "type 插入列编辑框 B\n"
                         "click 插入列按钮\n"
                         "cursor 100 1\n"
                         "answer ok\n"
                         "click 删除行按钮\n"
                         "cursor 119 1\n"
                         "answer ok\n"
                         "click 删除列按钮\n"
                         "print grid\n");
    QCOMPARE(run.err, QStringList());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.size(), 6 + 120);
    QCOMPARE(run.out.mid(3, 3),
             (QStringList{"question\t提示\t是否要删除当前行？\tok",
                          "question\t提示\t是否要删除当前列？\tok", "grid\t120\t1"}));
    QCOMPARE(run.out[6 + 99], QStringLiteral("row\t行099"));
    QCOMPARE(run.out[6 + 100], QStringLiteral("row\t行101"));
    QCOMPARE(run.out.last(), QStringLiteral("row\t行120"));
}

// One `print controls` before any file is chosen and one after choosing, inserting and ticking
// both boxes.
void TestBatch::printControlsDescribesEveryControl() {
    const Run run = play("print controls\n"
                         "answer file {FIX}/batch-销售.xls\n"
                         "click 选择文件按钮\n"
                         "type 插入列编辑框 A\n"
                         "click 插入列按钮\n"
                         "click 关联列选择框\n"
                         "click 行选择框\n"
                         "print controls\n");
    QCOMPARE(run.err, QStringList());
    QCOMPARE(run.exitCode, 0);

    // Two prints of a window record, 29 control records and two items records each,
    // around the three records of choosing a file and inserting.
    QCOMPARE(run.out.size(), 2 * 32 + 2);
    // Each print is 32 records: one window record, 29 control records and two items records. The
    // second print starts at 34, after the dialog and the notice that come between the prints.
    const QStringList first = run.out.mid(0, 32);
    const QStringList second = run.out.mid(34, 32);
    for (const QStringList& print : {first, second}) {
        // Window record: kind, title, then client width and height. The grid's x 304 plus width
        // 384 is 688, and the save button's y 344 plus height 32 is 376.
        const QStringList window = print[0].split(u'\t');
        QCOMPARE(window.size(), 4);
        QCOMPARE(window[0], QStringLiteral("window"));
        QCOMPARE(window[1], QStringLiteral("Vostrel"));
        // The client area holds every control: the grid reaches x = 688, the buttons y = 376.
        QVERIFY(window[2].toInt() >= 688);
        QVERIFY(window[3].toInt() >= 376);
        QStringList names;
        for (const QString& record : print.mid(1)) {
            const QStringList fields = record.split(u'\t');
            if (fields[0] == u"control") {
                // A control record has 12 fields: kind, name, control type, parent, x, y, width,
                // height, enabled (1 or 0), check state ("-" for non-checkboxes), text and hint.
                // Field 10, the text, is what typingFollowsTheBoxesRules reads.
                QCOMPARE(fields.size(), 12);
                names << fields[1];
            } else {
                QCOMPARE(fields[0], QStringLiteral("items"));
                // An items record follows its combo box's record.
                QCOMPARE(fields[1], names.last());
            }
        }
        QCOMPARE(names, kControlOrder);
    }

    // Logs the missing record together with the whole print before failing, so a single changed
    // field can be found.
    const auto has = [](const QStringList& print, const char* record) {
        const bool found = print.contains(QString::fromUtf8(record));
        if (!found)
            qWarning().noquote() << "missing:" << record << "\nin:\n" << print.join(u'\n');
        return found;
    };
    // At start: positions parent-relative, the hints, the disabled row fields and key list.
    QVERIFY(has(first,
                "control\t分组框1\tgroupbox\twindow\t4\t4\t288\t76\t1\t-\t选择合并的EXCEL文件\t"));
    QVERIFY(has(first, "control\t标签1\tlabel\t分组框1\t8\t24\t44\t16\t1\t-\t文件名：\t"));
    QVERIFY(has(first, "control\t分组框3\tgroupbox\t分组框2\t8\t16\t269\t80\t1\t-\t\t"));
    QVERIFY(has(first, "control\t插入列编辑框\tedit\t分组框3\t44\t16\t25\t24\t1\t-\t\t"
                       "选择EXCEL文件中待插入的列（A-Z）"));
    QVERIFY(has(first, "control\t关联列选择框\tcheckbox\t分组框3\t5\t56\t80\t16\t1\t0\t关联列选择\t"
                       "插入新列时是否与已经插入的某列相关联"));
    QVERIFY(has(first, "control\t关联列组合框\tcombobox\t分组框3\t157\t54\t107\t20\t0\t-\t\t"
                       "如果选择了关联列选择，就选择已经插入的某列作为关联列"));
    // An empty combo box prints current index -1 and no items.
    QVERIFY(has(first, "items\t关联列组合框\t-1"));
    QVERIFY(has(first, "control\t表组合框\tcombobox\t分组框5\t103\t15\t176\t20\t1\t-\t\t"));
    QVERIFY(has(first, "items\t表组合框\t-1"));
    QVERIFY(has(first, "control\t开始行编辑框\tedit\t分组框4\t136\t12\t32\t23\t0\t-\t\t"
                       "EXCEL表中一列中的开始行"));
    // The grid's text is its size as rows x columns: 1x1 when empty, 5x1 once the column of five
    // rows is inserted.
    QVERIFY(has(first, "control\t高级表格1\tgrid\twindow\t304\t8\t384\t328\t1\t-\t1x1\t"));
    QVERIFY(
        has(first, "control\t保存合并按钮\tbutton\twindow\t601\t344\t64\t32\t1\t-\t保存合并\t"));

    // After choosing, inserting and checking both boxes.
    QCOMPARE(run.out.mid(32, 2),
             (QStringList{"dialog\topen\tEXCEL文件(*.xls)\t{FIX}/batch-销售.xls",
                          "notice\t提示\t插入列完成"}));
    QVERIFY(has(second,
                "control\t文件名编辑框\tedit\t分组框1\t52\t16\t228\t28\t1\t-\tbatch-销售.xls\t"));
    QVERIFY(has(second, "control\t表组合框\tcombobox\t分组框5\t103\t15\t176\t20\t1\t-\t销售\t"));
    QVERIFY(has(second, "items\t表组合框\t0\t销售\t空表"));
    QVERIFY(has(second,
                "control\t关联列选择框\tcheckbox\t分组框3\t5\t56\t80\t16\t1\t1\t关联列选择\t"
                "插入新列时是否与已经插入的某列相关联"));
    QVERIFY(has(second, "control\t关联列组合框\tcombobox\t分组框3\t157\t54\t107\t20\t1\t-\t编号\t"
                        "如果选择了关联列选择，就选择已经插入的某列作为关联列"));
    QVERIFY(has(second, "items\t关联列组合框\t0\t编号"));
    QVERIFY(has(second, "control\t行选择框\tcheckbox\t分组框4\t5\t12\t56\t23\t1\t1\t行选择\t"
                        "如果不选择就插入一列，选择则只插入一列中的选择行插入"));
    QVERIFY(has(second, "control\t开始行编辑框\tedit\t分组框4\t136\t12\t32\t23\t1\t-\t\t"
                        "EXCEL表中一列中的开始行"));
    QVERIFY(has(second, "control\t高级表格1\tgrid\twindow\t304\t8\t384\t328\t1\t-\t5x1\t"));
}

void TestBatch::typingFollowsTheBoxesRules_data() {
    QTest::addColumn<QString>("commands");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text"); // as printed, escapes included

    QTest::newRow("small letter becomes capital") << "type 插入列编辑框 b\n"
                                                  << "插入列编辑框"
                                                  << "B";
    QTest::newRow("one letter only") << "type 插入列编辑框 xyz\n"
                                     << "插入列编辑框"
                                     << "X";
    QTest::newRow("retyping replaces") << "type 插入列编辑框 A\ntype 插入列编辑框 c\n"
                                       << "插入列编辑框"
                                       << "C";
    // The letters are refused and the digits kept up to three: "1a2b345" keeps 12345 and then 123.
    QTest::newRow("row field: digits and minus, three at most")
        << "click 行选择框\ntype 开始行编辑框 1a2b345\n"
        << "开始行编辑框"
        << "123";
    QTest::newRow("row field: minus") << "click 行选择框\ntype 结束行编辑框 -7\n"
                                      << "结束行编辑框"
                                      << "-7";
    QTest::newRow("row field: Chinese is refused") << "click 行选择框\ntype 开始行编辑框 一2\n"
                                                   << "开始行编辑框"
                                                   << "2";
    QTest::newRow("Chinese and blanks") << "type 列标题编辑框 合计 金额 \n"
                                        << "列标题编辑框"
                                        << "合计 金额 ";
    // The source text is C:\数据\n with real backslashes. `type` takes it literally (the n is no
    // line break), and the print doubles each backslash.
    QTest::newRow("backslash printed escaped") << "type 列标题编辑框 C:\\数据\\n\n"
                                               << "列标题编辑框"
                                               << "C:\\\\数据\\\\n";
    QTest::newRow("empty text clears") << "type 列标题编辑框 abc\ntype 列标题编辑框\n"
                                       << "列标题编辑框"
                                       << "";
    QTest::newRow("editable combo box's edit field") << "type 表组合框 销售\n"
                                                     << "表组合框"
                                                     << "销售";
    // Unticking and ticking again finds the row field empty, although 12 had been typed into it.
    QTest::newRow("unchecking empties the row fields")
        << "click 行选择框\ntype 开始行编辑框 12\nclick 行选择框\nclick 行选择框\n"
        << "开始行编辑框"
        << "";
}

// Picks field 10 of the control record with that name. The placeholder text stays when no such
// record was printed, which makes a failure readable.
void TestBatch::typingFollowsTheBoxesRules() {
    QFETCH(QString, commands);
    QFETCH(QString, control);
    QFETCH(QString, text);
    const Run run = play(commands + "print controls\n");
    QCOMPARE(run.err, QStringList());
    QCOMPARE(run.exitCode, 0);
    QString shown = QStringLiteral("(no record)");
    for (const QString& record : run.out) {
        const QStringList fields = record.split(u'\t');
        if (fields.size() == 12 && fields[0] == u"control" && fields[1] == control)
            shown = fields[10];
    }
    QCOMPARE(shown, text);
}

// Each row gives a script, the standard output expected before the error, and the single error
// record: "error", the script line (0 when no line applies) and the message.
void TestBatch::scriptErrors_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QString>("error");

    // The whole script is read before anything runs: a syntax error runs nothing.
    QTest::newRow("unknown command") << "print grid\nfrobnicate 插入列按钮\n"
                                     << QStringList{} << "error\t2\t未知命令：“frobnicate”";
    // Unlike an unknown command, an unknown control is only found when its line runs: the `print
    // grid` before it has already printed.
    QTest::newRow("unknown control")
        << "print grid\nclick 插入按钮\nprint grid\n"
        << QStringList{"grid\t1\t1", "row\t"} << "error\t2\t未知控件：“插入按钮”";
    QTest::newRow("component is no control")
        << "click 气球提示框1\n"
        << QStringList{} << "error\t1\t未知控件：“气球提示框1”";
    QTest::newRow("missing answer for a file dialog")
        << "click 选择文件按钮\nprint grid\n"
        << QStringList{}
        << "error\t1\t打开文件对话框没有可用的回答（answer file 或 answer cancel）";
    QTest::newRow("missing answer for a question")
        << QString::fromUtf8(kSalesTable) + "cursor 1 1\nclick 删除行按钮\nprint grid\n"
        << kSalesTableOutput
        << "error\t10\t询问“是否要删除当前行？”没有可用的回答（answer ok 或 answer cancel）";
    QTest::newRow("wrong kind of answer") << "answer ok\nclick 选择文件按钮\n"
                                          << QStringList{}
                                          << "error\t2\t文件对话框遇到的回答是第 1 行的 answer "
                                             "ok，应为 answer file 或 answer cancel";
    // The open dialog confirms only an existing file: the workbook chosen before stays.
    QTest::newRow("open answer names a missing file")
        << QString::fromUtf8(kSalesTable) + "answer file {TMP}/无此文件.xls\nclick 选择文件按钮\n"
        << kSalesTableOutput
        << "error\t10\t第 9 行的 answer file "
           "给打开文件对话框的“{TMP}/无此文件.xls”不是已有的文件";
    QTest::newRow("open answer names a folder")
        << "answer file {TMP}\nclick 选择文件按钮\n"
        << QStringList{}
        << "error\t2\t第 1 行的 answer file 给打开文件对话框的“{TMP}”不是已有的文件";
    QTest::newRow("open answer names a device")
        << "answer file /dev/null\nclick 选择文件按钮\n"
        << QStringList{}
        << "error\t2\t第 1 行的 answer file 给打开文件对话框的“/dev/null”不是已有的文件";
    // An unused answer is reported at the end with its own line: `print grid` still ran. The next
    // row shows that `close` ends the run before the later `print grid`.
    QTest::newRow("leftover answer")
        << "answer cancel\nanswer ok\nprint grid\n"
        << QStringList{"grid\t1\t1", "row\t"} << "error\t1\t这个回答没有对话框或询问用上";
    QTest::newRow("leftover answer after close")
        << "answer file x.xls\nclose\nprint grid\n"
        << QStringList{} << "error\t1\t这个回答没有对话框或询问用上";
    QTest::newRow("typing into a disabled control")
        << "type 开始行编辑框 5\n"
        << QStringList{} << "error\t1\t控件“开始行编辑框”不可用（已禁用）";
    QTest::newRow("choosing in a disabled combo box")
        << "choose 关联列组合框 #0\n"
        << QStringList{} << "error\t1\t控件“关联列组合框”不可用（已禁用）";
    QTest::newRow("clicking a label") << "click 标签1\n"
                                      << QStringList{} << "error\t1\t“标签1”不是按钮或复选框";
    QTest::newRow("typing into a button") << "type 插入列按钮 x\n"
                                          << QStringList{}
                                          << "error\t1\t“插入列按钮”不是编辑框或可编辑的组合框，"
                                             "不能输入文字";
    QTest::newRow("unknown item") << "choose 表组合框 销售\n"
                                  << QStringList{} << "error\t1\t组合框“表组合框”中没有项目“销售”";
    // 表组合框 holds two items (销售 and 空表, see printControlsDescribesEveryControl), counted from #0,
    // so #2 is past the end.
    QTest::newRow("item index past the end")
        << QString::fromUtf8(kSalesTable) + "choose 表组合框 #2\n"
        << kSalesTableOutput << "error\t9\t组合框“表组合框”中没有项目“#2”";
    QTest::newRow("cursor on a heading row")
        << QString::fromUtf8(kSalesTable) + "cursor 0 1\n"
        << kSalesTableOutput
        << "error\t9\t单元格 (0, 1) 不能放光标：表格有 5 行 3 列，第 0 行和第 0 列是标题";
    QTest::newRow("cursor outside the table")
        << QString::fromUtf8(kSalesTable) + "cursor 5 1\n"
        << kSalesTableOutput
        << "error\t9\t单元格 (5, 1) 不能放光标：表格有 5 行 3 列，第 0 行和第 0 列是标题";
    QTest::newRow("realign before any key-aligned insertion")
        << "print grid\nrealign blanks\n"
        << QStringList{"grid\t1\t1", "row\t"}
        << "error\t2\t上一个表格操作不是按关联列插入，不能按相似键重新对齐";
    QTest::newRow("realign after another table command")
        << QString::fromUtf8(kSalesTable) + "realign blanks\n"
        << kSalesTableOutput << "error\t9\t上一个表格操作不是按关联列插入，不能按相似键重新对齐";
    QTest::newRow("realign of an unknown reading")
        << "print grid\nrealign blanks spaces\n"
        << QStringList{}
        << "error\t2\t未知的相似方式：“spaces”（可用 blanks、width、case、number）";
    QTest::newRow("realign of no reading")
        << "realign\n"
        << QStringList{} << "error\t1\trealign 需要一个或多个相似方式：blanks、width、case、number";
    QTest::newRow("select without a workbook")
        << "print grid\nselect C\n"
        << QStringList{"grid\t1\t1", "row\t"} << "error\t2\t还没有选择工作簿，不能在查看器中选择";
    QTest::newRow("select of no range")
        << "print grid\nselect C:5\n"
        << QStringList{} << "error\t2\tselect 需要区域，例如 AB、C:F、AB2:AB5000 或 C,E,AB";
    // The sheet shown has 30 columns, A to AD, so AE is the first column past it.
    QTest::newRow("select past the sheet's columns")
        << QString::fromUtf8(kSelectionBook) + "select C,AE\n"
        << QStringList{"dialog\topen\tEXCEL文件(*.xls)\t{FIX}/merge-所选列.xlsx"}
        << "error\t3\t区域“C,AE”不在工作表的表格中（查看器中有 1200 行 30 列）";
    QTest::newRow("select past the sheet's rows")
        << QString::fromUtf8(kSelectionBook) + "select C1201:C1300\n"
        << QStringList{"dialog\topen\tEXCEL文件(*.xls)\t{FIX}/merge-所选列.xlsx"}
        << "error\t3\t区域“C1201:C1300”不在工作表的表格中（查看器中有 1200 行 30 列）";
    QTest::newRow("select of row 0")
        << QString::fromUtf8(kSelectionBook) + "select C0:C5\n"
        << QStringList{"dialog\topen\tEXCEL文件(*.xls)\t{FIX}/merge-所选列.xlsx"}
        << "error\t3\t区域“C0:C5”不在工作表的表格中（查看器中有 1200 行 30 列）";
    QTest::newRow("undo with nothing done")
        << "print grid\nundo\n"
        << QStringList{"grid\t1\t1", "row\t"} << "error\t2\t没有可撤销的表格操作";
    QTest::newRow("redo after everything was redone")
        << QString::fromUtf8(kSalesTable) + "undo\nredo\nredo\n"
        << kSalesTableOutput << "error\t11\t没有可重做的表格操作";
    QTest::newRow("redo after a new command")
        << QString::fromUtf8(kSalesTable) + "undo\ntype 插入列编辑框 D\nclick 插入列按钮\nredo\n"
        << kSalesTableOutput + QStringList{"notice\t提示\t插入列完成"}
        << "error\t12\t没有可重做的表格操作";
    QTest::newRow("bad cursor syntax")
        << "cursor 1\n"
        << QStringList{} << "error\t1\tcursor 需要行号和列号（整数），或 none";
    // The marker makes scriptErrors run a script path that does not exist instead of writing a
    // file. The message ends with the system's error text.
    QTest::newRow("unreadable script") << "{NOSCRIPT}" << QStringList{}
                                       << "error\t0\t无法读取脚本“{TMP}/missing.txt”：No such file "
                                          "or directory";
}

// Each row selects a range in the viewer and inserts it with 插入所选列按钮. An empty `out` means that
// viewerSelection checks the output itself.
void TestBatch::viewerSelection_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("out");
    const QString open = QString::fromUtf8(kSelectionBook);
    const QString opened = "dialog\topen\tEXCEL文件(*.xls)\t{FIX}/merge-所选列.xlsx";
    const QString done = "notice\t提示\t插入列完成";

    // With row 1 outside the range, the title comes from row 1 (列AB) and the four selected rows
    // follow it. The grid has 5 rows.
    QTest::newRow("a column past Z, rows past 999 under the title row")
        << open + "choose 表组合框 宽\nselect AB998:AB1001\nclick 插入所选列按钮\nprint grid\n"
        << QStringList{opened,        done,          "grid\t5\t1",   "row\t列AB",
                       "row\tAB-998", "row\tAB-999", "row\tAB-1000", "row\tAB-1001"};
    // The range is cut at the sheet's last row, 1200, which leaves two rows. The one column takes
    // the typed title.
    QTest::newRow("a typed title for one column")
        << open + "type 列标题编辑框 金额\nselect AD1199:AD2000\nclick 插入所选列按钮\nprint grid\n"
        << QStringList{opened, done, "grid\t3\t1", "row\t金额", "row\tAD-1199", "row\tAD-1200"};
    // Columns go in from left to right whatever order they were written in. With several columns
    // the typed title is not used, and each column takes the text of its row 1.
    QTest::newRow("a span and a list, left to right, each its own title")
        << open + "type 列标题编辑框 不用\nselect E2:E3,B2:C3\nclick 插入所选列按钮\nprint grid\n"
        << QStringList{opened,
                       done,
                       "grid\t3\t3",
                       "row\t列B\t列C\t列E",
                       "row\tB-2\tC-2\tE-2",
                       "row\tB-3\tC-3\tE-3"};
    // The key column first (the form), then three columns apart in one
    // command aligned on it: one notice, one undo step.
    QTest::newRow("three columns apart on key, one undo step")
        << open + "choose 表组合框 键\ntype 插入列编辑框 A\nclick 插入列按钮\nclick 关联列选择框\n"
                  "choose 表组合框 宽\nselect C,K,AB\nclick 插入所选列按钮\nprint grid\n"
                  "undo\nprint grid\nredo\nprint grid\n"
        << QStringList{opened,
                       done,
                       done,
                       "grid\t5\t4",
                       "row\t编号\t列C\t列K\t列AB",
                       "row\tK0003\tC-1199\tK-1199\tAB-1199",
                       "row\tK0005\tC-1197\tK-1197\tAB-1197",
                       "row\tK1200\tC-2\tK-2\tAB-2",
                       "row\tK9999\t\t\t",
                       "grid\t5\t1",
                       "row\t编号",
                       "row\tK0003",
                       "row\tK0005",
                       "row\tK1200",
                       "row\tK9999",
                       "grid\t5\t4",
                       "row\t编号\t列C\t列K\t列AB",
                       "row\tK0003\tC-1199\tK-1199\tAB-1199",
                       "row\tK0005\tC-1197\tK-1197\tAB-1197",
                       "row\tK1200\tC-2\tK-2\tAB-2",
                       "row\tK9999\t\t\t"};
    // One column A to Z selected fills the letter box, as a click on its heading does.
    QTest::newRow("one column A-Z fills the letter box") << open + "select D\nprint controls\n"
                                                         << QStringList{};
}

// Rows with expected output compare it whole. Otherwise the controls printed must be exactly
// kControlOrder, and the letter box must hold D.
void TestBatch::viewerSelection() {
    QFETCH(QString, script);
    QFETCH(QStringList, out);
    const Run run = play(script);
    QCOMPARE(run.err, QStringList());
    QCOMPARE(run.exitCode, 0);
    if (!out.isEmpty()) {
        QCOMPARE(run.out, out);
        return;
    }
    // print controls: the specified controls only, the letter box holding D.
    QStringList controls;
    for (const QString& line : run.out) {
        const QStringList fields = line.split(u'\t');
        if (fields[0] == u"control")
            controls << fields[1];
        if (fields[0] == u"control" && fields[1] == u"插入列编辑框")
            QCOMPARE(fields[10], QStringLiteral("D"));
    }
    QCOMPARE(controls, kControlOrder);
}

// A range starting at row 1 takes row 1 as the title (列AC) and rows 2 to 1100 as data: 1100 grid
// rows with no title row added.
void TestBatch::viewerSelectionPastRow999WithoutTitleRow() {
    const Run run = play(QString::fromUtf8(kSelectionBook) +
                         "select AC1:AC1100\nclick 插入所选列按钮\nprint grid\n");
    QCOMPARE(run.err, QStringList());
    QCOMPARE(run.exitCode, 0);
    QStringList expected{"dialog\topen\tEXCEL文件(*.xls)\t{FIX}/merge-所选列.xlsx",
                         "notice\t提示\t插入列完成", "grid\t1100\t1", "row\t列AC"};
    for (const QString& text : textsOf("AC", 2, 1100))
        expected << "row\t" + text;
    QCOMPARE(run.out, expected);
}

// After the undo the grid is back to one empty cell. After the redo it holds 1200 rows of ten
// columns: the title row and rows 2 to 1200.
void TestBatch::viewerColumnsUndoneAtOnce() {
    // Ten whole columns in one command, all undone by one undo.
    const Run run = play(QString::fromUtf8(kSelectionBook) +
                         "select B:K\nclick 插入所选列按钮\nundo\nprint grid\nredo\n"
                         "print grid\n");
    QCOMPARE(run.err, QStringList());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.mid(0, 4),
             (QStringList{"dialog\topen\tEXCEL文件(*.xls)\t{FIX}/merge-所选列.xlsx",
                          "notice\t提示\t插入列完成", "grid\t1\t1", "row\t"}));
    QCOMPARE(run.out.value(4), QStringLiteral("grid\t1200\t10"));
    QCOMPARE(run.out.value(5),
             QStringLiteral("row\t列B\t列C\t列D\t列E\t列F\t列G\t列H\t列I\t列J\t列K"));
    QCOMPARE(run.out.last(),
             QStringLiteral("row\tB-1200\tC-1200\tD-1200\tE-1200\tF-1200\tG-1200\tH-1200\t"
                            "I-1200\tJ-1200\tK-1200"));
}

// Every script error exits with code 2 and writes exactly one record to standard error; standard
// output holds only what ran before it.
void TestBatch::scriptErrors() {
    QFETCH(QString, script);
    QFETCH(QStringList, out);
    QFETCH(QString, error);
    const Run run = script == u"{NOSCRIPT}" ? runVostrel({"--batch", tmp_.filePath("missing.txt")})
                                            : play(script);
    QCOMPARE(run.err, QStringList{error});
    QCOMPARE(run.out, out);
    QCOMPARE(run.exitCode, 2);
}

// The fixture is copied to a name whose one backslash ("\\" in the source) must come out doubled
// in the dialog record. Tabs, line breaks and carriage returns in cells print as \t, \n and \r,
// and backslashes in cells are doubled.
void TestBatch::escapesInOutputFields() {
    // A file name holding a backslash, texts holding a tab, a newline, backslashes, a CR.
    const QString source = tmp_.filePath("反\\斜杠.xls");
    QVERIFY(QFile::copy(fixtures() + "/batch-转义.xls", source));
    const Run run = play("answer file {TMP}/反\\斜杠.xls\n"
                         "click 选择文件按钮\n"
                         "type 插入列编辑框 A\n"
                         "type 列标题编辑框 标题\\备注\n"
                         "click 插入列按钮\n"
                         "print grid\n");
    QCOMPARE(run.err, QStringList());
    QCOMPARE(run.out, (QStringList{"dialog\topen\tEXCEL文件(*.xls)\t{TMP}/反\\\\斜杠.xls",
                                   "notice\t提示\t插入列完成", "grid\t5\t1", "row\t标题\\\\备注",
                                   "row\ta\\tb", "row\t第一行\\n第二行", "row\tC:\\\\数据\\\\表",
                                   "row\t回车\\r符"}));
    QCOMPARE(run.exitCode, 0);
}

// "-" reads the script from standard input, which runVostrel closes after writing it.
void TestBatch::scriptFromStandardInput() {
    const Run run = runVostrel({"--batch", "-"}, "print grid\ncursor none\nclose\n");
    QCOMPARE(run.err, QStringList());
    // A one-column row still has its one (empty) field.
    QCOMPARE(run.out, (QStringList{"grid\t1\t1", "row\t"}));
    QCOMPARE(run.exitCode, 0);
}

// `picture` prints nothing itself, so the first record is the window record of `print controls`.
// The image's size in device-independent pixels must equal that record's width and height.
void TestBatch::pictureOfTheWindow() {
    const Run run = play("picture {TMP}/窗口.png\nprint controls\n");
    QCOMPARE(run.err, QStringList());
    QCOMPARE(run.exitCode, 0);
    QVERIFY(!run.out.isEmpty());
    const QStringList window = run.out[0].split(u'\t');
    QCOMPARE(window.size(), 4);
    QImage picture;
    QVERIFY(picture.load(tmp_.filePath("窗口.png"), "PNG"));
    QCOMPARE(picture.size() / picture.devicePixelRatio(),
             QSize(window[2].toInt(), window[3].toInt()));
}

// `savedTo` is the save path written in the shipped script, which examplesRun must find and
// replace.
void TestBatch::examplesRun_data() {
    QTest::addColumn<QString>("example");
    QTest::addColumn<QString>("savedTo");
    QTest::addColumn<QStringList>("grid");
    QTest::newRow("plain merge") << "plain-merge.txt"
                                 << "/tmp/vostrel-plain-merge.xls"
                                 << QStringList{"grid\t6\t3",
                                                "row\t学号\t姓名\t期中语文",
                                                "row\t2024001\t陈晨\t88",
                                                "row\t2024002\t林悦\t95",
                                                "row\t2024003\t王磊\t72",
                                                "row\t2024004\t赵雪\t90",
                                                "row\t2024005\t孙浩\t67"};
    QTest::newRow("key merge") << "key-merge.txt"
                               << "/tmp/vostrel-key-merge.xls"
                               << QStringList{"grid\t6\t3",
                                              "row\t学号\t姓名\t期末数学",
                                              "row\t2024001\t陈晨\t95",
                                              "row\t2024002\t林悦\t82",
                                              "row\t2024003\t王磊\t",
                                              "row\t2024004\t赵雪\t97",
                                              "row\t2024005\t孙浩\t"};
}

// Reads the example from examples/, points its save path into tmp_ and plays it from the
// repository's folder, so relative fixture paths in the script resolve. The saved workbook must
// hold one row for each row record, which is the block's length minus its grid record.
void TestBatch::examplesRun() {
    QFETCH(QString, example);
    QFETCH(QString, savedTo);
    QFETCH(QStringList, grid);
    // The shipped script, run from the repository's folder as run.sh does, saving
    // into the test's temporary folder instead of /tmp.
    QFile file(sourceDir() + "/examples/" + example);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString script = QString::fromUtf8(file.readAll());
    QVERIFY(script.contains(savedTo));
    script.replace(savedTo, "{TMP}/" + example + ".xls");
    const Run run = play(script, sourceDir());
    QCOMPARE(run.err, QStringList());
    QCOMPARE(run.exitCode, 0);
    const qsizetype at = run.out.indexOf(grid.first());
    QVERIFY(at >= 0);
    QCOMPARE(run.out.mid(at, grid.size()), grid);
    QCOMPARE(run.out.last(), QStringLiteral("notice\t提示\t保存文件成功"));
    QCOMPARE(readBack(tmp_.filePath(example + ".xls"))["sheets"]
                 .toArray()[0]
                 .toObject()["rows"]
                 .toArray()
                 .size(),
             grid.size() - 1);
}

// The state folder is what runVostrel sets XDG_STATE_HOME to. A run without --journal must not
// create it.
void TestBatch::journalOnlyWithTheOption() {
    QDir(tmp_.filePath("state")).removeRecursively();
    const Run run = play(QString::fromUtf8(kSalesTable) + "close\n");
    QCOMPARE(run.exitCode, 0);
    QVERIFY(!QFileInfo::exists(tmp_.filePath("state")));
}

// The first script runs in one session and the second in the next, both journaled. `filesLeft`
// holds name patterns, each of which must match exactly one file in the journal folder.
void TestBatch::journalAcrossSessions_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QStringList>("output");
    QTest::addColumn<QStringList>("filesLeft"); // patterns, one file each
    const QString save = QStringLiteral("answer file {TMP}/日志.xlsx\nclick 保存合并按钮\n");
    const QString deleteRow = QStringLiteral("cursor 2 1\nanswer ok\nclick 删除行按钮\n");
    const QStringList emptyGrid{"grid\t1\t1", "row\t"};
    QStringList fourRows{"grid\t4\t3", kSalesGrid[1], kSalesGrid[2], kSalesGrid[4], kSalesGrid[5]};
    QTest::newRow("saved, then closed: nothing offered")
        << QString::fromUtf8(kSalesTable) + save + "close\n"
        << "answer ok\nprint grid\n"
        << emptyGrid << QStringList{};
    QTest::newRow("changed after saving: offered, OK")
        << QString::fromUtf8(kSalesTable) + save + deleteRow << "answer ok\nprint grid\n"
        << (QStringList{"question\t提示\t上次的合并表没有保存（4行×3列，TIME），是否恢复？\tok"} +
            fourRows)
        << QStringList{"table-*.journal"};
    QTest::newRow("closed without saving: offered, Cancel")
        << QString::fromUtf8(kSalesTable) + deleteRow << "answer cancel\nprint grid\n"
        << (QStringList{
                "question\t提示\t上次的合并表没有保存（4行×3列，TIME），是否恢复？\tcancel"} +
            emptyGrid)
        << QStringList{"unsaved-*.journal"};
    QTest::newRow("cleared, then closed: nothing offered")
        << QString::fromUtf8(kSalesTable) + "click 清空数据按钮\n"
        << "answer cancel\nprint grid\n"
        << emptyGrid << QStringList{};
}

// The second run gives --journal before --batch. The question's time stamp is replaced by TIME,
// then the folder must hold exactly as many files as there are patterns.
void TestBatch::journalAcrossSessions() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QStringList, output);
    QFETCH(QStringList, filesLeft);
    QDir(journalFolder()).removeRecursively();
    const Run run = playJournaled(first);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QStringList());
    // The options in the other order the second time.
    const Run next = playJournaled(second, true);
    QCOMPARE(next.exitCode, 0);
    QCOMPARE(next.err, QStringList());
    QStringList out = next.out;
    // The time of the last change, as the question tells it.
    static const QRegularExpression time(
        QStringLiteral("\\d{4}/\\d{1,2}/\\d{1,2} \\d{1,2}:\\d{2}:\\d{2}"));
    if (!out.isEmpty() && out[0].startsWith("question\t"))
        out[0].replace(time, QStringLiteral("TIME"));
    QCOMPARE(out, output);
    const QDir folder(journalFolder());
    QCOMPARE(folder.entryList(QDir::Files).size(), filesLeft.size());
    for (const QString& pattern : filesLeft)
        QCOMPARE(folder.entryList({pattern}, QDir::Files).size(), qsizetype(1));
}

void TestBatch::recoveryQuestionWithoutAnswer() {
    QDir(journalFolder()).removeRecursively();
    QCOMPARE(playJournaled(QString::fromUtf8(kSalesTable)).exitCode, 0);
    const QStringList left = QDir(journalFolder()).entryList(QDir::Files);
    QCOMPARE(left.size(), qsizetype(1));
    QFile journal(QDir(journalFolder()).filePath(left[0]));
    QVERIFY(journal.open(QIODevice::ReadOnly));
    const QByteArray bytes = journal.readAll();
    journal.close();
    // The question finds no answer: a script error, and the journal stays as it was.
    const Run run = playJournaled("print grid\n");
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QStringList());
    QCOMPARE(run.err.size(), qsizetype(1));
    QVERIFY2(
        run.err[0].startsWith(QStringLiteral("error\t0\t询问“上次的合并表没有保存（5行×3列，")),
        qPrintable(run.err[0]));
    QCOMPARE(QDir(journalFolder()).entryList(QDir::Files), left);
    QVERIFY(journal.open(QIODevice::ReadOnly));
    QCOMPARE(journal.readAll(), bytes);
}

// `--help` prints the usage to standard output and exits 0; no platform option is needed.
void TestBatch::help() {
    const Run run = runVostrel({"--help"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QStringList());
    QVERIFY(!run.out.isEmpty());
    QVERIFY(run.out[0].startsWith(QStringLiteral("用法：vostrel [文件 ")));
    QVERIFY(run.out.join(u'\n').contains(QStringLiteral("--batch")));
}

// Every row must exit with code 2, print nothing to standard output and start standard error with
// the usage.
void TestBatch::malformedCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("--batch without a script") << QStringList{"--batch"};
    QTest::newRow("--journal without a folder") << QStringList{"--batch", "s.txt", "--journal"};
    QTest::newRow("--journal twice")
        << QStringList{"--journal", "a", "--batch", "s.txt", "--journal", "b"};
    // These command lines start the window rather than the scripted mode, so they pass -platform
    // offscreen: runVostrel has removed the display variables.
    QTest::newRow("--journal without --batch")
        << QStringList{"-platform", "offscreen", "--journal", "a"};
    // Qt's own options are taken first (the window needs a platform here).
    QTest::newRow("two files") << QStringList{"-platform", "offscreen", "a.xls", "b.xls"};
    QTest::newRow("unknown option") << QStringList{"-platform", "offscreen", "--open", "a.xls"};
}

void TestBatch::malformedCommandLine() {
    QFETCH(QStringList, arguments);
    const Run run = runVostrel(arguments);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QStringList());
    QVERIFY(!run.err.isEmpty());
    QVERIFY(run.err[0].startsWith(QStringLiteral("用法：vostrel")));
}

// The test process itself needs no GUI; only the child processes it starts create windows.
QTEST_GUILESS_MAIN(TestBatch)
#include "tst_batch.moc"
