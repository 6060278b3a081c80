/*
 * Drives the merge window's save command through scripted dialogs and checks the written file by
 * reading it back with a separate Python reader. Each test fills MergeWindow's grid, queues the
 * save dialog's answer, calls save(), then checks the notices, the dialogs shown, how many engine
 * instances CountingRegistry saw created, and what the folder holds. readBack runs kReadBack on
 * the file, and compareWithGrid matches every cell against the grid, so one test body covers the
 * .xls, .xlsx, .ods and .csv rows of formats_data. When run as root, unwritableFolder runs this
 * same binary again as another user to do the save.
 */
#include "tests/support/WindowTesting.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace vostrel;
using testing::CountingRegistry;
using testing::MergeWindow;

namespace {

// The only notice a successful save leaves; tests compare the whole notice list with it, so any
// extra notice fails them.
const QString kSaved = QStringLiteral("保存文件成功");

/// Reads the first sheet of a saved workbook with an independent reader
/// (xlrd for .xls, openpyxl for .xlsx, ElementTree for .ods, the csv module
/// for .csv) and prints, as JSON, its size and for every cell its kind, value
/// and number format. An OpenDocument string cell and a CSV field are text
/// by nature: they read as formatted "@", and the places without one inside
/// the size as blank.
const char* const kReadBack = R"PY(
import json, sys
path = sys.argv[1]
out = {"cells": {}}
def grid(rows):
    out["rows"] = len(rows)
    out["cols"] = max([len(r) for r in rows] + [0])
    for r in range(out["rows"]):
        for c in range(out["cols"]):
            v = rows[r][c] if c < len(rows[r]) else ""
            out["cells"]["%d,%d" % (r, c)] = ["text" if v else "blank", v, "@"]
if path.lower().endswith(".csv"):
    import csv
    with open(path, encoding="utf-8-sig", newline="") as f:
        grid([row for row in csv.reader(f)] or [[""]])
elif path.lower().endswith(".ods"):
    import zipfile
    import xml.etree.ElementTree as ET
    T = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
    P = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}p"
    table = next(ET.fromstring(zipfile.ZipFile(path).read("content.xml")).iter(T + "table"))
    rows = []
    for row in table.iter(T + "table-row"):
        cells = []
        for cell in row.iter(T + "table-cell"):
            text = "\n".join("".join(p.itertext()) for p in cell.iter(P))
            cells += [text] * int(cell.get(T + "number-columns-repeated", "1"))
        while cells and not cells[-1]:
            cells.pop()
        rows += [cells] * int(row.get(T + "number-rows-repeated", "1"))
    while rows and not rows[-1]:
        rows.pop()
    grid(rows or [[""]])
elif path.lower().endswith(".xlsx"):
    import openpyxl
    ws = openpyxl.load_workbook(path).worksheets[0]
    out["rows"], out["cols"] = ws.max_row, ws.max_column
    for (r, c), cell in ws._cells.items():
        v = cell.value
        kind = "blank" if v is None else ("text" if isinstance(v, str) else "other")
        out["cells"]["%d,%d" % (r - 1, c - 1)] = [kind, "" if v is None else str(v), cell.number_format]
else:
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True)
    sh = book.sheet_by_index(0)
    out["rows"], out["cols"] = sh.nrows, sh.ncols
    kinds = {0: "empty", 1: "text", 2: "other", 3: "other", 4: "other", 5: "other", 6: "blank"}
    for r in range(sh.nrows):
        for c in range(sh.row_len(r)):
            cell = sh.cell(r, c)
            if cell.ctype == 0:
                continue
            fmt = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
            out["cells"]["%d,%d" % (r, c)] = [kinds[cell.ctype], str(cell.value), fmt]
print(json.dumps(out, ensure_ascii=False))
)PY";

// The reader's result: rows and cols stay -1 when the reader failed or printed no such key, and
// error is filled only when the reader did not finish or exited non-zero.
struct ReadBack {
    int rows = -1;
    int cols = -1;
    QJsonObject cells; // "row,column" -> [kind, value, format]
    QString error;
};

// Runs kReadBack as python3 -c SCRIPT PATH, so the script gets the path as sys.argv[1]. It waits
// at most 120 seconds; a timeout or a non-zero exit returns the reader's standard error. Output
// that is not a JSON object leaves the sizes at -1, which compareWithGrid then reports as a size
// mismatch.
ReadBack readBack(const QString& path) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(kReadBack), path});
    ReadBack result;
    if (!python.waitForFinished(120'000) || python.exitCode() != 0) {
        result.error = QString::fromUtf8(python.readAllStandardError());
        return result;
    }
    const QJsonObject json = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    result.rows = json.value("rows").toInt(-1);
    result.cols = json.value("cols").toInt(-1);
    result.cells = json.value("cells").toObject();
    return result;
}

/// Compares every cell of the saved sheet with the grid: a text cell with the
/// grid's text, or (for an empty grid cell) an empty or blank cell, all
/// formatted "@". Empty when equal, else the first difference.
QString compareWithGrid(const ReadBack& saved, const grid::MergeGrid& grid) {
    // A failed reader is reported first, so its -1 sizes are never mistaken for a size difference.
    if (!saved.error.isEmpty())
        return QStringLiteral("reader failed: ") + saved.error;
    // The size is checked before the cells, so the loop below can expect every key from 0,0 to the
    // last row and column.
    if (saved.rows != grid.RowCount() || saved.cols != grid.ColCount())
        return QStringLiteral("size %1 x %2, grid %3 x %4")
            .arg(saved.rows)
            .arg(saved.cols)
            .arg(grid.RowCount())
            .arg(grid.ColCount());
    // Column by column and row by row, as fill writes them; the first mismatch found is the one
    // returned.
    for (int c = 0; c < grid.ColCount(); ++c) {
        for (int r = 0; r < grid.RowCount(); ++r) {
            const QString key = QStringLiteral("%1,%2").arg(r).arg(c);
            const QString text = QString::fromStdString(grid.cellText(r, c));
            // A key the reader did not print gives an empty array. The xls branch skips cells of
            // type 0, so an empty grid cell has to be written there as a formatted blank, not left
            // out.
            const QJsonArray cell = saved.cells.value(key).toArray();
            if (cell.size() != 3)
                return QStringLiteral("cell %1 not written").arg(key);
            const QString kind = cell[0].toString();
            // Any text cell passes the kind check. A blank cell passes only where the grid's text
            // is empty, e.g. cell (4,1) of fillTitlesAndTenRows, which the csv and ods readers
            // report as blank with an empty value.
            const bool kindOk = kind == "text" || (text.isEmpty() && kind == "blank");
            // Value and format are compared as strings. A number or formula written in place of
            // text fails here, through its kind other or a format that is not @.
            if (!kindOk || cell[1].toString() != text || cell[2].toString() != "@")
                return QStringLiteral("cell %1: %2 '%3' format '%4', grid '%5'")
                    .arg(key, kind, cell[1].toString(), cell[2].toString(), text);
        }
    }
    return {};
}

/// Gives the grid `rows` × `columns` cells with texts from `text`.
void fill(grid::MergeGrid& grid, int rows, int columns,
          const std::function<QString(int, int)>& text) {
    // Sets the size first and then each cell, column by column; text is called once per cell.
    grid.setRowCount(rows);
    grid.setColCount(columns);
    for (int c = 0; c < columns; ++c) {
        for (int r = 0; r < rows; ++r)
            grid.setCellText(r, c, text(r, c).toStdString());
    }
}

/// Titles in row 0 and ten data rows in three columns, among them a text of
/// digits with leading zeros, a number-like text, an empty cell and Chinese.
void fillTitlesAndTenRows(grid::MergeGrid& grid) {
    // Worked cells: (2,0) is 002 because arg pads to three digits with zeros, (4,1) is empty,
    // (7,2) is =1+1 and (3,2) is 30.50. All of them must come back as text and not as numbers or
    // formulas.
    fill(grid, 11, 3, [](int r, int c) -> QString {
        if (r == 0)
            return QStringList{"编号", "名称", "金额"}[c];
        if (c == 0)
            return QStringLiteral("%1").arg(r, 3, 10, QLatin1Char('0'));
        if (c == 1)
            return r == 4 ? QString() : QStringLiteral("名称%1").arg(r);
        return r == 7 ? QStringLiteral("=1+1") : QStringLiteral("%1.50").arg(r * 10);
    });
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    // A file that is missing or cannot be opened gives <missing>, so a comparison with the old
    // content fails and shows that word.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QStringList entries(const QString& folder) {
    // Hidden entries are listed too, so a hidden temporary file left beside the result fails the
    // comparisons with a one-name list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestSaveMerge : public QObject {
    Q_OBJECT
private slots:
    // File names shared by the per-format tests. The upper-case row expects the extension to be
    // matched regardless of case; the reader script also lowercases the path before choosing a
    // reader.
    void formats_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("xls") << QStringLiteral("合并结果.xls");
        QTest::newRow("xlsx") << QStringLiteral("合并结果.xlsx");
        QTest::newRow("upper-case XLSX") << QStringLiteral("合并结果.XLSX");
        QTest::newRow("ods") << QStringLiteral("合并结果.ods");
        QTest::newRow("csv") << QStringLiteral("合并结果.csv");
    }

    // A fresh table saves one empty text-formatted cell A1.
    void freshTable_data() { formats_data(); }
    // The file answer is queued before save(), because the save dialog shown inside save() takes
    // its answer from the script.
    void freshTable() {
        QFETCH(QString, name);
        QTemporaryDir dir;
        MergeWindow w;
        const QString path = dir.filePath(name);
        w.dialogs.answerFile(path);
        w.save();
        QCOMPARE(w.dialogs.notices(), QStringList{kSaved});
        QCOMPARE(w.dialogs.savedFiles(), QStringList{path}); // its folder remembered
        // The first dialog shown is the save dialog, and its caption is the same for every format
        // row, .csv and .ods included.
        QCOMPARE(w.dialogs.shown().front().kind, testing::ScriptedDialogs::Shown::Kind::SaveDialog);
        QCOMPARE(w.dialogs.shown().front().caption, QStringLiteral("EXCEL工作簿文件(*.XLS)"));
        const ReadBack saved = readBack(path);
        // An empty grid still saves a 1 × 1 sheet, and compareWithGrid then requires that single
        // cell to be empty or blank and formatted @.
        QCOMPARE(saved.rows, 1);
        QCOMPARE(saved.cols, 1);
        const QString difference = compareWithGrid(saved, w.grid());
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // The result is the only entry in the folder, so the save left no side files.
        QCOMPARE(entries(dir.path()), QStringList{name});
    }

    void titlesAndTenRows_data() { formats_data(); }
    void titlesAndTenRows() {
        QFETCH(QString, name);
        QTemporaryDir dir;
        MergeWindow w;
        fillTitlesAndTenRows(w.grid());
        // Saving must not change the grid; the snapshot taken here is compared after the save.
        const testing::GridSnapshot before = testing::snapshot(w.grid());
        const QString path = dir.filePath(name);
        w.dialogs.answerFile(path);
        w.save();
        QCOMPARE(w.dialogs.notices(), QStringList{kSaved});
        const ReadBack saved = readBack(path);
        const QString difference = compareWithGrid(saved, w.grid());
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // The leading zeros survive, which shows that row 2's code was written as text and not as
        // the number 2.
        QCOMPARE(saved.cells.value("2,0").toArray()[1].toString(), QStringLiteral("002"));
        QVERIFY(testing::snapshot(w.grid()) == before);
        // After a successful save the second common dialog holds the saved path.
        // cancelStartsNoEngine shows that it stays empty on cancel.
        QCOMPARE(w.controls().通用对话框2->fileName, path);
    }

    // Columns after Z are written as AA, AB, …
    void twentySevenColumns_data() { formats_data(); }
    void twentySevenColumns() {
        QFETCH(QString, name);
        QTemporaryDir dir;
        MergeWindow w;
        // The texts carry one-based column numbers, so column index 26, the 27th column, holds
        // 列27行0 in row 0.
        fill(w.grid(), 2, 27,
             [](int r, int c) { return QStringLiteral("列%1行%2").arg(c + 1).arg(r); });
        const QString path = dir.filePath(name);
        w.dialogs.answerFile(path);
        w.save();
        QCOMPARE(w.dialogs.notices(), QStringList{kSaved});
        const ReadBack saved = readBack(path);
        const QString difference = compareWithGrid(saved, w.grid());
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QCOMPARE(saved.cells.value("0,26").toArray()[1].toString(), QStringLiteral("列27行0"));
    }

    void overwritesAnExistingFile_data() { formats_data(); }
    void overwritesAnExistingFile() {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        // The old content is not a workbook, so a successful read-back shows that the file was
        // replaced as a whole.
        writeFile(path, "旧文件");
        MergeWindow w;
        fillTitlesAndTenRows(w.grid());
        w.dialogs.answerFile(path);
        w.save();
        QCOMPARE(w.dialogs.notices(), QStringList{kSaved});
        const QString difference = compareWithGrid(readBack(path), w.grid());
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // Replacing the file leaves no backup or temporary file beside it.
        QCOMPARE(entries(dir.path()), QStringList{name});
    }

    // A name without extension is saved with ".xls"; an existing file of that
    // name is replaced only after the question is answered with OK.
    void nameWithoutExtension_data() {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("replace");
        QTest::newRow("new file") << false << false;
        QTest::newRow("existing, replaced") << true << true;
        QTest::newRow("existing, kept") << true << false;
    }
    void nameWithoutExtension() {
        QFETCH(bool, exists);
        QFETCH(bool, replace);
        QTemporaryDir dir;
        // The folder's name contains a dot, so only the file name, which has none, decides whether
        // .xls is appended.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("月报.2026")));
        const QString chosen = dir.filePath(QStringLiteral("月报.2026/合并结果"));
        const QString path = chosen + QStringLiteral(".xls");
        // Only the existing-file rows create the old file and queue an answer to the replace
        // question.
        if (exists)
            writeFile(path, "旧文件");
        // CountingRegistry counts the instances created. Building the window creates one, and a
        // save that goes as far as writing creates one more.
        CountingRegistry counting;
        MergeWindow w(counting.registry());
        fillTitlesAndTenRows(w.grid());
        w.dialogs.answerFile(chosen);
        if (exists)
            replace ? w.dialogs.answerOk() : w.dialogs.answerCancel();
        w.save();

        // In every row, nothing is written under the bare chosen name.
        QCOMPARE(QFile::exists(chosen), false);
        if (exists) {
            // shown()[0] is the save dialog, so the replace question is the second dialog shown.
            QCOMPARE(w.dialogs.shown()[1].kind, testing::ScriptedDialogs::Shown::Kind::Question);
            QCOMPARE(w.dialogs.shown()[1].caption, QStringLiteral("提示"));
            QCOMPARE(w.dialogs.shown()[1].text, QStringLiteral("文件已存在，是否替换？"));
        }
        // A declined replace leaves no notice at all, keeps the old bytes and starts no instance
        // for the save.
        if (exists && !replace) {
            QVERIFY(w.dialogs.notices().isEmpty());
            QCOMPARE(contentOf(path), QByteArray("旧文件"));
            QCOMPARE(counting.created(), 1); // the window's own instance only
            return;
        }
        QCOMPARE(w.dialogs.notices(), QStringList{kSaved});
        const QString difference = compareWithGrid(readBack(path), w.grid());
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // A new or replaced file means exactly one instance beyond the window's own.
        QCOMPARE(counting.created(), 2);
        // Every queued answer was used; in the replaced row that includes the OK to the question.
        QVERIFY(!w.dialogs.answersLeft());
    }

    void cancelStartsNoEngine() {
        QTemporaryDir dir;
        CountingRegistry counting;
        MergeWindow w(counting.registry());
        // Building the window has already created one instance.
        QCOMPARE(counting.created(), 1);
        fillTitlesAndTenRows(w.grid());
        w.dialogs.answerCancel();
        w.save();
        QCOMPARE(counting.created(), 1);
        // Only the save dialog was shown, and the script recorded no problems.
        QCOMPARE(w.dialogs.shown().size(), std::size_t{1});
        QVERIFY(w.dialogs.problems().isEmpty());
        // A cancelled dialog leaves the remembered save path empty.
        QCOMPARE(w.controls().通用对话框2->fileName, QString());
    }

    // Each save starts and ends an instance of its own; the dialog offers the
    // last path the next time.
    void twoSavesInARow() {
        QTemporaryDir dir;
        CountingRegistry counting;
        MergeWindow w(counting.registry());
        fillTitlesAndTenRows(w.grid());
        const QString first = dir.filePath(QStringLiteral("第一.xls"));
        const QString second = dir.filePath(QStringLiteral("第二.xlsx"));
        w.dialogs.answerFile(first);
        w.save();
        // A successful save stores its path in the second common dialog.
        QCOMPARE(w.controls().通用对话框2->fileName, first);
        w.grid().setCellText(1, 1, "改过");
        w.dialogs.answerFile(second);
        w.save();
        // Three instances: the window's own plus one for each save.
        QCOMPARE(counting.created(), 3);
        QCOMPARE(w.dialogs.notices(), (QStringList{kSaved, kSaved}));
        // The first file still holds the text (1,1) had before the change, so changing the grid
        // after a save does not touch the saved file.
        QCOMPARE(readBack(first).cells.value("1,1").toArray()[1].toString(),
                 QStringLiteral("名称1"));
        const QString difference = compareWithGrid(readBack(second), w.grid());
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // A table the chosen format cannot hold is refused before an instance is
    // started or anything is written; at the limit it is saved.
    void limits_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("characters");     // of cell (1, 0), 0 for none
        QTest::addColumn<QStringList>("notice"); // parts of the notice; kSaved when saved
        QTest::addColumn<bool>("suggestsXlsx");
        const QStringList saved{kSaved};
        // Each refused row must name the grid's count and the format's limit. Only the xls row and
        // column overflows must also suggest saving as .xlsx.
        QTest::newRow("xls 65537 rows")
            << "表.xls" << 65537 << 1 << 0 << QStringList{"65537", "65536"} << true;
        QTest::newRow("xls 257 columns")
            << "表.xls" << 2 << 257 << 0 << QStringList{"257", "256"} << true;
        QTest::newRow("xlsx 16385 columns")
            << "表.xlsx" << 2 << 16385 << 0 << QStringList{"16385", "16384"} << false;
        QTest::newRow("xlsx 1048577 rows")
            << "表.xlsx" << 1048577 << 1 << 0 << QStringList{"1048577", "1048576"} << false;
        QTest::newRow("xls cell of 32768")
            << "表.xls" << 2 << 1 << 32768 << QStringList{"A2", "32768", "32767"} << false;
        QTest::newRow("xlsx cell of 32768")
            << "表.xlsx" << 2 << 1 << 32768 << QStringList{"A2", "32768", "32767"} << false;
        // Tables exactly at a format's limit must save.
        QTest::newRow("xls 256 columns") << "表.xls" << 2 << 256 << 0 << saved << false;
        QTest::newRow("xls 65536 rows") << "表.xls" << 65536 << 1 << 0 << saved << false;
        QTest::newRow("xlsx cell of 32767") << "表.xlsx" << 2 << 1 << 32767 << saved << false;
        QTest::newRow("xls cell of 32767") << "表.xls" << 2 << 1 << 32767 << saved << false;
    }
    void limits() {
        QFETCH(QString, name);
        QFETCH(int, rows);
        QFETCH(int, columns);
        QFETCH(int, characters);
        QFETCH(QStringList, notice);
        QFETCH(bool, suggestsXlsx);
        QTemporaryDir dir;
        CountingRegistry counting;
        MergeWindow w(counting.registry());
        // Only a few cells are set: the two corners fix the used size, and cell A2 gets the long
        // text when a row asks for one.
        w.grid().setRowCount(rows);
        w.grid().setColCount(columns);
        w.grid().setCellText(0, 0, "标题");
        w.grid().setCellText(rows - 1, columns - 1, "末");
        if (characters > 0)
            w.grid().setCellText(1, 0, QString(characters, QChar(0x6C49)).toStdString()); // 汉
        const QString path = dir.filePath(name);
        w.dialogs.answerFile(path);
        w.save();
        QCOMPARE(w.dialogs.notices().size(), 1);
        // Rows whose expected notice is the success notice must save; every other row must be
        // refused.
        if (notice == QStringList{kSaved}) {
            QCOMPARE(w.lastNotice(), kSaved);
            QCOMPARE(counting.created(), 2);
            // Only tables under 1000 cells are read back. The larger ones are checked through the
            // success notice and the instance count alone.
            if (rows * columns < 1000) {
                const QString difference = compareWithGrid(readBack(path), w.grid());
                QVERIFY2(difference.isEmpty(), qPrintable(difference));
            }
            return;
        }
        for (const QString& part : notice)
            QVERIFY2(w.lastNotice().contains(part), qPrintable(w.lastNotice()));
        QCOMPARE(w.lastNotice().contains(QStringLiteral("请保存为.xlsx文件")), suggestsXlsx);
        // A refused save starts no instance beyond the window's own and writes nothing into the
        // folder.
        QCOMPARE(counting.created(), 1);
        QVERIFY(entries(dir.path()).isEmpty());
    }

    // Cancel while the cells are written or while the file is saved: the old
    // file stays as it was and nothing else is left in the folder.
    void cancelLeavesTheDisk_data() {
        QTest::addColumn<QString>("name");
        // One step per block of rows written (20,000 × 10 cells are four
        // blocks of about 64K cells), then the file's.
        QTest::addColumn<int>("cancelAt");
        QTest::newRow("xls, writing cells") << QStringLiteral("旧.xls") << 2;
        QTest::newRow("xlsx, writing cells") << QStringLiteral("旧.xlsx") << 4;
        // Step 5 comes after the four blocks of cells, so cancelling there falls on the file's own
        // step.
        QTest::newRow("xls, saving") << QStringLiteral("旧.xls") << 5;
        QTest::newRow("xlsx, saving") << QStringLiteral("旧.xlsx") << 5;
    }
    void cancelLeavesTheDisk() {
        QFETCH(QString, name);
        QFETCH(int, cancelAt);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        writeFile(path, "旧文件");
        MergeWindow w;
        // 200,000 cells, enough for the several progress steps the rows count on.
        fill(w.grid(), 20'000, 10,
             [](int r, int c) { return QStringLiteral("%1-%2").arg(r).arg(c); });
        w.dialogs.answerFile(path);
        // Scripts Cancel in the progress at the step given by the row.
        w.dialogs.cancelProgressAfter(cancelAt);
        w.save();
        // A cancelled save shows no notice, neither success nor failure.
        QVERIFY2(w.dialogs.notices().isEmpty(), qPrintable(w.dialogs.notices().join('\n')));
        QCOMPARE(contentOf(path), QByteArray("旧文件"));
        // Only the old file is left: no partial or temporary file remains.
        QCOMPARE(entries(dir.path()), QStringList{name});
    }

    // A folder the engine cannot write to: a notice with the reason, and the
    // old file in it stays. Root writes everywhere, so as root the save runs
    // in a copy of this test with the privileges of nobody.
    void unwritableFolder() {
        // This variable is set only for the child started below. The child does the save itself
        // and returns, and the checks on the folder are left to the parent.
        const QString lockedFromParent = qEnvironmentVariable("VOSTREL_LOCKED_FOLDER");
        if (!lockedFromParent.isEmpty()) {
            saveIntoLockedFolder(lockedFromParent);
            return;
        }
        QTemporaryDir dir;
        // QTemporaryDir creates its folder for its owner only; opening it lets a child running as
        // another user reach the locked folder inside.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        const QString locked = dir.filePath(QStringLiteral("只读"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("只读")));
        writeFile(locked + QStringLiteral("/旧.xls"), "旧文件");
        // Read and enter only, for everyone, so a non-root user can neither create nor replace
        // files in it.
        QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0555) == 0);
        // Without root these permissions apply, so the save is tried here directly.
        if (::geteuid() != 0) {
            saveIntoLockedFolder(locked);
        } else {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // The child inherits this environment plus the locked folder's path, which sends it
            // into the branch at the top.
            env.insert(QStringLiteral("VOSTREL_LOCKED_FOLDER"), locked);
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::MergedChannels);
            // setpriv switches user and group to 65534, clears the supplementary groups and runs
            // this binary with one test function name, so only unwritableFolder runs in the child.
            child.start(QStringLiteral("setpriv"),
                        {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                         QCoreApplication::applicationFilePath(), "unwritableFolder"});
            QVERIFY(child.waitForFinished(120'000));
            // The child's checks reach the parent only through its exit code; its merged output is
            // printed when it fails.
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                     child.readAll().constData());
        }
        // Whichever process did the save, the old file is unchanged and alone in the folder.
        QCOMPARE(contentOf(locked + QStringLiteral("/旧.xls")), QByteArray("旧文件"));
        QCOMPARE(entries(locked), QStringList{QStringLiteral("旧.xls")});
    }

    // A path in a folder that cannot exist gives the notice with the reason.
    void folderThatCannotExist() {
        MergeWindow w;
        fillTitlesAndTenRows(w.grid());
        // No folder can be created under /proc, so the save fails at the folder.
        w.dialogs.answerFile(QStringLiteral("/proc/没有这个目录/结果.xlsx"));
        w.save();
        QCOMPARE(w.dialogs.notices().size(), 1);
        QVERIFY2(w.lastNotice().startsWith(QStringLiteral("保存文件失败：")),
                 qPrintable(w.lastNotice()));
        // Longer than the prefix, so a reason follows it.
        QVERIFY(w.lastNotice().size() > QStringLiteral("保存文件失败：").size());
        QCOMPARE(w.dialogs.shown().back().caption, QStringLiteral("提示"));
        // A failed save remembers no folder.
        QCOMPARE(w.dialogs.savedFiles(), QStringList());
    }

private:
    // Runs either in this process or in the lower-privileged child. In the child, any failed check
    // here makes the run end with a non-zero exit code, which the parent checks.
    static void saveIntoLockedFolder(const QString& locked) {
        MergeWindow w;
        fillTitlesAndTenRows(w.grid());
        w.dialogs.answerFile(locked + QStringLiteral("/旧.xls"));
        w.save();
        QCOMPARE(w.dialogs.notices().size(), 1);
        QVERIFY2(w.lastNotice().startsWith(QStringLiteral("保存文件失败：")),
                 qPrintable(w.lastNotice()));
        // The folder refuses, so the notice names it and not the file.
        QVERIFY2(w.lastNotice().contains(QStringLiteral("“") + locked + QStringLiteral("”")),
                 qPrintable(w.lastNotice()));
        QVERIFY2(!w.lastNotice().contains(QStringLiteral("旧.xls")), qPrintable(w.lastNotice()));
        // It exists: the notice says it cannot be written, not that it is missing.
        QVERIFY2(w.lastNotice().contains(QStringLiteral("没有写入权限")) &&
                     !w.lastNotice().contains(QStringLiteral("不存在")),
                 qPrintable(w.lastNotice()));
        QCOMPARE(w.dialogs.shown().back().caption, QStringLiteral("提示"));
        // A folder whose save failed is not the one the next save dialog starts in.
        QCOMPARE(w.dialogs.savedFiles(), QStringList());
    }
};

// Builds main, which accepts test-function names as arguments; the root branch of unwritableFolder
// relies on this to run a single function in the child.
QTEST_MAIN(TestSaveMerge)
#include "tst_savemerge.moc"
