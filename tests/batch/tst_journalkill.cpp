// Kill -9 at seeded random moments of a scripted session that journals its
// table (`vostrel --batch SCRIPT --journal DIR`): the journal left behind
// rebuilds the table after the last table command that completed, cell for
// cell, and a new session started with `answer ok` shows that table.

#include "merge/TableJournal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

using Grid = QStringList; // "R\tC" and then the rows' fields joined by tabs

/// One table command after another, each followed by `print grid`, so the
/// output tells which commands had completed when the session was killed.
const char* const kScript = "answer file {FIX}/batch-销售.xls\n"
                            "click 选择文件按钮\n"
                            "print grid\n"
                            "type 插入列编辑框 A\n"
                            "click 插入列按钮\n"
                            "print grid\n"
                            "type 插入列编辑框 B\n"
                            "click 插入列按钮\n"
                            "print grid\n"
                            "type 插入列编辑框 C\n"
                            "click 插入列按钮\n"
                            "print grid\n"
                            "cursor 2 1\n"
                            "answer ok\n"
                            "click 删除行按钮\n"
                            "print grid\n"
                            "undo\n"
                            "print grid\n"
                            "redo\n"
                            "print grid\n"
                            "cursor 1 2\n"
                            "answer ok\n"
                            "click 删除列按钮\n"
                            "print grid\n"
                            "click 清空数据按钮\n"
                            "print grid\n"
                            "undo\n"
                            "print grid\n"
                            "type 插入列编辑框 A\n"
                            "click 插入列按钮\n"
                            "print grid\n"
                            "cursor 3 1\n"
                            "answer ok\n"
                            "click 删除行按钮\n"
                            "print grid\n"
                            "undo\n"
                            "print grid\n"
                            "close\n";

/// The complete `print grid` records in `out`, in order.
QList<Grid> gridsIn(const QByteArray& out) {
    QList<Grid> grids;
    const QStringList lines = QString::fromUtf8(out).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith(QStringLiteral("grid\t")))
            continue;
        const QStringList shape = lines[i].split(u'\t');
        const int rows = shape.value(1).toInt();
        // The last piece after splitting is never a whole line: the empty text
        // after the last newline, or a line the kill cut short.
        if (shape.size() != 3 || i + rows >= lines.size() - 1)
            break;
        Grid grid{shape[1] + u'\t' + shape[2]};
        for (int r = 1; r <= rows; ++r)
            grid << lines[i + r].mid(4); // after "row\t"
        grids << grid;
        i += rows;
    }
    return grids;
}

/// The table a journal rebuilds, as `print grid` shows it.
Grid gridOf(const vostrel::merge::JournalTable& table) {
    const auto& t = table.table;
    Grid grid{QStringLiteral("%1\t%2").arg(t.rows).arg(t.columns.size())};
    for (int r = 0; r < t.rows; ++r) {
        QStringList fields;
        for (const auto& column : t.columns)
            fields << QString::fromStdString(std::string(column.text(static_cast<std::size_t>(r))));
        grid << fields.join(u'\t');
    }
    return grid;
}

const Grid kEmptyTable{QStringLiteral("1\t1"), QString()};

} // namespace

class TestJournalKill : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void killedAtRandomPoints_data();
    void killedAtRandomPoints();

private:
    QProcessEnvironment environment() const;
    QString scriptPath_;
    QTemporaryDir tmp_;
    QList<Grid> tables_;      // the table after each command of the whole session
    qint64 commandsTook_ = 0; // milliseconds from the first record to the end
};

QProcessEnvironment TestJournalKill::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    if (!environment.contains("XDG_RUNTIME_DIR"))
        environment.insert("XDG_RUNTIME_DIR", tmp_.path());
    // Never the real home's journal folder.
    environment.insert("XDG_STATE_HOME", tmp_.filePath("state"));
    return environment;
}

void TestJournalKill::initTestCase() {
    QVERIFY(tmp_.isValid());
    scriptPath_ = tmp_.filePath("session.txt");
    QFile script(scriptPath_);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QString::fromUtf8(kScript)
                     .replace("{FIX}", qEnvironmentVariable("VOSTREL_FIXTURES"))
                     .toUtf8());
    script.close();

    // The whole session once: the table after each command, and how long the
    // commands take after the first record, over which the kill moments spread.
    const QString referenceFolder = tmp_.filePath("reference");
    QProcess reference;
    reference.setProcessEnvironment(environment());
    QElapsedTimer clock;
    reference.start(QStringLiteral(VOSTREL_BINARY),
                    {"--batch", scriptPath_, "--journal", referenceFolder});
    QVERIFY(reference.waitForReadyRead(120000));
    clock.start();
    QVERIFY(reference.waitForFinished(120000));
    commandsTook_ = clock.elapsed();
    QCOMPARE(reference.exitCode(), 0);
    tables_ = gridsIn(reference.readAllStandardOutput());
    QCOMPARE(tables_.size(), 13);
    QCOMPARE(tables_.front(), kEmptyTable);
}

void TestJournalKill::killedAtRandomPoints_data() {
    // A few hundred kill moments would take many minutes under the sanitizers
    // (each session starts a Qt application): 100 by default, in rows of 20
    // so each row stays well within a test function's time limit;
    // VOSTREL_KILL_POINTS asks for more.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    const int points = qEnvironmentVariableIntValue("VOSTREL_KILL_POINTS") > 0
                           ? qEnvironmentVariableIntValue("VOSTREL_KILL_POINTS")
                           : 100;
    for (int first = 0; first < points; first += 20) {
        const int count = std::min(20, points - first);
        QTest::addRow("points %d-%d", first, first + count - 1) << first << count;
    }
}

void TestJournalKill::killedAtRandomPoints() {
    QFETCH(int, first);
    QFETCH(int, count);
    const QList<Grid>& tables = tables_;

    int recoveredFromTheNextCommand = 0;
    for (int point = first; point < first + count; ++point) {
        // Each point's moment comes from a seed of its own, whichever rows run.
        QRandomGenerator random(20261213u + static_cast<quint32>(point));
        const QString folder = tmp_.filePath(QStringLiteral("kill-%1").arg(point));
        const auto delayMicroseconds =
            static_cast<unsigned long>(random.bounded(commandsTook_ * 1200 + 1));
        QProcess session;
        session.setProcessEnvironment(environment());
        session.start(QStringLiteral(VOSTREL_BINARY),
                      {"--batch", scriptPath_, "--journal", folder});
        QVERIFY(session.waitForReadyRead(120000));
        QThread::usleep(delayMicroseconds);
        session.kill();
        QVERIFY(session.waitForFinished(60000));
        const QList<Grid> seen = gridsIn(session.readAllStandardOutput());
        for (qsizetype i = 0; i < seen.size(); ++i)
            QCOMPARE(seen[i], tables[i]);

        // The journal the killed session left.
        const QStringList journals =
            QDir(folder).entryList({QStringLiteral("table-*.journal")}, QDir::Files);
        QCOMPARE(journals.size(), qsizetype(1));
        const vostrel::merge::JournalReading reading =
            vostrel::merge::readJournal(QDir(folder).filePath(journals[0]));
        using Outcome = vostrel::merge::JournalReading::Outcome;
        QVERIFY2(reading.outcome == Outcome::Unsaved || reading.outcome == Outcome::Empty,
                 qPrintable(QStringLiteral("kill point %1: %2").arg(point).arg(reading.problem)));
        const Grid recovered =
            reading.outcome == Outcome::Empty ? kEmptyTable : gridOf(reading.table);
        // The last command whose table was printed had completed; the next one
        // may have completed too before the kill came. Killed before the first
        // table was printed (while the workbook opened), no table command had run.
        const qsizetype last = std::max<qsizetype>(seen.size() - 1, 0);
        const bool printed = recovered == tables[last];
        const bool next =
            !seen.isEmpty() && last + 1 < tables.size() && recovered == tables[last + 1];
        QVERIFY2(printed || next, qPrintable(QStringLiteral("kill point %1 after %2 tables: %3")
                                                 .arg(point)
                                                 .arg(seen.size())
                                                 .arg(recovered.join(u'|'))));
        recoveredFromTheNextCommand += printed ? 0 : 1;

        // Every tenth point, through a new session as a person would get it back.
        if (point % 10 == 0) {
            QProcess again;
            again.setProcessEnvironment(environment());
            again.start(QStringLiteral(VOSTREL_BINARY), {"--journal", folder, "--batch", "-"});
            again.write("answer ok\nprint grid\nclose\n");
            again.closeWriteChannel();
            QVERIFY(again.waitForFinished(120000));
            QCOMPARE(again.exitCode(), 0);
            const QByteArray out = again.readAllStandardOutput();
            QCOMPARE(gridsIn(out), QList<Grid>{recovered});
            QCOMPARE(out.startsWith("question\t提示\t上次的合并表没有保存（"),
                     reading.outcome == Outcome::Unsaved);
        }
        QDir(folder).removeRecursively();
    }
    qInfo("%d kill points, %d of them recovered a command whose table was not printed yet", count,
          recoveredFromTheNextCommand);
}

QTEST_GUILESS_MAIN(TestJournalKill)
#include "tst_journalkill.moc"
