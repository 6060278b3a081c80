// The readers over workbooks saved by a real spreadsheet program (LibreOffice
// Calc, with the formula results it computed), committed in libreoffice/ with
// expected.tsv: every cell as python3-xlrd (.xls) or python3-openpyxl (.xlsx)
// reads it, an OpenDocument file (.ods, .fods) as the .xlsx Calc saved from
// the same source; made by scripts/make_office_fixtures.sh.

#include "excel/engine/EngineError.h"
#include "excel/engine/WorkbookFiles.h"
#include "tests/support/ExpectedTexts.h"

#include <QtTest>

using namespace vostrel::engine;
using namespace vostrel::testing;

namespace {

QString fixtureDir() {
    return qEnvironmentVariable("VOSTREL_SOURCE_DIR") + "/tests/office/libreoffice";
}

} // namespace

class TestOfficeFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyCell_data();
    void everyCell();

private:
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
    const ExpectedFile& expected = files_.at(std::size_t(index));
    std::unique_ptr<Workbook> workbook;
    try {
        workbook = openWorkbookFile((fixtureDir() + "/" + expected.file).toStdString());
    } catch (const EngineError& e) {
        QFAIL(e.what());
    }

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
        QVERIFY(want.used.has_value());
        QCOMPARE(corners(sheet.usedRange()), corners(*want.used));

        // Texts are cut in the message: some cells hold thousands of characters.
        const QString differences = cellDifferences(want.cells, cellTexts(*workbook, sheet), 40);
        QVERIFY2(differences.isEmpty(), qPrintable("sheet " + want.name + ": " + differences));
    }
}

QTEST_GUILESS_MAIN(TestOfficeFiles)
#include "tst_officefiles.moc"
