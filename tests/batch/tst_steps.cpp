// The session kept as steps: random sessions played by the built `vostrel --batch`,
// their steps saved with `save steps`, and the saved script played again: the same
// table cell for cell and the same controls.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <vector>

namespace {

QString fixtures() {
    return qEnvironmentVariable("VOSTREL_FIXTURES");
}

struct Run {
    int exitCode = -1;
    QStringList out;
    QString err;
};

/// One source sheet the sessions insert from: its workbook, its name, its header
/// row (column A first) and its number of rows, header included.
struct Sheet {
    QString book;
    QString name;
    QStringList headers;
    int rows;
};

const Sheet kSales{QStringLiteral("batch-销售.xls"),
                   QStringLiteral("销售"),
                   {QStringLiteral("编号"), QStringLiteral("姓名"), QStringLiteral("金额")},
                   5};
const Sheet kRegions{QStringLiteral("batch-地区.xlsx"),
                     QStringLiteral("地区"),
                     {QStringLiteral("地区"), QStringLiteral("编号"), QStringLiteral("电话")},
                     6};

/// What the generator knows of the table: the inserted columns' titles ("" when
/// it cannot tell) and a lower bound of the data rows. Enough to keep every
/// generated command one the script accepts.
struct Table {
    QStringList titles;
    int rows = 0;
};

/// Writes a random session of the window's commands that the running program
/// accepts throughout: insertions of every kind, deletions answered both ways
/// (and without a cursor), clearing, undo and redo, both workbooks, a save.
class SessionWriter {
public:
    SessionWriter(quint32 seed, QString tmp) : random_(seed), tmp_(std::move(tmp)) {}

    QString write(int commands) {
        open(kSales);
        for (int i = 0; i < commands; ++i)
            step();
        return script_.join(u'\n') + u'\n';
    }

private:
    int pick(int bound) { return static_cast<int>(random_.bounded(bound)); }
    bool chance(int percent) { return pick(100) < percent; }
    void line(const QString& text) { script_ << text; }

    void open(const Sheet& sheet) {
        line(QStringLiteral("answer file ") + fixtures() + u'/' + sheet.book);
        line(QStringLiteral("click 选择文件按钮"));
        // The regions workbook opens on its note sheet; the data is on the second.
        if (&sheet == &kRegions)
            line(QStringLiteral("choose 表组合框 ") + sheet.name);
        sheet_ = &sheet;
    }

    /// A new table state after a command that changes it: what undo goes back from.
    void changed(const Table& after, bool clearing = false) {
        done_.resize(position_);
        // Only clearing changes the key check box (it unticks it).
        done_.push_back({table_, after, key_, clearing ? false : key_});
        ++position_;
        table_ = after;
        if (clearing)
            key_ = false;
    }

    void setRows(bool on) {
        if (rowsOn_ != on)
            line(QStringLiteral("click 行选择框"));
        rowsOn_ = on;
    }
    void setKey(bool on) {
        if (key_ != on)
            line(QStringLiteral("click 关联列选择框"));
        key_ = on;
    }
    void typeTitle(bool single) {
        title_ = single && chance(25) ? QStringLiteral("列%1").arg(pick(100)) : QString();
        line(QStringLiteral("type 列标题编辑框 ") + title_);
    }

    void step() {
        switch (pick(11)) {
        case 0:
            open(chance(50) ? kSales : kRegions);
            return;
        case 1:
        case 2:
            insertWhole();
            return;
        case 3:
            insertRange();
            return;
        case 4:
            insertKeyed();
            return;
        case 5:
            insertSelected();
            return;
        case 6:
            remove(chance(50));
            return;
        case 7:
            if (chance(30)) {
                line(QStringLiteral("click 清空数据按钮"));
                changed(Table{}, true);
            }
            return;
        case 8:
        case 9:
            undoOrRedo();
            return;
        case 10:
            if (chance(30)) {
                line(QStringLiteral("answer file ") + tmp_ + QStringLiteral("/合并.xlsx"));
                line(QStringLiteral("click 保存合并按钮"));
            }
            return;
        }
    }

    void insertWhole() {
        setRows(false);
        setKey(false);
        const int column = pick(3);
        line(QStringLiteral("type 插入列编辑框 ") + QChar(u'A' + column));
        typeTitle(true);
        Table after = table_;
        after.titles << (title_.isEmpty() ? sheet_->headers[column] : title_);
        after.rows = std::max(after.rows, sheet_->rows - 1);
        line(QStringLiteral("click 插入列按钮"));
        changed(after);
    }

    void insertRange() {
        setKey(false);
        setRows(true);
        const int column = pick(3);
        // Now and then a range starting on the title row, which the command refuses.
        const bool refused = chance(10);
        const int first = refused ? 1 : 2 + pick(sheet_->rows - 1);
        const int last = first + pick(sheet_->rows - first + 1);
        line(QStringLiteral("type 插入列编辑框 ") + QChar(u'A' + column));
        line(QStringLiteral("type 开始行编辑框 %1").arg(first));
        line(QStringLiteral("type 结束行编辑框 %1").arg(last));
        typeTitle(true);
        line(QStringLiteral("click 插入列按钮"));
        if (refused)
            return;
        Table after = table_;
        after.titles << QString(); // the title depends on the range's rule
        changed(after);
    }

    /// Aligned on the key 编号, which both sheets hold.
    void insertKeyed() {
        if (!table_.titles.contains(QStringLiteral("编号")))
            return;
        setRows(false);
        // Off and on again lists the titles anew, whatever undo left in the list.
        if (key_)
            setKey(false);
        setKey(true);
        line(QStringLiteral("choose 关联列组合框 编号"));
        const int column = pick(3);
        line(QStringLiteral("type 插入列编辑框 ") + QChar(u'A' + column));
        typeTitle(true);
        Table after = table_;
        after.titles << (title_.isEmpty() ? sheet_->headers[column] : title_);
        line(QStringLiteral("click 插入列按钮"));
        changed(after);
    }

    /// The viewer's command: one column, a span, a list, or cells of them.
    void insertSelected() {
        setKey(false);
        std::vector<int> columns;
        for (int c = 0; c < 3; ++c) {
            if (chance(50))
                columns.push_back(c);
        }
        if (columns.empty())
            columns.push_back(pick(3));
        const bool cells = chance(40);
        const int first = 1 + pick(sheet_->rows);
        const int last = first + pick(sheet_->rows - first + 1);
        QStringList blocks;
        for (int c : columns) {
            const QString letter(QChar(u'A' + c));
            blocks << (cells
                           ? letter + QString::number(first) + u':' + letter + QString::number(last)
                           : letter);
        }
        typeTitle(columns.size() == 1);
        line(QStringLiteral("select ") + blocks.join(u','));
        line(QStringLiteral("click 插入所选列按钮"));
        Table after = table_;
        for (int c : columns) {
            if (cells)
                after.titles << QString();
            else
                after.titles << (columns.size() == 1 && !title_.isEmpty() ? title_
                                                                          : sheet_->headers[c]);
        }
        if (!cells)
            after.rows = std::max(after.rows, sheet_->rows - 1);
        changed(after);
    }

    void remove(bool row) {
        const QString button = row ? QStringLiteral("删除行按钮") : QStringLiteral("删除列按钮");
        // Grid column 0 (the first inserted column) is the heading column.
        if (table_.rows < 1 || table_.titles.size() < 2) {
            line(QStringLiteral("cursor none"));
            line(QStringLiteral("click ") + button);
            return;
        }
        const int r = 1 + pick(table_.rows);
        const int c = 1 + pick(static_cast<int>(table_.titles.size()) - 1);
        line(QStringLiteral("cursor %1 %2").arg(r).arg(c));
        const bool ok = chance(60);
        line(ok ? QStringLiteral("answer ok") : QStringLiteral("answer cancel"));
        line(QStringLiteral("click ") + button);
        if (!ok)
            return;
        Table after = table_;
        if (row)
            --after.rows;
        else
            after.titles.removeAt(c);
        changed(after);
    }

    void undoOrRedo() {
        const bool canUndo = position_ > 0;
        const bool canRedo = position_ < done_.size();
        if (canUndo && (!canRedo || chance(60))) {
            // Undo puts the tick back only while it is as the command left it;
            // redo only while it is as that undo left it.
            Done& d = done_[--position_];
            d.keyBeforeUndo = key_;
            table_ = d.before;
            if (key_ == d.keyAfter)
                key_ = d.keyBefore;
            d.keyAfterUndo = key_;
            line(QStringLiteral("undo"));
        } else if (canRedo) {
            const Done& d = done_[position_++];
            table_ = d.after;
            if (key_ == d.keyAfterUndo)
                key_ = d.keyBeforeUndo;
            line(QStringLiteral("redo"));
        }
    }

    struct Done {
        Table before;
        Table after;
        bool keyBefore = false;
        bool keyAfter = false;
        bool keyBeforeUndo = false; // the tick just before the last undo of it
        bool keyAfterUndo = false;  // and just after
    };

    QRandomGenerator random_;
    QString tmp_;
    QStringList script_;
    const Sheet* sheet_ = nullptr;
    Table table_;
    std::vector<Done> done_;
    std::size_t position_ = 0;
    bool rowsOn_ = false;
    bool key_ = false;
    QString title_;
};

} // namespace

class TestSteps : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void replayedStepsRebuildTheSession_data();
    void replayedStepsRebuildTheSession();

private:
    Run play(const QString& name, const QString& script);
    /// The records describing the table and the controls.
    static QStringList state(const QStringList& out);

    QTemporaryDir tmp_;
};

void TestSteps::initTestCase() {
    QVERIFY(tmp_.isValid());
    QVERIFY2(QFile::exists(fixtures() + "/batch-销售.xls"), "fixtures missing");
    QVERIFY(QFile::exists(QStringLiteral(VOSTREL_BINARY)));
}

Run TestSteps::play(const QString& name, const QString& script) {
    Run run;
    const QString path = tmp_.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return run;
    file.write(script.toUtf8());
    file.close();
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    if (!environment.contains("XDG_RUNTIME_DIR"))
        environment.insert("XDG_RUNTIME_DIR", tmp_.path());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VOSTREL_BINARY), {QStringLiteral("--batch"), path});
    if (!process.waitForStarted())
        return run;
    // A dialog that blocked would hang the run: this bound turns that into a failure.
    if (!process.waitForFinished(240000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n');
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QStringList TestSteps::state(const QStringList& out) {
    QStringList kept;
    for (const QString& record : out) {
        for (const char* kind : {"grid\t", "row\t", "window\t", "control\t", "items\t"}) {
            if (record.startsWith(QLatin1String(kind)))
                kept << record;
        }
    }
    return kept;
}

void TestSteps::replayedStepsRebuildTheSession_data() {
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<QString>("session"); // a session written out; empty: a random one
    // Each session is two runs of the whole program (under the sanitizers in CI,
    // a couple of seconds each): a few dozen sessions of 30 commands.
    for (quint32 seed = 1; seed <= 24; ++seed)
        QTest::addRow("seed %u", seed) << seed << QString();
    // The look-alike realign after a key-aligned insertion, undone and done again.
    QTest::addRow("realign") << 0u
                             << QStringLiteral("answer file {fixtures}/batch-报告.xls\n"
                                               "click 选择文件按钮\nchoose 表组合框 表\n"
                                               "type 插入列编辑框 A\nclick 插入列按钮\n"
                                               "choose 表组合框 源相似\nclick 关联列选择框\n"
                                               "choose 关联列组合框 编号\nclick 插入列按钮\n"
                                               "realign blanks number\nundo\nredo\n");
}

void TestSteps::replayedStepsRebuildTheSession() {
    QFETCH(quint32, seed);
    QFETCH(QString, session);
    const QString steps = tmp_.filePath(QStringLiteral("steps%1.vostrel").arg(seed));
    session = (session.isEmpty() ? SessionWriter(seed, tmp_.path()).write(30)
                                 : session.replace(QStringLiteral("{fixtures}"), fixtures())) +
              QStringLiteral("save steps ") + steps +
              QStringLiteral("\nprint grid\nprint controls\n");
    const Run first = play(QStringLiteral("session%1.txt").arg(seed), session);
    QVERIFY2(first.exitCode == 0, qPrintable(first.err + session));

    QFile saved(steps);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QString recorded = QString::fromUtf8(saved.readAll());
    QVERIFY(recorded.startsWith(QStringLiteral("# Vostrel")));
    // Every table command of the session is a step of the script.
    for (const char* command : {"\nrealign ", "\nundo\n", "\nredo\n"})
        QCOMPARE(recorded.count(QString::fromUtf8(command)),
                 session.count(QString::fromUtf8(command)));
    const Run second = play(QStringLiteral("replay%1.txt").arg(seed),
                            recorded + QStringLiteral("print grid\nprint controls\n"));
    QVERIFY2(second.exitCode == 0, qPrintable(second.err + recorded));

    const QStringList expected = state(first.out);
    QVERIFY(expected.size() > 10);
    QCOMPARE(state(second.out), expected);
}

QTEST_GUILESS_MAIN(TestSteps)
#include "tst_steps.moc"
