// The program's start with a table left unsaved: the window on the offscreen
// platform, its real question box, the journal folder under XDG_STATE_HOME.

#include "tests/support/WindowTesting.h"

#include "app/MainWindow.h"
#include "app/Recovery.h"
#include "excel/StandardRegistry.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

using namespace vostrel;

class TestRecovery : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void folder_data();
    void folder();
    void questionBeforeTheWindowTakesInput_data();
    void questionBeforeTheWindowTakesInput();

private:
    QTemporaryDir tmp_;
};

void TestRecovery::initTestCase() {
    QVERIFY(tmp_.isValid());
    // Tests never touch the real home's journal folder.
    qputenv("XDG_STATE_HOME", tmp_.filePath("state").toUtf8());
}

void TestRecovery::folder_data() {
    QTest::addColumn<QByteArray>("stateHome");
    QTest::addColumn<QString>("expected");
    QTest::newRow("XDG_STATE_HOME")
        << tmp_.filePath("elsewhere").toUtf8() << tmp_.filePath("elsewhere/vostrel");
    QTest::newRow("relative: ignored")
        << QByteArray("relative/state") << QDir::home().filePath(".local/state/vostrel");
    QTest::newRow("unset") << QByteArray() << QDir::home().filePath(".local/state/vostrel");
}

void TestRecovery::folder() {
    QFETCH(QByteArray, stateHome);
    QFETCH(QString, expected);
    const QByteArray kept = qgetenv("XDG_STATE_HOME");
    if (stateHome.isEmpty())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", stateHome);
    const QString folder = app::defaultJournalFolder();
    qputenv("XDG_STATE_HOME", kept);
    QCOMPARE(folder, expected);
}

void TestRecovery::questionBeforeTheWindowTakesInput_data() {
    QTest::addColumn<bool>("ok");
    QTest::newRow("OK rebuilds the table") << true;
    QTest::newRow("Cancel keeps a dated recovery file") << false;
}

void TestRecovery::questionBeforeTheWindowTakesInput() {
    QFETCH(bool, ok);
    const QString folder = app::defaultJournalFolder();
    QCOMPARE(folder, tmp_.filePath("state/vostrel"));
    QDir(folder).removeRecursively();
    // A window closed without saving its table.
    testing::GridSnapshot left;
    {
        testing::MergeWindow w;
        QVERIFY(app::recoverAndStartJournal(
            w.window, folder, [](const QString&) -> std::optional<bool> { return std::nullopt; }));
        w.open(testing::fixture(QStringLiteral("batch-销售.xls")));
        w.insert(QStringLiteral("销售"), QStringLiteral("A"));
        w.insert(QStringLiteral("销售"), QStringLiteral("C"), QStringLiteral("金额（元）"));
        QCOMPARE(w.dialogs.notices(), QStringList(2, QStringLiteral("插入列完成")));
        left = testing::snapshot(w.grid());
        left.cursorRow = left.cursorColumn = -1;
        w.window.close();
    }
    QCOMPARE(QDir(folder).entryList({"table-*.journal"}, QDir::Files).size(), qsizetype(1));

    // The program starts: the question box is handled from inside its own loop.
    struct Seen {
        QString text, caption;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        bool overVisibleWindow = false;
        bool modal = false;
        int loopLevel = -1;
    } seen;
    testing::GridSnapshot shown;
    const auto found = testing::whenModal<QMessageBox>([&](QMessageBox* box) {
        seen.text = box->text();
        seen.caption = box->windowTitle();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        auto* window = qobject_cast<app::MainWindow*>(box->parentWidget());
        seen.overVisibleWindow = window && window->isVisible();
        seen.modal = box->windowModality() == Qt::ApplicationModal;
        // Only the box's own event loop runs: the window's has not started.
        seen.loopLevel = QThread::currentThread()->loopLevel();
        box->button(ok ? QMessageBox::Ok : QMessageBox::Cancel)->click();
        // Once the window runs, look at its table and close it.
        QTimer::singleShot(0, [&shown, window] {
            shown = testing::snapshot(*window->workbench().controls.高级表格1);
            window->close();
        });
    });
    // A deadline for the whole run, should the window never close.
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            top->close();
    });
    deadline.start(60000);
    QCOMPARE(app::runMainWindow(excel::standardRegistry()), 0);
    QVERIFY(deadline.isActive());
    QVERIFY(*found);

    QVERIFY2(QRegularExpression(QStringLiteral("^上次的合并表没有保存（5行×2列，\\d{4}/\\d{1,2}/"
                                               "\\d{1,2} \\d{1,2}:\\d{2}:\\d{2}），是否恢复？$"))
                 .match(seen.text)
                 .hasMatch(),
             qPrintable(seen.text));
    QCOMPARE(seen.caption, QStringLiteral("提示"));
    QCOMPARE(seen.icon, QMessageBox::Question);
    QCOMPARE(seen.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QVERIFY(seen.overVisibleWindow);
    QVERIFY(seen.modal);
    QCOMPARE(seen.loopLevel, 1);

    const QDir dir(folder);
    if (ok) {
        QCOMPARE(shown, left);
        // Closed again without saving: still there to be offered.
        QCOMPARE(dir.entryList({"table-*.journal"}, QDir::Files).size(), qsizetype(1));
        QCOMPARE(dir.entryList(QDir::Files).size(), qsizetype(1));
    } else {
        QCOMPARE(shown.rows, 1);
        QCOMPARE(shown.columns, 1);
        // The left table kept aside; the new window's empty journal is gone.
        const QStringList files = dir.entryList(QDir::Files);
        QCOMPARE(files.size(), qsizetype(1));
        QVERIFY2(QRegularExpression(QStringLiteral("^unsaved-\\d{8}-\\d{6}\\.journal$"))
                     .match(files[0])
                     .hasMatch(),
                 qPrintable(files[0]));
    }
}

QTEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
