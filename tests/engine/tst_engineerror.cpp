// The engine's error vocabulary: every code has its own message, and every
// error names its place (file, sheet, cell) the same way, place first.

#include "excel/engine/EngineError.h"

#include <QtTest>

#include <set>
#include <string>

using namespace vostrel::engine;

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the table of
// rows its partner without the suffix is run once for.
class TestEngineError : public QObject {
    Q_OBJECT

private slots:
    void everyCodeHasItsOwnMessage();
    void composedMessage_data();
    void composedMessage();
    void errorKeepsCodePlaceAndDetail();
    void folderInPlaceOfTheFile();
};

// Every code is reached by casting each index below kEngineErrcCount, so the codes must be
// consecutive from zero. Each message must be non-empty, must differ from the text given for
// EngineErrc::Count_, and must be new.
void TestEngineError::everyCodeHasItsOwnMessage() {
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < kEngineErrcCount; ++i) {
        const auto code = static_cast<EngineErrc>(i);
        const std::string_view message = engineErrorMessage(code);
        QVERIFY2(!message.empty(), qPrintable(QString("code %1").arg(i)));
        QVERIFY2(message != engineErrorMessage(EngineErrc::Count_),
                 qPrintable(QString("code %1 has no message of its own").arg(i)));
        // The second member of set::insert's result is false when the message is already in the
        // set, which is how a repeated message is caught and reported with its code.
        QVERIFY2(seen.insert(message).second,
                 qPrintable(QString("code %1 repeats \"%2\"")
                                .arg(i)
                                .arg(QString::fromUtf8(message.data(),
                                                       static_cast<qsizetype>(message.size())))));
    }
}

void TestEngineError::composedMessage_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("sheet");
    // A row or column of 0 stands for no row or column, as the "no place" and "sheet" rows show.
    QTest::addColumn<uint>("row");
    QTest::addColumn<uint>("column");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("message");
    // A null QString becomes an empty std::string through toStdString, and an empty file or sheet
    // adds nothing to the place.
    const QString none;
    QTest::newRow("no place") << none << none << 0u << 0u << none << "文件已损坏";
    QTest::newRow("no place, detail") << none << none << 0u << 0u << "记录被截断"
                                      << "文件已损坏，记录被截断";
    QTest::newRow("file") << "/tmp/成绩 表.xls" << none << 0u << 0u << none
                          << "文件“/tmp/成绩 表.xls”：文件已损坏";
    QTest::newRow("file, detail") << "a.xlsx" << none << 0u << 0u << "缺少部件“xl/workbook.xml”"
                                  << "文件“a.xlsx”：文件已损坏，缺少部件“xl/workbook.xml”";
    QTest::newRow("file, sheet") << "a.xls"
                                 << "一月" << 0u << 0u << none
                                 << "文件“a.xls”，工作表“一月”：文件已损坏";
    // Columns are lettered from 1, so column 2 is B and row 2 is printed as it is, giving B2. In
    // the same way 27 is AA and 16384 is XFD (24·676 + 6·26 + 4).
    QTest::newRow("file, sheet, cell")
        << "a.xls"
        << "Sheet1" << 2u << 2u << "记录被截断"
        << "文件“a.xls”，工作表“Sheet1”，单元格B2：文件已损坏，记录被截断";
    QTest::newRow("last cell") << "a.xlsx"
                               << "S" << 1048576u << 16384u << none
                               << "文件“a.xlsx”，工作表“S”，单元格XFD1048576：文件已损坏";
    QTest::newRow("sheet, cell") << none << "S" << 7u << 27u << none
                                 << "工作表“S”，单元格AA7：文件已损坏";
    QTest::newRow("sheet") << none << "S" << 0u << 0u << none << "工作表“S”：文件已损坏";
    // Without a sheet, a row or a column alone is written as 第N行 or 第N列. Numbers past 1048576 rows
    // or 16384 columns are printed as they are, not cut down.
    QTest::newRow("row only") << none << none << 1048577u << 0u << none
                              << "第1048577行：文件已损坏";
    QTest::newRow("column only") << none << none << 0u << 16385u << none << "第16385列：文件已损坏";
    QTest::newRow("file, row") << "a.xls" << none << 65537u << 0u << none
                               << "文件“a.xls”，第65537行：文件已损坏";
}

// The same code, place and detail must give the same text through composeErrorMessage and through
// EngineError::what(), so the exception composes its message in the same way.
void TestEngineError::composedMessage() {
    QFETCH(QString, file);
    QFETCH(QString, sheet);
    QFETCH(uint, row);
    QFETCH(uint, column);
    QFETCH(QString, detail);
    QFETCH(QString, message);
    ErrorPlace place;
    place.file = file.toStdString();
    place.sheet = sheet.toStdString();
    place.row = row;
    place.column = column;
    QCOMPARE(QString::fromStdString(
                 composeErrorMessage(EngineErrc::Corrupt, place, detail.toStdString())),
             message);
    const EngineError error(EngineErrc::Corrupt, place, detail.toStdString());
    QCOMPARE(QString::fromUtf8(error.what()), message);
}

// A folder that refused a save is the place, and no file is named.
void TestEngineError::folderInPlaceOfTheFile() {
    // ofFolder sets folder and leaves file empty, and the message then starts with 文件夹 instead of
    // 文件. The place still counts as non-empty.
    const EngineError error(EngineErrc::PermissionDenied, ErrorPlace::ofFolder("/tmp/只读"));
    QCOMPARE(QString::fromUtf8(error.what()), QString("文件夹“/tmp/只读”：没有写入权限"));
    QCOMPARE(error.place().folder, std::string("/tmp/只读"));
    QVERIFY(error.place().file.empty());
    QVERIFY(!error.place().empty());
}

void TestEngineError::errorKeepsCodePlaceAndDetail() {
    // ofCell takes the row before the column: row 3 and column 1 print as A3. The message for
    // TextTooLong already names the 32767 limit, and the detail follows it after a comma.
    const EngineError error(EngineErrc::TextTooLong, ErrorPlace::ofCell("b.xlsx", "表", 3, 1),
                            "有40000个字符");
    QCOMPARE(error.code(), EngineErrc::TextTooLong);
    // QCOMPARE on ErrorPlace needs its operator==, so every field takes part in the check.
    QCOMPARE(error.place(), ErrorPlace::ofCell("b.xlsx", "表", 3, 1));
    QCOMPARE(error.detail(), std::string("有40000个字符"));
    QCOMPARE(
        QString::fromUtf8(error.what()),
        QString("文件“b.xlsx”，工作表“表”，单元格A3：单元格文本超过32767个字符，有40000个字符"));
}

// The slots run without creating a QApplication.
QTEST_APPLESS_MAIN(TestEngineError)
#include "tst_engineerror.moc"
