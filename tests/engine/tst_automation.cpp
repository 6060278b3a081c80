/*
 * Exercises the Excel automation layer (ExcelApplication and ExcelWorkbook) against the in-process
 * engine registered into a ServerRegistry, using both the layer's range calls and the raw
 * automation objects read and written with get and put. Most tests build a NewWorkbook, start the
 * engine and attach a workbook. They then write cells through setRangeStart, setRangeEnd,
 * setRangeNumberFormat and setRangeValue, and read them back through rangeValue or the sheet's
 * Range and UsedRange members. Order matters: startExcel must succeed before attachWorkbook, and a
 * range must be selected before its value is read or written. File tests use fixtures found
 * through an environment variable and temporary directories, and one test reruns this executable
 * as another user.
 */
#include "excel/ExcelWorkbook.h"
#include "excel/engine/CellAddress.h"
#include "excel/engine/EngineServer.h"

#include <QtTest>

#include <sys/stat.h>

using namespace vostrel;
using automation::AutomationError;
using automation::ObjectPtr;
using automation::Variant;
using engine::EngineErrc;
using excel::ExcelApplication;
using excel::ExcelWorkbook;

namespace {

// Joins the VOSTREL_FIXTURES environment variable and the name with a slash; when the variable is
// unset the result is just "/name", so file-based tests then fail to open their fixtures.
QString fixture(const QString& name) {
    return qEnvironmentVariable("VOSTREL_FIXTURES") + '/' + name;
}

// Each call builds its own registry, so no servers are shared between tests. The viewer factory is
// moved into the engine; the default empty factory is used by every test that does not watch the
// viewer.
automation::ServerRegistry engineRegistry(engine::ViewerFactory viewer = {}) {
    automation::ServerRegistry registry;
    engine::registerEngine(registry, std::move(viewer));
    return registry;
}

// A started engine with a new workbook attached, as most tests begin.
struct NewWorkbook {
    // Declaration order matters here: members are initialised in the order they are declared, and
    // app is constructed from registry, so registry must come first.
    automation::ServerRegistry registry = engineRegistry();
    ExcelApplication app{registry};
    ExcelWorkbook book;

    // Short-circuits, so attachWorkbook runs only after startExcel succeeds; false means either
    // the engine did not start or no workbook could be attached.
    bool ready() { return app.startExcel() && book.attachWorkbook(app); }
};

// Gives a null ObjectPtr when the variant holds anything but an object; callers dereference the
// result directly, so they rely on the member actually being an object.
ObjectPtr object(const Variant& v) {
    const ObjectPtr* p = std::get_if<ObjectPtr>(&v);
    return p ? *p : nullptr;
}

// Returns -1 when the variant holds no double, a value that no compared row, column or count
// equals, so a wrong type shows up as a failed comparison rather than a thrown exception.
double number(const Variant& v) {
    const double* d = std::get_if<double>(&v);
    return d ? *d : -1;
}

// Reads a member path such as {"UsedRange", "Rows", "Count"} from an object.
Variant read(ObjectPtr from, std::initializer_list<const char*> path) {
    // Starts from the object itself and replaces the value with each member in turn: {"UsedRange",
    // "Rows", "Count"} reads sheet.UsedRange, then that range's Rows, then their Count. Every step
    // except the last must yield an object.
    Variant value = from;
    for (const char* member : path)
        value = object(value)->get(member);
    return value;
}

// Narrows the range to the single cell and applies the text format "@" before writing, so that
// texts such as "007", "1E5" or "=1+1" are stored exactly as written; writtenTextsStayText checks
// that the result reads back unchanged.
void writeCell(ExcelWorkbook& book, const std::string& address, const std::string& text) {
    book.setRangeStart(address);
    book.setRangeEnd(address);
    book.setRangeNumberFormat("@");
    book.setRangeValue(text);
}

// On failure, QVERIFY returns only from this void helper; QtTest records the failure, and the
// calling test goes on with its remaining steps.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Records what the engine tells its viewer.
struct RecordingViewer : engine::ViewerHost {
    // Shared through a shared_ptr between the test and every viewer the factory creates, so the
    // test can still read the log after the engine has taken ownership of, or destroyed, the
    // viewer.
    struct Log {
        std::vector<std::vector<std::string>> shown; // the workbooks' names at each showWorkbooks
        int hidden = 0;
    };
    explicit RecordingViewer(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    // Appends one entry per notification, with the names in the order the engine passes them; an
    // empty entry records a notification sent while no workbook is open. Every shown item must
    // carry a workbook object, otherwise the QVERIFY fails.
    void showWorkbooks(const std::vector<engine::ShownWorkbook>& open) override {
        std::vector<std::string> names;
        for (const auto& shown : open) {
            QVERIFY(shown.workbook);
            names.push_back(shown.name);
        }
        log_->shown.push_back(std::move(names));
    }
    // Counts the engine's requests to hide its viewer.
    void hideViewer() override { ++log_->hidden; }
    std::shared_ptr<Log> log_;
};

} // namespace

// Each private slot is one test. Every slot ending in _data supplies the rows for the slot of the
// same name, and QtTest runs that slot once per row.
class TestAutomation : public QObject {
    Q_OBJECT

private slots:
    void startNeedsTheRegisteredServer();
    void addGivesSheet1();
    void rangeAddresses_data();
    void rangeAddresses();
    void writtenTextsStayText_data();
    void writtenTextsStayText();
    void numberFormats_data();
    void numberFormats();
    void rangeValueArrays_data();
    void rangeValueArrays();
    void refusedArrayWritesChangeNothing_data();
    void refusedArrayWritesChangeNothing();
    void arraysAreBounded();
    void rangeTextsThroughTheLayer();
    void usedRangeOfAFile();
    void chartSheetHasNoUsedRange();
    void failedOpenKeepsSheets_data();
    void failedOpenKeepsSheets();
    void closedWorkbookSheetsReadAsNothing();
    void openAloneReportsAndCancels_data();
    void openAloneReportsAndCancels();
    void unreadableFile();
    void saveAndReopen_data();
    void saveAndReopen();
    void saveFailureNamesTheFile();
    void cancelledSaveWritesNothing();
    void releaseWorkbook();
    void quitEndsTheInstance();
    void viewerFollowsTheOpenWorkbooks();
    void fixtureReadsThroughTheLayer();
};

// startExcel must fail when the registry is empty and when the factory throws, and must succeed
// only once the engine is registered.
void TestAutomation::startNeedsTheRegisteredServer() {
    const automation::ServerRegistry empty;
    ExcelApplication none(empty);
    QVERIFY(!none.startExcel());
    QVERIFY(!none.connected());

    // The throwing factory shows that startExcel turns a creation exception into a false result
    // instead of letting the exception escape.
    automation::ServerRegistry failing;
    failing.registerServer("Excel.Application",
                           []() -> ObjectPtr { throw std::runtime_error("no"); });
    ExcelApplication broken(failing);
    QVERIFY(!broken.startExcel());

    const auto registry = engineRegistry();
    ExcelApplication app(registry);
    QVERIFY(app.startExcel());
    QVERIFY(app.connected());
    // The lower-case id still creates an object, so registered ids match without regard to case,
    // while an id that was never registered throws AutomationError.
    QVERIFY(registry.create("excel.application") != nullptr);
    QVERIFY_THROWS_EXCEPTION(AutomationError, registry.create("Word.Application"));
}

void TestAutomation::addGivesSheet1() {
    const auto registry = engineRegistry();
    ExcelApplication app(registry);
    ExcelWorkbook book;
    // attachWorkbook needs a started instance: it fails until startExcel succeeds.
    QVERIFY(!book.attachWorkbook(app)); // not connected yet
    QVERIFY(app.startExcel());
    QVERIFY(book.attachWorkbook(app));
    QCOMPARE(book.sheetCount(), 1);
    QCOMPARE(book.sheetName(), std::string("Sheet1"));
    const ObjectPtr sheet = book.worksheetObject();
    QVERIFY(sheet);
    // A new sheet reports A1 alone as its UsedRange: row 1, one row and one column.
    // measureUsedRange agrees, with last row 1.
    QCOMPARE(number(read(sheet, {"UsedRange", "Row"})), 1.0);
    QCOMPARE(number(read(sheet, {"UsedRange", "Rows", "Count"})), 1.0);
    QCOMPARE(number(read(sheet, {"UsedRange", "Columns", "Count"})), 1.0);
    QVERIFY(book.measureUsedRange().has_value());
    QCOMPARE(book.measureUsedRange()->lastRow, 1LL);
    // A bad sheet index keeps the current sheet.
    book.setCurrentSheet(2);
    // The only sheet has index 1, as setCurrentSheet(1) selects the first sheet elsewhere, so both
    // 2 and 0 are out of range and must leave the same sheet object current.
    book.setCurrentSheet(0);
    QCOMPARE(book.worksheetObject(), sheet);
}

// Each row gives an address, the text expected in its first cell, and whether Range accepts it.
// The valid rows vary case, add absolute markers, reach the last cell XFD1048576 and use areas.
// The invalid rows probe the bounds (row 0, row 1048577, column XFE, four letters) and malformed
// text.
void TestAutomation::rangeAddresses_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("valid");

    QTest::newRow("A1") << "A1"
                        << "a1" << true;
    QTest::newRow("lower case") << "b7"
                                << "b7" << true;
    QTest::newRow("absolute") << "$B$7"
                              << "b7" << true;
    QTest::newRow("last cell") << "XFD1048576"
                               << "last" << true;
    QTest::newRow("last cell lower case") << "xfd1048576"
                                          << "last" << true;
    QTest::newRow("empty cell") << "C3"
                                << "" << true;
    QTest::newRow("area reads its first cell") << "B7:C9"
                                               << "b7" << true;
    // Two columns by 524289 rows is 1048578 cells, two more than the full single column of 1048576
    // that arraysAreBounded builds, yet rangeValue still reads the area's first cell.
    QTest::newRow("an area too large for an array reads its first cell") << "A1:B524289"
                                                                         << "a1" << true;
    QTest::newRow("row 0") << "A0"
                           << "" << false;
    QTest::newRow("negative row") << "A-1"
                                  << "" << false;
    QTest::newRow("row past the last") << "A1048577"
                                       << "" << false;
    QTest::newRow("column past XFD") << "XFE1"
                                     << "" << false;
    QTest::newRow("four letters") << "AAAA1"
                                  << "" << false;
    QTest::newRow("no row") << "B"
                            << "" << false;
    QTest::newRow("no column") << "7"
                               << "" << false;
    QTest::newRow("digits first") << "1A"
                                  << "" << false;
    QTest::newRow("trailing letter") << "A1B"
                                     << "" << false;
    QTest::newRow("leading blank") << " A1"
                                   << "" << false;
    QTest::newRow("empty") << ""
                           << "" << false;
    QTest::newRow("full-width letter") << QString::fromUtf8("Ａ1") << "" << false;
}

// Seeds three cells, then reads the address through the layer. Separately, calling Range directly
// on the sheet object must throw AutomationError exactly for the invalid addresses.
void TestAutomation::rangeAddresses() {
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QFETCH(bool, valid);

    NewWorkbook engine;
    QVERIFY(engine.ready());
    ExcelWorkbook& book = engine.book;
    writeCell(book, "A1", "a1");
    writeCell(book, "B7", "b7");
    writeCell(book, "XFD1048576", "last");

    book.setRangeStart(address.toStdString());
    QCOMPARE(QString::fromStdString(book.rangeValue()), expected);

    const Variant args[] = {address.toStdString()};
    bool threw = false;
    try {
        book.worksheetObject()->get("Range", args);
    } catch (const AutomationError&) {
        threw = true;
    }
    QCOMPARE(threw, !valid);

    // A failed Range keeps the previous range: the next write goes to B7.
    book.setRangeStart("B7");
    book.setRangeEnd("B7");
    book.setRangeStart(address.toStdString());
    book.setRangeEnd(address.toStdString());
    book.setRangeValue("written");
    // For a valid address the text went to that address, whose first cell is read back. For an
    // invalid one the range stayed at B7, so B7 must hold the text.
    book.setRangeStart(valid ? address.toStdString() : "B7");
    QCOMPARE(book.rangeValue(), std::string("written"));
}

void TestAutomation::writtenTextsStayText_data() {
    QTest::addColumn<QString>("text");
    // Each text resembles a number, an exponent, a formula, a boolean, a padded number, an error
    // value or a date; under the text format all of them must read back unchanged.
    for (const char* text : {"007", "1E5", "=1+1", "TRUE", " 12 ", "#N/A", "2026/1/5"})
        QTest::newRow(text) << text;
    // Characters outside the basic plane check that the UTF-8 conversion both ways keeps them
    // intact.
    QTest::newRow("chinese and emoji") << QString::fromUtf8("合并表格😀");
    QTest::newRow("empty") << QString();
}

void TestAutomation::writtenTextsStayText() {
    QFETCH(QString, text);
    NewWorkbook engine;
    QVERIFY(engine.ready());
    ExcelWorkbook& book = engine.book;
    writeCell(book, "D4", text.toStdString());
    book.setRangeStart("D4");
    QCOMPARE(QString::fromStdString(book.rangeValue()), text);

    // The lower-case address reaches the same cell D4.
    const Variant args[] = {std::string("d4")};
    const ObjectPtr cell = object(book.worksheetObject()->get("Range", args));
    // The text format reads back as "@" even when an empty text was written.
    QCOMPARE(std::get<std::string>(cell->get("NumberFormatLocal")), std::string("@"));
    // Type index 0 is the Empty state that rangeValueArrays also checks on new arrays. Writing an
    // empty text therefore leaves the cell empty instead of storing an empty string, and any other
    // text gives the alternative at index 3.
    QCOMPARE(cell->get("Value").index(), text.isEmpty() ? std::size_t{0} : std::size_t{3});
    // A formatted blank is not part of the used range.
    const ObjectPtr used = object(book.worksheetObject()->get("UsedRange"));
    // A non-empty D4 makes UsedRange start at row 4, column 4, while an empty one leaves the
    // default A1 of a new sheet.
    QCOMPARE(number(used->get("Row")), text.isEmpty() ? 1.0 : 4.0);
    QCOMPARE(number(used->get("Column")), text.isEmpty() ? 1.0 : 4.0);
}

// Each row gives the format set through the layer, a number put through the raw Value, the text
// rangeValue should give and the NumberFormatLocal read back. The readBack column shows which
// formats come back as written, which lose a locale tag, and which read back as the general
// format.
void TestAutomation::numberFormats_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("readBack");

    QTest::newRow("general") << "General" << 46368.0 << "46368"
                             << "G/通用格式";
    QTest::newRow("chinese general") << "G/通用格式" << 0.5 << "0.5"
                                     << "G/通用格式";
    QTest::newRow("text") << "@" << 12.0 << "12"
                          << "@";
    QTest::newRow("date") << "yyyy/m/d" << 46368.0 << "2026/12/12"
                          << "yyyy/m/d";
    QTest::newRow("locale tag date") << "[$-804]yyyy\"年\"m\"月\"d\"日\"" << 46368.0 << "2026/12/12"
                                     << "yyyy/m/d";
    QTest::newRow("elapsed hours") << "[h]:mm:ss" << 0.25 << "6:00:00"
                                   << "yyyy/m/d";
    // The currency format rounds 1.23456 to four decimals ("1.2346"), while the "two decimals" row
    // shows that 3.14159 under "0.00" reads back unrounded.
    QTest::newRow("currency") << "[$¥-804]#,##0.00" << 1.23456 << "1.2346"
                              << "¥#,##0.00";
    QTest::newRow("yuan sign") << "¥#,##0.00" << 2.5 << "2.5"
                               << "¥#,##0.00";
    // The h inside quotes is a literal, so the format is not treated as a date or time, and 3
    // reads back as "3".
    QTest::newRow("quoted letters are no date") << "0\"h\"" << 3.0 << "3"
                                                << "G/通用格式";
    QTest::newRow("two decimals") << "0.00" << 3.14159 << "3.14159"
                                  << "G/通用格式";
}

void TestAutomation::numberFormats() {
    QFETCH(QString, format);
    QFETCH(double, value);
    QFETCH(QString, expected);
    QFETCH(QString, readBack);

    NewWorkbook engine;
    QVERIFY(engine.ready());
    ExcelWorkbook& book = engine.book;
    book.setRangeStart("B2");
    book.setRangeEnd("B2");
    // The format is set before the value, and the value is put through the raw object as a double,
    // so the number is formatted rather than stored as text.
    book.setRangeNumberFormat(format.toStdString());
    const Variant args[] = {std::string("B2")};
    const ObjectPtr cell = object(book.worksheetObject()->get("Range", args));
    cell->put("Value", value);
    QCOMPARE(QString::fromStdString(book.rangeValue()), expected);
    QCOMPARE(QString::fromStdString(std::get<std::string>(cell->get("NumberFormatLocal"))),
             readBack);
}

namespace {

// Shorthand for sheet.Range(address); the result is null when Range yields anything but an object.
ObjectPtr rangeOf(const ObjectPtr& sheet, const std::string& address) {
    const Variant args[] = {address};
    return object(sheet->get("Range", args));
}

// The value of each cell of a written block, row by row: texts, numbers,
// booleans, error values and empty cells, by position.
Variant blockValue(std::uint32_t row, std::uint32_t column) {
    // Cycles the five kinds of value with (row * 7 + column) % 5, all from indexes within the
    // block. For example (0,0) gives 0, the text "r0c0"; (0,1) gives 1, the number 1.5; (0,3)
    // gives 3, false because 0+3 is odd; (1,2) gives 9 % 5 = 4, the Div0 error. Being
    // deterministic, it lets readers recompute what each position holds.
    switch ((row * 7 + column) % 5) {
    case 0:
        return std::string("r" + std::to_string(row) + "c" + std::to_string(column));
    case 1:
        return double(row * 100 + column) + 0.5;
    case 2:
        return automation::Empty{};
    case 3:
        return (row + column) % 2 == 0;
    default:
        return engine::ErrorValue::Div0;
    }
}

} // namespace

// The shapes include an area of one cell and the last corner of the grid, to exercise both the
// single-value case and the upper bounds.
void TestAutomation::rangeValueArrays_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");

    QTest::newRow("one cell") << "C3" << 1 << 1;
    QTest::newRow("one cell as an area") << "C3:C3" << 1 << 1;
    QTest::newRow("a column") << "B2:B9" << 8 << 1;
    QTest::newRow("a row") << "A5:F5" << 1 << 6;
    QTest::newRow("a block") << "B3:E8" << 6 << 4;
    QTest::newRow("the last cells of the grid") << "XFC1048575:XFD1048576" << 2 << 2;
}

// Range.Value of many cells is an array of the range's shape, read and written
// in one call; one cell is a single value either way.
void TestAutomation::rangeValueArrays() {
    QFETCH(QString, address);
    QFETCH(int, rows);
    QFETCH(int, columns);
    NewWorkbook engine;
    QVERIFY(engine.ready());
    ExcelWorkbook& book = engine.book;
    const ObjectPtr sheet = book.worksheetObject();
    const ObjectPtr range = rangeOf(sheet, address.toStdString());
    // Row and Column give the range's top-left cell, the origin added to each array index; for
    // B3:E8 these are row 3 and column 2.
    const auto firstRow = static_cast<std::uint32_t>(number(range->get("Row")));
    const auto firstColumn = static_cast<std::uint32_t>(number(range->get("Column")));

    // A new Array holds rows times columns elements, each starting Empty; the loop checks this
    // before filling each element.
    auto array = std::make_shared<automation::Array>(rows, columns);
    QCOMPARE(array->rows(), std::uint32_t(rows));
    QCOMPARE(array->columns(), std::uint32_t(columns));
    for (std::uint32_t r = 0; r < array->rows(); ++r)
        for (std::uint32_t c = 0; c < array->columns(); ++c) {
            QCOMPARE(array->at(r, c).index(), std::size_t{0}); // starts Empty
            array->at(r, c) = blockValue(r, c);
        }
    // One put writes the whole block; the Variant holds the shared array.
    range->put("Value", Variant(array));

    // Each cell on its own reads what its place in the array held.
    for (std::uint32_t r = 0; r < array->rows(); ++r)
        for (std::uint32_t c = 0; c < array->columns(); ++c) {
            // Converts the 1-based sheet position back to an address, so each cell is read through
            // its own Range.
            const std::string cell = engine::cellName(firstRow + r, firstColumn + c);
            QCOMPARE(rangeOf(sheet, cell)->get("Value"), blockValue(r, c));
        }
    // And the range reads back whole: the same shape, the same values.
    const Variant back = range->get("Value");
    // A one-cell range reads back a single value, not a 1×1 array, so it is compared directly with
    // blockValue(0, 0).
    if (rows == 1 && columns == 1) {
        QCOMPARE(back, blockValue(0, 0));
        return;
    }
    const auto* read = std::get_if<automation::ArrayPtr>(&back);
    QVERIFY(read && *read);
    QCOMPARE((*read)->rows(), std::uint32_t(rows));
    QCOMPARE((*read)->columns(), std::uint32_t(columns));
    for (std::uint32_t r = 0; r < array->rows(); ++r)
        for (std::uint32_t c = 0; c < array->columns(); ++c)
            QCOMPARE((*read)->at(r, c), blockValue(r, c));
    // A range one row and column larger reads Empty around the block.
    const engine::CellBounds area{firstRow > 1 ? firstRow - 1 : firstRow,
                                  firstColumn > 1 ? firstColumn - 1 : firstColumn,
                                  firstRow + rows - 1, firstColumn + columns - 1};
    // The area starts one row above and one column left of the block where those exist, and ends
    // at the block's last cell. For A5:F5 it is A4:F5: A4 reads Empty and F5 reads blockValue(0,
    // 5). Each multi-cell case here has a row or column above 1, so the corner always lies outside
    // the block.
    const Variant wider = rangeOf(sheet, engine::areaAddress(area))->get("Value");
    const auto& around = std::get<automation::ArrayPtr>(wider);
    QCOMPARE(around->at(0, 0), Variant(automation::Empty{}));
    QCOMPARE(around->at(around->rows() - 1, around->columns() - 1),
             blockValue(rows - 1, columns - 1));
}

// Each row pairs an area with an array shape that does not fit it, or with an array nested inside
// another, and gives the fragment the error message must contain.
void TestAutomation::refusedArrayWritesChangeNothing_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("nested");
    QTest::addColumn<QString>("reason");

    QTest::newRow("too few rows") << "A1:B3" << 2 << 2 << false << "不符";
    QTest::newRow("too many columns") << "A1:B3" << 3 << 3 << false << "不符";
    QTest::newRow("transposed") << "A1:C1" << 3 << 1 << false << "不符";
    // A 2×1 array put into the single cell B2 is refused instead of writing the array's first
    // value.
    QTest::newRow("block into one cell") << "B2" << 2 << 1 << false << "不符";
    QTest::newRow("array inside an array") << "A1:B2" << 2 << 2 << true << "数组的元素不能是数组";
}

void TestAutomation::refusedArrayWritesChangeNothing() {
    QFETCH(QString, address);
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(bool, nested);
    QFETCH(QString, reason);
    NewWorkbook engine;
    QVERIFY(engine.ready());
    ExcelWorkbook& book = engine.book;
    writeCell(book, "A1", "kept");
    writeCell(book, "B2", "kept too");

    auto array = std::make_shared<automation::Array>(rows, columns);
    for (Variant& v : array->values())
        v = std::string("new");
    // Nests a 1×1 array as the last element, so the refusal must come before any earlier element
    // is written.
    if (nested)
        array->at(rows - 1, columns - 1) = std::make_shared<automation::Array>(1, 1);
    QString message;
    // When put does not throw, the message stays empty and QVERIFY2 fails, since every expected
    // reason is non-empty.
    try {
        rangeOf(book.worksheetObject(), address.toStdString())->put("Value", Variant(array));
    } catch (const AutomationError& e) {
        message = QString::fromUtf8(e.what());
    }
    QVERIFY2(message.contains(reason), qPrintable(message));
    // Both seeded cells must keep their texts, so every refusal happens before a single cell
    // changes.
    book.setRangeStart("A1");
    QCOMPARE(book.rangeValue(), std::string("kept"));
    book.setRangeStart("B2");
    QCOMPARE(book.rangeValue(), std::string("kept too"));
}

// No array, and so no read or write of many cells, holds more than
// Array::kMaxValues values: a larger one is refused before memory is taken.
void TestAutomation::arraysAreBounded() {
    // Runs make and returns the AutomationError message, or an empty string when nothing is
    // thrown, so a missing throw and a wrong message both fail the contains check.
    const auto refused = [](auto make) {
        try {
            make();
        } catch (const AutomationError& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };
    // Zero rows or zero columns are refused as empty.
    QVERIFY(refused([] { automation::Array(0, 5); }).contains("数组不能为空"));
    QVERIFY(refused([] { automation::Array(5, 0); }).contains("数组不能为空"));
    // 1 << 20 rows by 2 columns is 2097152 values and is refused. 65536 × 65536 is 2^32, which
    // wraps to 0 in 32-bit arithmetic, yet the test expects the too-large refusal, not the empty
    // one.
    QVERIFY(refused([] { automation::Array(1 << 20, 2); }).contains("数组过大"));
    QVERIFY(refused([] { automation::Array(65536, 65536); }).contains("数组过大"));
    // The largest shape accepted here is one full column: 1048576 rows by 1 column.
    const automation::Array whole(1 << 20, 1); // a whole column of the largest sheet
    QCOMPARE(whole.values().size(), std::size_t{1} << 20);

    NewWorkbook engine;
    QVERIFY(engine.ready());
    ExcelWorkbook& book = engine.book;
    writeCell(book, "A1048576", "last");
    const ObjectPtr sheet = book.worksheetObject();
    // Reading a full column returns all 1048576 cells; the text written to the last row sits at
    // index (1 << 20) - 1.
    const Variant column = rangeOf(sheet, "A1:A1048576")->get("Value");
    const auto& values = std::get<automation::ArrayPtr>(column);
    QCOMPARE(values->at((1 << 20) - 1, 0), Variant(std::string("last")));
    // Two full columns exceed the limit, and the refusal names the area in its absolute form,
    // $A$1:$B$1048576.
    const QString tooLarge = refused([&] { rangeOf(sheet, "A1:B1048576")->get("Value"); });
    QVERIFY2(tooLarge.contains("区域过大") && tooLarge.contains("$A$1:$B$1048576"),
             qPrintable(tooLarge));
}

// The layer's bulk calls: a block of texts written and read in one call each,
// the same texts as the one-cell calls read, and a refused shape writes nothing.
void TestAutomation::rangeTextsThroughTheLayer() {
    NewWorkbook engine;
    QVERIFY(engine.ready());
    ExcelWorkbook& book = engine.book;
    const std::vector<std::string> texts{"007", "", "合并😀", "1E5", "=1+1", " 12 "};
    // B2:C4 is 3 rows by 2 columns, and the texts fill it row by row: B2 "007", C2 "", B3 "合并😀",
    // C3 "1E5", B4 "=1+1", C4 " 12 ". The reads of C3 and B3 below confirm this order.
    book.setRangeStart("B2");
    book.setRangeEnd("C4");
    book.setRangeNumberFormat("@");
    QVERIFY(book.setRangeTexts(3, 2, texts));
    QCOMPARE(book.rangeTexts(), texts);
    book.setRangeStart("C3");
    QCOMPARE(book.rangeValue(), std::string("1E5"));
    book.setRangeStart("B3");
    QCOMPARE(book.rangeValue(), std::string("合并😀"));

    // Numbers and dates read as their texts, empty cells as the empty text.
    rangeOf(book.worksheetObject(), "E1")->put("Value", 12.5);
    // A Date with a half-day fraction reads back as a date-time text ending in 12:00:00.
    rangeOf(book.worksheetObject(), "E2")->put("Value", automation::Date{46033.5});
    book.setRangeStart("E1");
    book.setRangeEnd("E3");
    // E3 was never written, so it reads as the empty text.
    QCOMPARE(book.rangeTexts(), (std::vector<std::string>{"12.5", "2026/1/11 12:00:00", ""}));
    book.setRangeEnd("E1");
    // A one-cell range still returns a vector with one element.
    QCOMPARE(book.rangeTexts(), std::vector<std::string>{"12.5"});

    // The wrong count for the shape, or the wrong shape for the range.
    book.setRangeStart("B2");
    book.setRangeEnd("C4");
    // Two texts cannot fill 3×2 = 6 cells, and 2×3 has the right count but the wrong shape for
    // B2:C4. Both calls return false, and the earlier texts remain.
    QVERIFY(!book.setRangeTexts(3, 2, {"a", "b"}));
    QVERIFY(!book.setRangeTexts(2, 3, std::vector<std::string>(6, "x")));
    QCOMPARE(book.rangeTexts(), texts);
    // A range too large to read at once reads as nothing.
    book.setRangeStart("A1");
    book.setRangeEnd("B1048576");
    // A1:B1048576 holds more than one array may, so rangeTexts gives an empty vector.
    QVERIFY(book.rangeTexts().empty());
}

void TestAutomation::usedRangeOfAFile() {
    NewWorkbook engine;
    QVERIFY(engine.ready());
    ExcelWorkbook& book = engine.book;
    // The fixture holds three sheets, read here in order: an offset block, a chart sheet and an
    // empty sheet.
    const auto opened = book.openWorkbook(fixture("used-range.xlsx").toStdString());
    QVERIFY2(opened.ok, opened.reason.c_str());
    QCOMPARE(book.sheetCount(), 3);
    book.setCurrentSheet(1);
    QCOMPARE(book.sheetName(), std::string("偏移"));
    const ObjectPtr used = object(book.worksheetObject()->get("UsedRange"));
    // The used block starts at C5 (row 5, column 3) and spans 5 rows by 3 columns, so Count is 5 ×
    // 3 = 15 and the block ends at row 9, column 5.
    QCOMPARE(number(used->get("Row")), 5.0);
    QCOMPARE(number(used->get("Column")), 3.0);
    QCOMPARE(number(read(used, {"Rows", "Count"})), 5.0);
    QCOMPARE(number(read(used, {"Columns", "Count"})), 3.0);
    QCOMPARE(number(used->get("Count")), 15.0);
    // The layer measures up to the last row and column, from row 1 and column A.
    QCOMPARE(book.measureUsedRange()->lastRow, 9LL);
    QCOMPARE(book.measureUsedRange()->lastColumn, 5LL);
    book.setRangeStart("E9");
    // E9, the block's last cell, holds the text "9-5".
    QCOMPARE(book.rangeValue(), std::string("9-5"));

    book.setCurrentSheet(3);
    QCOMPARE(book.sheetName(), std::string("空"));
    // An empty sheet reports A1, one row by one column, the same as a new sheet.
    const ObjectPtr empty = object(book.worksheetObject()->get("UsedRange"));
    QCOMPARE(number(empty->get("Row")), 1.0);
    QCOMPARE(number(empty->get("Column")), 1.0);
    QCOMPARE(number(read(empty, {"Rows", "Count"})), 1.0);
    QCOMPARE(number(read(empty, {"Columns", "Count"})), 1.0);
}

void TestAutomation::chartSheetHasNoUsedRange() {
    NewWorkbook engine;
    QVERIFY(engine.ready());
    ExcelWorkbook& book = engine.book;
    const auto opened = book.openWorkbook(fixture("used-range.xlsx").toStdString());
    QVERIFY2(opened.ok, opened.reason.c_str());
    book.setCurrentSheet(2);
    QCOMPARE(book.sheetName(), std::string("图表"));
    // A chart sheet has no UsedRange member: the raw read throws, measureUsedRange gives no value,
    // and rangeValue reads the empty text without failing.
    QVERIFY_THROWS_EXCEPTION(AutomationError, book.worksheetObject()->get("UsedRange"));
    QVERIFY(!book.measureUsedRange().has_value());
    book.setRangeStart("A1");
    QCOMPARE(book.rangeValue(), std::string());
}

void TestAutomation::failedOpenKeepsSheets_data() {
    QTest::addColumn<QString>("name");
    // A null QByteArray means no bytes are written; the folder, the oversized file and the pipe
    // are created from their names instead.
    QTest::addColumn<QByteArray>("content"); // written to `name` unless null
    QTest::addColumn<QString>("reason");

    // Kept as an int, so the data column needs no metatype registration for the enum; the test
    // casts it back when comparing.
    QTest::addColumn<int>("code"); // an engine::EngineErrc

    QTest::newRow("missing file") << "missing.xlsx" << QByteArray() << "文件不存在"
                                  << int(EngineErrc::FileNotFound);
    QTest::newRow("folder") << "文件夹.xls" << QByteArray() << "文件夹"
                            << int(EngineErrc::IsDirectory);
    QTest::newRow("bytes in no text encoding named .xls")
        << "page.xls" << QByteArray("<html>\xFF\xFF</html>") << "不是EXCEL文件"
        << int(EngineErrc::NotSpreadsheet);
    QTest::newRow("text with NUL named .xlsx")
        << "data.xlsx" << QByteArray("a,b\n1\0,2\n", 9) << "不是EXCEL文件"
        << int(EngineErrc::NotSpreadsheet);
    QTest::newRow("empty file") << "empty.xls" << QByteArray("") << "不是EXCEL文件"
                                << int(EngineErrc::NotSpreadsheet);
    QTest::newRow("file over the size limit")
        << "huge.xlsx" << QByteArray() << "文件过大" << int(EngineErrc::TooLarge);
    QTest::newRow("named pipe") << "pipe.xls" << QByteArray() << "不是EXCEL文件"
                                << int(EngineErrc::NotSpreadsheet);
    // An empty reason is contained in every message, so for the two truncated files only the error
    // code is checked.
    QTest::newRow("truncated zip") << "truncated.xlsx" << QByteArray("PK\x03\x04\x14\x00", 6) << ""
                                   << int(EngineErrc::NotSpreadsheet);
    QTest::newRow("truncated compound file")
        << "truncated.xls" << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00\x00", 10) << ""
        << int(EngineErrc::Corrupt);
}

void TestAutomation::failedOpenKeepsSheets() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QFETCH(int, code);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    // The folder, the sparse file and the FIFO are made from their names, any other row with
    // content gets its bytes written, and the missing file row creates nothing.
    if (name == QStringLiteral("文件夹.xls")) {
        QVERIFY(QDir(dir.path()).mkdir(name));
    } else if (name == QStringLiteral("huge.xlsx")) {
        // A sparse file: its size alone refuses it, nothing is read.
        QFile huge(path);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        // The count is kept in qint64 because 3 << 30 = 3221225472 does not fit in an int; the
        // file is resized without writing any data.
        QVERIFY(huge.resize(qint64{3} << 30));
    } else if (name == QStringLiteral("pipe.xls")) {
        // A FIFO with owner read and write; the engine must refuse it as not a spreadsheet,
        // although opening a FIFO for reading normally waits for a writer.
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (!content.isNull())
        writeFile(path, content);

    NewWorkbook engine;
    QVERIFY(engine.ready());
    ExcelApplication& app = engine.app;
    ExcelWorkbook& book = engine.book;
    // Opening a valid file first gives the failed open an earlier state to keep: the new workbook
    // plus values.xlsx.
    const auto first = book.openWorkbook(fixture("values.xlsx").toStdString());
    QVERIFY2(first.ok, first.reason.c_str());
    book.setCurrentSheet(1);
    QCOMPARE(book.sheetName(), std::string("values"));

    const auto failed = book.openWorkbook(path.toStdString());
    QVERIFY(!failed.ok);
    // The engine's code comes through; the message names the file first.
    QVERIFY(failed.code.has_value());
    QCOMPARE(int(*failed.code), code);
    // The reason starts with the path in full-width quotes followed by a full-width colon, before
    // the engine's own text.
    QVERIFY2(QString::fromStdString(failed.reason).startsWith("文件“" + path + "”："),
             failed.reason.c_str());
    QVERIFY2(QString::fromStdString(failed.reason).contains(reason), failed.reason.c_str());
    // The previous Sheets collection and current sheet stay.
    QCOMPARE(book.sheetCount(), 1);
    QCOMPARE(book.sheetName(), std::string("values"));
    // The failed open adds no workbook: the count stays at 2, the new one and values.xlsx.
    QCOMPARE(number(read(app.application(), {"Workbooks", "Count"})), 2.0);
}

void TestAutomation::openAloneReportsAndCancels_data() {
    // The rows cover four readable formats: xlsx, xls, a web archive and XML 2003, the last two
    // under a text subfolder.
    QTest::addColumn<QString>("file");
    QTest::newRow("xlsx") << "window-three-sheets-with-chart.xlsx";
    QTest::newRow("xls") << "window-second-workbook.xls";
    QTest::newRow("web archive") << "text/工作簿.mht";
    QTest::newRow("XML 2003") << "text/xml2003-typed.xml";
}

// Reading reports its progress through the object passed to Open; answering
// false cancels it, leaving the workbooks already open as they were. A
// finished opening closes them.
void TestAutomation::openAloneReportsAndCancels() {
    QFETCH(QString, file);
    const auto registry = engineRegistry();
    ExcelApplication app(registry);
    QVERIFY(app.startExcel());
    ExcelWorkbook book;
    // Opening values.xlsx alone leaves it as the instance's only workbook, so the counts below
    // start from 1.
    QVERIFY(book.openWorkbookAlone(app, fixture("values.xlsx").toStdString()).ok);
    book.setCurrentSheet(1);

    int calls = 0;
    const auto cancelled =
        book.openWorkbookAlone(app, fixture(file).toStdString(), [&](std::uint64_t, std::uint64_t) {
            ++calls;
            return false;
        });
    QVERIFY(!cancelled.ok);
    QCOMPARE(calls, 1);
    // After the cancel the count is still 1, values.xlsx alone, and the current sheet is still
    // "values".
    QCOMPARE(number(read(app.application(), {"Workbooks", "Count"})), 1.0);
    QCOMPARE(book.sheetName(), std::string("values"));

    std::vector<std::pair<std::uint64_t, std::uint64_t>> steps;
    const auto opened = book.openWorkbookAlone(app, fixture(file).toStdString(),
                                               [&](std::uint64_t done, std::uint64_t total) {
                                                   steps.emplace_back(done, total);
                                                   return true;
                                               });
    QVERIFY2(opened.ok, opened.reason.c_str());
    QVERIFY(!steps.empty());
    // done never exceeds a non-zero total; a total of 0 puts no bound on done.
    for (const auto& [done, total] : steps)
        QVERIFY(total == 0 || done <= total);
    // The count is 1 again because the finished open closed values.xlsx, leaving only the new
    // file, which has at least two sheets.
    QCOMPARE(number(read(app.application(), {"Workbooks", "Count"})), 1.0);
    QVERIFY(book.sheetCount() >= 2);
}

void TestAutomation::closedWorkbookSheetsReadAsNothing() {
    NewWorkbook engine;
    QVERIFY(engine.ready());
    ExcelApplication& app = engine.app;
    ExcelWorkbook& book = engine.book;
    QVERIFY(book.openWorkbook(fixture("values.xlsx").toStdString()).ok);
    book.setCurrentSheet(1);
    // closeWorkbooks closes both the new workbook and the opened one, so the count drops to 0.
    book.closeWorkbooks();
    QCOMPARE(number(read(app.application(), {"Workbooks", "Count"})), 0.0);
    // The failed open keeps the earlier Sheets collection, whose workbook is now closed.
    const auto failed = book.openWorkbook("/nonexistent/none.xls");
    QVERIFY(!failed.ok);
    // The kept Sheets collection belongs to a closed workbook: reads give nothing.
    QCOMPARE(book.sheetCount(), 0);
    QCOMPARE(book.sheetName(), std::string());
    book.setRangeStart("A1");
    QCOMPARE(book.rangeValue(), std::string());
}

// Root reads every file, so the test runs itself again as the user nobody
// (through setpriv) to open a file whose mode forbids reading.
void TestAutomation::unreadableFile() {
    // A set variable means this process is the child run by the other branch, and the variable
    // holds the path of the locked file.
    const QString child = qEnvironmentVariable("VOSTREL_UNREADABLE_FILE");
    if (!child.isEmpty()) {
        const auto registry = engineRegistry();
        ExcelApplication app(registry);
        QVERIFY(app.startExcel());
        ExcelWorkbook book;
        QVERIFY(book.attachWorkbook(app));
        const auto failed = book.openWorkbook(child.toStdString());
        QVERIFY(!failed.ok);
        QVERIFY2(QString::fromStdString(failed.reason).contains(QStringLiteral("文件无法读取")),
                 failed.reason.c_str());
        QVERIFY2(QString::fromStdString(failed.reason).contains(child), failed.reason.c_str());
        return;
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Others may list and enter the directory so the child can reach the file, while the file
    // itself keeps only owner write and is unreadable to the child.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ExeOther |
                                                  QFile::ReadOther));
    const QString path = dir.filePath("locked.xlsx");
    QVERIFY(QFile::copy(fixture("values.xlsx"), path));
    QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VOSTREL_UNREADABLE_FILE", path);
    process.setProcessEnvironment(env);
    // setpriv sets the real and effective user and group ids to the ones given and clears
    // supplementary groups, then reruns this executable with only the unreadableFile slot; the
    // inherited variable puts that run into child mode.
    process.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                              QCoreApplication::applicationFilePath(), "unreadableFile"});
    // Waits at most 120000 ms for the child to finish.
    QVERIFY(process.waitForFinished(120000));
    const QByteArray output = process.readAllStandardOutput();
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
             output.constData());
    // Exit code 0 must come with the child's QtTest PASS line for this slot, which shows the child
    // branch ran and passed.
    QVERIFY(output.contains("PASS   : TestAutomation::unreadableFile"));
}

// Two formats, plus an upper-case extension that must still save and reopen.
void TestAutomation::saveAndReopen_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("xlsx") << "合并.xlsx";
    QTest::newRow("xls") << "合并.xls";
    QTest::newRow("upper-case XLSX") << "OUT.XLSX";
}

void TestAutomation::saveAndReopen() {
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string path = dir.filePath(name).toStdString();
    const auto registry = engineRegistry();

    // The table mixes an empty text, a leading zero, an exponent, a formula and a padded number,
    // all written under the text format and expected back unchanged.
    const std::vector<std::vector<std::string>> table = {
        {"编号", "名称", ""}, {"007", "甲", "1E5"}, {"", "=1+1", " 12 "}};
    {
        // The writing instance lives in its own block, so its objects are gone before a second
        // instance, made from the same registry, reopens the file.
        ExcelApplication app(registry);
        QVERIFY(app.startExcel());
        ExcelWorkbook book;
        QVERIFY(book.attachWorkbook(app));
        book.setCurrentSheet(1);
        // Writes column by column: column 1, row 2 addresses B3, which receives table[2][1],
        // "=1+1".
        for (std::size_t column = 0; column < 3; ++column)
            for (std::size_t row = 0; row < table.size(); ++row)
                writeCell(book, std::string(1, char('A' + column)) + std::to_string(row + 1),
                          table[row][column]);
        std::uint64_t lastTotal = 0;
        const auto saved = book.saveWorkbookAs(path, [&](std::uint64_t, std::uint64_t total) {
            lastTotal = total;
            return true;
        });
        QVERIFY2(saved.ok, saved.reason.c_str());
        // The 3×3 table has 9 cells, and the last total reported must be either 0 or 9.
        QVERIFY(lastTotal == 0 || lastTotal == 9);
        book.releaseWorkbook();
        app.quitExcel();
    }
    ExcelApplication reader(registry);
    QVERIFY(reader.startExcel());
    ExcelWorkbook book;
    QVERIFY(book.attachWorkbook(reader));
    const auto opened = book.openWorkbook(path);
    QVERIFY2(opened.ok, opened.reason.c_str());
    book.setCurrentSheet(1);
    for (std::size_t column = 0; column < 3; ++column) {
        for (std::size_t row = 0; row < table.size(); ++row) {
            book.setRangeStart(std::string(1, char('A' + column)) + std::to_string(row + 1));
            QCOMPARE(book.rangeValue(), table[row][column]);
        }
    }
    const ObjectPtr used = object(book.worksheetObject()->get("UsedRange"));
    // A3 and C1 are empty, yet the other cells still span three rows and three columns.
    QCOMPARE(number(read(used, {"Rows", "Count"})), 3.0);
    QCOMPARE(number(read(used, {"Columns", "Count"})), 3.0);
}

void TestAutomation::saveFailureNamesTheFile() {
    NewWorkbook engine;
    QVERIFY(engine.ready());
    ExcelWorkbook& book = engine.book;
    writeCell(book, "A1", "x");
    // The folder does not exist, so the save fails; the reason must name the path, and no file may
    // appear.
    const std::string path = "/nonexistent-folder-vostrel/out.xls";
    const auto saved = book.saveWorkbookAs(path);
    QVERIFY(!saved.ok);
    QVERIFY2(saved.reason.find(path) != std::string::npos, saved.reason.c_str());
    QVERIFY(!QFileInfo::exists(QString::fromStdString(path)));
}

void TestAutomation::cancelledSaveWritesNothing() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("cancelled.xlsx");
    NewWorkbook engine;
    QVERIFY(engine.ready());
    ExcelWorkbook& book = engine.book;
    // One write covers many cells: the whole range gets the text.
    book.setRangeStart("A1");
    // A1:J5000 is 10 columns by 5000 rows, 50000 cells filled by one write.
    book.setRangeEnd("J5000");
    book.setRangeNumberFormat("@");
    book.setRangeValue("cell");
    book.setRangeStart("J5000");
    QCOMPARE(book.rangeValue(), std::string("cell"));
    int steps = 0;
    // Cancels at the first report: at least one report arrives, the save fails naming the path,
    // and the directory stays empty with no partial file.
    const auto saved = book.saveWorkbookAs(path.toStdString(), [&](std::uint64_t, std::uint64_t) {
        ++steps;
        return false;
    });
    QVERIFY(steps >= 1);
    QVERIFY(!saved.ok);
    QVERIFY2(QString::fromStdString(saved.reason).contains(path), saved.reason.c_str());
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TestAutomation::releaseWorkbook() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    NewWorkbook engine;
    QVERIFY(engine.ready());
    ExcelApplication& app = engine.app;
    ExcelWorkbook& book = engine.book;
    writeCell(book, "A1", "kept");
    // releaseWorkbook drops the layer's handles but leaves the workbook open in the instance;
    // afterwards reads give empty results and writes do nothing.
    book.releaseWorkbook();
    QVERIFY(!book.worksheetObject());
    QCOMPARE(book.sheetCount(), 0);
    QCOMPARE(book.sheetName(), std::string());
    QCOMPARE(book.rangeValue(), std::string());
    book.setRangeValue("ignored");
    book.closeWorkbooks(); // does nothing: the workbook stays open in the instance
    QCOMPARE(number(read(app.application(), {"Workbooks", "Count"})), 1.0);
    const QString path = dir.filePath("after-release.xls");
    // A save after release fails and creates no file.
    QVERIFY(!book.saveWorkbookAs(path.toStdString()).ok);
    QVERIFY(!QFileInfo::exists(path));
}

void TestAutomation::quitEndsTheInstance() {
    NewWorkbook engine;
    QVERIFY(engine.ready());
    ExcelApplication& app = engine.app;
    ExcelWorkbook& book = engine.book;
    const ObjectPtr sheet = book.worksheetObject();
    // quitExcel ends the instance, yet app still reports connected; calls through the application
    // object and through earlier objects such as the sheet now throw.
    app.quitExcel();
    QVERIFY(app.connected());
    QVERIFY_THROWS_EXCEPTION(AutomationError, app.application()->get("Visible"));
    QVERIFY_THROWS_EXCEPTION(AutomationError, sheet->get("Name"));
    QCOMPARE(book.sheetName(), std::string());
    // attachWorkbook still succeeds on the ended instance, but the sheet count reads 0.
    QVERIFY(book.attachWorkbook(app)); // connected, but every call fails
    QCOMPARE(book.sheetCount(), 0);
    // A new instance works again.
    QVERIFY(app.startExcel());
    QVERIFY(book.attachWorkbook(app));
    QCOMPARE(book.sheetCount(), 1);
}

void TestAutomation::viewerFollowsTheOpenWorkbooks() {
    auto log = std::make_shared<RecordingViewer::Log>();
    int created = 0;
    // The factory counts the viewers it creates and gives each one the same log; created is
    // captured by reference and outlives every use of the registry in this test.
    const auto registry = engineRegistry([&created, log]() -> std::unique_ptr<engine::ViewerHost> {
        ++created;
        return std::make_unique<RecordingViewer>(log);
    });
    ExcelApplication app(registry);
    QVERIFY(app.startExcel());
    ExcelWorkbook book;
    QVERIFY(book.attachWorkbook(app));
    // No viewer is created while the application is invisible.
    QCOMPARE(created, 0); // nothing shown while invisible
    using Shown = std::vector<std::vector<std::string>>;
    app.setVisible(true);
    QCOMPARE(created, 1);
    // Becoming visible creates the viewer and shows the one open workbook under its generated
    // name.
    QCOMPARE(log->shown, Shown({{"工作簿1"}}));
    QVERIFY(book.openWorkbook(fixture("values.xlsx").toStdString()).ok);
    // An opened workbook goes by its file name, without the folders.
    QCOMPARE(log->shown, Shown({{"工作簿1"}, {"工作簿1", "values.xlsx"}}));
    QCOMPARE(std::get<bool>(app.application()->get("Visible")), true);
    book.closeWorkbooks();
    // Closing every workbook sends an empty list.
    QCOMPARE(log->shown, Shown({{"工作簿1"}, {"工作簿1", "values.xlsx"}, {}}));
    app.setVisible(false);
    QCOMPARE(log->hidden, 1);
    // Attaching while invisible adds a workbook without a notification, so the log still holds
    // three entries.
    QVERIFY(book.attachWorkbook(app)); // invisible: no notification
    QCOMPARE(log->shown.size(), std::size_t{3});
    app.setVisible(true);
    // Showing again reuses the existing viewer, so created stays 1, and the new workbook is
    // numbered 2.
    QCOMPARE(created, 1);
    // Added workbooks keep counting within the instance.
    QCOMPARE(log->shown.back(), std::vector<std::string>({"工作簿2"}));
    app.quitExcel();
    // Quitting hides the viewer a second time.
    QCOMPARE(log->hidden, 2);
}

void TestAutomation::fixtureReadsThroughTheLayer() {
    // Every row of the value table reads through Range(...).Value as its expected text.
    NewWorkbook engine;
    QVERIFY(engine.ready());
    ExcelWorkbook& book = engine.book;
    QVERIFY(book.openWorkbook(fixture("values.xlsx").toStdString()).ok);
    book.setCurrentSheet(1);
    const ObjectPtr sheet = book.worksheetObject();
    // Column A names each row for the failure message, column C holds the expected text, and
    // column B must read as that text; row 1 is skipped. The check that rows is above 40 makes
    // sure the fixture actually supplied its table.
    const int rows = static_cast<int>(number(read(sheet, {"UsedRange", "Rows", "Count"})));
    QVERIFY(rows > 40);
    for (int row = 2; row <= rows; ++row) {
        book.setRangeStart("A" + std::to_string(row));
        const std::string name = book.rangeValue();
        book.setRangeStart("C" + std::to_string(row));
        const std::string expected = book.rangeValue();
        book.setRangeStart("B" + std::to_string(row));
        QVERIFY2(book.rangeValue() == expected, name.c_str());
    }
}

// Builds a main with a QCoreApplication and no GUI; the moc include below supplies the meta-object
// code for the Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(TestAutomation)
#include "tst_automation.moc"
