// The worksheet scanner against expat, the reference: every .xlsx fixture (but
// the size bombs, which the reader's own test covers), the kept regressions and
// the fuzz seeds are read both ways and must give the same cells (or both be
// refused with the same code); the scanner fed in pieces of every size gives the
// same events as fed at once.

#include "excel/engine/EngineError.h"
#include "excel/engine/Workbook.h"
#include "excel/engine/WorkbookFiles.h"
#include "excel/engine/xlsx/SheetScanner.h"
#include "excel/engine/xlsx/XlsxFormat.h"
#include "excel/engine/xlsx/XlsxPackage.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScanRecording.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace vostrel::engine;
using vostrel::testing::fileBytes;
namespace testing = vostrel::testing;

namespace {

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

/// What a read gave: every sheet with its cells, one line each, or the refusal's code.
std::vector<std::string> outcome(const std::vector<std::uint8_t>& bytes, SheetParser parser) {
    std::vector<std::string> lines;
    try {
        const auto book = xlsx::readWorkbook(bytes, "t.xlsx", parser);
        lines.push_back("1904=" + std::to_string(book->date1904()));
        for (std::size_t i = 0; i < book->sheetCount(); ++i) {
            const Sheet& sheet = book->sheet(i);
            lines.push_back("sheet " + sheet.name() + " kind " +
                            std::to_string(static_cast<int>(sheet.kind())));
            sheet.forEachCell([&](std::uint32_t row, std::uint32_t column, const CellValue& v) {
                char head[120];
                std::snprintf(head, sizeof head, "%u,%u k%d s%d n%.17g b%d e%d t[", row, column,
                              static_cast<int>(v.kind), static_cast<int>(v.style), v.number,
                              static_cast<int>(v.boolean), static_cast<int>(v.error));
                std::string line = head;
                line.append(v.text.data(), v.text.size());
                lines.push_back(std::move(line) + "]");
            });
        }
    } catch (const EngineError& e) {
        lines.push_back("refused " + std::to_string(static_cast<int>(e.code())));
    }
    return lines;
}

/// Fixtures whose point is their size: a million cells from a few kilobytes,
/// a 20 MB attribute. The reader's own test checks how the scanner refuses or
/// reads them; read here by both parsers they would only repeat the same few
/// cells a million times, for seconds each under the sanitizers.
bool sizeBomb(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    return name == "cell-bomb.xlsx" || name == "formula-bomb.xlsx" ||
           name == "giant-attribute-value.xlsx";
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
            if (!sizeBomb(path)) {
                QTest::newRow(qUtf8Printable(QFileInfo(path).fileName())) << path;
            }
        }
    }

    void sameCellsAsExpat() {
        QFETCH(QString, path);
        const std::vector<std::uint8_t> bytes = fileBytes(path);
        QVERIFY(!bytes.empty());
        const std::vector<std::string> scanned = outcome(bytes, SheetParser::Scanner);
        const std::vector<std::string> reference = outcome(bytes, SheetParser::Expat);
        if (scanned != reference) {
            // The first line that differs, shown whole.
            const auto [a, b] =
                std::mismatch(scanned.begin(), scanned.end(), reference.begin(), reference.end());
            QCOMPARE(a == scanned.end() ? QString("(no more lines)") : QString::fromStdString(*a),
                     b == reference.end() ? QString("(no more lines)")
                                          : QString::fromStdString(*b));
        }
        QVERIFY(scanned == reference);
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
