// The .xls reader against fixture workbooks (written by xlwt and by hand) and
// the real workbooks of tests/corpus, whose expected texts come from xlrd, an
// independent reader.

#include "excel/engine/EngineError.h"
#include "excel/engine/WorkbookFiles.h"
#include "excel/engine/xls/XlsFormat.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <cstdio>
#include <map>
#include <unistd.h>

using namespace vostrel::engine;
using namespace vostrel::testing;

namespace {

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

// Where the engine reads a corpus file differently from xlrd on purpose:
// "file|xlrd's sheet name" -> the engine's sheet name.
const std::map<QString, QString> kCorpusSheetNames = {
    // A bare BIFF4 worksheet stores no sheet name: the spreadsheet names the
    // sheet after the file, where xlrd makes up "Sheet 1".
    {"biff4_no_format_no_window2.xls|Sheet 1", "biff4_no_format_no_window2"},
};

} // namespace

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
    void nothingOnStandardError();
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
    fixtures_ = loadExpectedFiles(fixtureDir_ + "/expected-fixtures.tsv");
    corpus_ = loadExpectedFiles(fixtureDir_ + "/expected-corpus.tsv");
    QVERIFY(fixtures_.size() > 30);
    // Every corpus .xls has its expectation.
    const QStringList corpusFiles = QDir(corpusDir_).entryList({"*.xls"}, QDir::Files);
    QCOMPARE(qsizetype(corpus_.size()), corpusFiles.size());
}

void TestXlsReader::addRows(const std::vector<ExpectedFile>& files) {
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < files.size(); ++i)
        QTest::newRow(files[i].file.toUtf8().constData()) << int(i);
}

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
        // The place comes first: the file as it was given.
        QCOMPARE(QString::fromStdString(e.place().file), path);
        QVERIFY2(QString::fromUtf8(e.what()).startsWith("文件“" + path + "”"), e.what());
        return;
    }
    QVERIFY2(expected.refusal.isEmpty(), qPrintable("opened, expected " + expected.refusal));
    compare(*workbook, expected);
}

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
        if (want.used)
            QCOMPARE(corners(sheet.usedRange()), corners(*want.used));
        if (sheet.kind() == Sheet::Kind::Chart) {
            QCOMPARE(sheet.cellCount(), std::size_t(0));
            continue;
        }
        const QString differences = cellDifferences(want.cells, cellTexts(workbook, sheet));
        QVERIFY2(differences.isEmpty(), qPrintable("sheet " + want.name + ": " + differences));
    }
}

void TestXlsReader::otherFormatsRefused_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("binary workbook") << "sample.xlsb";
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
    const auto whole = fileBytes(fixtureDir_ + "/bare-biff8-stream.xls");
    QVERIFY(whole.size() > 100);
    QVERIFY(xls::readWorkbook(whole, "whole.xls")->sheetCount() == 1);
    for (std::size_t length = 0; length < whole.size(); ++length) {
        const std::span<const std::uint8_t> cut(whole.data(), length);
        try {
            xls::readWorkbook(cut, "cut.xls");
            QFAIL(qPrintable(QString("a stream cut to %1 bytes opened").arg(length)));
        } catch (const EngineError& e) {
            const EngineErrc want = length < 4 ? EngineErrc::NotSpreadsheet : EngineErrc::Corrupt;
            QVERIFY2(e.code() == want,
                     qPrintable(QString("%1 bytes: %2").arg(length).arg(e.what())));
        }
    }
}

// A DIMENSIONS record claiming 65,536 rows by 256 columns over two cells
// allocates nothing for the cells it does not hold.
void TestXlsReader::dimensionsAreOnlyHints() {
    const auto bytes = fileBytes(fixtureDir_ + "/dimensions-claim-whole-sheet.xls");
    const auto workbook = xls::readWorkbook(bytes, "dimensions.xls");
    QCOMPARE(workbook->sheet(0).cellCount(), std::size_t(2));
    QVERIFY2(workbook->memoryUsed() < 64 * 1024,
             qPrintable(QString::number(workbook->memoryUsed())));
}

// Damage the reader does not need to look at (a storage's child beyond the
// directory) is tolerated silently: no library prints to standard error.
void TestXlsReader::nothingOnStandardError() {
    QTemporaryFile captured;
    QVERIFY(captured.open());
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    QVERIFY(saved >= 0);
    ::dup2(captured.handle(), STDERR_FILENO);
    std::size_t sheets = 0;
    try {
        sheets =
            openWorkbookFile((fixtureDir_ + "/storage-child-beyond-directory.xls").toStdString())
                ->sheetCount();
    } catch (const EngineError&) {
    }
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    QCOMPARE(sheets, std::size_t(1));
    captured.seek(0);
    QCOMPARE(QString::fromUtf8(captured.readAll()), QString());
}

// Inputs that once crashed or hung the reader: each is refused or read, cleanly.
void TestXlsReader::regressions_data() {
    QTest::addColumn<QString>("path");
    const QDir dir(qEnvironmentVariable("VOSTREL_SOURCE_DIR") + "/tests/engine/xls/regressions");
    const QStringList files = dir.entryList({"*.xls"}, QDir::Files, QDir::Name);
    for (const QString& file : files)
        QTest::newRow(file.toUtf8().constData()) << dir.filePath(file);
    if (files.isEmpty())
        QTest::newRow("none") << QString();
}

void TestXlsReader::regressions() {
    QFETCH(QString, path);
    if (path.isEmpty())
        QSKIP("no regression inputs");
    const auto bytes = fileBytes(path);
    QVERIFY(!bytes.empty());
    // The file name says what the reader must do: "...-opens.xls" or "...-refused.xls".
    try {
        const auto workbook = xls::readWorkbook(bytes, "regression.xls");
        QVERIFY2(path.endsWith("-opens.xls"), "opened");
        for (std::size_t i = 0; i < workbook->sheetCount(); ++i)
            cellTexts(*workbook, workbook->sheet(i));
    } catch (const EngineError& e) {
        QVERIFY2(path.endsWith("-refused.xls"), e.what());
    }
}

QTEST_GUILESS_MAIN(TestXlsReader)
#include "tst_xlsreader.moc"
