#pragma once

#include "excel/engine/Workbook.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vostrel::testing {

/// Undoes the escaping of the expected-text tables: "\t", "\n" and "\r" stand
/// for tab, line feed and carriage return, a backslash before any other
/// character for that character; a lone backslash at the end stays.
QString unescapeField(const QString& field);

/// The rows of a UTF-8 tab-separated table, every field unescaped; empty lines
/// are skipped. Nothing when the file cannot be read.
std::optional<QList<QStringList>> readTable(const QString& path);

/// Non-empty cell texts by (row, column), both 1-based.
using CellTexts = std::map<std::pair<std::uint32_t, std::uint32_t>, std::string>;

struct ExpectedSheet {
    QString name;
    QString kind; // "worksheet" or "chart"
    std::optional<engine::CellBounds> used;
    CellTexts cells;
};

struct ExpectedFile {
    QString file;
    bool fromXlrd = false; // texts as xlrd reads them; xlrd lists worksheets only
    QString refusal;       // the EngineErrc name when the file must be refused
    QString detail;        // a part of the refusal's message
    std::vector<ExpectedSheet> sheets;
};

/// Reads a table of expected workbooks, one record a line:
///   F file source        a workbook; source "xlrd" or "exact"
///   R code detail        the workbook is refused with that EngineErrc name
///   S name kind          the next sheet of the workbook
///   U r1 c1 r2 c2        the sheet's used range, 1-based, inclusive
///   C row column text    a cell whose text is not empty
/// Lines of other kinds, or out of place, are ignored. Aborts the test program
/// (qFatal) when the file cannot be read.
std::vector<ExpectedFile> loadExpectedFiles(const QString& path);

/// The cells of `sheet` whose text, as the reader gives it, is not empty.
CellTexts cellTexts(const engine::Workbook& workbook, const engine::Sheet& sheet);

/// Where `actual` differs from `expected`: up to 8 differences joined with
/// "; ", or an empty string when they agree. Texts are cut to `textLimit`
/// characters in the message (all of them when negative).
QString cellDifferences(const CellTexts& expected, const CellTexts& actual,
                        qsizetype textLimit = -1);

/// First row, first column, last row, last column: a form QCOMPARE prints.
QList<std::uint32_t> corners(const engine::CellBounds& bounds);

} // namespace vostrel::testing
