// The .xls reader against fixture workbooks (written by xlwt and by hand) and
// the shared corpus, whose expected texts come from xlrd, an independent reader.

#include "engine/CellText.h"
#include "engine/EngineError.h"
#include "engine/WorkbookFiles.h"

#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QtTest>

#include <map>
#include <optional>

using namespace vostrel::engine;

namespace {

using CellMap = std::map<std::pair<std::uint32_t, std::uint32_t>, std::string>;

// One sheet's expectation; kind is compared only as "chart" or not, used is checked only when the
// table gave a U row, and cells holds only non-empty texts keyed by (row, column).
struct ExpectedSheet {
    QString name;
    QString kind;
    std::optional<CellBounds> used;
    CellMap cells;
};

// One F row of the table with the rows that follow it; an empty refusal means the file must open
// and match sheets.
struct ExpectedFile {
    QString file;
    bool fromXlrd = false; // xlrd lists worksheets only
    QString refusal;       // the EngineErrc name when the file must be refused
    QString detail;        // a part of the refusal's message
    std::vector<ExpectedSheet> sheets;
};

// Turns a backslash and the next character into tab, newline or carriage return for t, n and r,
// and into that character itself otherwise, so "a\\tb" becomes "a", tab, "b" and a doubled
// backslash becomes one; a lone trailing backslash is copied as is.
QString unescape(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const QChar c = text[++i];
            out += c == 't' ? QChar('\t') : c == 'n' ? QChar('\n') : c == 'r' ? QChar('\r') : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Reads a table written by scripts/fixtures/xls_fixtures.py.
std::vector<ExpectedFile> loadExpectations(const QString& path) {
    // Each line is split on tabs and its first field picks the record; R, S, U and C rows attach
    // to the latest F row, and U and C to its latest S row, so the table must keep that order, and
    // unknown tags are ignored.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    std::vector<ExpectedFile> files;
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    while (!in.atEnd()) {
        const QStringList f = in.readLine().split('\t');
        if (f[0] == "F") {
            // fromXlrd is set only when the third field is exactly "xlrd"; value() yields an empty
            // string for a missing field.
            files.push_back({unescape(f.value(1)), f.value(2) == "xlrd", {}, {}, {}});
        } else if (f[0] == "R") {
            files.back().refusal = f.value(1);
            files.back().detail = unescape(f.value(2));
        } else if (f[0] == "S") {
            files.back().sheets.push_back({unescape(f.value(1)), f.value(2), {}, {}});
        } else if (f[0] == "U") {
            // U and C rows index their fields directly, so they must carry all of them; fields 1
            // to 4 fill CellBounds in its member order.
            files.back().sheets.back().used =
                CellBounds{f[1].toUInt(), f[2].toUInt(), f[3].toUInt(), f[4].toUInt()};
        } else if (f[0] == "C") {
            files.back().sheets.back().cells[{f[1].toUInt(), f[2].toUInt()}] =
                unescape(f.value(3)).toStdString();
        }
    }
    return files;
}

// An unreadable file gives an empty vector, which callers catch through their size or emptiness
// checks.
std::vector<std::uint8_t> fileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return {bytes.begin(), bytes.end()};
}

// Gives the names the table's refusal column uses; any other code becomes "code N", which matches
// no expected name and so fails the comparison.
QString errcName(EngineErrc code) {
    switch (code) {
    case EngineErrc::Corrupt:
        return "Corrupt";
    case EngineErrc::Encrypted:
        return "Encrypted";
    case EngineErrc::NotSpreadsheet:
        return "NotSpreadsheet";
    case EngineErrc::UnsupportedFormat:
        return "UnsupportedFormat";
    case EngineErrc::TooLarge:
        return "TooLarge";
    default:
        return QString("code %1").arg(static_cast<int>(code));
    }
}

// The cells a read gives a non-empty text for.
CellMap cellTexts(const Workbook& workbook, const Sheet& sheet) {
    // Empty texts are dropped, so a cell whose text is empty counts as absent, just as the table
    // lists only non-empty cells.
    CellMap cells;
    sheet.forEachCell([&](std::uint32_t row, std::uint32_t column, const CellValue& value) {
        std::string text = cellText(workbook, value);
        if (!text.empty())
            cells[{row, column}] = std::move(text);
    });
    return cells;
}

QString describe(const CellMap::key_type& at, const CellMap& cells) {
    const auto found = cells.find(at);
    return QString("(%1,%2)=%3")
        .arg(at.first)
        .arg(at.second)
        .arg(found == cells.end() ? QString("<none>")
                                  : "\"" + QString::fromStdString(found->second) + "\"");
}

// Where the engine reads a corpus file differently from xlrd on purpose:
// "file|xlrd's sheet name" -> the engine's sheet name.
const std::map<QString, QString> kCorpusSheetNames = {
    // A bare BIFF4 worksheet stores no sheet name: the spreadsheet names the
    // sheet after the file, where xlrd makes up "Sheet 1".
    {"biff4_no_format_no_window2.xls|Sheet 1", "biff4_no_format_no_window2"},
};

} // namespace

// Fixture and corpus cases share addRows and check: each data row carries only an index into
// fixtures_ or corpus_, filled once by initTestCase.
class TestXlsReader : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void fixtures_data() { addRows(fixtures_); }
    void fixtures() { check(fixtures_, fixtureDir_); }
    void corpus_data() { addRows(corpus_); }
    void corpus() { check(corpus_, corpusDir_); }
    void otherFormatsRefused_data();
    void otherFormatsRefused();
    void cutAnywhereIsRefused();
    void dimensionsAreOnlyHints();
    void regressions_data();
    void regressions();

private:
    void addRows(const std::vector<ExpectedFile>& files);
    void check(const std::vector<ExpectedFile>& files, const QString& dir);
    void compare(const Workbook& workbook, const ExpectedFile& expected);

    QString fixtureDir_, corpusDir_;
    std::vector<ExpectedFile> fixtures_, corpus_;
};

void TestXlsReader::initTestCase() {
    fixtureDir_ = qEnvironmentVariable("VOSTREL_FIXTURES") + "/xls";
    corpusDir_ = qEnvironmentVariable("VOSTREL_CORPUS") + "/xlrd-samples";
    fixtures_ = loadExpectations(fixtureDir_ + "/expected-fixtures.tsv");
    corpus_ = loadExpectations(fixtureDir_ + "/expected-corpus.tsv");
    QVERIFY(fixtures_.size() > 30);
    // Every corpus .xls has its expectation.
    const QStringList corpusFiles = QDir(corpusDir_).entryList({"*.xls"}, QDir::Files);
    QCOMPARE(qsizetype(corpus_.size()), corpusFiles.size());
}

// Each row is named after its file so a failure shows which workbook it came from.
void TestXlsReader::addRows(const std::vector<ExpectedFile>& files) {
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < files.size(); ++i)
        QTest::newRow(files[i].file.toUtf8().constData()) << int(i);
}

// A refusal passes only when one was expected, its code name matches, and its message contains
// both the expected detail and the file name; an empty detail matches any message.
void TestXlsReader::check(const std::vector<ExpectedFile>& files, const QString& dir) {
    QFETCH(int, index);
    const ExpectedFile& expected = files.at(std::size_t(index));
    const QString path = dir + "/" + expected.file;
    QVERIFY2(QFile::exists(path), qPrintable(path));
    std::unique_ptr<Workbook> workbook;
    try {
        workbook = openWorkbookFile(path.toStdString());
    } catch (const EngineError& e) {
        if (expected.refusal.isEmpty())
            QFAIL(e.what());
        QCOMPARE(errcName(e.code()), expected.refusal);
        QVERIFY2(QString::fromUtf8(e.what()).contains(expected.detail), e.what());
        QVERIFY2(QString::fromUtf8(e.what()).contains(expected.file), e.what());
        return;
    }
    // Reaching here means the file opened, which fails when a refusal was expected.
    QVERIFY2(expected.refusal.isEmpty(), qPrintable("opened, expected " + expected.refusal));
    compare(*workbook, expected);
}

// Sheet names are compared in order first, which also lines up sheets and expected.sheets by index
// for the second loop; for xlrd tables chart sheets are skipped, and kCorpusSheetNames swaps in
// the engine's name under the key "file|sheet".
void TestXlsReader::compare(const Workbook& workbook, const ExpectedFile& expected) {
    std::vector<const Sheet*> sheets;
    QStringList actualNames, expectedNames;
    for (std::size_t i = 0; i < workbook.sheetCount(); ++i) {
        const Sheet& sheet = workbook.sheet(i);
        const bool chart = sheet.kind() == Sheet::Kind::Chart;
        if (expected.fromXlrd && chart)
            continue;
        sheets.push_back(&sheet);
        actualNames << QString::fromStdString(sheet.name()) + (chart ? " (chart)" : "");
    }
    for (const ExpectedSheet& s : expected.sheets) {
        const auto renamed = kCorpusSheetNames.find(expected.file + "|" + s.name);
        expectedNames << (renamed != kCorpusSheetNames.end() ? renamed->second : s.name) +
                             (s.kind == "chart" ? " (chart)" : "");
    }
    QCOMPARE(actualNames, expectedNames);

    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const ExpectedSheet& want = expected.sheets[i];
        const Sheet& sheet = *sheets[i];
        if (want.used) {
            const CellBounds used = sheet.usedRange();
            // Both ranges are packed into lists so a mismatch shows all four bounds at once.
            QCOMPARE(QList<std::uint32_t>(
                         {used.firstRow, used.firstColumn, used.lastRow, used.lastColumn}),
                     QList<std::uint32_t>({want.used->firstRow, want.used->firstColumn,
                                           want.used->lastRow, want.used->lastColumn}));
        }
        // A chart sheet must hold no cells and has no texts to compare.
        if (sheet.kind() == Sheet::Kind::Chart) {
            QCOMPARE(sheet.cellCount(), std::size_t(0));
            continue;
        }
        const CellMap actual = cellTexts(workbook, sheet);
        QStringList differences;
        // First pass finds expected cells missing or different, second finds cells the read
        // produced that the table lacks; only the first eight differences go into the message.
        for (const auto& [at, text] : want.cells) {
            const auto found = actual.find(at);
            if (found == actual.end() || found->second != text)
                differences << "expected " + describe(at, want.cells) + ", read " +
                                   describe(at, actual);
        }
        for (const auto& [at, text] : actual) {
            if (!want.cells.count(at))
                differences << "unexpected " + describe(at, actual);
        }
        QVERIFY2(differences.isEmpty(),
                 qPrintable("sheet " + want.name + ": " + differences.mid(0, 8).join("; ")));
    }
}

// These files sit in the corpus directory but are not .xls, so the corpus count check does not see
// them.
void TestXlsReader::otherFormatsRefused_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("binary workbook") << "sample.xlsb";
    QTest::newRow("OpenDocument spreadsheet") << "sample.ods";
}

void TestXlsReader::otherFormatsRefused() {
    QFETCH(QString, file);
    try {
        openWorkbookFile((corpusDir_ + "/" + file).toStdString());
        QFAIL("opened");
    } catch (const EngineError& e) {
        QCOMPARE(errcName(e.code()), QString("UnsupportedFormat"));
    }
}

// A stream cut at any length is refused as damaged, never read in part.
void TestXlsReader::cutAnywhereIsRefused() {
    // The whole stream must first read as one sheet, so each failure below comes from the cut;
    // every length from 0 to size-1 is tried.
    const auto whole = fileBytes(fixtureDir_ + "/bare-biff8-stream.xls");
    QVERIFY(whole.size() > 100);
    QVERIFY(readXls(whole, "whole.xls")->sheetCount() == 1);
    for (std::size_t length = 0; length < whole.size(); ++length) {
        const std::span<const std::uint8_t> cut(whole.data(), length);
        try {
            readXls(cut, "cut.xls");
            QFAIL(qPrintable(QString("a stream cut to %1 bytes opened").arg(length)));
        } catch (const EngineError& e) {
            // Under 4 bytes the input is not taken as a spreadsheet at all; from 4 bytes on it is
            // damaged, e.g. 3 bytes gives NotSpreadsheet and 4 gives Corrupt.
            const EngineErrc want = length < 4 ? EngineErrc::NotSpreadsheet : EngineErrc::Corrupt;
            QVERIFY2(e.code() == want,
                     qPrintable(QString("%1 bytes: %2").arg(length).arg(e.what())));
        }
    }
}

// A DIMENSIONS record claiming 65,536 rows by 256 columns over two cells
// allocates nothing for the cells it does not hold.
void TestXlsReader::dimensionsAreOnlyHints() {
    // A dense grid for the claimed size would be 65,536 × 256 = 16,777,216 cells, over 16 MiB even
    // at one byte each, so staying under 64 KiB shows storage follows the two real cells.
    const auto bytes = fileBytes(fixtureDir_ + "/dimensions-claim-whole-sheet.xls");
    const auto workbook = readXls(bytes, "dimensions.xls");
    QCOMPARE(workbook->sheet(0).cellCount(), std::size_t(2));
    QVERIFY2(workbook->memoryUsed() < 64 * 1024,
             qPrintable(QString::number(workbook->memoryUsed())));
}

// Inputs that once crashed or hung the reader: each is refused or read, cleanly.
void TestXlsReader::regressions_data() {
    // Inputs are read from the source tree, sorted by name so row order is stable.
    QTest::addColumn<QString>("path");
    const QDir dir(qEnvironmentVariable("VOSTREL_SOURCE_DIR") + "/tests/xls/regressions");
    const QStringList files = dir.entryList({"*.xls"}, QDir::Files, QDir::Name);
    for (const QString& file : files)
        QTest::newRow(file.toUtf8().constData()) << dir.filePath(file);
    // With no inputs a placeholder row with an empty path lets the test skip rather than run
    // without rows.
    if (files.isEmpty())
        QTest::newRow("none") << QString();
}

void TestXlsReader::regressions() {
    QFETCH(QString, path);
    if (path.isEmpty())
        QSKIP("no regression inputs");
    // An empty result means the file could not be read, which fails here before the reader sees
    // it.
    const auto bytes = fileBytes(path);
    QVERIFY(!bytes.empty());
    // The file name says what the reader must do: "...-opens.xls" or "...-refused.xls".
    try {
        // An opened file must be named "-opens.xls", and every sheet's cell texts are built to run
        // cellText over each cell; the texts are discarded, only a crash or hang would fail. A
        // file with neither suffix fails both ways.
        const auto workbook = readXls(bytes, "regression.xls");
        QVERIFY2(path.endsWith("-opens.xls"), "opened");
        for (std::size_t i = 0; i < workbook->sheetCount(); ++i)
            cellTexts(*workbook, workbook->sheet(i));
    } catch (const EngineError& e) {
        QVERIFY2(path.endsWith("-refused.xls"), e.what());
    }
}

// Runs the test object without a GUI application.
QTEST_GUILESS_MAIN(TestXlsReader)
#include "tst_xlsreader.moc"
