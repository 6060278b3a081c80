/*
 * Reads the expected.tsv format and compares a read sheet's cell texts with it. readTable splits
 * each non-empty line on tabs and unescapes every field. loadExpectedFiles then walks those rows
 * in order: each F row opens a file, and each R, S, U or C row fills the most recent file or
 * sheet, so the format relies on rows appearing in that nesting order. cellTexts turns a read
 * sheet into the same row-and-column map that the C rows build, leaving out empty texts.
 * cellDifferences and corners turn both sides into short, comparable values for test messages.
 */
#include "tests/support/ExpectedTexts.h"

#include "excel/engine/CellText.h"

#include <QFile>
#include <QTextStream>

namespace vostrel::testing {

// A backslash followed by t, n or r gives that control character, and followed by anything else
// gives that character, so a doubled backslash yields one. A backslash as the last character is
// kept as is.
QString unescapeField(const QString& field) {
    QString out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 1 < field.size()) {
            const QChar next = field[++i];
            out += next == 't'   ? QChar('\t')
                   : next == 'n' ? QChar('\n')
                   : next == 'r' ? QChar('\r')
                                 : next;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::optional<QList<QStringList>> readTable(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QList<QStringList> rows;
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // Blank lines are skipped. Fields are split on raw tabs before unescaping, so an escaped
        // tab stays inside its field.
        if (line.isEmpty())
            continue;
        QStringList fields = line.split('\t');
        for (QString& field : fields)
            field = unescapeField(field);
        rows << fields;
    }
    return rows;
}

std::vector<ExpectedFile> loadExpectedFiles(const QString& path) {
    const auto rows = readTable(path);
    // A missing expected file ends the test program at once instead of yielding zero cases.
    if (!rows)
        qFatal("cannot read %s", qPrintable(path));
    std::vector<ExpectedFile> files;
    for (const QStringList& f : *rows) {
        const QString& kind = f[0];
        // R and S rows need an earlier F row, and U and C rows need an earlier S row. Any row
        // without its parent is ignored, as is a U row without exactly five fields or a C row with
        // fewer than four.
        const bool inFile = !files.empty();
        const bool inSheet = inFile && !files.back().sheets.empty();
        if (kind == "F") {
            files.push_back({f.value(1), f.value(2) == "xlrd", {}, {}, {}});
        } else if (kind == "R" && inFile) {
            files.back().refusal = f.value(1);
            files.back().detail = f.value(2);
        } else if (kind == "S" && inFile) {
            files.back().sheets.push_back({f.value(1), f.value(2), {}, {}});
        } else if (kind == "U" && f.size() == 5 && inSheet) {
            files.back().sheets.back().used =
                engine::CellBounds{f[1].toUInt(), f[2].toUInt(), f[3].toUInt(), f[4].toUInt()};
        } else if (kind == "C" && f.size() >= 4 && inSheet) {
            // A later C row for the same row and column replaces the earlier text.
            files.back().sheets.back().cells[{f[1].toUInt(), f[2].toUInt()}] = f[3].toStdString();
        }
    }
    return files;
}

CellTexts cellTexts(const engine::Workbook& workbook, const engine::Sheet& sheet) {
    CellTexts cells;
    sheet.forEachCell([&](std::uint32_t row, std::uint32_t column, const engine::CellValue& value) {
        std::string text = engine::cellText(workbook, value);
        // Empty texts are left out, so an empty cell and an absent one compare alike.
        if (!text.empty())
            cells[{row, column}] = std::move(text);
    });
    return cells;
}

namespace {

QString describe(const CellTexts::key_type& at, const CellTexts& cells, qsizetype textLimit) {
    const auto found = cells.find(at);
    return QString("(%1,%2)=%3")
        .arg(at.first)
        .arg(at.second)
        .arg(found == cells.end()
                 ? QString("<none>")
                 : "\"" + QString::fromStdString(found->second).left(textLimit) + "\"");
}

} // namespace

// Lists expected places that are missing or differ, then places that were read but not expected.
// Only the first eight differences are kept, each text cut to textLimit characters.
QString cellDifferences(const CellTexts& expected, const CellTexts& actual, qsizetype textLimit) {
    QStringList differences;
    for (const auto& [at, text] : expected) {
        const auto found = actual.find(at);
        if (found == actual.end() || found->second != text)
            differences << "expected " + describe(at, expected, textLimit) + ", read " +
                               describe(at, actual, textLimit);
    }
    for (const auto& [at, text] : actual) {
        if (!expected.count(at))
            differences << "unexpected " + describe(at, actual, textLimit);
    }
    return differences.mid(0, 8).join("; ");
}

QList<std::uint32_t> corners(const engine::CellBounds& bounds) {
    // The order is first row, first column, last row, last column.
    return {bounds.firstRow, bounds.firstColumn, bounds.lastRow, bounds.lastColumn};
}

} // namespace vostrel::testing
