// Both readers over workbooks saved by a real spreadsheet program (LibreOffice
// Calc, with the formula results it computed), committed in libreoffice/ with
// expected.tsv: every cell as python3-xlrd (.xls) or python3-openpyxl (.xlsx)
// reads it, made by scripts/make_office_fixtures.sh.

#include "engine/CellText.h"
#include "engine/EngineError.h"
#include "engine/WorkbookFiles.h"

#include <QFile>
#include <QTextStream>
#include <QtTest>

#include <map>
#include <optional>

using namespace vostrel::engine;

namespace {

using CellMap = std::map<std::pair<std::uint32_t, std::uint32_t>, std::string>;

struct ExpectedSheet {
    QString name;
    std::optional<CellBounds> used;
    CellMap cells;
};

struct ExpectedFile {
    QString file;
    std::vector<ExpectedSheet> sheets;
};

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

QString fixtureDir() {
    return qEnvironmentVariable("VOSTREL_SOURCE_DIR") + "/tests/office/libreoffice";
}

// Lines: F file mode; S sheet kind; U r1 c1 r2 c2 (used range, 1-based,
// inclusive); C row column text, each cell whose text is not empty.
std::vector<ExpectedFile> loadExpectations() {
    QFile file(fixtureDir() + "/expected.tsv");
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    std::vector<ExpectedFile> files;
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    while (!in.atEnd()) {
        const QStringList f = in.readLine().split('\t');
        if (f[0] == "F") {
            files.push_back({unescape(f.value(1)), {}});
        } else if (f[0] == "S" && !files.empty()) {
            files.back().sheets.push_back({unescape(f.value(1)), {}, {}});
        } else if (f.size() == 5 && f[0] == "U" && !files.empty() && !files.back().sheets.empty()) {
            files.back().sheets.back().used =
                CellBounds{f[1].toUInt(), f[2].toUInt(), f[3].toUInt(), f[4].toUInt()};
        } else if (f[0] == "C" && f.size() >= 4 && !files.empty() && !files.back().sheets.empty()) {
            files.back().sheets.back().cells[{f[1].toUInt(), f[2].toUInt()}] =
                unescape(f[3]).toStdString();
        }
    }
    return files;
}

QString describe(const CellMap::key_type& at, const CellMap& cells) {
    const auto found = cells.find(at);
    return QString("(%1,%2)=%3")
        .arg(at.first)
        .arg(at.second)
        .arg(found == cells.end() ? QString("<none>")
                                  : "\"" + QString::fromStdString(found->second).left(40) + "\"");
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
    files_ = loadExpectations();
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
        const CellBounds used = sheet.usedRange();
        QCOMPARE(
            QList<std::uint32_t>({used.firstRow, used.firstColumn, used.lastRow, used.lastColumn}),
            QList<std::uint32_t>({want.used->firstRow, want.used->firstColumn, want.used->lastRow,
                                  want.used->lastColumn}));

        CellMap actual;
        sheet.forEachCell([&](std::uint32_t row, std::uint32_t column, const CellValue& value) {
            std::string text = cellText(*workbook, value);
            if (!text.empty())
                actual[{row, column}] = std::move(text);
        });
        QStringList differences;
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

QTEST_GUILESS_MAIN(TestOfficeFiles)
#include "tst_officefiles.moc"
