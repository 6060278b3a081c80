// The .xlsx reader over fixture packages written by scripts/fixtures/xlsx_fixtures.py
// (openpyxl and hand-built parts), the real workbooks of tests/corpus and kept fuzzing finds.

#include "excel/engine/CellAddress.h"
#include "excel/engine/CellText.h"
#include "excel/engine/EngineError.h"
#include "excel/engine/WorkbookFiles.h"
#include "excel/engine/xlsx/XlsxEscapes.h"
#include "excel/engine/xlsx/XlsxFormat.h"
#include "excel/engine/xlsx/XlsxPackage.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace vostrel::engine;
using vostrel::testing::fileBytes;

namespace {

QString fixturesDir() {
    return qEnvironmentVariable("VOSTREL_FIXTURES") + "/xlsx";
}

/// "corpus:NAME" names a workbook of tests/corpus, anything else a fixture.
QString fixturePath(const QString& file) {
    if (file.startsWith("corpus:")) {
        return qEnvironmentVariable("VOSTREL_CORPUS") + "/xlrd-samples/" + file.mid(7);
    }
    return fixturesDir() + "/" + file;
}

std::unique_ptr<Workbook> readFixture(const QString& file) {
    const std::vector<std::uint8_t> bytes = fileBytes(fixturePath(file));
    return xlsx::readWorkbook(bytes, file.toStdString());
}

/// The rows of a table written by the fixture script; none when it is missing.
QList<QStringList> table(const QString& name) {
    return vostrel::testing::readTable(fixturesDir() + "/" + name).value_or(QList<QStringList>());
}

const Sheet* findSheet(const Workbook& book, const QString& name) {
    for (std::size_t i = 0; i < book.sheetCount(); ++i) {
        if (QString::fromStdString(book.sheet(i).name()) == name) {
            return &book.sheet(i);
        }
    }
    return nullptr;
}

/// "B7" as (row, column).
std::pair<std::uint32_t, std::uint32_t> cellPosition(const QString& ref) {
    const auto position = parseCellAddress(ref.toStdString());
    return position ? std::pair{position->row, position->column} : std::pair{0u, 0u};
}

QString rangeText(const CellBounds& b) {
    const auto letters = [](std::uint32_t column) {
        return QString::fromStdString(columnName(column));
    };
    return QString("%1%2:%3%4")
        .arg(letters(b.firstColumn))
        .arg(b.firstRow)
        .arg(letters(b.lastColumn))
        .arg(b.lastRow);
}

EngineErrc errcFromName(const QString& name) {
    static const std::map<QString, EngineErrc> codes = {
        {"NotSpreadsheet", EngineErrc::NotSpreadsheet},
        {"UnsupportedFormat", EngineErrc::UnsupportedFormat},
        {"Encrypted", EngineErrc::Encrypted},
        {"Corrupt", EngineErrc::Corrupt},
        {"TooLarge", EngineErrc::TooLarge},
    };
    return codes.at(name);
}

/// Reads damaged content: a refusal with EngineError is fine, a workbook is
/// fine; anything else (another exception, a sanitizer report) is not.
bool readsOrRefuses(const std::vector<std::uint8_t>& bytes) {
    try {
        xlsx::readWorkbook(bytes, "damaged.xlsx");
        return true;
    } catch (const EngineError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

class XlsxReaderTest : public QObject {
    Q_OBJECT

private:
    std::map<QString, std::unique_ptr<Workbook>> books_;

    const Workbook* book(const QString& file) {
        auto& slot = books_[file];
        if (!slot) {
            slot = readFixture(file);
        }
        return slot.get();
    }

private slots:
    void cellTexts_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("expected");
        const QList<QStringList> rows = table("expected-cells.tsv");
        QVERIFY2(rows.size() > 100, "expected-cells.tsv is missing or short");
        for (const QStringList& r : rows) {
            QTest::addRow("%s!%s!%s", qUtf8Printable(r[0]), qUtf8Printable(r[1]),
                          qUtf8Printable(r[2]))
                << r[0] << r[1] << r[2] << (r.size() > 3 ? r[3] : QString());
        }
    }
    void cellTexts() {
        QFETCH(QString, file);
        QFETCH(QString, sheet);
        QFETCH(QString, cell);
        QFETCH(QString, expected);
        const Workbook* workbook = book(file);
        const Sheet* s = findSheet(*workbook, sheet);
        QVERIFY2(s, qUtf8Printable("no sheet " + sheet));
        const auto [row, column] = cellPosition(cell);
        QCOMPARE(QString::fromStdString(cellText(*workbook, s->cell(row, column))), expected);
    }

    void sheetsAndUsedRanges_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("usedRange");
        for (const QStringList& r : table("expected-sheets.tsv")) {
            QTest::addRow("%s#%s", qUtf8Printable(r[0]), qUtf8Printable(r[1]))
                << r[0] << r[1].toInt() << r[2] << r[3] << r[4];
        }
    }
    void sheetsAndUsedRanges() {
        QFETCH(QString, file);
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, usedRange);
        const Workbook* workbook = book(file);
        QVERIFY(static_cast<std::size_t>(index) < workbook->sheetCount());
        const Sheet& sheet = workbook->sheet(static_cast<std::size_t>(index));
        QCOMPARE(QString::fromStdString(sheet.name()), name);
        QCOMPARE(sheet.kind() == Sheet::Kind::Chart ? QString("chart") : QString("worksheet"),
                 kind);
        if (sheet.kind() == Sheet::Kind::Worksheet && usedRange != "-") {
            QCOMPARE(rangeText(sheet.usedRange()), usedRange);
        }
    }

    void sheetCountsMatchTheWorkbook() {
        std::map<QString, int> counts;
        for (const QStringList& r : table("expected-sheets.tsv")) {
            counts[r[0]] = std::max(counts[r[0]], r[1].toInt() + 1);
        }
        QVERIFY(!counts.empty());
        for (const auto& [file, count] : counts) {
            QCOMPARE(static_cast<int>(book(file)->sheetCount()), count);
        }
    }

    void date1904Flag() {
        QVERIFY(book("date1904-openpyxl.xlsx")->date1904());
        QVERIFY(book("date1904-iso-date-cells.xlsx")->date1904());
        QVERIFY(!book("strict-ooxml-purl-namespaces.xlsx")->date1904());
    }

    void hostileAndForeignFilesRefused_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("reason");
        for (const QStringList& r : table("expected-refusals.tsv")) {
            QTest::addRow("%s", qUtf8Printable(r[0])) << r[0] << r[1] << r[2];
        }
        QTest::addRow("corpus .xlsb") << "corpus:sample.xlsb"
                                      << "UnsupportedFormat"
                                      << ".xlsb";
    }
    void hostileAndForeignFilesRefused() {
        QFETCH(QString, file);
        QFETCH(QString, code);
        QFETCH(QString, reason);
        const std::vector<std::uint8_t> bytes = fileBytes(fixturePath(file));
        QVERIFY2(!bytes.empty(), qUtf8Printable("missing fixture " + file));
        try {
            xlsx::readWorkbook(bytes, file.toStdString());
            QFAIL("the file was opened");
        } catch (const EngineError& e) {
            const QString what = QString::fromUtf8(e.what());
            QVERIFY2(e.code() == errcFromName(code), qUtf8Printable(what));
            QVERIFY2(what.contains(reason), qUtf8Printable(what));
            // The place comes first: the file as it was given.
            QCOMPARE(QString::fromStdString(e.place().file), file);
            QVERIFY2(what.startsWith("文件“" + file + "”"), qUtf8Printable(what));
        }
    }

    void nonZipContentRefused_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addRow("empty") << QByteArray();
        QTest::addRow("text") << QByteArray("地区,金额\n华东,1200\n");
        QTest::addRow("zip signature only") << QByteArray("PK\x03\x04", 4);
        QTest::addRow("empty zip") << QByteArray("PK\x05\x06" + QByteArray(18, '\0'));
    }
    void nonZipContentRefused() {
        QFETCH(QByteArray, content);
        const std::vector<std::uint8_t> bytes(content.begin(), content.end());
        try {
            xlsx::readWorkbook(bytes, "x.xlsx");
            QFAIL("opened");
        } catch (const EngineError& e) {
            QVERIFY2(e.code() == EngineErrc::NotSpreadsheet || e.code() == EngineErrc::Corrupt,
                     e.what());
        }
    }

    /// A truncated package is always refused, never opened with what was read.
    void truncatedPackagesRefused_data() {
        QTest::addColumn<QString>("file");
        QTest::addRow("types") << "cell-types-inline-str-formula-iso-date.xlsx";
        QTest::addRow("openpyxl") << "中文文件名-销售表.xlsx";
    }
    void truncatedPackagesRefused() {
        QFETCH(QString, file);
        const std::vector<std::uint8_t> bytes = fileBytes(fixturePath(file));
        QVERIFY(bytes.size() > 1000);
        for (std::size_t length = 0; length < bytes.size(); length += 61) {
            const std::vector<std::uint8_t> part(bytes.begin(),
                                                 bytes.begin() + static_cast<long>(length));
            QVERIFY_THROWS_EXCEPTION(EngineError, xlsx::readWorkbook(part, "cut.xlsx"));
        }
    }

    /// Bytes changed anywhere: refused or read, never a crash (the sanitizers watch).
    void damagedBytesNeverCrash() {
        const std::vector<std::uint8_t> bytes =
            fileBytes(fixturePath("shared-strings-rich-text-phonetic-escapes.xlsx"));
        QVERIFY(!bytes.empty());
        int refused = 0;
        for (std::size_t at = 0; at < bytes.size(); at += 7) {
            std::vector<std::uint8_t> damaged = bytes;
            damaged[at] ^= 0x5A;
            QVERIFY(readsOrRefuses(damaged));
            try {
                xlsx::readWorkbook(damaged, "d.xlsx");
            } catch (const EngineError&) {
                ++refused;
            }
        }
        QVERIFY(refused > 0);
    }

    void keptFuzzingFindsDoNotCrash() {
        const QDir dir(qEnvironmentVariable("VOSTREL_SOURCE_DIR") +
                       "/tests/engine/xlsx/regressions");
        const QStringList files = dir.entryList(QDir::Files);
        QVERIFY(!files.isEmpty());
        for (const QString& name : files) {
            QVERIFY2(readsOrRefuses(fileBytes(dir.filePath(name))), qUtf8Printable(name));
        }
    }

    // 1.3 million formula cells without a value from a small file store
    // nothing; 1.1 million numbers from a 35 KB file pass the cap that file
    // size allows and are refused.
    void cellsBeyondWhatTheFileCanHoldRefused() {
        const QString dir = qEnvironmentVariable("VOSTREL_FIXTURES") + "/xlsx-scanner/";
        const auto formulas = xlsx::readWorkbook(fileBytes(dir + "formula-bomb.xlsx"), "f.xlsx");
        const Sheet& sheet = formulas->sheet(0);
        QCOMPARE(sheet.cellCount(), std::size_t{1});
        QCOMPARE(cellText(*formulas, sheet.cell(81, 1)), std::string("5"));
        QVERIFY(sheet.memoryUsed() < 64 * 1024);

        try {
            xlsx::readWorkbook(fileBytes(dir + "cell-bomb.xlsx"), "c.xlsx");
            QFAIL("a file holding more cells than its size allows was read");
        } catch (const EngineError& e) {
            QCOMPARE(e.code(), EngineErrc::TooLarge);
            QVERIFY2(QString::fromUtf8(e.what()).contains("单元格数量超过上限"), e.what());
        }
    }

    void openedThroughTheFileSniffer() {
        const auto workbook = openWorkbookFile(fixturePath("中文文件名-销售表.xlsx").toStdString());
        QCOMPARE(workbook->sheetCount(), std::size_t{5});
        QCOMPARE(QString::fromStdString(workbook->sheet(1).name()), QString("图表"));
    }

    // Plain decimals are read without the general conversion: every value
    // must be the very double std::from_chars gives, and only plain forms of at
    // most 15 digits may take that way.
    void plainDecimalsMatchTheGeneralConversion() {
        std::vector<std::string> texts = {"0",
                                          "-0",
                                          "007",
                                          "0.5",
                                          "-0.0",
                                          "1.25",
                                          "0.1",
                                          "0.00000000000001",
                                          "999999999999999",
                                          "99999999999999.9",
                                          "1234567.89012345",
                                          "-3.14159265358979"};
        std::uint64_t state = 12345;
        const auto next = [&state] {
            state = state * 6364136223846793005u + 1442695040888963407u;
            return state >> 33;
        };
        for (int i = 0; i < 200000; ++i) {
            const int digits = 1 + static_cast<int>(next() % 15);
            // Digits with a point after `point` of them (none when 0).
            const auto point = static_cast<int>(next() % static_cast<std::uint64_t>(digits));
            std::string text = next() % 4 == 0 ? "-" : "";
            for (int d = 0; d < digits; ++d) {
                if (d == point && point > 0) {
                    text += '.';
                }
                text += static_cast<char>('0' + next() % 10);
            }
            texts.push_back(std::move(text));
        }
        for (const std::string& text : texts) {
            const auto plain = xlsx::plainDecimal(text);
            QVERIFY2(plain.has_value(), text.c_str());
            double general = 0;
            std::from_chars(text.data(), text.data() + text.size(), general);
            QVERIFY2(std::memcmp(&*plain, &general, sizeof general) == 0, text.c_str());
        }
        for (const char* other :
             {"", "-", ".5", "5.", "1e5", "1E-3", "+1", "1.2.3", " 1", "1 ", "0x10", "inf", "nan",
              "1234567890123456", "123456789012345.6", "0.000000000000001", "--1", "1-"}) {
            QVERIFY2(!xlsx::plainDecimal(other).has_value(), other);
        }
    }

    void escapes_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("decoded");
        QTest::addRow("none") << "plain_text"
                              << "plain_text";
        QTest::addRow("carriage return") << "a_x000D_b"
                                         << "a\rb";
        QTest::addRow("upper-case hex") << "_x4E2D_"
                                        << "中";
        QTest::addRow("escaped underscore") << "_x005F_x0041_"
                                            << "_x0041_";
        QTest::addRow("surrogate pair") << "_xD83D__xDE00_"
                                        << "\U0001F600";
        QTest::addRow("lone high surrogate") << "_xD800_x"
                                             << "\uFFFDx";
        QTest::addRow("lone low surrogate") << "_xDC00_"
                                            << "\uFFFD";
        QTest::addRow("too short") << "_x41_"
                                   << "_x41_";
        QTest::addRow("not hex") << "_x00G1_"
                                 << "_x00G1_";
        QTest::addRow("at the end") << "ab_x0041"
                                    << "ab_x0041";
        QTest::addRow("back to back") << "_x0041__x0042_"
                                      << "AB";
    }
    void escapes() {
        QFETCH(QString, raw);
        QFETCH(QString, decoded);
        std::string text = raw.toStdString();
        xlsx::decodeEscapes(text);
        QCOMPARE(QString::fromStdString(text), decoded);
        // The writer's encoding of a text decodes to that text again.
        for (const std::string& original : {raw.toStdString(), text}) {
            std::string encoded;
            xlsx::encodeEscapes(original, encoded);
            xlsx::decodeEscapes(encoded);
            QCOMPARE(QString::fromStdString(encoded), QString::fromStdString(original));
        }
    }
};

QTEST_GUILESS_MAIN(XlsxReaderTest)
#include "tst_xlsxreader.moc"
