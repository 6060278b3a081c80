// Kill -9 at seeded random moments of a scripted session that journals its
// table (`vostrel --batch SCRIPT --journal DIR`): the journal left behind
// rebuilds the table after the last table command that completed, cell for
// cell, and a new session started with `answer ok` shows that table.
//
// A session serves several moments: at each but the last it is frozen with
// SIGSTOP (every thread stops where it is, as a kill would stop it), the
// journal is copied as a kill at that moment would leave it, and the session
// goes on; at the last one it is killed with SIGKILL. So every session ends in
// a real kill, and a few hundred moments need a third as many program starts.

#include "merge/TableJournal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <signal.h>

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

/// Waits until every thread of the process `pid` has stopped (true), or the
/// process has ended (false); nothing when neither happens within a minute.
std::optional<bool> waitUntilStopped(qint64 pid) {
    QElapsedTimer clock;
    clock.start();
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    while (clock.elapsed() < 60000) {
        bool allStopped = true;
        bool ended = !tasks.exists();
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
            if (!stat.open(QIODevice::ReadOnly))
                continue; // a thread that has just ended
            // "pid (name) S ...": the state follows the name's closing parenthesis.
            const QByteArray line = stat.readAll();
            const qsizetype close = line.lastIndexOf(')');
            const char state = close >= 0 && close + 2 < line.size() ? line[close + 2] : '?';
            if (state == 'Z' || state == 'X')
                ended = true;
            else if (state != 'T')
                allStopped = false;
        }
        if (ended)
            return false;
        if (allStopped)
            return true;
        QThread::usleep(200);
    }
    return std::nullopt;
}

} // namespace

class TestJournalKill : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void killedAtRandomPoints_data();
    void killedAtRandomPoints();

private:
    QProcessEnvironment environment() const;
    /// The checks of one kill point: `out` is what the session printed until
    /// then, `folder` holds the journal as the kill left it.
    void checkPoint(int point, const QByteArray& out, const QString& folder, int& recoveredNext);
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
    // 300 kill moments by default, three to a session, in rows of 30 so each
    // row stays well within a test function's time limit; VOSTREL_KILL_POINTS
    // asks for another number.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    const int points = qEnvironmentVariableIntValue("VOSTREL_KILL_POINTS") > 0
                           ? qEnvironmentVariableIntValue("VOSTREL_KILL_POINTS")
                           : 300;
    for (int first = 0; first < points; first += 30) {
        const int count = std::min(30, points - first);
        QTest::addRow("points %d-%d", first, first + count - 1) << first << count;
    }
}

void TestJournalKill::checkPoint(int point, const QByteArray& out, const QString& folder,
                                 int& recoveredNext) {
    const QList<Grid>& tables = tables_;
    const QList<Grid> seen = gridsIn(out);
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
    const Grid recovered = reading.outcome == Outcome::Empty ? kEmptyTable : gridOf(reading.table);
    // The last command whose table was printed had completed; the next one
    // may have completed too before the kill came. Killed before the first
    // table was printed (while the workbook opened), no table command had run.
    const qsizetype last = std::max<qsizetype>(seen.size() - 1, 0);
    const bool printed = recovered == tables[last];
    const bool next = !seen.isEmpty() && last + 1 < tables.size() && recovered == tables[last + 1];
    QVERIFY2(printed || next, qPrintable(QStringLiteral("kill point %1 after %2 tables: %3")
                                             .arg(point)
                                             .arg(seen.size())
                                             .arg(recovered.join(u'|'))));
    recoveredNext += printed ? 0 : 1;

    // Every tenth point, through a new session as a person would get it back.
    if (point % 10 == 0) {
        QProcess again;
        again.setProcessEnvironment(environment());
        again.start(QStringLiteral(VOSTREL_BINARY), {"--journal", folder, "--batch", "-"});
        again.write("answer ok\nprint grid\nclose\n");
        again.closeWriteChannel();
        QVERIFY(again.waitForFinished(120000));
        QCOMPARE(again.exitCode(), 0);
        const QByteArray againOut = again.readAllStandardOutput();
        QCOMPARE(gridsIn(againOut), QList<Grid>{recovered});
        QCOMPARE(againOut.startsWith("question\t提示\t上次的合并表没有保存（"),
                 reading.outcome == Outcome::Unsaved);
    }
}

void TestJournalKill::killedAtRandomPoints() {
    QFETCH(int, first);
    QFETCH(int, count);
    constexpr int kPointsPerSession = 3;

    int recoveredNext = 0;
    int frozen = 0;
    for (int from = first; from < first + count; from += kPointsPerSession) {
        // Each point's moment comes from a seed of its own, whichever rows run;
        // a session meets its points in the order of their moments.
        std::vector<std::pair<unsigned long, int>> moments; // microseconds, point
        for (int point = from; point < std::min(from + kPointsPerSession, first + count); ++point) {
            QRandomGenerator random(20261213u + static_cast<quint32>(point));
            moments.emplace_back(
                static_cast<unsigned long>(random.bounded(commandsTook_ * 1200 + 1)), point);
        }
        std::sort(moments.begin(), moments.end());

        const QString folder = tmp_.filePath(QStringLiteral("session-%1").arg(from));
        QProcess session;
        session.setProcessEnvironment(environment());
        session.start(QStringLiteral(VOSTREL_BINARY),
                      {"--batch", scriptPath_, "--journal", folder});
        QVERIFY(session.waitForReadyRead(120000));
        // The frozen moments are checked after the kill, so the checks take
        // none of the session's time.
        struct Taken {
            int point;
            QByteArray out;
            QString folder;
        };
        std::vector<Taken> taken;
        QByteArray out;
        unsigned long slept = 0;
        for (std::size_t i = 0; i + 1 < moments.size(); ++i) {
            const auto [moment, point] = moments[i];
            QThread::usleep(moment - slept);
            slept = moment;
            // Frozen, the session has written what a kill now would leave; a
            // session that has ended by itself left its journal as it is.
            std::optional<bool> stopped = false;
            if (session.state() == QProcess::Running &&
                ::kill(static_cast<pid_t>(session.processId()), SIGSTOP) == 0)
                stopped = waitUntilStopped(session.processId());
            QVERIFY2(stopped.has_value(), "the session neither stopped nor ended");
            while (session.waitForReadyRead(0)) {
            }
            out += session.readAllStandardOutput();
            const QString copy = tmp_.filePath(QStringLiteral("kill-%1").arg(point));
            QVERIFY(QDir().mkpath(copy));
            for (const QString& name :
                 QDir(folder).entryList({QStringLiteral("table-*.journal")}, QDir::Files))
                QVERIFY(QFile::copy(QDir(folder).filePath(name), QDir(copy).filePath(name)));
            taken.push_back({point, out, copy});
            if (*stopped) {
                ++frozen;
                QCOMPARE(::kill(static_cast<pid_t>(session.processId()), SIGCONT), 0);
            }
        }
        QThread::usleep(moments.back().first - slept);
        session.kill();
        // (A session that ended by itself may have been seen to end already.)
        QVERIFY(session.state() == QProcess::NotRunning || session.waitForFinished(60000));
        out += session.readAllStandardOutput();
        taken.push_back({moments.back().second, out, folder});
        for (const Taken& point : taken) {
            checkPoint(point.point, point.out, point.folder, recoveredNext);
            if (QTest::currentTestFailed())
                return;
            QDir(point.folder).removeRecursively();
        }
    }
    qInfo("%d kill points (%d of them frozen moments of a session killed later), %d recovered a "
          "command whose table was not printed yet",
          count, frozen, recoveredNext);
}

QTEST_GUILESS_MAIN(TestJournalKill)
#include "tst_journalkill.moc"
