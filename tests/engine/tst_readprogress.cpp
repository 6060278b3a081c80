// How a long reading reports its progress and hears Cancel: the .xlsx reader by
// the compressed bytes of the part it reads, the .xls reader by the records of
// its stream, and the reading in a thread of its own that the window uses.
#include "excel/engine/EngineError.h"
#include "excel/engine/WorkbookFiles.h"
#include "tests/support/LargeWorkbook.h"

#include <QTemporaryDir>
#include <QtTest>

#include <zip.h>

#include <map>
#include <thread>
#include <utility>
#include <vector>

using namespace vostrel::engine;

namespace {

QString fixture(const QString& name) {
    return qEnvironmentVariable("VOSTREL_FIXTURES") + "/" + name;
}

/// The compressed size of a part of the zip package at `path` (read with
/// libzip), 0 when it is not there.
std::uint64_t compressedSize(const QString& path, const char* part) {
    int error = 0;
    zip_t* archive = zip_open(path.toLocal8Bit().constData(), ZIP_RDONLY, &error);
    if (!archive)
        return 0;
    zip_stat_t stat;
    zip_stat_init(&stat);
    std::uint64_t size = 0;
    if (zip_stat(archive, part, 0, &stat) == 0 && (stat.valid & ZIP_STAT_COMP_SIZE))
        size = stat.comp_size;
    zip_discard(archive);
    return size;
}

using Report = std::pair<std::uint64_t, std::uint64_t>; // done, total

/// The reports of the whole the reading reported most often, in order.
std::vector<std::uint64_t> longestWhole(const std::vector<Report>& reports, std::uint64_t& total) {
    std::map<std::uint64_t, std::vector<std::uint64_t>> byTotal;
    for (const auto& [done, whole] : reports)
        byTotal[whole].push_back(done);
    std::vector<std::uint64_t> longest;
    for (auto& [whole, dones] : byTotal) {
        if (dones.size() > longest.size()) {
            longest = std::move(dones);
            total = whole;
        }
    }
    return longest;
}

} // namespace

class TestReadProgress : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        large_ = dir_.filePath(QStringLiteral("进度.xlsx"));
        QVERIFY(vostrel::testing::writeLargeXlsx(large_.toStdString(), kRows, 10));
        sheetPart_ = compressedSize(large_, "xl/worksheets/sheet1.xml");
        QVERIFY(sheetPart_ > 0);
    }

    // Every report lies within its whole and a whole never goes back; the
    // largest part is reported all along, from its start to its end: for the
    // .xlsx its whole is the compressed size of the sheet part.
    void reportsAllAlong_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("least");
        QTest::addColumn<bool>("byCompressedBytes");
        // The sheet part inflates to some 10 MB: a report a block of 1 MB.
        QTest::newRow("xlsx sheet part") << QString() << 8 << true;
        // About 2,500 records: a report every thousandth of the stream.
        QTest::newRow("xls records") << fixture(QStringLiteral("merge-关联列.xls")) << 200 << false;
    }
    void reportsAllAlong() {
        QFETCH(QString, path);
        QFETCH(int, least);
        QFETCH(bool, byCompressedBytes);
        if (path.isEmpty())
            path = large_;
        std::vector<Report> reports;
        const auto book =
            openWorkbookFile(path.toStdString(), [&](std::uint64_t done, std::uint64_t total) {
                reports.emplace_back(done, total);
                return true;
            });
        QVERIFY(book);
        for (std::size_t i = 0; i < reports.size(); ++i) {
            QVERIFY2(reports[i].first <= reports[i].second, qPrintable(QString::number(i)));
            if (i > 0 && reports[i].second == reports[i - 1].second)
                QVERIFY2(reports[i].first >= reports[i - 1].first, qPrintable(QString::number(i)));
        }
        std::uint64_t total = 0;
        const std::vector<std::uint64_t> dones = longestWhole(reports, total);
        QVERIFY2(dones.size() >= static_cast<std::size_t>(least),
                 qPrintable(QString::number(dones.size())));
        if (byCompressedBytes)
            QCOMPARE(total, sheetPart_);
        QVERIFY(dones.front() <= total / 100);
        QVERIFY2(dones.back() >= total - total / 100,
                 qPrintable(QStringLiteral("%1 of %2").arg(dones.back()).arg(total)));
    }

    // Answering false in the middle of the largest part ends the reading at
    // once: EngineError Cancelled, and no report after the answer.
    void cancelEndsTheReading_data() { reportsAllAlong_data(); }
    void cancelEndsTheReading() {
        QFETCH(QString, path);
        QFETCH(int, least);
        if (path.isEmpty())
            path = large_;
        std::vector<Report> all;
        (void)openWorkbookFile(path.toStdString(), [&](std::uint64_t done, std::uint64_t total) {
            all.emplace_back(done, total);
            return true;
        });
        std::uint64_t total = 0;
        const std::vector<std::uint64_t> dones = longestWhole(all, total);
        QVERIFY(dones.size() >= static_cast<std::size_t>(least));
        const std::uint64_t stopAt = dones[dones.size() / 2];

        std::vector<Report> reports;
        bool answeredNo = false;
        std::size_t afterNo = 0;
        try {
            (void)openWorkbookFile(
                path.toStdString(), [&](std::uint64_t done, std::uint64_t whole) {
                    if (answeredNo)
                        ++afterNo;
                    reports.emplace_back(done, whole);
                    answeredNo = answeredNo || (whole == total && done >= stopAt);
                    return !answeredNo;
                });
            QFAIL("the reading went on to the end");
        } catch (const EngineError& e) {
            QCOMPARE(e.code(), EngineErrc::Cancelled);
        }
        QVERIFY(answeredNo);
        QCOMPARE(afterNo, std::size_t{0});
        QVERIFY(reports.size() < all.size());
    }

    // Read in a thread of its own, the progress is heard on the calling thread
    // only, from the start and while the reader works; Cancel there ends the
    // reading with Cancelled, and an unanswered reading gives the workbook.
    void backgroundReadingReportsOnTheCallingThread() {
        const std::thread::id caller = std::this_thread::get_id();
        std::vector<Report> reports;
        bool otherThread = false;
        const auto book = openWorkbookFileInBackground(
            large_.toStdString(), [&](std::uint64_t done, std::uint64_t total) {
                otherThread = otherThread || std::this_thread::get_id() != caller;
                reports.emplace_back(done, total);
                return true;
            });
        QVERIFY(book);
        QCOMPARE(book->sheetCount(), std::size_t{1});
        QVERIFY(!otherThread);
        QVERIFY(!reports.empty());
        for (const auto& [done, total] : reports)
            QVERIFY(done <= total);

        int calls = 0;
        try {
            (void)openWorkbookFileInBackground(large_.toStdString(),
                                               [&](std::uint64_t, std::uint64_t total) {
                                                   ++calls;
                                                   return total == 0;
                                               });
            QFAIL("the reading went on to the end");
        } catch (const EngineError& e) {
            QCOMPARE(e.code(), EngineErrc::Cancelled);
        }
        QVERIFY(calls >= 1);
        QVERIFY(!otherThread);
    }

private:
    static constexpr std::uint32_t kRows = 30000;
    QTemporaryDir dir_;
    QString large_;
    std::uint64_t sheetPart_ = 0;
};

QTEST_GUILESS_MAIN(TestReadProgress)
#include "tst_readprogress.moc"
