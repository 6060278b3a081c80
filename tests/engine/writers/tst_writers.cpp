// Saving workbooks as .xls and .xlsx: files read back by independent readers
// (xlrd, openpyxl) and by our own, the BIFF8 structure checked record by record,
// the formats' limits at the edge and one past it, and failures that must leave
// the disk as it was.

#include "excel/ExcelApplication.h"
#include "excel/ExcelWorkbook.h"
#include "excel/engine/EngineError.h"
#include "excel/engine/EngineServer.h"
#include "excel/engine/Holders.h"
#include "excel/engine/SaveSupport.h"
#include "excel/engine/Workbook.h"
#include "excel/engine/WorkbookFiles.h"
#include "excel/engine/xls/Biff8Writer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-utils.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

using namespace vostrel::engine;

// Saves workbooks as .xls, .xlsx, .ods and .csv and checks the result three ways: the python3
// script read_back.py reads it independently, openWorkbookFile reopens it, or the BIFF8 records of
// the compound file's Workbook stream are walked after libgsf extracts them. Most tests build a
// Workbook in memory, call saveWorkbookFile, then compare what comes back cell by cell.
// Data-driven slots feed the extension and cases through QTest columns, which is why std::string
// is declared as a metatype. The failure tests change the environment in several ways: SmallDisk
// mounts a small tmpfs, children are forked that drop privileges or get killed, and TMPDIR is
// redirected. Afterwards they require that the target's bytes, the folder listing, the open
// descriptors and the free space are unchanged. saveWhileSpaceReturns retries a save while a
// filler file hands space back one page at a time.
Q_DECLARE_METATYPE(std::string)

namespace {

// One cell as read_back.py prints it, one JSON object per line; keys missing from a line leave the
// defaults (empty strings, row and column 0).
struct ReadCell {
    QString sheet;
    int row = 0;
    int column = 0;
    // The reader's word for the cell: the tests expect "text", "blank", "number" or "boolean".
    QString kind;
    QJsonValue value;
    // The cell's number format as the reader reports it, e.g. "@" for text-styled cells or
    // "General".
    QString format;
};

// Every cell of `path` as the independent Python readers see it.
QList<ReadCell> readBack(const QString& path) {
    // The script path comes from VOSTREL_SOURCE_DIR, which initTestCase has already checked.
    QProcess python;
    python.start(
        "/usr/bin/python3",
        {qEnvironmentVariable("VOSTREL_SOURCE_DIR") + "/tests/engine/writers/read_back.py", path});
    // Waits up to 240 seconds. On a timeout or a non-zero exit it prints the script's stderr and
    // returns an empty list, so every caller's size comparison fails instead of reading partial
    // output.
    if (!python.waitForFinished(240'000) || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return {};
    }
    QList<ReadCell> cells;
    // Output is split on LF; the empty piece after the final newline is skipped.
    for (const QByteArray& line : python.readAllStandardOutput().split('\n')) {
        if (line.isEmpty())
            continue;
        // A line that is not a JSON object parses to an empty object and so yields a ReadCell of
        // defaults, which fails the later comparisons.
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        cells.append({o["sheet"].toString(), o["row"].toInt(), o["column"].toInt(),
                      o["kind"].toString(), o["value"], o["format"].toString()});
    }
    return cells;
}

// Returns an empty array when the file cannot be opened, so a missing file and an empty file
// compare the same.
QByteArray fileContent(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// Puts `content` at `path` as the file a save is to replace.
bool writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    // WriteOnly truncates any existing file; true only if every byte of `content` was written.
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// Lists hidden and system entries too, so a leftover dot-file such as a save's temporary shows up.
// The names come in QDir's default name order, which the comparisons against several names rely
// on.
QStringList folderEntries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// Turns the EngineError a save throws into its code, and success into nullopt; any other exception
// passes through to the test.
std::optional<EngineErrc> saveError(const Workbook& workbook, const std::string& path,
                                    const SaveProgress& progress = {}) {
    try {
        saveWorkbookFile(workbook, path, progress);
    } catch (const EngineError& e) {
        return e.code();
    }
    return std::nullopt;
}

// The Workbook stream of a compound file, read through libgsf.
QByteArray workbookStream(const QString& path) {
    // Called on every use, since the first test that needs a stream may be any of several.
    gsf_init();
    GError* reported = nullptr;
    // The holder owns the input reference. The C string from toUtf8 lives until the end of this
    // full expression, which covers the call.
    const GObjectHolder<GsfInput> input(gsf_input_stdio_new(path.toUtf8().constData(), &reported));
    // GLib requires the error pointer to be NULL before each call, so std::exchange moves any
    // first error into its holder and resets `reported` for the next call.
    GErrorHolder inputError(std::exchange(reported, nullptr));
    // An empty array means the file could not be opened or is not a compound file; callers then
    // fail on the stream's size or records.
    if (!input)
        return {};
    const GObjectHolder<GsfInfile> infile(gsf_infile_msole_new(input.get(), &reported));
    GErrorHolder infileError(reported);
    if (!infile)
        return {};
    QByteArray bytes;
    // A compound file without a "Workbook" child also yields an empty array.
    if (const GObjectHolder<GsfInput> stream{gsf_infile_child_by_name(infile.get(), "Workbook")}) {
        const auto size = gsf_input_size(stream.get());
        bytes.resize(size);
        // A short read clears the buffer rather than returning partly filled bytes.
        if (!gsf_input_read(stream.get(), size, reinterpret_cast<guint8*>(bytes.data())))
            bytes.clear();
    }
    return bytes;
}

// Little-endian 16-bit read; the bytes are cast to unsigned char first so values above 0x7F do not
// sign-extend. No bounds check: callers pass positions inside the stream.
unsigned u16(const QByteArray& b, qsizetype at) {
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}
unsigned u32(const QByteArray& b, qsizetype at) {
    // Little-endian 32-bit read made of two u16 halves, low half first.
    return u16(b, at) | u16(b, at + 2) << 16;
}

// One BIFF record: the body of `length` bytes starts 4 bytes after `at`.
struct Record {
    unsigned id;
    qsizetype at; // position of the header
    unsigned length;
};

// Walks consecutive records from `from`: each header is a u16 id and a u16 body length, and the
// next record starts 4 + length bytes later. A record at 0 with length 16 puts the next at 20. The
// walk stops after record 0x000A, included in the list, or when fewer than 4 bytes remain. So from
// a sheet's offset it yields just that substream.
QList<Record> records(const QByteArray& stream, qsizetype from) {
    QList<Record> list;
    qsizetype at = from;
    while (at + 4 <= stream.size()) {
        const Record r{u16(stream, at), at, u16(stream, at + 2)};
        list.append(r);
        at += 4 + r.length;
        if (r.id == 0x000A)
            break;
    }
    return list;
}

// The first sheet of most tests, named Sheet1.
Sheet& oneSheet(Workbook& book) {
    return book.addSheet("Sheet1");
}

// Formats with cell limits, duplicated over in refusedContent and namedTemporaryFile.
const QStringList kFormats{"xls", "xlsx"};
// Every writable format, for what every save must do whatever it writes.
const QStringList kAllFormats{"xls", "xlsx", "ods", "csv"};

// A small tmpfs mounted on an existing empty folder for one test, so that a
// save really runs out of space; unmounted when the guard goes, also when a
// check fails half-way.
class SmallDisk {
public:
    // The options cap the tmpfs at `size` bytes, and the flags forbid setuid, device and exec
    // files on it. Mounting needs privileges; when refused, the command and strerror go into
    // refusal_ for the tests' QSKIP.
    SmallDisk(const QString& folder, const QByteArray& size) : folder_(folder.toLocal8Bit()) {
        const QByteArray options = "size=" + size + ",mode=0700";
        if (::mount("tmpfs", folder_.constData(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                    options.constData()) == 0)
            mounted_ = true;
        else
            refusal_ = QString("mount -t tmpfs -o %1 %2: %3")
                           .arg(QString::fromLatin1(options), folder, std::strerror(errno));
    }
    // A plain unmount is tried first; if it fails, the lazy detach removes the mount from the tree
    // anyway.
    ~SmallDisk() {
        // A file still open somewhere must not keep the folder from being removed.
        if (mounted_ && ::umount2(folder_.constData(), 0) != 0)
            ::umount2(folder_.constData(), MNT_DETACH);
    }
    // Not copyable, so exactly one guard unmounts the folder.
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const QString& refusal() const { return refusal_; }
    // Free space as seen by an unprivileged writer: f_bavail blocks of f_frsize bytes. Returns 0
    // when statvfs fails, which looks the same as a full disk.
    std::uint64_t freeBytes() const {
        struct statvfs info {};
        if (::statvfs(folder_.constData(), &info) != 0)
            return 0;
        return std::uint64_t(info.f_bavail) * info.f_frsize;
    }
    // Files of this process still open on the disk, deleted ones included.
    QStringList openFiles() const {
        QStringList open;
        const QString prefix = QString::fromLocal8Bit(folder_) + '/';
        // Each entry of /proc/self/fd is a symlink to what that descriptor has open. A deleted
        // file's target keeps its path with " (deleted)" appended, so it still matches the prefix.
        // The "." and ".." entries are not symlinks: readlink fails on them and they are skipped.
        for (const QString& fd : QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System)) {
            // readlink does not add a terminating NUL, so only `size` bytes are used.
            char target[4096];
            const QByteArray link = "/proc/self/fd/" + fd.toLatin1();
            const ssize_t size = ::readlink(link.constData(), target, sizeof target);
            if (size > 0 && QString::fromLocal8Bit(target, size).startsWith(prefix))
                open.append(QString::fromLocal8Bit(target, size));
        }
        return open;
    }

private:
    QByteArray folder_;
    bool mounted_ = false;
    QString refusal_;
};

// Fills the small disk with one file, then gives the space back a page at a
// time, trying `save` after each step until it succeeds. Every try that fails
// must fail as DiskFull, leave no file open on the disk but the filler, give
// back all the space it took, and pass `leftAsItWas`. Returns how many failed.
int saveWhileSpaceReturns(const SmallDisk& disk, const QString& fillerPath,
                          const std::function<void()>& save,
                          const std::function<void(const QByteArray& where)>& leftAsItWas) {
    // The filler lives on the small disk itself, so its size decides how much room the save has.
    QFile filler(fillerPath);
    if (!filler.open(QIODevice::WriteOnly)) {
        QTest::qFail("the filler cannot be made", __FILE__, __LINE__);
        return 0;
    }
    // Takes exactly the free space; on a tmpfs that is a whole number of pages, so the file fills
    // it to zero.
    qint64 fill = qint64(disk.freeBytes());
    // Flushing is needed so that the pages are really taken before freeBytes is checked against 0.
    if (filler.write(QByteArray(fill, 'f')) != fill || !filler.flush() || disk.freeBytes() != 0) {
        QTest::qFail("the filler does not take all the space", __FILE__, __LINE__);
        return 0;
    }
    int failures = 0;
    // Each pass tries the save once, then hands back one page, until the filler is empty.
    while (fill > 0) {
        // Measured before each try, so the check after a failure compares with the space the save
        // started from.
        const std::uint64_t freeBefore = disk.freeBytes();
        const QByteArray where = QByteArray::number(freeBefore) + " bytes free";
        try {
            save();
            // Success ends the run; the count is how many tries failed before this one.
            return failures;
        } catch (const EngineError& e) {
            ++failures;
            // Any failure other than DiskFull fails the test, with the free space at that try in
            // the message.
            if (e.code() != EngineErrc::DiskFull) {
                QTest::qFail((where + ": " + e.what()).constData(), __FILE__, __LINE__);
                return failures;
            }
            // The callback's QCOMPARE/QVERIFY return only from the lambda, so the test's failure
            // state is checked right after.
            leftAsItWas(where);
            if (QTest::currentTestFailed())
                return failures;
            // Only the filler may be open: a save that failed must have closed its own
            // descriptors, unnamed temporary files included.
            if (disk.openFiles() != QStringList{fillerPath}) {
                QTest::qFail((where + ": open " + disk.openFiles().join(", ").toUtf8()).constData(),
                             __FILE__, __LINE__);
                return failures;
            }
            // Space kept after a failure would mean a temporary file still holds pages.
            if (disk.freeBytes() != freeBefore) {
                QTest::qFail((where + ": space kept").constData(), __FILE__, __LINE__);
                return failures;
            }
        }
        // One 4096-byte page back per try, clamped at 0. A 1 MiB disk thus allows about 256 tries.
        fill = std::max<qint64>(0, fill - 4096);
        // Resizing the open filler frees the pages at once, which the next try's freeBefore then
        // counts.
        if (!filler.resize(fill)) {
            QTest::qFail("the filler cannot shrink", __FILE__, __LINE__);
            return failures;
        }
    }
    // Reached when the filler has shrunk to nothing and no try succeeded.
    QTest::qFail("no save succeeded with all the space given back", __FILE__, __LINE__);
    return failures;
}

// Texts that neither the shared-string table nor deflate can shrink much.
void fillWithNoise(Sheet& sheet, std::uint32_t rows, std::uint32_t columns) {
    // A fixed seed makes the texts the same on every run. Tests compare read values with the
    // book's own cells rather than regenerating them.
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Every cell gets 48 characters, so the amount written is easy to size. For example, 2000 rows
    // by 4 columns is 384,000 bytes, and 300 by 4 is 57,600.
    std::string text(48, ' ');
    for (std::uint32_t r = 1; r <= rows; ++r)
        for (std::uint32_t c = 1; c <= columns; ++c) {
            for (char& ch : text) {
                // One step of a 64-bit linear congruential generator.
                state = state * 6364136223846793005u + 1442695040888963407u;
                // The higher bits of the state pick one of the 62 alphabet characters; kAlphabet's
                // 63rd byte is its terminating NUL and is never picked.
                ch = kAlphabet[(state >> 33) % 62];
            }
            sheet.setText(r, c, text, NumberStyle::Text);
        }
}

} // namespace

// Each private slot is one QTest test. A slot named X_data supplies the rows for X, which QTest
// runs once per row.
class WriterTest : public QObject {
    Q_OBJECT

private slots:
    // Stops the whole run early if the Python reader is not where readBack looks for it.
    void initTestCase() {
        QVERIFY2(QFile::exists(qEnvironmentVariable("VOSTREL_SOURCE_DIR") +
                               "/tests/engine/writers/read_back.py"),
                 "VOSTREL_SOURCE_DIR must point at the repository");
    }

    // A source text beyond the cell limit, counted in UTF-16 units, is cut by
    // the reader on a character, so the table it fills can be saved in either format.
    void longSourceTextSaves_data() {
        QTest::addColumn<QString>("extension");
        QTest::newRow("xls") << "xls";
        QTest::newRow("xlsx") << "xlsx";
    }
    void longSourceTextSaves() {
        QFETCH(QString, extension);
        // The fixture comes from the folder named by VOSTREL_FIXTURES and is read through the
        // engine's own reader.
        const std::unique_ptr<Workbook> source =
            openWorkbookFile((qEnvironmentVariable("VOSTREL_FIXTURES") +
                              "/xlsx/cell-of-40000-supplementary-characters.xlsx")
                                 .toStdString());
        const std::string text(source->sheet(0).cell(1, 1).text);
        std::string expected;
        // U+20000 takes 4 bytes in UTF-8 and 2 UTF-16 units, so 16,383 of them make 32,766 units.
        for (int i = 0; i < 16'383; ++i)
            expected += "\U00020000";
        QCOMPARE(text, expected); // 32,766 units: one more character would need 32,768

        Workbook book;
        book.addSheet("Sheet1").setText(1, 1, text, NumberStyle::Text);
        QTemporaryDir dir;
        // A Chinese file name checks that non-ASCII paths go through the save and the reopen.
        const std::string path = dir.filePath("长文本." + extension).toStdString();
        saveWorkbookFile(book, path);
        // Reopening what was just saved checks that the text survives the writer as well as the
        // reader.
        const std::unique_ptr<Workbook> again = openWorkbookFile(path);
        QCOMPARE(std::string(again->sheet(0).cell(1, 1).text), expected);
    }

    void textsStayText_data() {
        QTest::addColumn<QString>("extension");
        QTest::newRow("xls") << "xls";
        QTest::newRow("xlsx") << "xlsx";
        QTest::newRow("XLSX in capitals") << "XLSX";
        QTest::newRow("other extension gives xls") << "dat";
    }
    void textsStayText() {
        QFETCH(QString, extension);
        // The texts look like numbers, formulas, booleans or OOXML's _xHHHH_ escapes, or carry
        // tabs, newlines, DEL bytes and characters outside the BMP. Each must come back exactly as
        // text. The two long ones sit right at 32,767 characters or UTF-16 units.
        const std::vector<std::string> texts{
            "007", "1E5", "=1+1", "TRUE", " 12 ", "中文文本", "😀 emoji 𠀀 𝄞", "é ü ñ ¥", "_x0041_",
            "_X00e9_ and _x005F_", "tab\there\nnew line", "'quoted", "-", "0.0",
            std::string(32'767, 'x'), std::string(1000, '\x7f'),
            // 16,383 emoji and one letter: 32,767 UTF-16 code units
            [] {
                std::string s;
                for (int i = 0; i < 16'383; ++i)
                    s += "😀";
                return s + "z";
            }()};
        Workbook book;
        Sheet& sheet = book.addSheet("Sheet1");
        for (std::size_t i = 0; i < texts.size(); ++i)
            sheet.setText(static_cast<std::uint32_t>(i + 1), 1, texts[i], NumberStyle::Text);
        sheet.setText(1, 2, "", NumberStyle::Text);      // Range.Value := "" on an "@" cell
        sheet.setBlank(2, 2, NumberStyle::Text);         // NumberFormatLocal := "@" alone
        sheet.setText(3, 27, "AA列", NumberStyle::Text); // beyond Z
        // A second sheet with a Chinese name and a space checks sheet names and that cells go to
        // their own sheet.
        Sheet& second = book.addSheet("汇总 2026");
        second.setText(2, 2, "第二张表", NumberStyle::Text);

        QTemporaryDir dir;
        const QString path = dir.filePath("合并结果." + extension);
        saveWorkbookFile(book, path.toStdString());
        // Only the target is left in the folder, so no temporary file stayed behind.
        QCOMPARE(folderEntries(dir.path()), QStringList{"合并结果." + extension});
        const QByteArray head = fileContent(path).left(4);
        // The first four bytes tell the container apart: a ZIP local header for xlsx (the
        // extension compared case-insensitively) and the compound-file signature for everything
        // else, "dat" included.
        QCOMPARE(head, extension.toLower() == "xlsx" ? QByteArray("PK\3\4")
                                                     : QByteArray("\xD0\xCF\x11\xE0"));

        const QList<ReadCell> cells = readBack(path);
        // Four cells beyond the texts: B1, B2, AA3 and the second sheet's B2.
        QCOMPARE(cells.size(), qsizetype(texts.size() + 4));
        // The reader lists cells row by row and left to right, so each extra cell of rows 1 to 3
        // follows column A of its row.
        int at = 0;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const ReadCell& cell = cells[at++];
            QCOMPARE(cell.sheet, QString("Sheet1"));
            QCOMPARE(cell.row, int(i + 1));
            QCOMPARE(cell.column, 1);
            QCOMPARE(cell.kind, QString("text"));
            QCOMPARE(cell.format, QString("@"));
            QCOMPARE(cell.value.toString().toStdString(), texts[i]);
            if (i == 0) { // row 1 also holds B1, the empty text
                const ReadCell& blank = cells[at++];
                QCOMPARE(blank.column, 2);
                QCOMPARE(blank.kind, QString("blank"));
                QCOMPARE(blank.format, QString("@"));
            }
            // Row 2 holds B2, set blank with the text style.
            if (i == 1) {
                const ReadCell& blank = cells[at++];
                QCOMPARE(blank.column, 2);
                QCOMPARE(blank.kind, QString("blank"));
                QCOMPARE(blank.format, QString("@"));
            }
            // Row 3 holds AA3, column 27, past the single-letter columns.
            if (i == 2) {
                const ReadCell& aa = cells[at++];
                QCOMPARE(aa.column, 27);
                QCOMPARE(aa.value.toString(), QString("AA列"));
                QCOMPARE(aa.format, QString("@"));
            }
        }
        // The second sheet's only cell comes after all of the first sheet's.
        const ReadCell& other = cells[at];
        QCOMPARE(other.sheet, QString("汇总 2026"));
        QCOMPARE(other.row, 2);
        QCOMPARE(other.column, 2);
        QCOMPARE(other.value.toString(), QString("第二张表"));

        const std::unique_ptr<Workbook> again = openWorkbookFile(path.toStdString());
        QCOMPARE(again->sheetCount(), std::size_t(2));
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const CellValue v = again->sheet(0).cell(static_cast<std::uint32_t>(i + 1), 1);
            QCOMPARE(v.kind, CellKind::Text);
            QCOMPARE(std::string(v.text), texts[i]);
            QCOMPARE(v.style, NumberStyle::Text);
        }
        // B1, written as an empty text, comes back as an empty cell, as the reader's "blank" kind
        // for it above also shows.
        QCOMPARE(again->sheet(0).cell(1, 2).kind, CellKind::Empty);
        QCOMPARE(std::string(again->sheet(0).cell(3, 27).text), std::string("AA列"));
        QCOMPARE(std::string(again->sheet(1).cell(2, 2).text), std::string("第二张表"));
    }

    void otherKinds_data() {
        QTest::addColumn<QString>("extension");
        QTest::newRow("xls") << "xls";
        QTest::newRow("xlsx") << "xlsx";
    }
    void otherKinds() {
        QFETCH(QString, extension);
        Workbook book;
        Sheet& sheet = oneSheet(book);
        // A number without a style is expected to read back with the General format.
        sheet.setNumber(1, 1, 12.5);
        sheet.setBoolean(1, 2, true);
        // Only this cell's row is checked; its kind and format are not compared here.
        sheet.setNumber(2, 1, 45000, NumberStyle::Date);
        QTemporaryDir dir;
        const QString path = dir.filePath("kinds." + extension);
        saveWorkbookFile(book, path.toStdString());
        const QList<ReadCell> cells = readBack(path);
        QCOMPARE(cells.size(), 3);
        QCOMPARE(cells[0].kind, QString("number"));
        QCOMPARE(cells[0].value.toDouble(), 12.5);
        QCOMPARE(cells[0].format, QString("General"));
        QCOMPARE(cells[1].kind, QString("boolean"));
        QCOMPARE(cells[2].row, 2);
    }

    // OpenDocument and CSV keep every text as it is: the independent reader
    // finds it in its cell (an OpenDocument text with its lines ending in LF,
    // each line a paragraph), and an OpenDocument file reads back the same.
    void openDocumentAndCsvKeepTexts_data() {
        QTest::addColumn<QString>("extension");
        QTest::newRow("ods") << "ods";
        QTest::newRow("csv") << "csv";
        QTest::newRow("ODS in capitals") << "ODS";
    }
    void openDocumentAndCsvKeepTexts() {
        QFETCH(QString, extension);
        // Runs of spaces, leading and trailing blanks, tabs, every line-ending form, CSV
        // separators and quotes, XML specials, and a 32,767-character text. Each must reach its
        // cell unchanged.
        const std::vector<std::string> texts{"007",
                                             "1E5",
                                             "=1+1",
                                             "TRUE",
                                             " 12 ",
                                             "  two leading",
                                             "trailing  ",
                                             "a   b",
                                             "中文 文本",
                                             "😀 emoji 𠀀",
                                             "tab\there",
                                             "\ttab first",
                                             "两行\n第二行",
                                             "crlf\r\nline",
                                             "cr\ronly",
                                             "\n\nblank lines\n",
                                             "a,b",
                                             "say \"hi\"",
                                             "\"",
                                             ",",
                                             "<&>'\"",
                                             "=\"007\"",
                                             std::string(32'767, 'x'),
                                             "\xC2\x85 \xE2\x80\xA8"};
        // The extension decides the format case-insensitively, so "ODS" is handled as
        // OpenDocument.
        const bool ods = extension.toLower() == "ods";
        Workbook book;
        Sheet& sheet = book.addSheet("合并 表");
        // Rows start at 2 and columns cycle through 1 to 3, so row 1 stays empty and the cells
        // spread over three columns.
        for (std::size_t i = 0; i < texts.size(); ++i)
            sheet.setText(static_cast<std::uint32_t>(i + 2), 1 + i % 3, texts[i],
                          NumberStyle::Text);
        QTemporaryDir dir;
        const QString path = dir.filePath("合并结果." + extension);
        saveWorkbookFile(book, path.toStdString());
        QCOMPARE(folderEntries(dir.path()), QStringList{"合并结果." + extension});

        // What the reader should see: CSV texts unchanged, and for OpenDocument every CR LF or
        // lone CR turned into LF. "crlf\r\nline" becomes "crlf\nline", and "cr\ronly" becomes
        // "cr\nonly".
        const auto asRead = [ods](std::string text) {
            if (!ods)
                return text;
            std::string out;
            for (std::size_t i = 0; i < text.size(); ++i) {
                // A CR followed by LF is dropped, and the LF is then copied on the next pass.
                if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                    continue;
                out += text[i] == '\r' ? '\n' : text[i];
            }
            return out;
        };
        const QList<ReadCell> cells = readBack(path);
        QCOMPARE(cells.size(), qsizetype(texts.size()));
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // A CSV file has no sheet names, so the reader reports an empty one.
            QCOMPARE(cells[i].sheet, ods ? QString("合并 表") : QString());
            QCOMPARE(cells[i].row, int(i + 2));
            QCOMPARE(cells[i].column, int(1 + i % 3));
            QCOMPARE(cells[i].value.toString().toStdString(), asRead(texts[i]));
        }
        // Only the OpenDocument file is reopened by the engine; the CSV check ends with the
        // independent reader.
        if (!ods)
            return;
        // The reopened file must keep the sheet's name with its space and the texts as the reader
        // saw them.
        const std::unique_ptr<Workbook> again = openWorkbookFile(path.toStdString());
        QCOMPARE(again->sheetCount(), std::size_t(1));
        QCOMPARE(again->sheet(0).name(), std::string("合并 表"));
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const CellValue v = again->sheet(0).cell(static_cast<std::uint32_t>(i + 2), 1 + i % 3);
            QCOMPARE(v.kind, CellKind::Text);
            QCOMPARE(std::string(v.text), asRead(texts[i]));
        }
    }

    // A CSV field is quoted only when it holds a comma, a double quote, CR or
    // LF, its quotes doubled; every row has a field for each column and ends
    // in CR LF; the file starts with a UTF-8 byte-order mark.
    void csvFields_data() {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("plain") << std::string("007") << QByteArray("007");
        QTest::newRow("blanks kept unquoted") << std::string(" a b ") << QByteArray(" a b ");
        QTest::newRow("comma") << std::string("1,234") << QByteArray("\"1,234\"");
        QTest::newRow("quote") << std::string("say \"hi\"") << QByteArray("\"say \"\"hi\"\"\"");
        QTest::newRow("LF") << std::string("a\nb") << QByteArray("\"a\nb\"");
        QTest::newRow("CR") << std::string("a\rb") << QByteArray("\"a\rb\"");
        QTest::newRow("tab unquoted") << std::string("a\tb") << QByteArray("a\tb");
        QTest::newRow("formula-like kept") << std::string("=1+1") << QByteArray("=1+1");
        QTest::newRow("Chinese") << std::string("中文") << QByteArray("中文");
    }
    void csvFields() {
        QFETCH(std::string, text);
        QFETCH(QByteArray, field);
        Workbook book;
        Sheet& sheet = oneSheet(book);
        // A1 and C1 set the width to three columns, and B3 puts the field in the middle of row 3.
        // With the empty row 2, the whole file is predictable: byte-order mark, "A,,C", ",,", then
        // ",field,", each row ending in CR LF.
        sheet.setText(1, 1, "A", NumberStyle::Text);
        sheet.setText(1, 3, "C", NumberStyle::Text);
        sheet.setText(3, 2, text, NumberStyle::Text);
        QTemporaryDir dir;
        const QString path = dir.filePath("fields.csv");
        saveWorkbookFile(book, path.toStdString());
        // Row 2 has no cells yet still gets its two separators, which shows that rows without
        // cells are written out.
        QCOMPARE(fileContent(path), "\xEF\xBB\xBF"
                                    "A,,C\r\n,,\r\n," +
                                        field + ",\r\n");
    }

    // Texts without a limit of their own: CSV saves any length.
    void csvTakesLongTexts() {
        Workbook book;
        // 100,000 characters, well past the 32,767 that refusedContent shows xls and xlsx refuse.
        oneSheet(book).setText(1, 1, std::string(100'000, 'x'), NumberStyle::Text);
        QTemporaryDir dir;
        const QString path = dir.filePath("long.csv");
        QCOMPARE(saveError(book, path.toStdString()), std::nullopt);
        const QList<ReadCell> cells = readBack(path);
        QCOMPARE(cells.size(), 1);
        QCOMPARE(cells[0].value.toString().size(), 100'000);
    }

    // A character XML cannot carry cannot go into an OpenDocument file: the
    // save is refused naming the cell, and the file it would replace stays.
    void openDocumentRefusesControlCharacters_data() {
        QTest::addColumn<std::string>("text");
        QTest::newRow("NUL") << std::string("a\0b", 3);
        QTest::newRow("U+0001") << std::string("\x01");
        QTest::newRow("escape") << std::string("esc\x1B[0m");
        QTest::newRow("U+FFFE") << std::string("\xEF\xBF\xBE");
        QTest::newRow("U+FFFF") << std::string("x\xEF\xBF\xBF");
    }
    void openDocumentRefusesControlCharacters() {
        QFETCH(std::string, text);
        Workbook book;
        Sheet& sheet = oneSheet(book);
        sheet.setText(1, 1, "fine", NumberStyle::Text);
        // The bad text is in row 4, column 3, so the error's place must point there and not at A1.
        sheet.setText(4, 3, text, NumberStyle::Text);
        QTemporaryDir dir;
        const QString path = dir.filePath("old.ods");
        // A file to be replaced, so the check after the refusal shows the save left it alone.
        QVERIFY(writeFile(path, "previous content"));
        try {
            saveWorkbookFile(book, path.toStdString());
            // QFAIL returns from the test, so reaching it means the save went through when it
            // should not have.
            QFAIL("saved");
        } catch (const EngineError& e) {
            QCOMPARE(e.code(), EngineErrc::InvalidText);
            QCOMPARE(e.place().row, 4u);
            QCOMPARE(e.place().column, 3u);
        }
        QCOMPARE(fileContent(path), QByteArray("previous content"));
        // Besides keeping the old bytes, the refusal must leave no temporary file beside it.
        QCOMPARE(folderEntries(dir.path()), QStringList{"old.ods"});
    }

    // Many long strings, 8-bit and UTF-16, sized to straddle the 8,224-byte
    // record boundary, so the SST goes on in CONTINUE records.
    void sharedStringsAcrossContinueRecords() {
        std::vector<std::string> texts;
        // 60 Latin texts of 997 + 13·i letters after their number, e.g. 997 for i = 0 and 1,764
        // for i = 59.
        for (int i = 0; i < 60; ++i)
            texts.push_back(std::to_string(i) + std::string(997 + i * 13, char('a' + i % 26)));
        // 30 texts of 1500 + 37·i "中" characters, which need 16-bit storage: 3,000 bytes and more
        // each.
        for (int i = 0; i < 30; ++i) {
            std::string s = std::to_string(i);
            for (int k = 0; k < 1500 + i * 37; ++k)
                s += "中";
            texts.push_back(s);
        }
        texts.push_back(std::string(8'300, 'L')); // longer than one record
        std::string emoji;
        for (int i = 0; i < 6000; ++i)
            emoji += "😀";
        texts.push_back(emoji); // surrogate pairs at every possible split
        // 8,221 characters, its first one non-ASCII, filling most of a record and more.
        texts.push_back("ä" + std::string(8220, 'b'));
        // 300 short texts alternating 8-bit and Chinese, many strings per CONTINUE record.
        for (int i = 0; i < 300; ++i)
            texts.push_back(std::to_string(i) + (i % 2 ? "短" : "s"));
        texts.push_back("007"); // repeated texts share one entry
        texts.push_back("007");

        Workbook book;
        Sheet& sheet = oneSheet(book);
        // 395 texts in all, 394 distinct, spread over columns 1 to 3.
        for (std::size_t i = 0; i < texts.size(); ++i)
            sheet.setText(static_cast<std::uint32_t>(i + 1), 1 + i % 3, texts[i],
                          NumberStyle::Text);
        QTemporaryDir dir;
        const QString path = dir.filePath("sst.xls");
        saveWorkbookFile(book, path.toStdString());

        const QList<ReadCell> cells = readBack(path);
        QCOMPARE(cells.size(), qsizetype(texts.size()));
        for (std::size_t i = 0; i < texts.size(); ++i) {
            QCOMPARE(cells[i].kind, QString("text"));
            QCOMPARE(cells[i].format, QString("@"));
            QCOMPARE(cells[i].value.toString().toStdString(), texts[i]);
        }

        const QByteArray stream = workbookStream(path);
        const QList<Record> globals = records(stream, 0);
        int continues = 0;
        qsizetype sst = -1;
        QList<qsizetype> sstRecordStarts;
        for (const Record& r : globals) {
            // No record in the globals, SST and CONTINUE included, has a body over 8,224 bytes.
            QVERIFY(r.length <= 8224);
            if (r.id == 0x00FC) {
                sst = r.at;
                sstRecordStarts.append(r.at);
                // The SST body starts with two u32 counts: every reference (395) and the distinct
                // strings (394), since "007" is used twice.
                QCOMPARE(u32(stream, r.at + 4), unsigned(texts.size()));     // references
                QCOMPARE(u32(stream, r.at + 8), unsigned(texts.size() - 1)); // distinct
            }
            // Only CONTINUE records after the SST are counted and taken as its pieces.
            if (r.id == 0x003C && sst >= 0) {
                ++continues;
                sstRecordStarts.append(r.at);
            }
            if (r.id == 0x00FF) { // EXTSST buckets point at string starts
                // The first u16 of the EXTSST body is how many strings each bucket covers.
                const unsigned perBucket = u16(stream, r.at + 4);
                QVERIFY(perBucket >= 8);
                // Each bucket takes 8 bytes after the 2-byte count. For 8 strings per bucket, 394
                // strings need ceil(394 / 8) = 50 buckets, a body of 402 bytes.
                QCOMPARE(qsizetype(r.length - 2) / 8,
                         qsizetype((texts.size() - 1 + perBucket - 1) / perBucket));
                for (unsigned k = 0; k * 8 + 2 < r.length; ++k) {
                    // A bucket holds a string's absolute stream position and its offset within the
                    // record it starts in. Subtracting the offset must land on the header of the
                    // SST or of one of its CONTINUE records.
                    const unsigned position = u32(stream, r.at + 6 + k * 8);
                    const unsigned offset = u16(stream, r.at + 10 + k * 8);
                    QVERIFY(sstRecordStarts.contains(qsizetype(position - offset)));
                }
            }
        }
        // Ten or more CONTINUE records mean the table was split many times, at strings of both
        // widths.
        QVERIFY2(continues >= 10, "the table must go on in CONTINUE records");
    }

    // The table on its own, without room taken up front, so that its index
    // grows many times: equal texts stored apart in the pool share one entry,
    // indexes stay put, and the bytes written match the size measured first.
    void sharedStringsIndexGrows() {
        Workbook book;
        std::vector<TextRef> refs;
        // 5000 texts, but i % 3000 repeats t0 to t1999 a second time, stored again at another
        // place in the pool.
        for (int i = 0; i < 5000; ++i)
            refs.push_back(book.storeText("t" + std::to_string(i % 3000)));
        std::vector<std::string_view> cellTexts; // views once the pool stops growing
        for (const TextRef ref : refs)
            cellTexts.push_back(book.text(ref));
        // A table built without reserving room first, so its index must grow while interning.
        xls::SharedStrings strings(book);
        for (std::size_t i = 0; i < cellTexts.size(); ++i)
            QCOMPARE(strings.intern(cellTexts[i]), std::uint32_t(i % 3000));
        QCOMPARE(strings.size(), std::size_t{3000});
        for (std::size_t i = 0; i < cellTexts.size(); ++i)
            QCOMPARE(strings.find(cellTexts[i]), std::uint32_t(i % 3000));
        // Interning in batches of uneven sizes, repeats inside one batch and
        // across batches, gives the same indexes as one text at a time.
        xls::SharedStrings batched(book);
        std::vector<std::uint32_t> indexes(cellTexts.size());
        // Batch sizes go 1, 4, 13, 40, 121, 364, 94, 283, 850, 551… (n·3 mod 1000 + 1). That mixes
        // small and large batches, with repeats inside one batch and across batches.
        for (std::size_t at = 0, n = 1; at < cellTexts.size(); at += n, n = n * 3 % 1000 + 1) {
            // The last batch is cut to what is left.
            n = std::min(n, cellTexts.size() - at);
            batched.internAll(cellTexts.data() + at, n, indexes.data() + at);
        }
        for (std::size_t i = 0; i < cellTexts.size(); ++i)
            QCOMPARE(indexes[i], std::uint32_t(i % 3000));
        QCOMPARE(batched.size(), std::size_t{3000});
        // Finding a text that was never interned throws std::logic_error.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, strings.find("absent"));

        QByteArray bytes;
        // Each record buffer the writer hands out is appended, so `bytes` is the whole table as it
        // would go into the stream.
        const std::uint64_t size = strings.write(100, 5000, [&](const xls::RecordBuffer& records) {
            bytes.append(reinterpret_cast<const char*>(records.bytes.data()),
                         qsizetype(records.size()));
        });
        // The size returned matches the bytes handed to the callback, and writtenSize predicts it
        // for the same arguments without writing.
        QCOMPARE(size, std::uint64_t(bytes.size()));
        QCOMPARE(strings.writtenSize(100, 5000), size);
        // The SST's strings in order, 8-bit "tN" each; a string cut at a record's
        // end goes on after the next record's flags byte.
        QString joined;
        unsigned remaining = 0;
        for (const Record& r : records(bytes, 0)) {
            if (r.id != 0x00FC && r.id != 0x003C)
                continue;
            // The SST body begins with its two 8-byte counts, while a CONTINUE's body is string
            // data at once.
            qsizetype at = r.at + 4 + (r.id == 0x00FC ? 8 : 0);
            const qsizetype end = r.at + 4 + r.length;
            // A string cut at a record's end goes on behind a flags byte, 0 here because every
            // "tN" is 8-bit.
            if (remaining > 0)
                QCOMPARE(int(bytes[at++]), 0);
            while (at < end) {
                if (remaining == 0) {
                    // A new string starts with its u16 character count and a flags byte of 0:
                    // 8-bit, without extra parts.
                    remaining = u16(bytes, at);
                    QCOMPARE(int(bytes[at + 2]), 0);
                    at += 3;
                    // A space before each string makes the joined text " t0 t1 …", so string
                    // boundaries are checked as well as characters.
                    joined += ' ';
                }
                // Takes what is left of the string or of the record, whichever ends first.
                const qsizetype take = std::min<qsizetype>(remaining, end - at);
                joined += QString::fromLatin1(bytes.mid(at, take));
                remaining -= unsigned(take);
                at += take;
            }
        }
        // No string may be left unfinished after the last record.
        QCOMPARE(remaining, 0u);
        QString expected;
        for (int i = 0; i < 3000; ++i)
            expected += " t" + QString::number(i);
        QCOMPARE(joined, expected);
    }

    // The table's size is measured from the texts' UTF-8 bytes without
    // building it: it matches the bytes written for texts of every kind, cut
    // at any point of a record's end.
    void sharedStringsSizeMatchesTheBytes() {
        Workbook book;
        std::vector<TextRef> refs;
        // ASCII, Latin letters, CJK, characters needing surrogate pairs, and ASCII before an
        // emoji. The pieces vary in both 8-bit and 16-bit size.
        const std::string kinds[] = {"ascii", "é ü ñ ¥", "中文", "😀𠀀", "a😀"};
        for (int i = 0; i < 4000; ++i) {
            std::string text = kinds[i % 5];
            // Text i repeats i % 37 further pieces, e.g. text 7 is kinds[2] followed by kinds[2],
            // kinds[3], …, kinds[3] (seven pieces after the first). The trailing number keeps all
            // 4000 distinct.
            for (int k = 0; k < i % 37; ++k)
                text += kinds[(i + k) % 5];
            refs.push_back(book.storeText(text + std::to_string(i)));
        }
        xls::SharedStrings strings(book);
        for (const TextRef ref : refs)
            strings.intern(book.text(ref));
        // Three values of the first argument, each with the size counted from the callback
        // compared with the returned size and with writtenSize.
        for (const std::uint32_t base : {0u, 1u, 8191u}) {
            std::uint64_t bytes = 0;
            const std::uint64_t size = strings.write(
                base, 4000, [&](const xls::RecordBuffer& records) { bytes += records.size(); });
            QCOMPARE(size, bytes);
            QCOMPARE(strings.writtenSize(base, 4000), size);
        }
    }

    // A workbook of some megabytes goes through the writer's periodic flushes
    // to disk and reads back whole.
    void largeWorkbookReadsBack() {
        Workbook book;
        // 60,000 rows by 2 columns of 48 characters: 5.76 MB of text.
        fillWithNoise(oneSheet(book), 60'000, 2);
        QTemporaryDir dir;
        const QString path = dir.filePath("大表.xls");
        saveWorkbookFile(book, path.toStdString());
        QVERIFY(QFileInfo(path).size() > 6'000'000); // past the flush interval more than once
        const QList<ReadCell> cells = readBack(path);
        QCOMPARE(cells.size(), 120'000);
        // Each cell read back is looked up in the book by its row and column.
        for (const ReadCell& cell : cells)
            QCOMPARE(
                cell.value.toString().toStdString(),
                std::string(
                    book.sheet(0).cell(std::uint32_t(cell.row), std::uint32_t(cell.column)).text));
    }

    void biffStructure() {
        Workbook book;
        Sheet& sheet = oneSheet(book);
        // Rows step by r % 7 + 1: 1, 3, 7, 8, 10, 14, 15, … with texts in columns 1, 3 and 5. That
        // leaves gaps between rows and blocks.
        for (std::uint32_t r = 1; r <= 100; r += (r % 7) + 1) // gaps between rows and blocks
            for (std::uint32_t c = 1; c <= 5; c += 2)
                sheet.setText(r, c, "r" + std::to_string(r) + "c" + std::to_string(c),
                              NumberStyle::Text);
        // Row 40 holds no text, so this blank is its only cell.
        sheet.setBlank(40, 9, NumberStyle::Text);
        // An empty second sheet, which must get a substream without row blocks.
        book.addSheet("空表");
        QTemporaryDir dir;
        const QString path = dir.filePath("structure.xls");
        saveWorkbookFile(book, path.toStdString());

        const QByteArray stream = workbookStream(path);
        QVERIFY2(stream.size() >= 4096, "the Workbook stream stays out of the mini stream");
        const QList<Record> globals = records(stream, 0);
        QList<unsigned> ids;
        for (const Record& r : globals)
            ids.append(r.id);
        // The globals must start with these six record ids in this order; 0x0809 is also what
        // opens each sheet substream checked below.
        const QList<unsigned> expectedStart{0x0809, 0x00E1, 0x00C1, 0x00E2, 0x005C, 0x0042};
        QCOMPARE(ids.mid(0, expectedStart.size()), expectedStart);
        QCOMPARE(ids.count(0x0031), 5);   // FONT
        QVERIFY(ids.count(0x041E) >= 8);  // FORMAT
        QVERIFY(ids.count(0x00E0) >= 16); // XF
        // The globals substream ends with the record the walk stops on.
        QCOMPARE(ids.last(), 0x000Au);
        // The SST comes before its EXTSST.
        QVERIFY(ids.indexOf(0x00FC) < ids.indexOf(0x00FF));

        QList<unsigned> sheetOffsets;
        for (const Record& r : globals)
            if (r.id == 0x0085)
                sheetOffsets.append(u32(stream, r.at + 4));
        QCOMPARE(sheetOffsets.size(), 2);
        for (const unsigned offset : sheetOffsets) {
            // The walk stops at the sheet substream's own end record.
            const QList<Record> sheetRecords = records(stream, offset);
            QCOMPARE(sheetRecords.first().id, 0x0809u);
            QCOMPARE(u16(stream, offset + 6), 0x0010u); // worksheet
            QCOMPARE(sheetRecords[1].id, 0x020Bu);      // INDEX
            const Record index = sheetRecords[1];
            // The u32 at body offset 12 of INDEX is the position of the DEFCOLWIDTH record.
            QCOMPARE(u16(stream, u32(stream, index.at + 16)), 0x0055u); // DEFCOLWIDTH
            QList<qsizetype> dbCells;
            // From body offset 16 on, INDEX lists the position of each DBCELL, 4 bytes apiece.
            for (qsizetype at = index.at + 20; at < index.at + 4 + index.length; at += 4)
                dbCells.append(u32(stream, at));
            int dbCellRecords = 0;
            for (const Record& r : sheetRecords) {
                if (r.id != 0x00D7)
                    continue;
                ++dbCellRecords;
                // Every DBCELL must be one that INDEX lists.
                QVERIFY(dbCells.contains(r.at));
                // The first ROW record of the block, then the first cell of each row.
                const qsizetype firstRow = r.at - u32(stream, r.at + 4);
                QCOMPARE(u16(stream, firstRow), 0x0208u);
                // The first u16 offset counts from 20 bytes past that ROW header, and each further
                // offset from the previous row's first cell.
                qsizetype cell = firstRow + 20 + u16(stream, r.at + 8);
                // A DBCELL body holds 4 bytes and then one u16 per row of the block.
                for (unsigned k = 0; k < (r.length - 4) / 2; ++k) {
                    if (k > 0)
                        cell += u16(stream, r.at + 8 + 2 * k);
                    const unsigned cellId = u16(stream, cell);
                    // Each row's first cell must be one of the two record ids this sheet's cells
                    // are written as.
                    QVERIFY(cellId == 0x00FD || cellId == 0x0201);
                }
            }
            // The counts match, so no INDEX entry points at something that is not a DBCELL.
            QCOMPARE(dbCellRecords, dbCells.size());
        }
        // The empty sheet's substream has no DBCELL records.
        QCOMPARE(dbCellsOf(stream, sheetOffsets[1]), 0); // the empty sheet has no blocks
    }

    void limits_data() {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<uint>("row");
        QTest::addColumn<uint>("column");
        QTest::addColumn<int>("expected"); // -1: saved
        // Each xls row pairs the last valid row or column (65,536 rows, 256 columns) with one past
        // it. Rows for xlsx and ods check the last of 1,048,576 rows and 16,384 columns.
        QTest::newRow("xls last row") << "xls" << 65'536u << 1u << -1;
        QTest::newRow("xls row past the end")
            << "xls" << 65'537u << 1u << int(EngineErrc::RowLimit);
        QTest::newRow("xls last column") << "xls" << 1u << 256u << -1;
        QTest::newRow("xls column past the end")
            << "xls" << 1u << 257u << int(EngineErrc::ColumnLimit);
        QTest::newRow("xls last cell") << "xls" << 65'536u << 256u << -1;
        QTest::newRow("xlsx last column") << "xlsx" << 1u << 16'384u << -1;
        QTest::newRow("xlsx last row") << "xlsx" << 1'048'576u << 1u << -1;
        QTest::newRow("ods last column") << "ods" << 1u << 16'384u << -1;
        QTest::newRow("ods last row") << "ods" << 1'048'576u << 1u << -1;
    }
    void limits() {
        QFETCH(QString, extension);
        QFETCH(uint, row);
        QFETCH(uint, column);
        QFETCH(int, expected);
        Workbook book;
        Sheet& sheet = oneSheet(book);
        sheet.setText(1, 1, "first", NumberStyle::Text);
        // A1 is set first, so the edge cell is the second one read.
        sheet.setText(row, column, "edge", NumberStyle::Text);
        QTemporaryDir dir;
        const QString path = dir.filePath("edge." + extension);
        const auto error = saveError(book, path.toStdString());
        // A refused save with no earlier file must leave the folder empty.
        if (expected >= 0) {
            QVERIFY(error.has_value());
            QCOMPARE(int(*error), expected);
            QVERIFY(folderEntries(dir.path()).isEmpty());
            return;
        }
        QVERIFY(!error.has_value());
        const QList<ReadCell> cells = readBack(path);
        // A1 and the edge cell, in that order.
        QCOMPARE(cells.size(), 2);
        QCOMPARE(cells[1].row, int(row));
        QCOMPARE(cells[1].column, int(column));
        QCOMPARE(cells[1].value.toString(), QString("edge"));
        if (extension != "ods") // OpenDocument cells are strings by their type
            QCOMPARE(cells[1].format, QString("@"));
    }

    void refusedContent_data() {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<std::string>("sheetName");
        QTest::addColumn<std::string>("text");
        QTest::addColumn<int>("expected");
        std::string emoji16384;
        for (int i = 0; i < 16'384; ++i)
            emoji16384 += "😀";
        // The same refusals are checked for both xls and xlsx.
        for (const QString& ext : kFormats) {
            const QByteArray e = ext.toUtf8();
            // One character past 32,767.
            QTest::newRow(e + ": 32,768 characters")
                << ext << std::string("Sheet1") << std::string(32'768, 'x')
                << int(EngineErrc::TextTooLong);
            // Each emoji is 2 UTF-16 units, so 16,384 of them reach 32,768 units, one too many.
            QTest::newRow(e + ": 16,384 emoji are 32,768 UTF-16 units")
                << ext << std::string("Sheet1") << emoji16384 << int(EngineErrc::TextTooLong);
            QTest::newRow(e + ": invalid UTF-8")
                << ext << std::string("Sheet1") << std::string("ab\xff")
                << int(EngineErrc::InvalidText);
            QTest::newRow(e + ": UTF-8 surrogate")
                << ext << std::string("Sheet1") << std::string("\xed\xa0\x80")
                << int(EngineErrc::InvalidText);
            QTest::newRow(e + ": overlong UTF-8")
                << ext << std::string("Sheet1") << std::string("\xc0\xaf")
                << int(EngineErrc::InvalidText);
            QTest::newRow(e + ": sheet name with slash")
                << ext << std::string("a/b") << std::string("x")
                << int(EngineErrc::InvalidSheetName);
            // 32 characters, one more than the 31 a sheet name may have.
            QTest::newRow(e + ": sheet name of 32 characters")
                << ext << std::string(32, 'n') << std::string("x")
                << int(EngineErrc::InvalidSheetName);
            // 31 Chinese characters are 93 UTF-8 bytes, yet are accepted, so the limit counts
            // characters. The -1 means saved.
            QTest::newRow(e + ": sheet name of 31 Chinese characters") << ext << [] {
                std::string s;
                for (int i = 0; i < 31; ++i)
                    s += "表";
                return s;
            }() << std::string("x") << -1;
        }
    }
    void refusedContent() {
        QFETCH(QString, extension);
        QFETCH(std::string, sheetName);
        QFETCH(std::string, text);
        QFETCH(int, expected);
        Workbook book;
        book.addSheet(sheetName).setText(1, 1, text, NumberStyle::Text);
        QTemporaryDir dir;
        const QString path = dir.filePath("old." + extension);
        QVERIFY(writeFile(path, "previous content"));
        const auto error = saveError(book, path.toStdString());
        // A name that is accepted must come back from the independent reader as the first cell's
        // sheet.
        if (expected < 0) {
            QVERIFY(!error.has_value());
            QCOMPARE(readBack(path).value(0).sheet.toStdString(), sheetName);
            return;
        }
        QVERIFY(error.has_value());
        QCOMPARE(int(*error), expected);
        // A refused save leaves the previous bytes and no temporary file.
        QCOMPARE(fileContent(path), QByteArray("previous content"));
        QCOMPARE(folderEntries(dir.path()), QStringList{"old." + extension});
    }

    void duplicateSheetNamesRefused() {
        Workbook book;
        book.addSheet("Data");
        // Names differing only in case are refused as duplicates.
        book.addSheet("DATA");
        QTemporaryDir dir;
        QCOMPARE(saveError(book, dir.filePath("d.xls").toStdString()),
                 std::optional(EngineErrc::InvalidSheetName));
        // The code has a message to show.
        QVERIFY(!engineErrorMessage(EngineErrc::InvalidSheetName).empty());
    }

    void fileSystemFailures_data() {
        QTest::addColumn<QString>("extension");
        for (const QString& ext : kAllFormats)
            QTest::newRow(ext.toUtf8()) << ext;
    }
    void fileSystemFailures() {
        QFETCH(QString, extension);
        Workbook book;
        oneSheet(book).setText(1, 1, "x", NumberStyle::Text);
        QTemporaryDir dir;

        // Making and then removing the folder leaves a path whose parent exists but which itself
        // does not.
        const QString vanished = dir.filePath("gone");
        QVERIFY(QDir().mkdir(vanished));
        QVERIFY(QDir().rmdir(vanished));
        QCOMPARE(saveError(book, (vanished + "/a." + extension).toStdString()),
                 std::optional(EngineErrc::FolderMissing));

        // The target path is an existing folder.
        QVERIFY(QDir().mkdir(dir.filePath("folder." + extension)));
        QCOMPARE(saveError(book, dir.filePath("folder." + extension).toStdString()),
                 std::optional(EngineErrc::IsDirectory));

        // 300 characters, more than the 255 bytes Linux file systems allow for one name.
        const QString longName = dir.filePath(QString(300, 'n') + "." + extension);
        QCOMPARE(saveError(book, longName.toStdString()), std::optional(EngineErrc::NameTooLong));

        // Only the folder the test made is left; no failed save left a file.
        QCOMPARE(folderEntries(dir.path()), QStringList{"folder." + extension});
    }

    // As root, permission tests run the save in a child that has dropped to nobody.
    void readOnlyFolder_data() { fileSystemFailures_data(); }
    void readOnlyFolder() {
        QFETCH(QString, extension);
        Workbook book;
        oneSheet(book).setText(1, 1, "new", NumberStyle::Text);
        QTemporaryDir dir;
        // Mode 0755: other users may list and enter the folder but not create or rename entries in
        // it.
        QVERIFY(QFile::setPermissions(
            dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                            QFileDevice::ReadOther | QFileDevice::ExeOther |
                            QFileDevice::ReadGroup | QFileDevice::ExeGroup));
        const QString path = dir.filePath("kept." + extension);
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old workbook");
            // Mode 0606: the child, which falls under "other", may write the file itself, so only
            // the folder can refuse the save.
            old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ReadOther | QFileDevice::WriteOther);
        }
        // The child's result comes back only as its exit status, since QTest checks cannot report
        // from a forked process.
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Supplementary groups and the group ids are dropped before the user id, because after
            // setresuid the process could no longer change them. Exit code 100 marks a failed
            // drop.
            if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                setresuid(65534, 65534, 65534) != 0)
                _exit(100);
            try {
                saveWorkbookFile(book, path.toStdString());
            } catch (const EngineError& e) {
                // The folder is what refuses, so the message names it, not the file.
                const bool namesFolder = e.place().folder == dir.path().toStdString() &&
                                         std::string(e.what()).find("kept.") == std::string::npos;
                // Exits with the error's code only when the error names the folder and not the
                // file. Otherwise 102; 101 means the save went through.
                _exit(namesFolder ? int(e.code()) : 102);
            }
            _exit(101);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        // Any other status (100, 101, 102, a wrong code or a signal) fails here.
        QCOMPARE(WEXITSTATUS(status), int(EngineErrc::PermissionDenied));
        QCOMPARE(fileContent(path), QByteArray("old workbook"));
        QCOMPARE(folderEntries(dir.path()), QStringList{"kept." + extension});
    }

    // A file nobody may write, in a folder that would let it be replaced, is
    // kept and named in the refusal. Root could write it, and is refused too.
    void readOnlyTarget_data() { fileSystemFailures_data(); }
    void readOnlyTarget() {
        QFETCH(QString, extension);
        Workbook book;
        oneSheet(book).setText(1, 1, "new", NumberStyle::Text);
        QTemporaryDir dir;
        const QString path = dir.filePath("只读." + extension);
        QVERIFY(writeFile(path, "old workbook"));
        // Mode 0444 in a folder the test may write. Replacing the file by renaming over it would
        // work, so the save must check the file's own mode.
        QVERIFY(::chmod(path.toLocal8Bit().constData(), 0444) == 0);
        try {
            saveWorkbookFile(book, path.toStdString());
            QFAIL("replaced a read-only file");
        } catch (const EngineError& e) {
            QCOMPARE(e.code(), EngineErrc::PermissionDenied);
            // The refusal names the file, unlike readOnlyFolder where it names the folder.
            QCOMPARE(e.place().file, path.toStdString());
        }
        QCOMPARE(fileContent(path), QByteArray("old workbook"));
        QCOMPARE(folderEntries(dir.path()), QStringList{"只读." + extension});
        struct stat info {};
        QVERIFY(::stat(path.toLocal8Bit().constData(), &info) == 0);
        // The save must not have touched the mode either.
        QCOMPARE(info.st_mode & 07777, mode_t(0444));
    }

    void replacingKeepsTheMode_data() { fileSystemFailures_data(); }
    void replacingKeepsTheMode() {
        QFETCH(QString, extension);
        Workbook book;
        oneSheet(book).setText(1, 1, "replacement", NumberStyle::Text);
        QTemporaryDir dir;
        const QString path = dir.filePath("mode." + extension);
        QVERIFY(writeFile(path, "old"));
        // Mode 0640, different from what the umask would give a new file, so keeping it is
        // visible.
        QVERIFY(::chmod(path.toLocal8Bit().constData(), 0640) == 0);
        saveWorkbookFile(book, path.toStdString());
        struct stat info {};
        QVERIFY(::stat(path.toLocal8Bit().constData(), &info) == 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0640));
        QCOMPARE(readBack(path).value(0).value.toString(), QString("replacement"));

        const QString fresh = dir.filePath("fresh." + extension);
        // With umask 022 a new file gets 0666 & ~022 = 0644; the previous mask is restored right
        // after.
        const mode_t mask = ::umask(022);
        saveWorkbookFile(book, fresh.toStdString());
        ::umask(mask);
        QVERIFY(::stat(fresh.toLocal8Bit().constData(), &info) == 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0644));
        // Both names in QDir's name order; no temporary file is left.
        QCOMPARE(folderEntries(dir.path()),
                 (QStringList{"fresh." + extension, "mode." + extension}));
    }

    void cancelLeavesTheDisk_data() { fileSystemFailures_data(); }
    void cancelLeavesTheDisk() {
        QFETCH(QString, extension);
        Workbook book;
        Sheet& sheet = oneSheet(book);
        // 3000 rows by 4 columns: 12,000 cells, the total the progress callback reports.
        for (std::uint32_t r = 1; r <= 3000; ++r)
            for (std::uint32_t c = 1; c <= 4; ++c)
                sheet.setText(r, c, std::to_string(r * c), NumberStyle::Text);
        QTemporaryDir dir;
        const QString path = dir.filePath("cancel." + extension);
        int calls = 0;
        std::uint64_t lastTotal = 0;
        bool doneWithinTotal = true;
        // Returns true on the first call and false on the second, so the save is cancelled at its
        // second progress report. Every call also records the total and checks done ≤ total.
        const auto cancelSecond = [&](std::uint64_t done, std::uint64_t total) {
            lastTotal = total;
            doneWithinTotal = doneWithinTotal && done <= total;
            return ++calls < 2;
        };
        QCOMPARE(saveError(book, path.toStdString(), cancelSecond),
                 std::optional(EngineErrc::Cancelled));
        QCOMPARE(calls, 2);
        QCOMPARE(lastTotal, std::uint64_t(12'000));
        QVERIFY(doneWithinTotal);
        // Cancelling a save with no earlier file leaves the folder empty.
        QVERIFY(folderEntries(dir.path()).isEmpty());

        QVERIFY(writeFile(path, "before"));
        // The same cancel at the second report, this time with a file to replace.
        calls = 0;
        QCOMPARE(saveError(book, path.toStdString(), cancelSecond),
                 std::optional(EngineErrc::Cancelled));
        QCOMPARE(fileContent(path), QByteArray("before"));
        QCOMPARE(folderEntries(dir.path()), QStringList{"cancel." + extension});

        // Progress that never cancels reaches the total.
        std::uint64_t finalDone = 0;
        saveWorkbookFile(book, path.toStdString(), [&](std::uint64_t done, std::uint64_t) {
            finalDone = done;
            return true;
        });
        // The last report before success carries done equal to the 12,000 cells.
        QCOMPARE(finalDone, std::uint64_t(12'000));
    }

    // Where the file system has no unnamed files, the save writes a hidden
    // named file beside the target: it is there while the save runs, becomes
    // the target when the save succeeds, and is removed when the save fails.
    void namedTemporaryFile_data() {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("outcome");
        for (const QString& ext : kFormats)
            for (const QString outcome : {"new", "replaced", "cancelled", "disk full"})
                QTest::newRow(qPrintable(ext + ": " + outcome)) << ext << outcome;
    }
    void namedTemporaryFile() {
        QFETCH(QString, extension);
        QFETCH(QString, outcome);
        // The guard allows unnamed files again when the test ends, also when a check returns
        // early.
        struct Restore {
            ~Restore() { save::setUnnamedFilesAllowed(true); }
        } restore;
        save::setUnnamedFilesAllowed(false);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString folder = dir.path();
        std::optional<SmallDisk> disk;
        if (outcome == "disk full") {
            folder = dir.filePath("disk");
            QVERIFY(QDir().mkdir(folder));
            // 256 KiB, less than the 384,000 bytes of text or the xls numbers put there, so the
            // save runs out of space.
            disk.emplace(folder, "256k");
            if (!disk->mounted())
                QSKIP(qPrintable(disk->refusal()));
        }
        const QString name = "命名." + extension;
        const QString path = folder + '/' + name;
        QByteArray before;
        // Except for "new", the target is written first by a real save, so its bytes and mode are
        // what a save gives.
        if (outcome != "new") {
            Workbook old;
            oneSheet(old).setText(1, 1, "old content", NumberStyle::Text);
            saveWorkbookFile(old, path.toStdString());
            before = fileContent(path);
        }

        // 60 KB of texts; for the full disk about 400 KB that the writer
        // reports progress on before the disk fills (an .xls writes its
        // texts before any cell, so it gets numbers).
        Workbook book;
        if (outcome != "disk full") {
            // 300 rows by 4 columns, 1,200 cells, which the checks after a successful save count.
            fillWithNoise(oneSheet(book), 300, 4);
        } else if (extension == "xlsx") {
            fillWithNoise(oneSheet(book), 2000, 4);
        } else {
            Sheet& sheet = oneSheet(book);
            for (std::uint32_t r = 1; r <= 6000; ++r)
                for (std::uint32_t c = 1; c <= 4; ++c)
                    sheet.setNumber(r, c, r * c + 0.5);
        }
        QStringList whileWriting;
        // Each report overwrites the snapshot of the folder, so what is checked is the listing at
        // the last report.
        const auto progress = [&](std::uint64_t, std::uint64_t) {
            whileWriting = folderEntries(folder);
            return outcome != "cancelled";
        };
        const auto error = saveError(book, path.toStdString(), progress);
        // The temporary file's name: ".vostrel-save-" and six letters or digits.
        const QStringList hidden =
            whileWriting.filter(QRegularExpression("^\\.vostrel-save-[A-Za-z0-9]{6}$"));
        // Exactly one such file existed while writing; an empty snapshot, from no report, also
        // fails here.
        QVERIFY2(hidden.size() == 1, qPrintable(whileWriting.join(", ")));

        if (outcome == "cancelled") {
            QCOMPARE(error, std::optional(EngineErrc::Cancelled));
        } else if (outcome == "disk full") {
            QCOMPARE(error, std::optional(EngineErrc::DiskFull));
            // A full disk must not leave the temporary file open.
            QCOMPARE(disk->openFiles(), QStringList());
        } else {
            QCOMPARE(error, std::nullopt);
        }
        // Nothing is left beside the target either way.
        QCOMPARE(folderEntries(folder), QStringList{name});
        if (error) {
            QCOMPARE(fileContent(path), before);
            return;
        }
        const QList<ReadCell> cells = readBack(path);
        // 300 × 4 cells; only "new" and "replaced" get here.
        QCOMPARE(cells.size(), 1200);
        QCOMPARE(cells.front().value.toString().toStdString(),
                 std::string(book.sheet(0).cell(1, 1).text));
        QCOMPARE(cells.back().value.toString().toStdString(),
                 std::string(book.sheet(0).cell(300, 4).text));
        // A new file gets the usual mode (not the hidden file's 0600); a
        // replaced one keeps the mode it had.
        struct stat info {};
        QVERIFY(::stat(path.toLocal8Bit().constData(), &info) == 0);
        // The umask can only be read by setting it, so it is set to 0 and at once restored.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // 0666 less the umask for both outcomes: the replaced file was itself made by a save with
        // this mask.
        QCOMPARE(info.st_mode & 07777, mode_t(0666 & ~mask));
    }

    // A save killed half-way leaves the previous file as it was, and where the
    // file system has unnamed files (a tmpfs has), nothing else.
    void killDuringSave_data() { fileSystemFailures_data(); }
    void killDuringSave() {
        QFETCH(QString, extension);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath("disk");
        QVERIFY(QDir().mkdir(folder));
        // 64 MiB is room enough; if the mount is refused the folder stays a plain directory and
        // the test runs there.
        const SmallDisk disk(folder, "64m");
        // Probes whether this folder's file system supports unnamed files.
        const int probe = ::open(folder.toLocal8Bit().constData(), O_TMPFILE | O_WRONLY, 0600);
        const bool unnamedFiles = probe >= 0;
        if (probe >= 0)
            ::close(probe);
        // A mounted tmpfs must support O_TMPFILE; without the mount, either answer is allowed.
        QVERIFY2(unnamedFiles || !disk.mounted(), "a tmpfs without O_TMPFILE");
        const QString path = folder + "/survivor." + extension;
        Workbook old;
        oneSheet(old).setText(1, 1, "old content", NumberStyle::Text);
        saveWorkbookFile(old, path.toStdString());
        const QByteArray before = fileContent(path);

        Workbook book;
        Sheet& sheet = oneSheet(book);
        // 5000 × 4 texts, so the save reports progress with done above 0 before it finishes.
        for (std::uint32_t r = 1; r <= 5000; ++r)
            for (std::uint32_t c = 1; c <= 4; ++c)
                sheet.setText(r, c, "new " + std::to_string(r), NumberStyle::Text);

        // The child writes one byte on this pipe once it is half-way.
        int ready[2];
        QVERIFY(pipe(ready) == 0);
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(ready[0]);
            try {
                saveWorkbookFile(book, path.toStdString(), [&](std::uint64_t done, std::uint64_t) {
                    // At the first report with done > 0 the child signals and then sleeps until
                    // killed, so the kill lands in the middle of the save.
                    if (done > 0) { // half-way: tell the parent, then wait to be killed
                        const char c = 'x';
                        if (::write(ready[1], &c, 1) != 1)
                            _exit(2);
                        for (;;)
                            ::pause();
                    }
                    return true;
                });
            } catch (...) {
            }
            // Reached only if the save ends or throws before the half-way report; the parent then
            // reads end-of-file and fails.
            _exit(1);
        }
        ::close(ready[1]);
        char c = 0;
        // The parent closed its write end, so this returns 0 rather than blocking if the child
        // exits without signalling.
        const ssize_t got = ::read(ready[0], &c, 1);
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QCOMPARE(got, ssize_t(1));
        // The child must have died from the signal, not exited.
        QVERIFY(WIFSIGNALED(status));

        QCOMPARE(fileContent(path), before);
        QCOMPARE(readBack(path).value(0).value.toString(), QString("old content"));
        // The listing is checked only with unnamed files: a named temporary would outlive the
        // kill.
        if (unnamedFiles)
            QCOMPARE(folderEntries(folder), QStringList{"survivor." + extension});
    }

    // A save that runs out of space says so, and leaves the old file, the
    // folder and the free space as they were: no temporary file stays behind,
    // named or deleted but still open.
    void diskFull_data() { fileSystemFailures_data(); }
    void diskFull() {
        QFETCH(QString, extension);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath("disk");
        QVERIFY(QDir().mkdir(folder));
        const SmallDisk disk(folder, "256k");
        if (!disk.mounted())
            QSKIP(qPrintable(disk.refusal()));

        const QString name = "满盘." + extension;
        const std::string path = (folder + '/' + name).toStdString();
        Workbook old;
        oneSheet(old).setText(1, 1, "old content", NumberStyle::Text);
        saveWorkbookFile(old, path);
        const QByteArray before = fileContent(folder + '/' + name);
        // The free space after the old save, which a failed save must give back in full.
        const std::uint64_t freeBefore = disk.freeBytes();

        Workbook big; // about 400 KB of texts whichever the format
        // 384,000 bytes of text on a 256 KiB disk.
        fillWithNoise(oneSheet(big), 2000, 4);
        try {
            saveWorkbookFile(big, path);
            QFAIL("saved more than the disk holds");
        } catch (const EngineError& e) {
            QVERIFY2(e.code() == EngineErrc::DiskFull, e.what());
            // The error names the target's full path.
            QVERIFY2(e.place().file == path, e.what());
        }
        QCOMPARE(fileContent(folder + '/' + name), before);
        QCOMPARE(folderEntries(folder), QStringList{name});
        QCOMPARE(disk.openFiles(), QStringList());
        // The same free space as before, so no deleted-but-open temporary holds pages.
        QCOMPARE(disk.freeBytes(), freeBefore);
        QCOMPARE(readBack(folder + '/' + name).value(0).value.toString(), QString("old content"));
    }

    // A disk with room for the new file and little more takes the save: the
    // writers' own temporary files go elsewhere.
    void diskJustLargerThanTheFile_data() { fileSystemFailures_data(); }
    void diskJustLargerThanTheFile() {
        QFETCH(QString, extension);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Workbook book;
        // 4000 × 4 × 48 = 768,000 bytes of text.
        fillWithNoise(oneSheet(book), 4000, 4);
        const QString name = "紧." + extension;
        // Saved once on the ordinary disk to learn the file's size.
        saveWorkbookFile(book, dir.filePath(name).toStdString());
        const qint64 size = QFileInfo(dir.filePath(name)).size();
        QVERIFY(size > 500'000);

        const QString folder = dir.filePath("disk");
        QVERIFY(QDir().mkdir(folder));
        // Rounds the size up to whole 4096-byte pages and adds 64 KiB. A 600,000-byte file gives
        // 147 pages, 602,112 bytes, plus 65,536 = 667,648.
        const qint64 room = (size + 4095) / 4096 * 4096 + 64 * 1024;
        const SmallDisk disk(folder, QByteArray::number(room));
        if (!disk.mounted())
            QSKIP(qPrintable(disk.refusal()));
        try {
            saveWorkbookFile(book, (folder + '/' + name).toStdString());
        } catch (const EngineError& e) {
            // Any engine error fails the test with its message.
            QFAIL(e.what());
        }
        QCOMPARE(folderEntries(folder), QStringList{name});
        const QList<ReadCell> cells = readBack(folder + '/' + name);
        // 16,000 cells, all written.
        QCOMPARE(cells.size(), 16'000);
        QCOMPARE(cells.back().value.toString().toStdString(),
                 std::string(book.sheet(0).cell(4000, 4).text));
        QCOMPARE(disk.openFiles(), QStringList());
    }

    // Space running out at any point of a save, a page at a time: each save
    // either fails as above or writes the whole new workbook, never a part.
    void diskFullAtEveryPoint_data() { fileSystemFailures_data(); }
    void diskFullAtEveryPoint() {
        QFETCH(QString, extension);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath("disk");
        QVERIFY(QDir().mkdir(folder));
        // 1 MiB, which the filler then takes whole.
        const SmallDisk disk(folder, "1m");
        if (!disk.mounted())
            QSKIP(qPrintable(disk.refusal()));

        const QString name = "book." + extension;
        const std::string path = (folder + '/' + name).toStdString();
        Workbook old;
        oneSheet(old).setText(1, 1, "old content", NumberStyle::Text);
        saveWorkbookFile(old, path);
        const QByteArray before = fileContent(folder + '/' + name);

        Workbook book; // an empty sheet between two with cells
        // 100 × 4 noise texts, 19,200 bytes, for the first sheet.
        fillWithNoise(oneSheet(book), 100, 4);
        book.addSheet("空表");
        book.addSheet("末页").setText(1, 1, "最后一格", NumberStyle::Text);
        // The filler takes all the space there is, then gives it back a page a time.
        const int failures = saveWhileSpaceReturns(
            disk, folder + "/filler", [&] { saveWorkbookFile(book, path); },
            [&](const QByteArray& where) {
                // Runs after each failed try, with the free space at that try in the message.
                QVERIFY2(fileContent(folder + '/' + name) == before, where);
                // Only the target and the filler: no temporary left beside the target.
                QCOMPARE(folderEntries(folder), (QStringList{name, "filler"}));
            });
        // A failure inside the callback or the helper ends the test here.
        if (QTest::currentTestFailed())
            return;
        // More than two failed tries, so space ran out at several points of the save.
        QVERIFY(failures > 2);
        QCOMPARE(folderEntries(folder), (QStringList{name, "filler"}));
        const QList<ReadCell> cells = readBack(folder + '/' + name);
        // A CSV file holds the first sheet only.
        QCOMPARE(cells.size(), extension == "csv" ? 400 : 401);
        // Index 399 is the 400th cell, D100, the first sheet's last.
        QCOMPARE(cells[399].value.toString().toStdString(),
                 std::string(book.sheet(0).cell(100, 4).text));
        if (extension == "csv")
            return;
        QCOMPARE(cells[400].sheet, QString("末页"));
        QCOMPARE(cells[400].value.toString(), QString("最后一格"));
    }

    // The .xlsx writer's temporary files (the rows, then each part before it
    // is zipped) running out of space at any point, a page at a time: each
    // save fails saying so and leaves the target, the temporary folder and its
    // free space as they were, or writes the whole workbook. Parts cut short or
    // missing a stretch in the middle are caught by the check of the written
    // package, which reads the row data of a sheet only by its size.
    void temporaryFolderFullAtEveryPoint() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString temporary = dir.filePath("tmp");
        QVERIFY(QDir().mkdir(temporary));
        // The 1 MiB tmpfs is the temporary folder; the target stays on the ordinary disk.
        const SmallDisk disk(temporary, "1m");
        if (!disk.mounted())
            QSKIP(qPrintable(disk.refusal()));
        // TMPDIR's value and whether it was set at all are both kept, so the guard can restore an
        // unset variable as unset.
        const QByteArray previous = qgetenv("TMPDIR");
        const bool hadPrevious = qEnvironmentVariableIsSet("TMPDIR");
        struct Restore {
            QByteArray value;
            bool set;
            ~Restore() {
                if (set)
                    qputenv("TMPDIR", value);
                else
                    qunsetenv("TMPDIR");
            }
        } restore{previous, hadPrevious};
        // The writer's temporary files go to this folder from here on, until the guard restores
        // TMPDIR.
        qputenv("TMPDIR", temporary.toLocal8Bit());

        // The target is outside the small disk, so only the temporary files can run out of space.
        const QString path = dir.filePath("book.xlsx");
        Workbook old;
        oneSheet(old).setText(1, 1, "old content", NumberStyle::Text);
        saveWorkbookFile(old, path.toStdString());
        const QByteArray before = fileContent(path);

        Workbook book; // rows of about 100 KB, and a second sheet after the first
        // 300 × 4 texts, 57,600 bytes, and then a second sheet after the first.
        fillWithNoise(oneSheet(book), 300, 4);
        book.addSheet("末页").setText(1, 1, "最后一格", NumberStyle::Text);
        const int failures = saveWhileSpaceReturns(
            disk, temporary + "/filler", [&] { saveWorkbookFile(book, path.toStdString()); },
            [&](const QByteArray& where) {
                QVERIFY2(fileContent(path) == before, where);
                // The target's folder holds only the target and the temporary folder.
                QCOMPARE(folderEntries(dir.path()), (QStringList{"book.xlsx", "tmp"}));
                // Only the filler is left in the temporary folder after each failed try.
                QCOMPARE(folderEntries(temporary), QStringList{"filler"});
            });
        if (QTest::currentTestFailed())
            return;
        QVERIFY(failures > 2);
        const QList<ReadCell> cells = readBack(path);
        // 1,200 cells of the first sheet and the last sheet's one.
        QCOMPARE(cells.size(), 1201);
        QCOMPARE(cells[1199].value.toString().toStdString(),
                 std::string(book.sheet(0).cell(300, 4).text));
        QCOMPARE(cells[1200].sheet, QString("末页"));
        QCOMPARE(cells[1200].value.toString(), QString("最后一格"));
    }

    // The automation layer's SaveAs gives the reason in the user's words.
    void diskFullThroughAutomation() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath("disk");
        QVERIFY(QDir().mkdir(folder));
        // 64 KiB, too small for the workbook filled below.
        const SmallDisk disk(folder, "64k");
        if (!disk.mounted())
            QSKIP(qPrintable(disk.refusal()));

        vostrel::automation::ServerRegistry registry;
        // The engine's server is registered before the application starts, so that startExcel can
        // find it.
        registerEngine(registry);
        vostrel::excel::ExcelApplication app(registry);
        QVERIFY(app.startExcel());
        vostrel::excel::ExcelWorkbook book;
        QVERIFY(book.attachWorkbook(app));
        book.setCurrentSheet(1);
        book.setRangeStart("A1");
        // A1:H2000 is 8 columns by 2000 rows, 16,000 cells, each set to the same text with the "@"
        // format.
        book.setRangeEnd("H2000");
        book.setRangeNumberFormat("@");
        book.setRangeValue("一个单元格里的文本");
        const std::string path = (folder + "/合并结果.xls").toStdString();
        // The result carries ok and a reason instead of throwing.
        const auto saved = book.saveWorkbookAs(path);
        QVERIFY(!saved.ok);
        // The reason holds the Chinese phrase for insufficient disk space and the path.
        QVERIFY2(saved.reason.find("磁盘空间不足") != std::string::npos, saved.reason.c_str());
        QVERIFY2(saved.reason.find(path) != std::string::npos, saved.reason.c_str());
        // With no earlier file, the failed save leaves the folder empty.
        QCOMPARE(folderEntries(folder), QStringList());
        QCOMPARE(disk.openFiles(), QStringList());
        // The workbook is released before the application quits.
        book.releaseWorkbook();
        app.quitExcel();
    }

private:
    // Counts the DBCELL records of the substream that starts at `offset`, up to its end record.
    static int dbCellsOf(const QByteArray& stream, unsigned offset) {
        int n = 0;
        for (const Record& r : records(stream, offset))
            n += r.id == 0x00D7;
        return n;
    }
};

// Runs the tests with a QCoreApplication, no GUI. The .moc include is needed because the Q_OBJECT
// class is defined in this .cpp file.
QTEST_GUILESS_MAIN(WriterTest)
#include "tst_writers.moc"
