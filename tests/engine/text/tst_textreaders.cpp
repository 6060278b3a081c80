// The text-file readers through openWorkbookFile: files written by other tools
// (scripts/fixtures/text_fixtures.py, and LibreOffice's exports committed in
// libreoffice/) read cell by cell; delimited text and its decoding; the limits
// at their edge and one past; hostile files refused quickly with their reason,
// or opened holding no more than a real file of their size.
#include "excel/engine/CellText.h"
#include "excel/engine/EngineError.h"
#include "excel/engine/Unicode.h"
#include "excel/engine/WorkbookFiles.h"
#include "excel/engine/text/TextDecoding.h"
#include "tests/support/ExpectedTexts.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vostrel::engine;
using namespace vostrel::testing;

namespace {

// Fixtures written by the fixture script, found through VOSTREL_FIXTURES; both expected.tsv and
// refused/expected.tsv are read from under this directory.
QString fixtureDir() {
    return qEnvironmentVariable("VOSTREL_FIXTURES") + "/text";
}
// Committed LibreOffice exports, found through VOSTREL_SOURCE_DIR; initTestCase skips this
// directory when it has no expected.tsv.
QString officeDir() {
    return qEnvironmentVariable("VOSTREL_SOURCE_DIR") + "/tests/engine/text/libreoffice";
}

// Turns an error code into the name the data tables use, so a mismatch prints as two readable
// names. Any code not listed here, Cancelled among them, comes back as "other".
QString errcName(EngineErrc code) {
    switch (code) {
    case EngineErrc::NotSpreadsheet:
        return "NotSpreadsheet";
    case EngineErrc::Corrupt:
        return "Corrupt";
    case EngineErrc::TooLarge:
        return "TooLarge";
    case EngineErrc::RowLimit:
        return "RowLimit";
    case EngineErrc::ColumnLimit:
        return "ColumnLimit";
    case EngineErrc::TextTooLong:
        return "TextTooLong";
    default:
        return "other";
    }
}

/// The sheet's rows as tab-joined texts, up to its last used row and column.
QStringList rowsOf(const Workbook& book, const Sheet& sheet) {
    // Rows run from 1 to lastRow and columns from 1 to lastColumn, so leading empty rows and
    // columns appear and every row is padded with empty fields to the widest row. For example,
    // "a\rb\n\r\nc\t\t\td" reaches column 4, so its first row is "a|||". Fields are joined with
    // '|'.
    QStringList rows;
    // A sheet with no values gives an empty list; the "sep= line alone" row expects exactly that.
    if (!sheet.hasValues())
        return rows;
    const CellBounds used = sheet.usedRange();
    for (std::uint32_t r = 1; r <= used.lastRow; ++r) {
        QStringList fields;
        for (std::uint32_t c = 1; c <= used.lastColumn; ++c)
            fields << QString::fromStdString(cellText(book, sheet.cell(r, c)));
        rows << fields.join('|');
    }
    return rows;
}

} // namespace

// Runs every reader that openWorkbookFile picks for text content. Content is either written by the
// test itself through write(), or taken from the fixture lists that initTestCase loads.
class TestTextReaders : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void filesFromOtherTools_data();
    void filesFromOtherTools();
    void delimitedText_data();
    void delimitedText();
    void kindByContent_data();
    void kindByContent();
    void refusedWithReason_data();
    void refusedWithReason();
    void refusedFixtures_data();
    void refusedFixtures();
    void hostileWithinMemory_data();
    void hostileWithinMemory();
    void readingReportsProgressAndCancels_data();
    void readingReportsProgressAndCancels();

private:
    // Writes content to a file named `name` in temp_ and returns its path. Aborts the whole run if
    // the write fails.
    QString write(const QString& name, const QByteArray& content);
    // Expected files from both directories, in the order initTestCase met them; a data row refers
    // to one by its index.
    std::vector<ExpectedFile> files_;
    // Parallel to files_: dirs_[i] is the directory that files_[i] is listed in.
    std::vector<QString> dirs_;
    // Holds every file write() creates. Rows that reuse a name such as "a.txt" overwrite the
    // earlier file, because write() truncates.
    QTemporaryDir temp_;
};

void TestTextReaders::initTestCase() {
    // Every later write() depends on this directory, so an invalid one fails the test case before
    // any row runs.
    QVERIFY(temp_.isValid());
    for (const QString& dir : {fixtureDir(), officeDir()}) {
        if (!QFile::exists(dir + "/expected.tsv"))
            continue;
        // Each listed file is pushed together with its directory, which keeps files_ and dirs_ the
        // same length.
        for (ExpectedFile& file : loadExpectedFiles(dir + "/expected.tsv")) {
            files_.push_back(std::move(file));
            dirs_.push_back(dir);
        }
    }
    // Either directory may lack a list, but at least one of them must list a file.
    QVERIFY(!files_.empty());
}

QString TestTextReaders::write(const QString& name, const QByteArray& content) {
    const QString path = temp_.filePath(name);
    QFile file(path);
    // Truncate matters because rows reuse file names and a shorter content must not keep the tail
    // of a longer one. A short write counts as a failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestTextReaders::filesFromOtherTools_data() {
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < files_.size(); ++i)
        QTest::newRow(files_[i].file.toUtf8().constData()) << int(i);
}

void TestTextReaders::filesFromOtherTools() {
    QFETCH(int, index);
    const ExpectedFile& expected = files_.at(std::size_t(index));
    std::unique_ptr<Workbook> workbook;
    try {
        workbook =
            openWorkbookFile((dirs_.at(std::size_t(index)) + "/" + expected.file).toStdString());
    } catch (const EngineError& e) {
        QFAIL(e.what());
    }
    QStringList actualNames, expectedNames;
    for (std::size_t i = 0; i < workbook->sheetCount(); ++i)
        actualNames << QString::fromStdString(workbook->sheet(i).name());
    for (const ExpectedSheet& sheet : expected.sheets)
        expectedNames << sheet.name;
    // The sheet names are compared in order first. This also makes the counts equal, so
    // workbook->sheet(i) below stays in range for each expected sheet.
    QCOMPARE(actualNames, expectedNames);
    for (std::size_t i = 0; i < expected.sheets.size(); ++i) {
        const ExpectedSheet& want = expected.sheets[i];
        const Sheet& sheet = workbook->sheet(i);
        // A sheet listed with a used range must match its corners; a sheet listed without one must
        // hold no values at all.
        if (want.used)
            QCOMPARE(corners(sheet.usedRange()), corners(*want.used));
        else
            QVERIFY(!sheet.hasValues());
        const QString differences = cellDifferences(want.cells, cellTexts(*workbook, sheet), 40);
        QVERIFY2(differences.isEmpty(), qPrintable("sheet " + want.name + ": " + differences));
    }
}

void TestTextReaders::delimitedText_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("rows"); // fields joined with "|"

    // Delimited cells keep the text as written: the leading zeros, "1-2", "0.10", the 19-digit
    // number, the spaces around x and "1E5" are not turned into numbers.
    QTest::newRow("tabs, texts kept as written")
        << "a.txt" << QByteArray("007\t1-2\t0.10\n6225880212345678901\t x \t1E5\n")
        << QStringList{"007|1-2|0.10", "6225880212345678901| x |1E5"};
    // A .csv name forces commas even when the line holds a tab, so the tab stays inside the first
    // field.
    QTest::newRow("commas in a .csv even with tabs")
        << "a.csv" << QByteArray("a\tb,c\n") << QStringList{"a\tb|c"};
    // For other names the first line decides for the whole file. With no tab in it, commas apply,
    // so the tab in line two stays text.
    QTest::newRow("commas when the first line has no tab")
        << "a.xls" << QByteArray("a,b\nc\td,e\n") << QStringList{"a|b", "c\td|e"};
    // A first line with both a tab and a comma picks tabs.
    QTest::newRow("tabs when the first line has both")
        << "a.xls" << QByteArray("a,b\tc\n") << QStringList{"a,b|c"};
    // The sep= line is consumed rather than becoming a row, and its ';' wins over the comma, which
    // stays in "b,c". The line also ends with CR LF.
    QTest::newRow("sep= line names the separator and is no row")
        << "a.csv" << QByteArray("sep=;\r\na;b,c\n") << QStringList{"a|b,c"};
    // The keyword matches in upper case too; a file holding nothing but the line yields no rows.
    QTest::newRow("sep= line alone") << "a.txt" << QByteArray("SEP=,") << QStringList{};
    // Semicolons are chosen even though commas occur, so decimal commas such as "1,5" stay inside
    // their fields.
    QTest::newRow("semicolons over commas in decimals")
        << "a.txt" << QByteArray("a;1,5\nb;2,25\nc;3\n") << QStringList{"a|1,5", "b|2,25", "c|3"};
    // With one comma and one tab on every line, the tie goes to the tab because the name is not
    // .csv.
    QTest::newRow("a tie goes to tab outside .csv")
        << "a.txt" << QByteArray("a,b\tc\nd,e\tf\n") << QStringList{"a,b|c", "d,e|f"};
    // The ="…" form is unwrapped to its text, with the doubled quote undone. Repeating it 20,000
    // times makes some instance straddle the end of a read piece.
    QTest::newRow("=\"…\" across a piece's end")
        << "e.txt" << QByteArray("=\"0012345\"\t=\"a\"\"b\"\n").repeated(20'000)
        << QStringList(20'000, "0012345|a\"b");
    // The CR LF inside the quoted field becomes "\n". The second record has two fields and is
    // padded to three by rowsOf, which gives "|x|".
    QTest::newRow("quotes doubled, separators and line ends inside")
        << "q.csv" << QByteArray("\"a\"\"b\",\"c,d\",\"e\r\nf\"\r\n\"\",x\r\n")
        << QStringList{"a\"b|c,d|e\nf", "|x|"};
    // Text after a closing quote joins the field ("abcd"). A quote that does not open a field is
    // literal.
    QTest::newRow("text after a closing quote kept, quotes inside a field literal")
        << "q.csv" << QByteArray("\"ab\"cd,e\"f\"\n") << QStringList{"abcd|e\"f\""};
    // CR alone, LF and CR LF each end a line. The empty line becomes an empty row, and every row
    // is padded to the four columns of the last line.
    QTest::newRow("CR, LF and CRLF line ends, empty lines and fields")
        << "e.txt" << QByteArray("a\rb\n\r\nc\t\t\td\r\n")
        << QStringList{"a|||", "b|||", "|||", "c|||d"};
    // A quote that never closes runs to the end of the file, taking the line break with it.
    QTest::newRow("unterminated quote runs to the end")
        << "u.csv" << QByteArray("a,\"b\nc") << QStringList{"a|b\nc"};
    QTest::newRow("UTF-8 BOM") << "b.csv" << QByteArray("\xEF\xBB\xBF\"编号\",名称\n")
                               << QStringList{"编号|名称"};
    // The explicit length of 10 keeps the NUL bytes of UTF-16, which the C-string constructor
    // would stop at.
    QTest::newRow("UTF-16LE BOM") << "w.txt"
                                  << QByteArray("\xFF\xFE\x4B\x6D\x09\x00\x31\x00\x0A\x00", 10)
                                  << QStringList{"测|1"};
    // No BOM and no declaration, so the reader has to recognise GBK from the bytes themselves.
    QTest::newRow("GBK without a declaration")
        << "g.txt" << QByteArray("\xB3\xC9\xBD\xBB\t007\n") << QStringList{"成交|007"};
    // A four-byte GB18030 sequence followed by a two-byte one, on one line.
    QTest::newRow("GB18030 four-byte character")
        << "g.txt" << QByteArray("\x81\x30\x81\x30\xB0\xA1\n") << QStringList{"\u0080啊"};

    // Many rows, so the text is read in several pieces: quoted fields with
    // doubled quotes and line breaks, CR LF and separators fall on every side
    // of a piece's end.
    QByteArray many, manyGbk;
    QStringList manyRows;
    // Each pass adds three records, and the widest has three fields. The record "n," has two
    // fields and is padded to "n||". The CR LF inside the quotes is expected as "\n".
    for (int i = 0; i < 40'000; ++i) {
        const QByteArray n = QByteArray::number(i);
        many += "\"a\"\"" + n + "\",成交\r\n\"x\r\ny" + n + "\",,\"q\"\n" + n + ",\r\n";
        manyRows << "a\"" + n + "|成交|"
                 << "x\ny" + n + "||q" << n + "||";
    }
    manyGbk = many;
    // The same records with the UTF-8 text replaced by GBK bytes must give identical rows, so the
    // choice of decoding may not change how the text is split.
    manyGbk.replace("成交", "\xB3\xC9\xBD\xBB");
    QTest::newRow("many rows, UTF-8") << "many.csv" << many << manyRows;
    QTest::newRow("many rows, GBK") << "many.csv" << manyGbk << manyRows;

    // A row far longer than a block of converted text, among short ones.
    QByteArray longRows;
    QStringList longRowTexts;
    QString wide;
    for (int field = 0; field < 10; ++field) {
        // Each field is 30,000 two-byte codes, 60,000 bytes, so the first row is about 600,000
        // bytes. Each later row has nine tabs, so all rows have ten fields.
        longRows += QByteArray("\xB3\xC9").repeated(30'000) + (field < 9 ? "\t" : "\n");
        wide += QString("成").repeated(30'000) + (field < 9 ? "|" : "");
    }
    longRowTexts << wide;
    for (int i = 0; i < 100'000; ++i) {
        longRows += QByteArray::number(i) + "\t\xBD\xBB\t\t\t\t\t\t\t\t\n";
        longRowTexts << QByteArray::number(i) + "|交||||||||";
    }
    QTest::newRow("a row longer than many blocks, GBK") << "long.txt" << longRows << longRowTexts;

    // Rows of four-byte characters over more than two megabytes: the file is
    // read and converted a piece at a time, and pieces end inside characters.
    QByteArray wideChars = "ab\n";
    // Each row is 64 four-byte codes plus LF, 257 bytes. 10,000 of them come to about 2.57 MB
    // after the ASCII first row "ab".
    const QByteArray wideRow = QByteArray("\x95\x32\x82\x36").repeated(64) + "\n";
    for (int i = 0; i < 10'000; ++i)
        wideChars += wideRow;
    QStringList wideCharRows{"ab"};
    wideCharRows += QStringList(10'000, QString::fromUtf8("𠀀").repeated(64));
    QTest::newRow("four-byte characters across the file's pieces, GB18030")
        << "wide.txt" << wideChars << wideCharRows;
}

void TestTextReaders::delimitedText() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, rows);
    // Each row writes its content under its own name, because the name's extension steers the
    // choice of separator.
    const QString path = write(name, content);
    try {
        const auto book = openWorkbookFile(path.toStdString());
        QCOMPARE(book->sheetCount(), std::size_t{1});
        // The sheet is named after the file without its extension, so "many.csv" gives "many".
        QCOMPARE(QString::fromStdString(book->sheet(0).name()), QFileInfo(name).completeBaseName());
        QCOMPARE(rowsOf(*book, book->sheet(0)), rows);
    } catch (const EngineError& e) {
        QFAIL(e.what());
    }
}

// sniffText is given only the first bytes of a file and must name its kind from them.
void TestTextReaders::kindByContent_data() {
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<int>("kind");
    const int delimited = int(text::TextKind::Delimited), html = int(text::TextKind::Html),
              mhtml = int(text::TextKind::Mhtml), xml = int(text::TextKind::Xml2003);
    QTest::newRow("csv") << QByteArray("a,b\n") << delimited;
    // Leading blanks and a comment are skipped before the tag, and the tag is matched whatever its
    // case.
    QTest::newRow("html after blanks and a comment") << QByteArray(" \r\n<!-- x --><HTML>") << html;
    QTest::newRow("doctype") << QByteArray("<!DOCTYPE html><p>") << html;
    QTest::newRow("bare table") << QByteArray("<Table border=1><tr>") << html;
    QTest::newRow("meta first") << QByteArray("<meta charset=gbk>") << html;
    // A '<' that starts no known tag leaves the text delimited.
    QTest::newRow("tabular text starting with <") << QByteArray("<5\t>3\n") << delimited;
    QTest::newRow("mime") << QByteArray("MIME-Version: 1.0\r\nContent-Type: multipart/related;\r\n")
                          << mhtml;
    // MIME-Version counts even when other header lines come before it.
    QTest::newRow("mime after other headers")
        << QByteArray("From: <Saved by Blink>\nSubject: x\nMIME-Version: 1.0\n") << mhtml;
    // A line that looks like a header but has no MIME-Version stays delimited text.
    QTest::newRow("header-like text line") << QByteArray("Name: 张三\n\nx") << delimited;
    QTest::newRow("xml 2003")
        << QByteArray("<?xml version=\"1.0\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n"
                      "<ss:Workbook xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">")
        << xml;
    // An XML declaration alone is not enough; only the spreadsheet workbook of 2003 or an html
    // root changes the kind.
    QTest::newRow("other xml") << QByteArray("<?xml version=\"1.0\"?><note/>") << delimited;
    QTest::newRow("xhtml") << QByteArray("<?xml version=\"1.0\"?><html xmlns=\"x\">") << html;
    // A UTF-16LE BOM followed by "<table>"; the explicit length keeps the zero bytes.
    QTest::newRow("utf-16 html") << QByteArray("\xFF\xFE<\0t\0a\0b\0l\0e\0>\0", 14) << html;
}

void TestTextReaders::kindByContent() {
    QFETCH(QByteArray, start);
    QFETCH(int, kind);
    // sniffText takes bytes, so the QByteArray is copied into a vector of uint8_t.
    const std::vector<std::uint8_t> bytes(start.begin(), start.end());
    QCOMPARE(int(text::sniffText(bytes)), kind);
}

// An empty code means the file must open. refusedWithReason then checks that it sits exactly at
// one of the limits.
void TestTextReaders::refusedWithReason_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("reason"); // a part of the message

    // 1,048,576 lines of "x" fill the last row exactly. One more "x" without LF makes row
    // 1,048,577.
    const QByteArray lastRow = QByteArray("x\n").repeated(1'048'576);
    // 16,383 tabs put the "x" in column 16,384; one more leading tab moves it to 16,385.
    const QByteArray widest = QByteArray("\t").repeated(16'383) + "x\n";
    // 32,767 copies of a single character; as one cell A1, that is exactly the length
    // refusedWithReason checks on open.
    const QByteArray longest = QByteArray("一").repeated(32'767);
    QTest::newRow("row 1,048,576 opens") << "rows.txt" << lastRow << ""
                                         << "";
    QTest::newRow("row 1,048,577") << "rows.txt" << lastRow + "x"
                                   << "RowLimit"
                                   << "1048576行";
    QTest::newRow("column 16,384 opens") << "cols.txt" << widest << ""
                                         << "";
    QTest::newRow("column 16,385") << "cols.txt"
                                   << "\t" + widest << "ColumnLimit"
                                   << "16384列";
    // A single line of a million tabs is refused on the column limit, and the message names row 1.
    QTest::newRow("a million tabs") << "tabs.txt" << QByteArray(1'000'000, '\t') << "ColumnLimit"
                                    << "第1行";
    QTest::newRow("32,767 characters open") << "long.txt" << longest << ""
                                            << "";
    // The text of 32,768 characters lands in row 2, column 2, so the message names cell B2.
    QTest::newRow("32,768 characters") << "long.txt"
                                       << "a\n\t" + longest + "b"
                                       << "TextTooLong"
                                       << "B2";
    // 100 << 20 is 100 MiB in one field, refused as too long in A1. This holds both quoted here
    // and unquoted below.
    QTest::newRow("100 MB quoted field") << "big.csv"
                                         << "\"" + QByteArray(100 << 20, 'x') + "\""
                                         << "TextTooLong"
                                         << "A1";
    QTest::newRow("100 MB unquoted field")
        << "big.txt" << QByteArray(100 << 20, 'x') << "TextTooLong"
        << "A1";
    QTest::newRow("bytes valid in no encoding")
        << "bad.xls" << QByteArray("ok\n\xFF\xFE\xFD\n") << "NotSpreadsheet"
        << "第2行";
    // Over a megabyte, so the text is converted in a thread of its own.
    const QByteArray gbkRows = QByteArray("\xB3\xC9\xBD\xBB\t007\n").repeated(150'000);
    QTest::newRow("GB18030 bytes that are no character, past the first blocks")
        << "bad.txt" << gbkRows + "\xB3\xC9\x81\x7F\n" + gbkRows << "NotSpreadsheet"
        << "第150001行";
    QTest::newRow("GB18030 four-byte character cut off at the end")
        << "cut.txt" << gbkRows + "\x81\x30\x81"
        << "NotSpreadsheet"
        << "第150001行";
    QTest::newRow("NUL in GB18030 text past the first blocks")
        << "nul.txt" << gbkRows + gbkRows + QByteArray("\xB3\xC9\0\n", 4) + gbkRows
        << "NotSpreadsheet"
        << "第300001行含有空字符";
    QTest::newRow("NUL in text past the first bytes")
        << "nul.csv" << QByteArray("a\n").repeated(300) + QByteArray("c\0d", 3) << "NotSpreadsheet"
        << "第301行";
    // After the BOM come three bytes, an odd count for UTF-16.
    QTest::newRow("UTF-16 of odd length")
        << "odd.txt" << QByteArray("\xFF\xFE\x61\x00\x62", 5) << "NotSpreadsheet"
        << "奇数";
    QTest::newRow("lone surrogate in UTF-16")
        << "sur.txt" << QByteArray("\xFF\xFEx\0\n\0\x00\xD8y\0", 10) << "NotSpreadsheet"
        << "第2行";
    // The reason for the empty file is its own name, which the message must hold.
    QTest::newRow("empty file") << "empty.csv" << QByteArray("") << "NotSpreadsheet"
                                << "empty.csv";

    // A prefix that ends at the value of the transfer-encoding header; each archive row below adds
    // its own encoding and body.
    const QByteArray mime =
        "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: ";
    // 100,000 nested divs exceed the nesting limit that the message names.
    QTest::newRow("web page nested 100,000 deep")
        << "deep.html"
        << "<html><body><table><tr><td>" + QByteArray("<div>").repeated(100'000) << "Corrupt"
        << "嵌套超过4096层";
    // 17 cells spanning 1,000 columns each need 17,000 columns, past 16,384.
    QTest::newRow("web page wider than the grid")
        << "wide.html"
        << "<table><tr>" + QByteArray("<td colspan=1000>x").repeated(17) << "ColumnLimit"
        << "16384列";
    // Each "&amp;" decodes to one character, so A1 holds 32,768 characters. The limit counts
    // decoded text, not the 163,840 source bytes.
    QTest::newRow("web page cell of 32,768 characters")
        << "cell.htm"
        << "<table><tr><td>" + QByteArray("&amp;").repeated(32'768) << "TextTooLong"
        << "A1";
    // The '*' is no base64 character.
    QTest::newRow("archive part with broken base64")
        << "broken.mht" << mime + "base64\r\n\r\nPGh0bWw+*\r\n--b--\r\n"
        << "Corrupt"
        << "base64";
    // "=ZZ" holds no hex digits, so the quoted-printable escape is broken.
    QTest::newRow("archive part with broken quoted-printable")
        << "broken.mht" << mime + "quoted-printable\r\n\r\n<table>=ZZ\r\n--b--\r\n"
        << "Corrupt"
        << "quoted-printable";
    // The only part is image/gif, so no text/html part is found.
    QTest::newRow("archive without a web page")
        << "empty.mht" << QByteArray("MIME-Version: 1.0\r\nContent-Type: image/gif\r\n\r\nGIF")
        << "Corrupt"
        << "text/html";
    const QByteArray workbook = "<?xml version=\"1.0\"?>\n<Workbook "
                                "xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
                                "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">";
    // The DOCTYPE with an entity is refused outright, and the message names DOCTYPE.
    QTest::newRow("XML 2003 with an entity declaration")
        << "doctype.xml"
        << QByteArray(
               "<?xml version=\"1.0\"?><!DOCTYPE Workbook [<!ENTITY a \"aaaa\">]>\n"
               "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\">&a;</Workbook>")
        << "Corrupt"
        << "DOCTYPE";
    // The elements are left open at the end of the file.
    QTest::newRow("XML 2003 cut short")
        << "cut.xml" << workbook + "<Worksheet ss:Name=\"a\"><Table><Row><Cell>"
        << "Corrupt"
        << "不是有效的XML";
    // ss:Index jumps straight to row 1,048,577 with no rows before it.
    QTest::newRow("XML 2003 row beyond the grid")
        << "rows.xml" << workbook + "<Worksheet ss:Name=\"a\"><Table><Row ss:Index=\"1048577\"/>"
        << "RowLimit"
        << "1048576行";
    QTest::newRow("XML 2003 column beyond the grid")
        << "cols.xml"
        << workbook + "<Worksheet ss:Name=\"a\"><Table><Row><Cell ss:Index=\"16385\"/>"
        << "ColumnLimit"
        << "16384列";
}

void TestTextReaders::refusedWithReason() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, code);
    QFETCH(QString, reason);
    const QString path = write(name, content);
    try {
        const auto book = openWorkbookFile(path.toStdString());
        // Opening is correct only for rows that expect no code.
        QVERIFY2(code.isEmpty(), "opened");
        QVERIFY(book->sheet(0).hasValues());
        const CellBounds used = book->sheet(0).usedRange();
        // A file that opens has to be one of the edge cases: it reaches the last row, or the last
        // column, or A1 is exactly 32,767 UTF-16 units long.
        QVERIFY(used.lastRow == kMaxRows || used.lastColumn == kMaxColumns ||
                utf16Length(cellText(*book, book->sheet(0).cell(1, 1))) == 32'767);
    } catch (const EngineError& e) {
        QVERIFY2(!code.isEmpty(), e.what());
        QCOMPARE(errcName(e.code()), code);
        QVERIFY2(QString::fromUtf8(e.what()).contains(reason), e.what());
        // The message must carry the written file's name as well as the reason.
        QVERIFY2(QString::fromUtf8(e.what()).contains(name), e.what());
    }
}

void TestTextReaders::refusedFixtures_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("reason"); // a part of the message
    QFile list(fixtureDir() + "/refused/expected.tsv");
    QVERIFY(list.open(QIODevice::ReadOnly));
    int rows = 0;
    for (const QByteArray& line : list.readAll().split('\n')) {
        // Each list line is name, code and reason separated by tabs. Lines without exactly three
        // fields, such as a trailing empty line, are skipped.
        const QStringList fields = QString::fromUtf8(line).split('\t');
        if (fields.size() != 3)
            continue;
        QTest::newRow(fields[0].toUtf8().constData())
            << fixtureDir() + "/refused/" + fields[0] << fields[1] << fields[2];
        ++rows;
    }
    // A list with no usable line would let the test pass without checking anything.
    QVERIFY(rows > 0);
}

// Files no reader takes, written by the fixture script: each refused with the
// reason that applies to it.
void TestTextReaders::refusedFixtures() {
    QFETCH(QString, path);
    QFETCH(QString, code);
    QFETCH(QString, reason);
    try {
        openWorkbookFile(path.toStdString());
        QFAIL("opened");
    } catch (const EngineError& e) {
        QCOMPARE(errcName(e.code()), code);
        QVERIFY2(QString::fromUtf8(e.what()).contains(reason), e.what());
        // Only the file name is required in the message, not the full path.
        QVERIFY2(QString::fromUtf8(e.what()).contains(QFileInfo(path).fileName()), e.what());
    }
}

void TestTextReaders::hostileWithinMemory_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    // The expected error name; an empty value means the file must open.
    QTest::addColumn<QString>("code");   // empty: opens
    QTest::addColumn<QString>("reason"); // a part of the message
    // The total cells stored over all sheets, checked only when the file opens.
    QTest::addColumn<int>("cells");      // stored when it opens

    const QByteArray workbook = "<?xml version=\"1.0\"?>\n<Workbook "
                                "xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
                                "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">";
    // Each row jumps far down and far right: cells at the grid's far corner.
    QByteArray jumps = workbook + "<Worksheet ss:Name=\"a\"><Table>";
    constexpr int kJumps = 2'000;
    // Row indexes run from 1,048,577 − 2,000 + 1 up to the last row, 1,048,576. Columns are 16,384
    // − i % 100, between 16,285 and 16,384, so the skipped rows and columns must stay unstored.
    for (int i = 1; i <= kJumps; ++i)
        jumps += "<Row ss:Index=\"" + QByteArray::number(1'048'576 - kJumps + i) +
                 "\"><Cell ss:Index=\"" + QByteArray::number(16'384 - i % 100) +
                 "\"><Data ss:Type=\"Number\">" + QByteArray::number(i) + "</Data></Cell></Row>";
    jumps += "</Table></Worksheet></Workbook>";
    // Each jump holds one Number cell, so the file stores exactly 2,000 cells.
    QTest::newRow("XML 2003 index jumps") << "jumps.xml" << jumps << ""
                                          << "" << kJumps;
    // On many sheets and rows, a cell merged over the rest of the grid.
    QByteArray merges = workbook;
    constexpr int kSheets = 100;
    constexpr int kRows = 50;
    for (int sheet = 1; sheet <= kSheets; ++sheet) {
        merges += "<Worksheet ss:Name=\"s" + QByteArray::number(sheet) + "\"><Table>";
        // The first cell covers the whole grid. The next cell would start past column 16,384, and
        // that is what brings the ColumnLimit refusal.
        for (int row = 1; row <= kRows; ++row)
            merges += "<Row><Cell ss:Index=\"1\" ss:MergeAcross=\"16383\" "
                      "ss:MergeDown=\"1048575\"><Data "
                      "ss:Type=\"String\">x</Data></Cell><Cell ss:MergeAcross=\"999999\" "
                      "ss:MergeDown=\"99999999\"/></Row>";
        merges += "</Table></Worksheet>";
    }
    merges += "</Workbook>";
    QTest::newRow("XML 2003 merges over the grid") << "merges.xml" << merges << "ColumnLimit"
                                                   << "16384列" << 0;
    // With the second cell removed, each row stores its one cell and the merged areas store
    // nothing: 100 × 50 = 5,000.
    merges.replace("<Cell ss:MergeAcross=\"999999\" ss:MergeDown=\"99999999\"/>", "");
    QTest::newRow("XML 2003 merges over the grid, inside it") << "merges.xml" << merges << ""
                                                              << "" << kSheets * kRows;

    // Sixteen cells spanning 65,534 rows and 1,000 columns each, then rows
    // whose one cell goes after them.
    const QByteArray spanning =
        "<table><tr>" + QByteArray("<td rowspan=65534 colspan=65534>x").repeated(16);
    // 20,000 rows is fewer than the 65,534 rows the spans cover. Every "y" therefore lands to the
    // right of the sixteen spans, which stay unstored.
    constexpr int kSpannedRows = 20'000;
    QTest::newRow("web page spans")
        << "spans.html" << spanning + QByteArray("<tr><td>y").repeated(kSpannedRows) << ""
        << "" << 16 + kSpannedRows;
    // A seventeenth span needs 17,000 columns and is refused.
    QTest::newRow("web page spans past the grid")
        << "spans.html" << spanning + "<td rowspan=65534 colspan=65534>z"
        << "ColumnLimit"
        << "16384列" << 0;
    // The same spans inside an archive, with 8bit encoding, must store the same 16 + 20,000 cells.
    const QByteArray mime =
        "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    QTest::newRow("web archive spans")
        << "spans.mht"
        << mime + spanning + QByteArray("<tr><td>y").repeated(kSpannedRows) + "\r\n--b--\r\n"
        << ""
        << "" << 16 + kSpannedRows;
    // Tables nested in cells, each holding 16,000 columns for the next row.
    QTest::newRow("web page of nested wide tables")
        << "nested.html"
        << QByteArray("<table><tr>" + QByteArray("<td rowspan=2 colspan=1000>x").repeated(16) +
                      "<td>")
               .repeated(1'000)
        << "TooLarge"
        << "嵌套的表格" << 0;

    // Four lines of a million commas are refused on the column limit, in row 1.
    QTest::newRow("CSV of a million empty fields a line")
        << "fields.csv" << (QByteArray(1'000'000, ',') + "\n").repeated(4) << "ColumnLimit"
        << "第1行" << 0;
    constexpr int kWideRows = 300;
    // 16,383 commas put the "x" in column 16,384. Only the 300 "x" cells are stored, so empty
    // fields store nothing.
    QTest::newRow("CSV of empty fields up to the last column")
        << "fields.csv" << (QByteArray(16'383, ',') + "x\n").repeated(kWideRows) << ""
        << "" << kWideRows;
}

// What a hostile file holds once open (its cells and texts) stays within a
// small multiple of what a real file of the same size holds; merged areas
// and skipped rows and columns hold nothing.
void TestTextReaders::hostileWithinMemory() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, code);
    QFETCH(QString, reason);
    QFETCH(int, cells);
    const QString path = write(name, content);
    std::unique_ptr<Workbook> book;
    try {
        book = openWorkbookFile(path.toStdString());
        QVERIFY2(code.isEmpty(), "opened");
    } catch (const EngineError& e) {
        QVERIFY2(!code.isEmpty(), e.what());
        QCOMPARE(errcName(e.code()), code);
        QVERIFY2(QString::fromUtf8(e.what()).contains(reason), e.what());
        QVERIFY2(QString::fromUtf8(e.what()).contains(name), e.what());
        // A refused row ends here, since there is no book to measure.
        return;
    }
    std::size_t stored = 0;
    // Cells are summed over every sheet, because the merges file has 100 sheets.
    for (std::size_t i = 0; i < book->sheetCount(); ++i)
        stored += book->sheet(i).cellCount();
    QCOMPARE(stored, std::size_t(cells));

    // A real delimited file of the same size: short numbers and words.
    const QByteArray line = "12345,abcdef,7.25,ghij\n";
    const QString realPath =
        write("real.csv", line.repeated(int(content.size() / line.size()) + 1));
    const std::size_t real = openWorkbookFile(realPath.toStdString())->memoryUsed();
    // The hostile book may hold at most twice the memory of the real one.
    QVERIFY2(book->memoryUsed() <= 2 * real,
             qPrintable(QString("%1 bytes held, a real file of the size %2")
                            .arg(book->memoryUsed())
                            .arg(real)));
}

void TestTextReaders::readingReportsProgressAndCancels_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    // Runs of reports in which done restarts or total changes. Only the GBK page is expected to
    // show two.
    QTest::addColumn<int>("wholes"); // converting a page and parsing it each count from 0

    // About 3 MB of each kind, so the reading reports many steps.
    const int rows = 60'000;
    QByteArray tsv, page = "<html><body><table>\n", xml;
    for (int i = 0; i < rows; ++i) {
        const QByteArray n = QByteArray::number(i);
        // About 50 bytes per row, 60,000 rows; "00" + n keeps a leading zero that must survive as
        // text.
        tsv += "00" + n + "\t成交明细\t" + n + ".50\r\n";
        page += "<tr><td>00" + n + "</td><td>成交明细</td><td>" + n + ".50</td></tr>\n";
        xml += "<Row><Cell><Data ss:Type=\"String\">00" + n +
               "</Data></Cell><Cell><Data ss:Type=\"Number\">" + n + ".5</Data></Cell></Row>\n";
    }
    page += "</table></body></html>\n";
    QByteArray gbk = tsv;
    gbk.replace("成交明细", "\xB3\xC9\xBD\xBB\xC3\xF7\xCF\xB8");
    // The .xls name still reaches the text reader, from the content.
    QTest::newRow("UTF-8 text") << "明细.txt" << tsv << 1;
    QTest::newRow("GBK text") << "明细.xls" << gbk << 1;
    QTest::newRow("web page") << "明细.html" << page << 1;
    // The first part is base64 with a declared charset. A second html part follows, yet one whole
    // is expected.
    QTest::newRow("archive")
        << "明细.mht"
        << "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=b\r\n\r\n"
           "--b\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64"
           "\r\n\r\n" +
               page.toBase64() + "\r\n--b\r\nContent-Type: text/html\r\n\r\n" + page +
               "\r\n--b--\r\n"
        << 1;
    QTest::newRow("XML 2003") << "明细.xml"
                              << "<?xml version=\"1.0\"?>\n<Workbook "
                                 "xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
                                 "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
                                 "<Worksheet ss:Name=\"明细\"><Table>\n" +
                                     xml + "</Table></Worksheet></Workbook>\n"
                              << 1;
    const QString wide = QString::fromUtf8(tsv);
    QTest::newRow("UTF-16 text") << "明细.txt"
                                 << QByteArray("\xFF\xFE") +
                                        QByteArray(reinterpret_cast<const char*>(wide.utf16()),
                                                   wide.size() * 2)
                                 << 1;
    // A page whose meta names gbk is converted first and parsed after. Each step reports its own
    // run from 0, hence 2 wholes.
    QByteArray gbkPage = "<meta charset=gbk>" + page;
    gbkPage.replace("成交明细", "\xB3\xC9\xBD\xBB\xC3\xF7\xCF\xB8");
    QTest::newRow("GBK web page") << "明细.htm" << gbkPage << 2;
}

// Reading reports its progress by bytes consumed: within each whole (the
// decoding, then the parsing) the done part only grows, never passes the whole
// and reaches it; answering false cancels at once with EngineError Cancelled.
void TestTextReaders::readingReportsProgressAndCancels() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, wholes);
    const QString path = write(name, content);

    // Every (done, total) report, in order. The callback answers true, so reading runs to the end.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> steps;
    try {
        const auto book =
            openWorkbookFile(path.toStdString(), [&](std::uint64_t done, std::uint64_t total) {
                steps.emplace_back(done, total);
                return true;
            });
        QVERIFY(book->sheet(0).hasValues());
        // Every kind holds 60,000 data rows starting at row 1.
        QCOMPARE(book->sheet(0).usedRange().lastRow, 60'000u);
    } catch (const EngineError& e) {
        QFAIL(e.what());
    }
    // A file of about 3 MB should report at least ten steps.
    QVERIFY2(steps.size() >= 10, qPrintable(QString::number(steps.size())));
    int started = 1;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto [done, total] = steps[i];
        QVERIFY(total > 0 && done <= total);
        // A change of total, or a done smaller than the one before, starts a new whole; the step
        // before it must then have reached its total.
        if (i > 0 && (total != steps[i - 1].second || done < steps[i - 1].first)) {
            QCOMPARE(steps[i - 1].first, steps[i - 1].second); // the earlier whole was done
            ++started;
        }
    }
    QCOMPARE(started, wholes);
    // The last report must be complete, done equal to total.
    QCOMPARE(steps.back().first, steps.back().second);

    // Cancelling on the first report and again halfway through.
    for (const std::size_t cancelAt : {std::size_t{1}, steps.size() / 2}) {
        std::size_t calls = 0;
        try {
            openWorkbookFile(path.toStdString(),
                             [&](std::uint64_t, std::uint64_t) { return ++calls < cancelAt; });
            QFAIL("opened although cancelled");
        } catch (const EngineError& e) {
            QVERIFY2(e.code() == EngineErrc::Cancelled, e.what());
        }
        // No report may follow the false answer, so calls stops at cancelAt.
        QCOMPARE(calls, cancelAt);
    }
}

QTEST_GUILESS_MAIN(TestTextReaders)
#include "tst_textreaders.moc"
