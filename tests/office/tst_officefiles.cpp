// The readers over workbooks saved by a real spreadsheet program (LibreOffice
// Calc, with the formula results it computed), committed in libreoffice/ with
// expected.tsv: every cell as python3-xlrd (.xls) or python3-openpyxl (.xlsx)
// reads it, an OpenDocument file (.ods, .fods) as the .xlsx Calc saved from
// the same source; made by scripts/make_office_fixtures.sh.

#include "excel/engine/EngineError.h"
#include "excel/engine/WorkbookFiles.h"
#include "tests/support/ExpectedTexts.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <map>

using namespace vostrel::engine;
using namespace vostrel::testing;

namespace {

// Fixtures are found under the source tree named by VOSTREL_SOURCE_DIR, so that variable must be
// set when the tests run.
QString fixtureDir() {
    return qEnvironmentVariable("VOSTREL_SOURCE_DIR") + "/tests/office/libreoffice";
}

/// The records of a CSV text (RFC 4180: quoted fields, doubled quotes).
QList<QStringList> csvRecords(const QString& text) {
    // Scans character by character. A quote starts quoted mode even mid-field, a doubled quote
    // inside quoted mode gives one quote, and CR, LF or CRLF end a record outside quotes. For the
    // text a,"b""c" followed by CRLF the result is one record with the fields a and b"c. any marks
    // characters seen since the last record end, so a final line without a newline still counts
    // and empty text gives no records.
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    bool any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        any = true;
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record << field;
            field.clear();
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            record << field;
            records << record;
            record.clear();
            field.clear();
            any = false;
        } else {
            field += c;
        }
    }
    if (any)
        records << (record << field);
    return records;
}

} // namespace

class TestOfficeFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyCell_data();
    void everyCell();
    void againstCalcsOwnCsv_data();
    void againstCalcsOwnCsv();

private:
    // Filled once in initTestCase, which Qt Test runs before the data functions, so everyCell_data
    // can make one row per listed file.
    std::vector<ExpectedFile> files_;
};

void TestOfficeFiles::initTestCase() {
    files_ = loadExpectedFiles(fixtureDir() + "/expected.tsv");
    // Both formats, each from more than one source.
    QVERIFY(files_.size() >= 4);
}

void TestOfficeFiles::everyCell_data() {
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < files_.size(); ++i)
        QTest::newRow(files_[i].file.toUtf8().constData()) << int(i);
}

void TestOfficeFiles::everyCell() {
    QFETCH(int, index);
    // The row carries an index into files_ rather than the file itself.
    const ExpectedFile& expected = files_.at(std::size_t(index));
    std::unique_ptr<Workbook> workbook;
    // An engine error fails this row with its message instead of stopping the whole test run.
    try {
        workbook = openWorkbookFile((fixtureDir() + "/" + expected.file).toStdString());
    } catch (const EngineError& e) {
        QFAIL(e.what());
    }

    // Sheet names are compared as ordered lists, so a missing, extra or reordered sheet fails
    // before any cell is checked.
    QStringList actualNames, expectedNames;
    for (std::size_t i = 0; i < workbook->sheetCount(); ++i)
        actualNames << QString::fromStdString(workbook->sheet(i).name());
    for (const ExpectedSheet& sheet : expected.sheets)
        expectedNames << sheet.name;
    QCOMPARE(actualNames, expectedNames);

    for (std::size_t i = 0; i < expected.sheets.size(); ++i) {
        const ExpectedSheet& want = expected.sheets[i];
        const Sheet& sheet = workbook->sheet(i);
        QVERIFY(sheet.kind() == Sheet::Kind::Worksheet);
        // Each expected sheet must have a U row; without one, the used range cannot be compared.
        QVERIFY(want.used.has_value());
        // corners turns both ranges into four numbers, so a mismatch prints the bounds.
        QCOMPARE(corners(sheet.usedRange()), corners(*want.used));

        // Texts are cut in the message: some cells hold thousands of characters.
        const QString differences = cellDifferences(want.cells, cellTexts(*workbook, sheet), 40);
        QVERIFY2(differences.isEmpty(), qPrintable("sheet " + want.name + ": " + differences));
    }
}

// Differential: where LibreOffice is installed, its own CSV export of each
// OpenDocument file (values, not as shown) holds a field exactly where we
// read a value, the same texts (its export drops tabs), the same numbers,
// booleans and error values; dates, times and percentages it writes as shown,
// so only their places are compared.
void TestOfficeFiles::againstCalcsOwnCsv_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("calc-values.ods") << "calc-values.ods";
    QTest::newRow("calc-values.fods") << "calc-values.fods";
    QTest::newRow("calc-csv-import.ods") << "calc-csv-import.ods";
    QTest::newRow("calc-layout.ods") << "calc-layout.ods";
}

void TestOfficeFiles::againstCalcsOwnCsv() {
    QFETCH(QString, file);
    // Skips, rather than fails, when no libreoffice program is found on the PATH.
    const QString office = QStandardPaths::findExecutable("libreoffice");
    if (office.isEmpty())
        QSKIP("LibreOffice is not installed (Debian: libreoffice-calc-nogui); the fixtures "
              "are compared with expected.tsv in everyCell");
    QTemporaryDir dir;
    QProcess convert;
    // The user installation points into the temporary directory, so the conversion runs with a
    // fresh profile of its own, and all output lands there too.
    convert.start(office, {"-env:UserInstallation=file://" + dir.filePath("profile"), "--headless",
                           "--convert-to",
                           "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,false,false,"
                           "false,false,-1",
                           "--outdir", dir.path(), fixtureDir() + "/" + file});
    QVERIFY2(convert.waitForFinished(240'000), "LibreOffice did not finish in four minutes");
    QCOMPARE(convert.exitCode(), 0);

    const std::unique_ptr<Workbook> workbook =
        openWorkbookFile((fixtureDir() + "/" + file).toStdString());
    // completeBaseName keeps everything before the last dot, so calc-values.ods gives calc-values.
    // Each sheet's export is then looked up as that stem followed by a dash and the sheet name.
    const QString stem = QFileInfo(file).completeBaseName();
    std::size_t compared = 0;
    for (std::size_t i = 0; i < workbook->sheetCount(); ++i) {
        const Sheet& sheet = workbook->sheet(i);
        const QString name = QString::fromStdString(sheet.name());
        QFile csv(dir.filePath(stem + "-" + name + ".csv"));
        QVERIFY2(csv.open(QIODevice::ReadOnly), qUtf8Printable("no CSV of sheet " + name));
        const QList<QStringList> records = csvRecords(QString::fromUtf8(csv.readAll()));
        std::map<std::pair<std::uint32_t, std::uint32_t>, QString> theirs;
        // Record r and field c become row r + 1 and column c + 1, the 1-based places that
        // forEachCell reports. Empty fields are left out, so theirs holds only the places where
        // the export wrote something.
        for (qsizetype r = 0; r < records.size(); ++r)
            for (qsizetype c = 0; c < records[r].size(); ++c)
                if (!records[r][c].isEmpty())
                    theirs[{std::uint32_t(r + 1), std::uint32_t(c + 1)}] = records[r][c];
        std::map<std::pair<std::uint32_t, std::uint32_t>, QString> ours;
        sheet.forEachCell([&](std::uint32_t row, std::uint32_t column, const CellValue& value) {
            const QString where = QString("%1!%2,%3").arg(name).arg(row).arg(column);
            // A place the export left empty gives an empty field, which then fails every
            // comparison below except for the kinds that are skipped.
            const auto found = theirs.find({row, column});
            const QString field = found == theirs.end() ? QString() : found->second;
            switch (value.kind) {
            case CellKind::Empty:
                return;
            case CellKind::Text:
                // Empty texts are skipped and not recorded in ours, since the export writes no
                // field for them.
                if (value.text.empty())
                    return;
                // Tabs are stripped from our text before comparing, because the export drops them.
                QVERIFY2(field == QString::fromUtf8(value.text.data(), qsizetype(value.text.size()))
                                      .remove('\t'),
                         qUtf8Printable(where + ": " + field));
                break;
            case CellKind::Number:
                QVERIFY2(!field.isEmpty(), qUtf8Printable(where + " missing"));
                // Dates and percentages are written as shown, so only their presence is checked.
                // Other numbers must equal ours exactly or within a relative 1e-14: a value of
                // 1000 allows a difference up to 1e-11, and zero must match exactly.
                if (value.style != NumberStyle::Date && !field.endsWith('%'))
                    QVERIFY2(field.toDouble() == value.number ||
                                 std::abs(field.toDouble() - value.number) <=
                                     1e-14 * std::abs(value.number),
                             qUtf8Printable(where + ": " + field));
                break;
            case CellKind::Boolean:
                QCOMPARE(field, value.boolean ? QString("TRUE") : QString("FALSE"));
                break;
            case CellKind::Error:
                QCOMPARE(field.toStdString(), std::string(errorValueText(value.error)));
                break;
            }
            // Every compared place is recorded so that the loop below can find fields that only
            // the export has.
            ours[{row, column}] = field;
            ++compared;
        });
        // A failed check inside the lambda only returns from the lambda, so failure is tested here
        // before the reverse check.
        if (QTest::currentTestFailed())
            return;
        for (const auto& [at, field] : theirs)
            QVERIFY2(ours.count(at), qUtf8Printable(QString("%1!%2,%3 only in LibreOffice's: %4")
                                                        .arg(name)
                                                        .arg(at.first)
                                                        .arg(at.second)
                                                        .arg(field)));
    }
    // Fails a run in which no cell at all was compared, for example when every sheet turned out
    // empty.
    QVERIFY(compared > 0);
}

QTEST_GUILESS_MAIN(TestOfficeFiles)
#include "tst_officefiles.moc"
