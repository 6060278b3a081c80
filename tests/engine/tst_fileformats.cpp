/*
 * Checks how the engine tells file formats apart and picks one for saving. recogniseFormat sees
 * only the first kRecognitionBytes of a fixture, and packageFormat looks at the parts inside a zip
 * package. openWorkbookFile refuses other packages, and large files no format claims, with an
 * EngineError whose code and text give the reason. saveFormatFor and roomierSaveFormat choose by
 * the target name and the size of the table. Fixtures come from the folder named by the
 * VOSTREL_FIXTURES environment variable.
 */
#include "excel/engine/EngineError.h"
#include "excel/engine/FileFormats.h"
#include "excel/engine/WorkbookFiles.h"
#include "excel/engine/package/Package.h"

#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using namespace vostrel::engine;

namespace {

// When the variable is unset the path starts with "/" alone, so the fixture is not found and the
// checks on the read fail.
QString fixture(const QString& name) {
    return qEnvironmentVariable("VOSTREL_FIXTURES") + "/" + name;
}

// Gives an empty array when the file will not open, which recognisedByFirstBytes rejects.
// Otherwise it gives at most kRecognitionBytes, and fewer for a shorter file.
QByteArray firstBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(kRecognitionBytes);
}

// The span points into the QByteArray's own storage, so it is valid only while that array lives
// and is not changed.
std::span<const std::uint8_t> bytesOf(const QByteArray& data) {
    return {reinterpret_cast<const std::uint8_t*>(data.constData()),
            static_cast<std::size_t>(data.size())};
}

} // namespace

class TestFileFormats : public QObject {
    Q_OBJECT

private slots:
    // The first bytes alone pick the row of the table; the name never does.
    void recognisedByFirstBytes_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("format");
        QTest::newRow("compound file") << "xls/数值与文本.xls"
                                       << ".xls";
        QTest::newRow("bare BIFF2 stream") << "xls/biff2-单表.xls"
                                           << "BIFF2-BIFF4 .xls";
        // A zip package is told apart by its parts, not its first bytes.
        QTest::newRow("zip package") << "xlsx/中文文件名-销售表.xlsx"
                                     << "";
        // The content is a web page, so the .html row wins even though the name ends in .xls.
        QTest::newRow("web page named .xls") << "xls/网页另存为.xls"
                                             << ".html";
        QTest::newRow("GBK text named .xls") << "text/成交明细.xls"
                                             << ".csv";
        QTest::newRow("web archive") << "text/导出.mht"
                                     << ".mht";
        QTest::newRow("XML 2003") << "text/xml2003-typed.xml"
                                  << "XML 2003";
        // Bytes that are neither a workbook nor text still land on the .csv row, as the GBK text
        // does.
        QTest::newRow("neither a workbook nor text") << "xls/neither-workbook-nor-text.xls"
                                                     << ".csv";
    }
    void recognisedByFirstBytes() {
        QFETCH(QString, file);
        QFETCH(QString, format);
        const QByteArray head = firstBytes(fixture(file));
        QVERIFY(!head.isEmpty());
        const FileFormat* found = recogniseFormat(bytesOf(head));
        // A null result compares as an empty name, which the zip row expects.
        QCOMPARE(found ? QString::fromUtf8(found->name) : QString(), format);
    }

    // A zip package's format is told by its "mimetype" part or its parts, each
    // format's row naming its own.
    void packagesToldApartByTheirParts_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("format");
        QTest::newRow("xlsx") << "xlsx/中文文件名-销售表.xlsx"
                              << ".xlsx";
        QTest::newRow("ods by its mimetype") << "xlsx/opendocument-spreadsheet.ods"
                                             << ".ods";
        // An OpenDocument text gets the "OpenDocument" row and not .ods, so the mimetype part, not
        // the zip alone, decides.
        QTest::newRow("odt by its mimetype") << "xlsx/opendocument-text.odt"
                                             << "OpenDocument";
        QTest::newRow("xlsb by its workbook part") << "xlsx/binary-workbook.xlsb"
                                                   << ".xlsb";
        QTest::newRow("docx by its document part") << "xlsx/word-document.docx"
                                                   << ".docx";
        QTest::newRow("zip of other files") << "xlsx/zip-without-workbook.xlsx"
                                            << "";
    }
    void packagesToldApartByTheirParts() {
        QFETCH(QString, file);
        QFETCH(QString, format);
        QFile in(fixture(file));
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray content = in.readAll();
        // Checks the fixture really is a zip before Package is built from the same bytes.
        QVERIFY(package::isZip(bytesOf(content)));
        package::Package package(bytesOf(content), file.toStdString());
        const FileFormat* found = packageFormat(package);
        QCOMPARE(found ? QString::fromUtf8(found->name) : QString(), format);
    }

    // Zip packages of other formats are refused with their own reason.
    void otherPackagesRefusedByTheirRow_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reason");
        // The .ods is recognised, but a spreadsheet without a sheet is refused as Corrupt rather
        // than as an unsupported format.
        QTest::newRow("ods without a sheet")
            << "xlsx/opendocument-spreadsheet.ods" << int(EngineErrc::Corrupt) << "没有工作表";
        QTest::newRow("xlsb") << "xlsx/binary-workbook.xlsb" << int(EngineErrc::UnsupportedFormat)
                              << "二进制工作簿（.xlsb）";
        QTest::newRow("odt") << "xlsx/opendocument-text.odt" << int(EngineErrc::NotSpreadsheet)
                             << "OpenDocument文档";
        QTest::newRow("zip of other files")
            << "xlsx/zip-without-workbook.xlsx" << int(EngineErrc::NotSpreadsheet) << "ZIP文件";
        QTest::newRow("docx") << "xlsx/word-document.docx" << int(EngineErrc::NotSpreadsheet)
                              << "Word文档";
    }
    void otherPackagesRefusedByTheirRow() {
        QFETCH(QString, file);
        QFETCH(int, code);
        QFETCH(QString, reason);
        try {
            openWorkbookFile(fixture(file).toStdString());
            // Reached only if openWorkbookFile returns instead of throwing.
            QFAIL("opened");
        } catch (const EngineError& e) {
            QCOMPARE(int(e.code()), code);
            // Only the reason has to appear somewhere in the message, and the whole message is
            // shown when it does not.
            QVERIFY2(QString::fromUtf8(e.what()).contains(reason), e.what());
        }
    }

    // A large file that no format claims is refused from its first bytes,
    // without reading the rest (the file is sparse: reading it whole would take
    // seconds and gigabytes).
    void largeFileOfNoFormatRefusedFromFirstBytes() {
        QTemporaryDir dir;
        const QByteArray path = dir.filePath("大文件.xls").toUtf8();
        // POSIX calls are used so that ftruncate can stretch the file to 2 GiB (off_t{2} << 30 =
        // 2,147,483,648 bytes) without writing those bytes. The HTML goes first so that it forms
        // the first bytes.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        const char text[] = "<html><body>不是工作簿</body></html>";
        // sizeof counts the bytes of the UTF-8 literal plus its terminating NUL, so one is taken
        // off.
        QCOMPARE(::write(fd, text, sizeof text - 1), ssize_t(sizeof text - 1));
        // The descriptor is closed before any skip, so it is not left open when the file system
        // refuses the size.
        const bool sized = ::ftruncate(fd, off_t{2} << 30) == 0;
        ::close(fd);
        if (!sized)
            QSKIP("the file system refuses a 2 GiB sparse file");
        try {
            openWorkbookFile(path.toStdString());
            QFAIL("opened");
        } catch (const EngineError& e) {
            QCOMPARE(e.code(), EngineErrc::NotSpreadsheet);
        }
    }

    void saveFormatByName_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("format");
        QTest::newRow("xls") << "/tmp/合并.xls"
                             << ".xls";
        QTest::newRow("xlsx") << "/tmp/合并.xlsx"
                              << ".xlsx";
        QTest::newRow("XLSX in capitals") << "/tmp/合并.XLSX"
                                          << ".xlsx";
        // Of these rows only .xlsx, in either case, gives .xlsx; .xlsm and unknown extensions fall
        // to .xls.
        QTest::newRow("xlsm is saved as xls") << "/tmp/合并.xlsm"
                                              << ".xls";
        QTest::newRow("other extension") << "/tmp/合并.dat"
                                         << ".xls";
    }
    void saveFormatByName() {
        QFETCH(QString, path);
        QFETCH(QString, format);
        QCOMPARE(QString::fromUtf8(saveFormatFor(path.toStdString()).name), format);
    }

    // A refusal suggests a format only where that format holds the table.
    void roomierFormatSuggested_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qulonglong>("rows");
        QTest::addColumn<qulonglong>("columns");
        QTest::addColumn<QString>("suggested");
        // .xls holds up to 65,536 rows and 256 columns, so one row or column more suggests .xlsx.
        // Past 1,048,576 rows or 16,384 columns even .xlsx is too small and nothing is suggested,
        // nor is anything for an .xlsx target.
        QTest::newRow("xls holds its edge") << "a.xls" << 65'536ull << 256ull << "";
        QTest::newRow("one row past xls") << "a.xls" << 65'537ull << 1ull << ".xlsx";
        QTest::newRow("one column past xls") << "a.xls" << 1ull << 257ull << ".xlsx";
        QTest::newRow("past xlsx too") << "a.xls" << 1'048'577ull << 1ull << "";
        QTest::newRow("past xlsx") << "a.xlsx" << 1ull << 16'385ull << "";
    }
    void roomierFormatSuggested() {
        QFETCH(QString, path);
        QFETCH(qulonglong, rows);
        QFETCH(qulonglong, columns);
        QFETCH(QString, suggested);
        const FileFormat* roomier =
            roomierSaveFormat(saveFormatFor(path.toStdString()), rows, columns);
        // A null pointer means no roomier format and compares as the empty name.
        QCOMPARE(roomier ? QString::fromUtf8(roomier->name) : QString(), suggested);
    }
};

QTEST_APPLESS_MAIN(TestFileFormats)
#include "tst_fileformats.moc"
