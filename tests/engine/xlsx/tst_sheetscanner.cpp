// The worksheet scanner against expat, the reference: every .xlsx fixture, the
// kept regressions and the fuzz seeds are read both ways and must give the
// same cells (or both be refused with the same code); the scanner fed in
// pieces of every size gives the same events as fed at once.

#include "excel/engine/EngineError.h"
#include "excel/engine/Workbook.h"
#include "excel/engine/WorkbookFiles.h"
#include "excel/engine/xlsx/SheetScanner.h"
#include "excel/engine/xlsx/XlsxFormat.h"
#include "excel/engine/xlsx/XlsxPackage.h"
#include "tests/support/ScanRecording.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <cstdio>
#include <cstring>

using namespace vostrel::engine;
namespace testing = vostrel::testing;

namespace {

std::vector<std::uint8_t> fileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray data = file.readAll();
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

/// Every .xlsx of the fixture folders, the kept regressions and the fuzz seeds.
QStringList workbookFiles() {
    const QString fixtures = qEnvironmentVariable("VOSTREL_FIXTURES");
    const QString source = qEnvironmentVariable("VOSTREL_SOURCE_DIR");
    QStringList files;
    for (const QString& dir :
         {fixtures + "/xlsx", fixtures + "/xlsx-scanner", source + "/tests/engine/xlsx/regressions",
          source + "/tests/fuzz/seeds/xlsx",
          qEnvironmentVariable("VOSTREL_CORPUS") + "/xlrd-samples"}) {
        for (const QString& name : QDir(dir).entryList({"*.xlsx", "*.xlsm"}, QDir::Files)) {
            files << dir + "/" + name;
        }
    }
    return files;
}

/// What a read gave: every sheet with its cells, or the refusal's code.
QStringList outcome(const std::vector<std::uint8_t>& bytes, SheetParser parser) {
    QStringList lines;
    try {
        const auto book = xlsx::readWorkbook(bytes, "t.xlsx", parser);
        lines << QString("1904=%1").arg(book->date1904());
        for (std::size_t i = 0; i < book->sheetCount(); ++i) {
            const Sheet& sheet = book->sheet(i);
            lines << QString("sheet %1 kind %2")
                         .arg(QString::fromStdString(sheet.name()))
                         .arg(static_cast<int>(sheet.kind()));
            sheet.forEachCell([&](std::uint32_t row, std::uint32_t column, const CellValue& v) {
                char number[40];
                std::snprintf(number, sizeof number, "%.17g", v.number);
                lines << QString("%1,%2 k%3 s%4 n%5 t[%6] b%7 e%8")
                             .arg(row)
                             .arg(column)
                             .arg(static_cast<int>(v.kind))
                             .arg(static_cast<int>(v.style))
                             .arg(number)
                             .arg(QString::fromUtf8(v.text.data(),
                                                    static_cast<qsizetype>(v.text.size())))
                             .arg(v.boolean)
                             .arg(static_cast<int>(v.error));
            });
        }
    } catch (const EngineError& e) {
        lines << QString("refused %1").arg(static_cast<int>(e.code()));
    }
    return lines;
}

/// The worksheet parts of a package, as bytes.
std::vector<std::string> sheetParts(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::string> parts;
    try {
        xlsx::Package package(bytes, "t.xlsx");
        for (int i = 1; i <= 8; ++i) {
            const std::string name = "xl/worksheets/sheet" + std::to_string(i) + ".xml";
            const std::int64_t index = package.find(name);
            if (index >= 0) {
                parts.push_back(package.readSmallPart(index, name, 1u << 20));
            }
        }
    } catch (const EngineError&) {
    }
    return parts;
}

} // namespace

class SheetScannerTest : public QObject {
    Q_OBJECT
private slots:
    void sameCellsAsExpat_data() {
        QTest::addColumn<QString>("path");
        const QStringList files = workbookFiles();
        QVERIFY(files.size() > 40);
        for (const QString& path : files) {
            QTest::newRow(qUtf8Printable(QFileInfo(path).fileName())) << path;
        }
    }

    void sameCellsAsExpat() {
        QFETCH(QString, path);
        const std::vector<std::uint8_t> bytes = fileBytes(path);
        QVERIFY(!bytes.empty());
        QCOMPARE(outcome(bytes, SheetParser::Scanner), outcome(bytes, SheetParser::Expat));
    }

    void sameEventsInAnyPieces_data() {
        QTest::addColumn<QString>("path");
        const QString dir = qEnvironmentVariable("VOSTREL_FIXTURES") + "/xlsx-scanner";
        for (const QString& name : QDir(dir).entryList({"syntax.xlsx", "damaged-*.xlsx"})) {
            QTest::newRow(qUtf8Printable(name)) << dir + "/" + name;
        }
        const QString seeds = qEnvironmentVariable("VOSTREL_SOURCE_DIR") + "/tests/fuzz/seeds";
        for (const QString& name : QDir(seeds + "/xlsx").entryList({"*.xlsx"})) {
            QTest::newRow(qUtf8Printable(name)) << seeds + "/xlsx/" + name;
        }
    }

    void sameEventsInAnyPieces() {
        QFETCH(QString, path);
        const std::vector<std::string> parts = sheetParts(fileBytes(path));
        QVERIFY(!parts.empty());
        for (const std::string& xml : parts) {
            const std::string whole = testing::scanInPieces(xml, xml.size() + 1);
            QVERIFY(!whole.empty());
            for (std::size_t piece : {1, 2, 3, 5, 8, 13, 64, 1000}) {
                QCOMPARE(testing::scanInPieces(xml, piece), whole);
            }
        }
    }

    void sheetWithDoctypeRefused() {
        const auto bytes = fileBytes(qEnvironmentVariable("VOSTREL_FIXTURES") +
                                     "/xlsx-scanner/damaged-doctype.xlsx");
        try {
            xlsx::readWorkbook(bytes, "d.xlsx");
            QFAIL("a worksheet with a DOCTYPE was read");
        } catch (const EngineError& e) {
            QCOMPARE(e.code(), EngineErrc::Corrupt);
            QVERIFY2(std::strstr(e.what(), "DOCTYPE"), e.what());
        }
    }
};

QTEST_GUILESS_MAIN(SheetScannerTest)
#include "tst_sheetscanner.moc"
