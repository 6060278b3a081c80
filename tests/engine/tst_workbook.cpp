/*
 * Tests of the engine's Workbook and Sheet that write cells through the Sheet setters and check
 * them back through cell(), cellCount(), usedRange(), forEachCell and forEachCellIn, against fixed
 * expectations, a std::map model or a filtered walk. Each slot builds its own Workbook, so no
 * state passes between slots, and each slot with a _data partner is run once per row that partner
 * adds. The last slots check the workbook's text pool handles and the mapping of error values to
 * their texts and BIFF codes.
 */
#include "excel/engine/EngineError.h"
#include "excel/engine/Workbook.h"
#include "excel/engine/xls/Biff.h"

#include <QtTest>

#include <map>
#include <random>
#include <tuple>

using namespace vostrel::engine;

namespace {

// A visited cell flattened into values, with the text copied into a std::string so it outlives the
// view the callback gets. The defaulted == lets whole vectors of cells be compared at once.
struct Seen {
    std::uint32_t row, column;
    CellKind kind;
    NumberStyle style;
    std::string text;
    double number;
    bool operator==(const Seen&) const = default;
};

// Keeps cells in forEachCell's visiting order, which the tests expect to be row-major: by row,
// then by column within a row.
std::vector<Seen> allCells(const Sheet& sheet) {
    std::vector<Seen> cells;
    sheet.forEachCell([&](std::uint32_t row, std::uint32_t column, const CellValue& v) {
        cells.push_back({row, column, v.kind, v.style, std::string(v.text), v.number});
    });
    return cells;
}

} // namespace

// Needed so CellBounds can be a QTest data column (addColumn<CellBounds>) and be read back with
// QFETCH.
Q_DECLARE_METATYPE(vostrel::engine::CellBounds)

class TestWorkbook : public QObject {
    Q_OBJECT

private slots:
    void lastWriteWinsInAnyOrder();
    void formatAndValueCombine();
    void usedRangeExcludesFormattedBlanks();
    void emptySheetUsedRangeIsA1();
    // QtTest runs limits once per row that limits_data adds, and likewise for the other _data
    // slots.
    void limits_data();
    void limits();
    void readsBetweenWrites();
    void randomOrderMatchesAMap();
    void areaWalkMatchesAFilter_data();
    void areaWalkMatchesAFilter();
    void compactStorage();
    void textPool();
    void errorValues_data();
    void errorValues();
};

// Cell (3,2) is written three times with other writes in between, yet one position holds one cell,
// so four cells remain, visited sorted by row and then column.
void TestWorkbook::lastWriteWinsInAnyOrder() {
    Workbook workbook;
    Sheet& sheet = workbook.addSheet("表一");
    sheet.setText(3, 2, "first");
    sheet.setNumber(1, 5, 1.5);
    sheet.setText(3, 2, "second");
    sheet.setNumber(1, 1, 7);
    sheet.setBoolean(2, 16384, true);
    sheet.setText(3, 2, "third");

    const std::vector<Seen> expected = {
        {1, 1, CellKind::Number, NumberStyle::General, "", 7},
        {1, 5, CellKind::Number, NumberStyle::General, "", 1.5},
        {2, 16384, CellKind::Boolean, NumberStyle::General, "", 0},
        {3, 2, CellKind::Text, NumberStyle::General, "third", 0},
    };
    QVERIFY(allCells(sheet) == expected);
    QCOMPARE(sheet.cellCount(), std::size_t{4});
    QCOMPARE(sheet.cell(3, 2).text, std::string_view("third"));
    QCOMPARE(sheet.cell(2, 16384).boolean, true);
    // A position that holds nothing reads as a value of kind Empty.
    QCOMPARE(sheet.cell(2, 2).kind, CellKind::Empty);
    QCOMPARE(sheet.name(), std::string("表一"));
}

void TestWorkbook::formatAndValueCombine() {
    Workbook workbook;
    Sheet& sheet = workbook.addSheet("Sheet1");
    // Column by column, as the save command writes: format, then value, per cell.
    for (std::uint32_t column = 1; column <= 3; ++column) {
        for (std::uint32_t row = 1; row <= 4; ++row) {
            sheet.setStyle(row, column, NumberStyle::Text);
            // A default CellValue is Empty; written with setValueKeepingStyle on row 2 it leaves a
            // formatted blank that still counts as a cell.
            CellValue value;
            if (row != 2) {
                value.kind = CellKind::Text;
                value.text = "007";
            }
            sheet.setValueKeepingStyle(row, column, value);
        }
    }
    // A format set on a cell that already holds a value keeps the value.
    sheet.setNumber(9, 1, 3.25);
    sheet.setStyle(9, 1, NumberStyle::Currency);
    // A value written later keeps the format set earlier, even out of order.
    sheet.setStyle(8, 1, NumberStyle::Date);
    // This unrelated write falls between the Date style on (8,1) and its value, so the style must
    // survive other writes.
    sheet.setNumber(1, 9, 1);
    CellValue number;
    number.kind = CellKind::Number;
    number.number = 46368;
    sheet.setValueKeepingStyle(8, 1, number);

    // 12 is the 3 by 4 grid, including the three formatted blanks of row 2, and 3 more are (9,1),
    // (8,1) and (1,9).
    QCOMPARE(sheet.cellCount(), std::size_t{12 + 3});
    for (std::uint32_t column = 1; column <= 3; ++column) {
        for (std::uint32_t row = 1; row <= 4; ++row) {
            const CellValue cell = sheet.cell(row, column);
            QCOMPARE(cell.style, NumberStyle::Text);
            QCOMPARE(cell.kind, row == 2 ? CellKind::Empty : CellKind::Text);
        }
    }
    QCOMPARE(sheet.cell(9, 1).style, NumberStyle::Currency);
    QCOMPARE(sheet.cell(9, 1).number, 3.25);
    QCOMPARE(sheet.cell(8, 1).style, NumberStyle::Date);
    QCOMPARE(sheet.cell(8, 1).number, 46368.0);
}

// The two style-only blanks count in cellCount, giving 5, but not in usedRange. The range comes
// from the value cells (5,3), (7,8) and (9,5), so it is rows 5 to 9 and columns 3 to 8. An error
// counts as a value.
void TestWorkbook::usedRangeExcludesFormattedBlanks() {
    Workbook workbook;
    Sheet& sheet = workbook.addSheet("Sheet1");
    sheet.setBlank(1, 1, NumberStyle::Text);
    sheet.setBlank(100, 200, NumberStyle::Text);
    sheet.setText(9, 5, "x");
    sheet.setNumber(5, 3, 1);
    sheet.setError(7, 8, ErrorValue::Div0);
    QVERIFY(sheet.hasValues());
    const CellBounds used = sheet.usedRange();
    QCOMPARE(used.firstRow, 5u);
    QCOMPARE(used.firstColumn, 3u);
    QCOMPARE(used.lastRow, 9u);
    QCOMPARE(used.lastColumn, 8u);
    QCOMPARE(sheet.cellCount(), std::size_t{5});
}

// With no value at all, usedRange falls back to the single cell A1 rather than an empty or
// inverted range.
void TestWorkbook::emptySheetUsedRangeIsA1() {
    Workbook workbook;
    Sheet& sheet = workbook.addSheet("Sheet1");
    sheet.setBlank(4, 4, NumberStyle::Text);
    QVERIFY(!sheet.hasValues());
    const CellBounds used = sheet.usedRange();
    QCOMPARE(used.firstRow, 1u);
    QCOMPARE(used.firstColumn, 1u);
    QCOMPARE(used.lastRow, 1u);
    QCOMPARE(used.lastColumn, 1u);
}

// Coordinates are 1-based, so row 0 and column 0 are refused, like positions one past kMaxRows or
// kMaxColumns.
void TestWorkbook::limits_data() {
    QTest::addColumn<uint>("row");
    QTest::addColumn<uint>("column");
    QTest::addColumn<int>("error"); // -1: accepted

    QTest::newRow("A1") << 1u << 1u << -1;
    QTest::newRow("last cell") << kMaxRows << kMaxColumns << -1;
    QTest::newRow("row 0") << 0u << 1u << int(EngineErrc::RowLimit);
    QTest::newRow("row past the last") << kMaxRows + 1 << 1u << int(EngineErrc::RowLimit);
    QTest::newRow("column 0") << 1u << 0u << int(EngineErrc::ColumnLimit);
    QTest::newRow("column past XFD") << 1u << kMaxColumns + 1 << int(EngineErrc::ColumnLimit);
}

void TestWorkbook::limits() {
    QFETCH(uint, row);
    QFETCH(uint, column);
    QFETCH(int, error);
    Workbook workbook;
    Sheet& sheet = workbook.addSheet("Sheet1");
    int caught = -1;
    try {
        sheet.setText(row, column, "x");
    } catch (const EngineError& e) {
        caught = int(e.code());
    }
    QCOMPARE(caught, error);
    QCOMPARE(sheet.cellCount(), std::size_t(error == -1 ? 1 : 0));
    // This read happens outside the try, so cell() at a refused position must return Empty instead
    // of throwing.
    QCOMPARE(sheet.cell(row, column).kind, error == -1 ? CellKind::Text : CellKind::Empty);
}

void TestWorkbook::readsBetweenWrites() {
    Workbook workbook;
    Sheet& sheet = workbook.addSheet("Sheet1");
    // Counting down makes every write land before all rows already stored. Reading after each
    // write checks the new cell and the row below it, whose column 1 is never written.
    for (std::uint32_t row = 1000; row >= 1; --row) {
        sheet.setNumber(row, 2, row);
        QCOMPARE(sheet.cell(row, 2).number, double(row));
        QCOMPARE(sheet.cell(row + 1, 1).kind, CellKind::Empty);
    }
    for (std::uint32_t row = 1; row <= 1000; ++row)
        QCOMPARE(sheet.cell(row, 2).number, double(row));
    QCOMPARE(sheet.usedRange().lastRow, 1000u);
}

// The dense sheet takes 50000 writes in a 3000 by 30 area, so many positions are overwritten. The
// sparse sheet spreads them over the whole sheet. The maps keep the last value per position and
// iterate in (row, column) order, which forEachCell must match exactly. The fixed seed makes runs
// repeatable.
void TestWorkbook::randomOrderMatchesAMap() {
    Workbook workbook;
    Sheet& dense = workbook.addSheet("dense");
    Sheet& sparse = workbook.addSheet("sparse");
    std::map<std::pair<std::uint32_t, std::uint32_t>, double> denseCells, sparseCells;
    std::mt19937 random(20240601);
    for (int i = 0; i < 50000; ++i) {
        const std::uint32_t row = random() % 3000 + 1;
        const std::uint32_t column = random() % 30 + 1;
        dense.setNumber(row, column, i);
        denseCells[{row, column}] = i;
        const std::uint32_t farRow = random() % kMaxRows + 1;
        const std::uint32_t farColumn = random() % kMaxColumns + 1;
        sparse.setNumber(farRow, farColumn, i);
        sparseCells[{farRow, farColumn}] = i;
    }
    // std::tie makes tuples of references, so the bindings refer to the sheets and maps without
    // copying them.
    for (const auto& [sheet, cells] :
         {std::tie(dense, denseCells), std::tie(sparse, sparseCells)}) {
        QCOMPARE(sheet.cellCount(), cells.size());
        auto it = cells.begin();
        bool inOrder = true;
        sheet.forEachCell([&](std::uint32_t row, std::uint32_t column, const CellValue& v) {
            // Checking it against end first keeps a walk with extra cells from reading past the
            // map's end.
            inOrder = inOrder && it != cells.end() && it->first == std::pair(row, column) &&
                      it->second == v.number;
            ++it;
        });
        QVERIFY(inOrder);
        // The random probes in the dense area hit stored and missing positions alike. On the
        // sparse sheet almost all of them miss.
        for (int i = 0; i < 2000; ++i) {
            const std::uint32_t row = random() % 3000 + 1;
            const std::uint32_t column = random() % 30 + 1;
            const auto found = cells.find({row, column});
            const CellValue v = sheet.cell(row, column);
            QCOMPARE(v.kind, found == cells.end() ? CellKind::Empty : CellKind::Number);
            if (found != cells.end())
                QCOMPARE(v.number, found->second);
        }
        for (const auto& [key, value] : cells)
            QCOMPARE(sheet.cell(key.first, key.second).number, value);
    }
}

// The walk over an area visits exactly the stored cells inside it, in order,
// whether the rows are equally wide (each row's place guessed from the last
// two), change width from row to row, are missing, or hold no cell of the area.
void TestWorkbook::areaWalkMatchesAFilter_data() {
    QTest::addColumn<CellBounds>("area");
    // CellBounds is given as firstRow, firstColumn, lastRow, lastColumn. Every area runs to row
    // 5000 or ends inside the data, while cells stop at row 4000.
    QTest::newRow("column A") << CellBounds{1, 1, 5000, 1};
    QTest::newRow("column C") << CellBounds{1, 3, 5000, 3};
    QTest::newRow("columns B-D") << CellBounds{1, 2, 5000, 4};
    QTest::newRow("column L, in few rows") << CellBounds{1, 12, 5000, 12};
    QTest::newRow("column A, rows 150-1,234") << CellBounds{150, 1, 1234, 1};
    QTest::newRow("columns E-Z, rows 7-4,000") << CellBounds{7, 5, 4000, 26};
    QTest::newRow("every column") << CellBounds{1, 1, 5000, kMaxColumns};
}

void TestWorkbook::areaWalkMatchesAFilter() {
    QFETCH(CellBounds, area);
    Workbook workbook;
    Sheet& sheet = workbook.addSheet("Sheet1");
    std::mt19937 random(20261213);
    for (std::uint32_t row = 1; row <= 4000; ++row) {
        // Runs of rows of one width (the guess holds), of a width drawn row by
        // row (it fails), and rows left out or starting right of column A.
        const std::uint32_t band = (row - 1) / 400 % 4;
        if (band == 2 && random() % 3 == 0)
            continue;
        const std::uint32_t width = band == 0 ? 10 : random() % 13;
        const std::uint32_t first = band == 3 ? random() % 4 + 1 : 1;
        for (std::uint32_t column = first; column < first + width; ++column) {
            if (band == 1 && random() % 5 == 0)
                continue; // a gap inside the row
            // The value row*100+column makes each cell distinct, for example 705 at row 7, column
            // 5.
            sheet.setNumber(row, column, row * 100.0 + column);
        }
    }
    std::vector<Seen> expected;
    // The expected cells come from filtering the full walk, so forEachCellIn is checked against
    // forEachCell.
    for (const Seen& cell : allCells(sheet)) {
        if (cell.row >= area.firstRow && cell.row <= area.lastRow &&
            cell.column >= area.firstColumn && cell.column <= area.lastColumn)
            expected.push_back(cell);
    }
    // Every area must hold at least one cell, so an empty walk cannot pass.
    QVERIFY(!expected.empty());
    std::vector<Seen> walked;
    sheet.forEachCellIn(area, [&](std::uint32_t row, std::uint32_t column, const CellValue& v) {
        walked.push_back({row, column, v.kind, v.style, std::string(v.text), v.number});
        return true;
    });
    QCOMPARE(walked.size(), expected.size());
    QVERIFY(walked == expected);
}

// 100000 cells share one TextRef stored once. The growth in memoryUsed divided by 100000 must stay
// at 40 bytes or less per cell.
void TestWorkbook::compactStorage() {
    Workbook workbook;
    Sheet& sheet = workbook.addSheet("Sheet1");
    const std::size_t before = workbook.memoryUsed();
    const TextRef shared = workbook.storeText("共享");
    for (std::uint32_t row = 1; row <= 20000; ++row)
        for (std::uint32_t column = 1; column <= 5; ++column)
            sheet.setText(row, column, shared);
    QCOMPARE(sheet.cell(20000, 5).text, std::string_view("共享"));
    const std::size_t perCell = (workbook.memoryUsed() - before) / 100000;
    QVERIFY2(perCell <= 40, qPrintable(QString::number(perCell)));
}

void TestWorkbook::textPool() {
    Workbook workbook;
    const TextRef a = workbook.storeText("alpha");
    const TextRef b = workbook.storeText("β");
    QCOMPARE(workbook.text(a), std::string_view("alpha"));
    QCOMPARE(workbook.text(b), std::string_view("β"));
    // {3, 1000} runs past the pool's end, and {0xffffffff, 1} overflows offset+length in 32 bits.
    // Both read as an empty view, not an error.
    QCOMPARE(workbook.text(TextRef{3, 1000}), std::string_view());
    QCOMPARE(workbook.text(TextRef{0xffffffffu, 1}), std::string_view());
    QCOMPARE(workbook.text(workbook.storeText("")), std::string_view());

    // A text read from the pool gives its handle back; a text elsewhere is refused.
    const TextRef back = workbook.textRef(workbook.text(b));
    QCOMPARE(back.offset, b.offset);
    QCOMPARE(back.length, b.length);
    // textRef works by address: a view starting one byte into "alpha" maps to a.offset + 1. The
    // equal text held elsewhere below is refused, so content alone does not match.
    QCOMPARE(workbook.textRef(workbook.text(a).substr(1, 3)).offset, a.offset + 1);
    QCOMPARE(workbook.textRef(std::string_view()).length, 0u);
    const std::string elsewhere = "alpha";
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, workbook.textRef(elsewhere));
}

// Each error value has its text and its BIFF code, and both give it back.
void TestWorkbook::errorValues_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    // The enum goes in as an int, a type QTest columns already support, and each row is named by
    // its text.
    const auto row = [](ErrorValue value, const char* text, int code) {
        QTest::addRow("%s", text) << static_cast<int>(value) << QString(text) << code;
    };
    row(ErrorValue::Null, "#NULL!", 0x00);
    row(ErrorValue::Div0, "#DIV/0!", 0x07);
    row(ErrorValue::Value, "#VALUE!", 0x0F);
    row(ErrorValue::Ref, "#REF!", 0x17);
    row(ErrorValue::Name, "#NAME?", 0x1D);
    row(ErrorValue::Num, "#NUM!", 0x24);
    row(ErrorValue::NA, "#N/A", 0x2A);
}

void TestWorkbook::errorValues() {
    QFETCH(int, value);
    QFETCH(QString, text);
    QFETCH(int, code);
    const auto error = static_cast<ErrorValue>(value);
    QCOMPARE(QString::fromUtf8(errorValueText(error)), text);
    QCOMPARE(errorValueFromText(text.toStdString()), std::optional(error));
    // int{} widens the byte code so that QCOMPARE compares two ints.
    QCOMPARE(int{xls::errorCode(error)}, code);
    QCOMPARE(xls::errorFromCode(static_cast<std::uint8_t>(code)), std::optional(error));
    // Near misses name no error.
    QVERIFY(!errorValueFromText(text.toLower().toStdString()).has_value());
    // Lowercase text such as "#n/a" must not match, and code+1, such as 0x08 after Div0's 0x07,
    // names no error.
    QVERIFY(!xls::errorFromCode(static_cast<std::uint8_t>(code + 1)).has_value());
}

// Runs the slots under QCoreApplication with no GUI. The moc include is needed because the
// Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestWorkbook)
#include "tst_workbook.moc"
