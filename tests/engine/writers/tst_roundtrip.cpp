// Round trip of random texts through the writers: tables of texts drawn from
// every Unicode plane, control characters, XML's special characters,
// "_xHHHH_" lookalikes and texts of the maximum length are saved as .xls,
// .xlsx and .ods and read back by our own reader, exactly; a sample is also
// read by the independent Python readers. CSV, which our reader keeps for the
// text a person typed, is read by Python's csv module, every round. The
// OpenDocument tables hold only characters XML can carry, and their line ends
// read back as LF (each line is a paragraph). The seed is printed, and
// VOSTREL_SEED repeats a run.

#include "excel/engine/EngineError.h"
#include "excel/engine/Unicode.h"
#include "excel/engine/Workbook.h"
#include "excel/engine/WorkbookFiles.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <random>
#include <string>
#include <vector>

using namespace vostrel::engine;

namespace {

constexpr std::size_t kMaxUnits = 32'767;

// Random texts, each valid UTF-8 of at most kMaxUnits UTF-16 code units.
class TextGenerator {
public:
    explicit TextGenerator(std::uint64_t seed) : random_(seed) {}

    std::string text() {
        if (below(40) == 0)
            return longest();
        std::string out;
        const unsigned pieces = 1 + below(8);
        for (unsigned i = 0; i < pieces; ++i)
            fragment(out);
        return out;
    }

private:
    unsigned below(unsigned n) { return static_cast<unsigned>(random_() % n); }

    char32_t codePoint() {
        // Any plane, any code point but the surrogates, which UTF-8 cannot hold.
        for (;;) {
            const char32_t c = static_cast<char32_t>(below(17) * 0x10000 + below(0x10000));
            if (c < 0xD800 || c > 0xDFFF)
                return c;
        }
    }

    void fragment(std::string& out) {
        static const char* const kSpecial[] = {
            "<",  ">", "&",  "\"", "'",  "]]>",  "&amp;",         "<t>", "\r\n",
            "\r", " ", "  ", "\t", "\n", "&#1;", "<![CDATA[x]]>", "?>",  "--"};
        static const char32_t kOdd[] = {0xFFFE,   0xFFFF, 0xFDD0, 0xFEFF, 0xFFFD, 0x1FFFE,
                                        0x10FFFF, 0x85,   0x2028, 0x7F,   0x9F};
        static const char kHex[] = "0123456789abcdefABCDEF";
        switch (below(9)) {
        case 0: // a control character, NUL included
            out += static_cast<char>(below(32));
            break;
        case 1:
            out += kSpecial[below(std::size(kSpecial))];
            break;
        case 2: { // an escape lookalike, whole or cut short
            out += below(4) == 0 ? "_X" : "_x";
            const unsigned digits = below(6) == 0 ? below(4) : 4;
            for (unsigned i = 0; i < digits; ++i)
                out += kHex[below(sizeof kHex - 1)];
            if (below(3) != 0)
                out += '_';
            break;
        }
        case 3: {
            static const char* const kEscapes[] = {"_x0041_",        "_x005F_",  "_x0000_",
                                                   "_xD83D__xDE00_", "_xFFFE_",  "_x005F_x0041_",
                                                   "_x000D_",        "__x0041__"};
            out += kEscapes[below(std::size(kEscapes))];
            break;
        }
        case 4:
            appendUtf8(out, kOdd[below(std::size(kOdd))]);
            break;
        case 5:
            for (unsigned i = 1 + below(4); i > 0; --i)
                appendUtf8(out, codePoint());
            break;
        case 6:
            for (unsigned i = 1 + below(6); i > 0; --i)
                appendUtf8(out, static_cast<char32_t>(0x4E00 + below(0x5200)));
            break;
        default:
            for (unsigned i = 1 + below(10); i > 0; --i)
                out += static_cast<char>(0x20 + below(0x5F));
            break;
        }
    }

    // Exactly kMaxUnits UTF-16 units of random code points.
    std::string longest() {
        std::string out;
        std::size_t units = 0;
        while (units < kMaxUnits) {
            char32_t c = codePoint();
            if (c >= 0x10000 && units + 2 > kMaxUnits)
                c = 'z';
            if (below(50) == 0)
                c = below(2) ? 0xFFFE : static_cast<char32_t>(below(32));
            appendUtf8(out, c);
            units += c >= 0x10000 ? 2 : 1;
        }
        return out;
    }

    std::mt19937_64 random_;
};

struct Table {
    std::vector<std::string> sheets;
    // texts[sheet][row - 1][column - 1]; an empty text is an empty cell.
    std::vector<std::vector<std::vector<std::string>>> texts;
};

Table randomTable(TextGenerator& generator, std::mt19937_64& random, std::uint32_t rows,
                  std::uint32_t columns, int sheets) {
    Table table;
    for (int s = 0; s < sheets; ++s) {
        table.sheets.push_back(s == 0 ? "文本" : "Sheet2");
        auto& grid = table.texts.emplace_back(rows, std::vector<std::string>(columns));
        for (auto& row : grid)
            for (auto& text : row)
                if (random() % 8 != 0)
                    text = generator.text();
    }
    return table;
}

void fill(Workbook& book, const Table& table) {
    for (std::size_t s = 0; s < table.sheets.size(); ++s) {
        Sheet& sheet = book.addSheet(table.sheets[s]);
        for (std::size_t r = 0; r < table.texts[s].size(); ++r)
            for (std::size_t c = 0; c < table.texts[s][r].size(); ++c)
                if (!table.texts[s][r][c].empty())
                    sheet.setText(static_cast<std::uint32_t>(r + 1),
                                  static_cast<std::uint32_t>(c + 1), table.texts[s][r][c],
                                  NumberStyle::Text);
    }
}

// Where two texts first differ, with the code units around it, for the message.
QString difference(const std::string& want, const std::string& got) {
    std::size_t at = 0;
    while (at < want.size() && at < got.size() && want[at] == got[at])
        ++at;
    const auto around = [at](const std::string& s) {
        QString hex;
        for (std::size_t i = at >= 8 ? at - 8 : 0; i < s.size() && i < at + 16; ++i)
            hex += QString::asprintf("%02X ", static_cast<unsigned char>(s[i]));
        return hex;
    };
    return QString("lengths %1/%2, first difference at byte %3: want %4| got %5")
        .arg(want.size())
        .arg(got.size())
        .arg(at)
        .arg(around(want), around(got));
}

// Every cell as the independent Python readers see it: (sheet, row, column) -> text.
std::map<std::tuple<QString, int, int>, QString> readIndependently(const QString& path) {
    QProcess python;
    python.start(
        "/usr/bin/python3",
        {qEnvironmentVariable("VOSTREL_SOURCE_DIR") + "/tests/engine/writers/read_back.py", path});
    std::map<std::tuple<QString, int, int>, QString> cells;
    if (!python.waitForFinished(240'000) || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return cells;
    }
    for (const QByteArray& line : python.readAllStandardOutput().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        cells[{o["sheet"].toString(), o["row"].toInt(), o["column"].toInt()}] =
            o["value"].toString();
    }
    return cells;
}

/// `text` as an OpenDocument file can hold it: the characters XML cannot carry
/// replaced by '?'.
std::string xmlCarried(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            out += '?';
        } else if (c == 0xEF && i + 2 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                   static_cast<unsigned char>(text[i + 2]) >= 0xBE) {
            out += '?';
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

/// `text` as it reads back from an OpenDocument file: CR LF and CR as LF.
std::string withLineFeeds(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

class RoundTripTest : public QObject {
    Q_OBJECT

    // Every cell of `table` as the Python reader finds it in `path`; a CSV
    // file has one sheet, which it does not name.
    void compareIndependently(const QString& path, const Table& table, const QString& context,
                              bool unnamedSheet) {
        const auto independent = readIndependently(path);
        std::size_t compared = 0;
        for (std::size_t s = 0; s < table.sheets.size(); ++s)
            for (std::size_t r = 0; r < table.texts[s].size(); ++r)
                for (std::size_t c = 0; c < table.texts[s][r].size(); ++c) {
                    const std::string& want = table.texts[s][r][c];
                    const QString sheet =
                        unnamedSheet ? QString() : QString::fromStdString(table.sheets[s]);
                    const auto found = independent.find({sheet, int(r + 1), int(c + 1)});
                    if (want.empty()) {
                        QVERIFY2(
                            found == independent.end() || found->second.isEmpty(),
                            qPrintable(context + QString(": cell %1,%2 not empty").arg(r).arg(c)));
                        continue;
                    }
                    QVERIFY2(found != independent.end(),
                             qPrintable(context + QString(": cell %1,%2 missing").arg(r).arg(c)));
                    const std::string got = found->second.toStdString();
                    QVERIFY2(got == want, qPrintable(context +
                                                     QString(", sheet %1 row %2 "
                                                             "column %3 (Python): ")
                                                         .arg(s)
                                                         .arg(r + 1)
                                                         .arg(c + 1) +
                                                     difference(want, got)));
                    ++compared;
                }
        QVERIFY2(compared > 0, qPrintable(context + ": the Python reader found nothing"));
    }

private slots:
    void initTestCase() {
        bool given = false;
        seed_ = qEnvironmentVariable("VOSTREL_SEED").toULongLong(&given);
        if (!given)
            seed_ = std::random_device{}() * 0x100000000ull + std::random_device{}();
        qInfo("seed %llu (set VOSTREL_SEED to repeat)", static_cast<unsigned long long>(seed_));
    }

    void randomTexts_data() {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<int>("round");
        for (const char* extension : {"xls", "xlsx", "ods", "csv"})
            for (int round = 0; round < 3; ++round)
                QTest::addRow("%s round %d", extension, round) << QString(extension) << round;
    }
    void randomTexts() {
        QFETCH(QString, extension);
        QFETCH(int, round);
        const std::uint64_t seed = seed_ + static_cast<std::uint64_t>(round);
        TextGenerator generator(seed);
        std::mt19937_64 random(seed ^ 0x5DEECE66Dull);
        const bool csv = extension == "csv";
        const bool ods = extension == "ods";
        Table table = randomTable(generator, random, 60, 6, csv ? 1 : 2);
        if (ods)
            for (auto& sheet : table.texts)
                for (auto& row : sheet)
                    for (auto& text : row)
                        text = xmlCarried(text);
        Workbook book;
        fill(book, table);
        // What each cell reads back as.
        Table expected = table;
        if (ods)
            for (auto& sheet : expected.texts)
                for (auto& row : sheet)
                    for (auto& text : row)
                        text = withLineFeeds(text);

        QTemporaryDir dir;
        const QString path = dir.filePath("随机文本." + extension);
        const QString context = QString("seed %1, %2").arg(seed).arg(extension);
        try {
            saveWorkbookFile(book, path.toStdString());
        } catch (const EngineError& e) {
            QFAIL(qPrintable(context + ": " + QString::fromUtf8(e.what())));
        }
        if (csv) {
            compareIndependently(path, expected, context, true);
            return;
        }
        std::unique_ptr<Workbook> again;
        try {
            again = openWorkbookFile(path.toStdString());
        } catch (const EngineError& e) {
            QFAIL(qPrintable(context + ": " + QString::fromUtf8(e.what())));
        }
        QCOMPARE(again->sheetCount(), table.sheets.size());
        for (std::size_t s = 0; s < table.sheets.size(); ++s) {
            const Sheet& sheet = again->sheet(s);
            QCOMPARE(sheet.name(), table.sheets[s]);
            QCOMPARE(sheet.cellCount(), book.sheet(s).cellCount());
            for (std::size_t r = 0; r < table.texts[s].size(); ++r)
                for (std::size_t c = 0; c < table.texts[s][r].size(); ++c) {
                    const std::string& want = expected.texts[s][r][c];
                    const CellValue got = sheet.cell(static_cast<std::uint32_t>(r + 1),
                                                     static_cast<std::uint32_t>(c + 1));
                    const QString where =
                        context +
                        QString(", sheet %1 row %2 column %3: ").arg(s).arg(r + 1).arg(c + 1);
                    QVERIFY2(got.kind == (want.empty() ? CellKind::Empty : CellKind::Text),
                             qPrintable(where + "kind"));
                    QVERIFY2(std::string(got.text) == want,
                             qPrintable(where + difference(want, std::string(got.text))));
                }
        }

        // The first round is read by xlrd, openpyxl or the ODF reader too.
        if (round == 0)
            compareIndependently(path, expected, context, false);
    }

    // A part that is not well-formed XML fails the save instead of reporting
    // success: a sheet name holding U+FFFF cannot be written into the
    // workbook part in any form.
    void malformedPartFailsTheSave() {
        Workbook book;
        std::string name = "名称";
        appendUtf8(name, 0xFFFF);
        book.addSheet(name).setText(1, 1, "x", NumberStyle::Text);
        QTemporaryDir dir;
        const QString path = dir.filePath("坏的.xlsx");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("previous content");
        old.close();
        try {
            saveWorkbookFile(book, path.toStdString());
            QFAIL("saved");
        } catch (const EngineError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains("不是有效的XML"), e.what());
        }
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("previous content"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"坏的.xlsx"});
    }

private:
    std::uint64_t seed_ = 0;
};

QTEST_GUILESS_MAIN(RoundTripTest)
#include "tst_roundtrip.moc"
