#include "tests/support/WindowTesting.h"

#include "app/MainWindow.h"
#include "app/QtUserDialogs.h"
#include "excel/engine/Automation.h"
#include "merge/AlignmentReport.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextEdit>

using namespace vostrel;

namespace {

struct BoxSeen {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QStringList buttonTexts;
    Qt::WindowModality modality = Qt::NonModal;
    QWidget* parent = nullptr;
    QRect geometry;
};

BoxSeen look(QMessageBox* box) {
    BoxSeen seen;
    seen.caption = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    seen.buttons = box->standardButtons();
    for (QAbstractButton* button : box->buttons())
        seen.buttonTexts << button->text();
    seen.buttonTexts.sort();
    seen.modality = box->windowModality();
    seen.parent = box->parentWidget();
    seen.geometry = box->geometry();
    return seen;
}

QStringList comboItems(QFileDialog* dialog) {
    QStringList texts;
    if (auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
    }
    return texts;
}

/// The names the dialog lists in its current folder, sorted.
QStringList listedNames(QFileDialog* dialog) {
    QStringList names;
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (!view)
        return names;
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row) {
        const QModelIndex index = view->model()->index(row, 0, root);
        if (index.flags().testFlag(Qt::ItemIsEnabled))
            names << index.data().toString();
    }
    names.sort();
    return names;
}

/// Chooses `name` in `folder` as a person would: goes to the folder, lets go of
/// any entry the list has selected and types the name into the name box.
/// (selectFile() leaves the name box alone once it has the focus, and a dialog
/// still listing its folder may select an entry of its own: either left the
/// dialog accepting another file, or ignoring the accept.) True once the dialog
/// would choose `expected`.
bool enterName(QFileDialog* dialog, const QString& folder, const QString& name,
               const QString& expected) {
    dialog->setDirectory(folder);
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (!edit || !list)
        return false;
    list->selectionModel()->clear();
    edit->setFocus();
    edit->setText(name);
    // The listing may still be filling in; wait until the choice is the typed one.
    QElapsedTimer waited;
    waited.start();
    while (dialog->selectedFiles() != QStringList{expected}) {
        if (waited.elapsed() > 5000)
            return false;
        list->selectionModel()->clear();
        edit->setText(name);
        QTest::qWait(20);
    }
    return true;
}

void touch(const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

} // namespace

class TestQtUserDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The program's start journals the table: never into the real home.
        QVERIFY(state_.isValid());
        qputenv("XDG_STATE_HOME", state_.path().toUtf8());
        app::nameApplication();
        QVERIFY(app::installChineseQtTranslation());
        // The remembered folders go to a settings file of this run only.
        QVERIFY(settingsDir_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
        window_.setGeometry(160, 120, 695, 391);
        window_.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window_));
    }

    // The name the desktop shows for the program.
    void applicationName() {
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Vostrel"));
    }

    void notice() {
        BoxSeen seen;
        auto found = testing::whenModal<QMessageBox>([&](QMessageBox* box) {
            seen = look(box);
            box->button(QMessageBox::Ok)->click();
        });
        dialogs_.notice(QStringLiteral("提示"), QStringLiteral("插入列完成"));
        QVERIFY(*found);
        QCOMPARE(seen.caption, QStringLiteral("提示"));
        QCOMPARE(seen.text, QStringLiteral("插入列完成"));
        QCOMPARE(seen.icon, QMessageBox::NoIcon);
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(seen.buttonTexts, QStringList{QStringLiteral("确定")});
        QCOMPARE(seen.modality, Qt::ApplicationModal);
        verifyCentredOverTheWindow(seen);
    }

    // The key alignment's report in the notice's details: each record on one
    // line, the box inside the screen. (The test screen is 800 pixels wide,
    // which leaves room for keys of a dozen characters; a desktop's for ~30.)
    void detailsShowEachLineWhole() {
        merge::AlignmentReport report;
        const std::string key = "学号（计算机科学）";
        report.keyTitle = key;
        report.sourceLetters = "B";
        report.keyFoundRow = 1;
        report.rows = 40;
        report.placed = 30;
        report.dropped = 10;
        report.lookAlikes[static_cast<std::size_t>(merge::LookAlike::Width)] = 10;
        for (int i = 0; i < 10; ++i)
            report.examples.push_back({merge::LookAlike::Width, 2 + i,
                                       "２０２６０" + std::to_string(i) + "学号", 3 + i,
                                       "20260" + std::to_string(i) + "学号"});
        const QString details = merge::alignmentReportText(report);
        QVERIFY(!details.isEmpty());
        QStringList cut;
        QRect box;
        auto found = testing::whenModal<QMessageBox>([&](QMessageBox* shown) {
            for (QAbstractButton* button : shown->buttons()) {
                if (shown->buttonRole(button) == QMessageBox::ActionRole)
                    button->click(); // 显示详细信息…
            }
            QApplication::processEvents();
            auto* text = shown->findChild<QTextEdit*>();
            QVERIFY(text && text->isVisible());
            const QFontMetrics metrics(text->font());
            const int room = text->viewport()->width() -
                             2 * static_cast<int>(text->document()->documentMargin());
            // The key column's line and the example records; the sentence
            // that sums the look-alikes up may wrap.
            const QStringList lines = details.split(u'\n');
            for (const QString& line : lines) {
                if ((line == lines.front() || line.startsWith(QStringLiteral("源表第"))) &&
                    metrics.horizontalAdvance(line) > room)
                    cut << line;
            }
            box = shown->frameGeometry();
            shown->button(QMessageBox::Ok)->click();
        });
        dialogs_.detailedNotice(QStringLiteral("提示"), QStringLiteral("插入列完成"), details);
        QVERIFY(*found);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
        QVERIFY(window_.screen()->availableGeometry().contains(box.topLeft()));
        QVERIFY(box.width() <= window_.screen()->availableGeometry().width());
    }

    // Qt's own texts in the file dialog are Chinese, the kind of a folder too.
    void fileDialogKindsInChinese() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QCOMPARE(QFileIconProvider().type(QFileInfo(dir.path())), QStringLiteral("文件夹"));
    }

    void question_data() {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    void question() {
        QFETCH(bool, ok);
        BoxSeen seen;
        auto found = testing::whenModal<QMessageBox>([&](QMessageBox* box) {
            seen = look(box);
            box->button(ok ? QMessageBox::Ok : QMessageBox::Cancel)->click();
        });
        const bool answer =
            dialogs_.question(QStringLiteral("提示"), QStringLiteral("是否要删除当前行？"));
        QVERIFY(*found);
        QCOMPARE(answer, ok);
        QCOMPARE(seen.caption, QStringLiteral("提示"));
        QCOMPARE(seen.text, QStringLiteral("是否要删除当前行？"));
        QCOMPARE(seen.icon, QMessageBox::Question);
        QCOMPARE(seen.buttons, QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(seen.buttonTexts, (QStringList{QStringLiteral("取消"), QStringLiteral("确定")}));
        QCOMPARE(seen.modality, Qt::ApplicationModal);
        verifyCentredOverTheWindow(seen);
    }

    void escapeCancelsAQuestion() {
        auto found = testing::whenModal<QMessageBox>(
            [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
        QVERIFY(!dialogs_.question(QStringLiteral("提示"), QStringLiteral("是否要删除当前列？")));
        QVERIFY(*found);
    }

    // The open dialog shows its entries exactly as given ("EXCEL文件(*.xls)" first)
    // and lists the first entry's workbooks whatever the case of their extension;
    // the choice is remembered.
    void openDialog() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char* name : {"a.xls", "b.XLSX", "c.Xls", "d.txt", "e.xlsm", "f.xlsx", "g.xltx"})
            touch(dir.filePath(QString::fromUtf8(name)));
        merge::FileDialogSpec fileDialog{
            merge::FileDialogSpec::Kind::Open,
            {{QStringLiteral("EXCEL文件(*.xls)"), QStringLiteral("*.xls *.xlsx *.xlsm *.xltx")},
             {QStringLiteral("文本文件(*.csv *.txt)"), QStringLiteral("*.csv *.txt")},
             {QStringLiteral("所有文件(*)"), QStringLiteral("*")}},
            dir.filePath(QStringLiteral("a.xls"))};
        QStringList filters;
        QStringList listed;
        bool opensExistingOnly = false;
        bool acceptsOpen = false;
        auto found = testing::whenModal<QFileDialog>([&](QFileDialog* dialog) {
            const auto closeAnyway = qScopeGuard([dialog] {
                if (dialog->isVisible())
                    dialog->reject();
            });
            filters = comboItems(dialog);
            opensExistingOnly = dialog->fileMode() == QFileDialog::ExistingFile;
            acceptsOpen = dialog->acceptMode() == QFileDialog::AcceptOpen;
            // The listing fills in asynchronously; wait for it inside the dialog's loop.
            QTRY_VERIFY_WITH_TIMEOUT(listedNames(dialog).size() >= 6, 5000);
            listed = listedNames(dialog);
            QVERIFY(enterName(dialog, dir.path(), QStringLiteral("c.Xls"),
                              dir.filePath(QStringLiteral("c.Xls"))));
            static_cast<QDialog*>(dialog)->accept();
        });
        const std::optional<QString> chosen = dialogs_.chooseFile(fileDialog);
        QVERIFY(*found);
        QCOMPARE(filters, (QStringList{QStringLiteral("EXCEL文件(*.xls)"),
                                       QStringLiteral("文本文件(*.csv *.txt)"),
                                       QStringLiteral("所有文件(*)")}));
        QVERIFY(opensExistingOnly);
        QVERIFY(acceptsOpen);
        QCOMPARE(listed, (QStringList{"a.xls", "b.XLSX", "c.Xls", "e.xlsm", "f.xlsx", "g.xltx"}));
        QVERIFY(chosen);
        QCOMPARE(*chosen, dir.filePath(QStringLiteral("c.Xls")));
        QCOMPARE(fileDialog.fileName, *chosen);

        // Next time the dialog opens on the remembered file; Cancel keeps it.
        QStringList offered;
        found = testing::whenModal<QFileDialog>([&](QFileDialog* dialog) {
            offered = dialog->selectedFiles();
            dialog->reject();
        });
        QVERIFY(!dialogs_.chooseFile(fileDialog));
        QVERIFY(*found);
        QCOMPARE(offered, QStringList{dir.filePath(QStringLiteral("c.Xls"))});
        QCOMPARE(fileDialog.fileName, dir.filePath(QStringLiteral("c.Xls")));
    }

    // The save dialog: the given entry first and selected, the 2007 entry
    // beside it, the file both workbook kinds listed so the user sees what a
    // save would replace.
    void saveDialog() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char* name : {"a.xls", "b.XLSX", "c.txt"})
            touch(dir.filePath(QString::fromUtf8(name)));
        merge::FileDialogSpec fileDialog = saveSpec();
        QStringList filters;
        QStringList listed;
        int selectedFilter = -1;
        bool confirmsOverwrite = false;
        bool acceptsSave = false;
        auto found = testing::whenModal<QFileDialog>([&](QFileDialog* dialog) {
            const auto closeAnyway = qScopeGuard([dialog] {
                if (dialog->isVisible())
                    dialog->reject();
            });
            filters = comboItems(dialog);
            if (auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
                selectedFilter = combo->currentIndex();
            confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
            acceptsSave = dialog->acceptMode() == QFileDialog::AcceptSave;
            dialog->setDirectory(dir.path());
            QTRY_VERIFY_WITH_TIMEOUT(listedNames(dialog).size() >= 2, 5000);
            listed = listedNames(dialog);
            QVERIFY(enterName(dialog, dir.path(), QStringLiteral("合并结果.xls"),
                              dir.filePath(QStringLiteral("合并结果.xls"))));
            static_cast<QDialog*>(dialog)->accept();
        });
        const std::optional<QString> chosen = dialogs_.chooseFile(fileDialog);
        QVERIFY(*found);
        QCOMPARE(filters, (QStringList{QStringLiteral("EXCEL工作簿文件(*.XLS)"),
                                       QStringLiteral("EXCEL 2007文件(*.xlsx)"),
                                       QStringLiteral("所有文件(*.*)")}));
        QCOMPARE(selectedFilter, 0);
        QCOMPARE(listed, (QStringList{"a.xls", "b.XLSX"}));
        QVERIFY(confirmsOverwrite);
        QVERIFY(acceptsSave);
        QVERIFY(chosen);
        QCOMPARE(*chosen, dir.filePath(QStringLiteral("合并结果.xls")));
        QCOMPARE(fileDialog.fileName, *chosen);
    }

    // A name typed without a suffix gets ".xlsx" when the user has chosen the
    // 2007 entry, and stays as typed under the others (the save adds ".xls").
    void saveSuffixFollowsTheEntry_data() {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("given entry")
            << 0 << QStringLiteral("合并结果") << QStringLiteral("合并结果");
        QTest::newRow("2007 entry")
            << 1 << QStringLiteral("合并结果") << QStringLiteral("合并结果.xlsx");
        QTest::newRow("2007 entry, suffix typed")
            << 1 << QStringLiteral("合并结果.xls") << QStringLiteral("合并结果.xls");
        QTest::newRow("all files") << 2 << QStringLiteral("合并结果") << QStringLiteral("合并结果");
    }
    void saveSuffixFollowsTheEntry() {
        QFETCH(int, entry);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        merge::FileDialogSpec fileDialog = saveSpec();
        auto found = testing::whenModal<QFileDialog>([&](QFileDialog* dialog) {
            const auto closeAnyway = qScopeGuard([dialog] {
                if (dialog->isVisible())
                    dialog->reject();
            });
            dialog->setDirectory(dir.path());
            auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(combo && name);
            // Chosen by the keyboard, as a person would.
            combo->setFocus();
            for (int i = 0; i < entry; ++i)
                QTest::keyClick(combo, Qt::Key_Down);
            QCOMPARE(combo->currentIndex(), entry);
            QVERIFY(enterName(dialog, dir.path(), typed, dir.filePath(expected)));
            static_cast<QDialog*>(dialog)->accept();
        });
        const std::optional<QString> chosen = dialogs_.chooseFile(fileDialog);
        QVERIFY(*found);
        QVERIFY(chosen);
        QCOMPARE(*chosen, dir.filePath(expected));
    }

    // Each dialog starts in the folder last opened from or saved into, also in a later run (a new
    // dialogs object reading the settings); a dialog never used starts in the
    // other one's folder.
    void foldersAreRememberedBetweenRuns() {
        {
            QSettings settings(QStringLiteral("Vostrel"), QStringLiteral("Vostrel"));
            settings.remove(app::QtUserDialogs::openFolderKey());
            settings.remove(app::QtUserDialogs::saveFolderKey());
        }
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString sources = dir.filePath(QStringLiteral("来源"));
        const QString results = dir.filePath(QStringLiteral("结果"));
        QVERIFY(QDir().mkpath(sources));
        QVERIFY(QDir().mkpath(results));
        touch(sources + QStringLiteral("/a.xls"));

        const auto confirm = [this](merge::FileDialogSpec request, const QString& path,
                                    bool written = true) {
            auto found = testing::whenModal<QFileDialog>([&](QFileDialog* dialog) {
                const auto closeAnyway = qScopeGuard([dialog] {
                    if (dialog->isVisible())
                        dialog->reject();
                });
                const QFileInfo file(path);
                QVERIFY(enterName(dialog, file.absolutePath(), file.fileName(), path));
                static_cast<QDialog*>(dialog)->accept();
            });
            app::QtUserDialogs run(&window_);
            QCOMPARE(run.chooseFile(request), std::optional<QString>(path));
            QVERIFY(*found);
            // A save's folder counts once the file is written.
            if (written)
                run.savedInto(request);
        };
        const auto startsIn = [this](merge::FileDialogSpec request) {
            QString folder;
            auto found = testing::whenModal<QFileDialog>([&](QFileDialog* dialog) {
                folder = dialog->directory().absolutePath();
                dialog->reject();
            });
            app::QtUserDialogs run(&window_);
            run.chooseFile(request);
            return *found ? folder : QStringLiteral("no dialog");
        };
        confirm(openSpec(), sources + QStringLiteral("/a.xls"));
        QCOMPARE(startsIn(openSpec()), sources);
        QCOMPARE(startsIn(saveSpec()), sources);
        // A save that failed leaves the folder where the save dialog starts.
        confirm(saveSpec(), results + QStringLiteral("/合并.xls"), false);
        QCOMPARE(startsIn(saveSpec()), sources);
        confirm(saveSpec(), results + QStringLiteral("/合并.xls"));
        QCOMPARE(startsIn(saveSpec()), results);
        QCOMPARE(startsIn(openSpec()), sources);
    }

    // The modal helper itself: a dialog its handler leaves open, one that
    // ignores the handler's accept, a handler stuck in a dialog of the dialog's
    // own, and a dialog that never comes each end in a failure with a message,
    // every dialog rejected, instead of a test that waits for ever.
    void modalHelperFailsInsteadOfHanging_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");
        QTest::newRow("notice left open") << "notice left open"
                                          << "the QMessageBox was still open 500 ms after its "
                                             "handler was called; rejected it";
        QTest::newRow("accept ignored") << "accept ignored"
                                        << "the QFileDialog was still open 500 ms after its "
                                           "handler was called; rejected it";
        QTest::newRow("handler stuck in a nested dialog")
            << "handler stuck"
            << "the QFileDialog's handler had not returned 500 ms after it was called; rejected "
               "every open dialog";
        QTest::newRow("no dialog") << "no dialog"
                                   << "no QMessageBox appeared within 300 ms";
    }
    void modalHelperFailsInsteadOfHanging() {
        QFETCH(QString, situation);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QStringList failures;
        const testing::ModalDeadlines deadlines{
            300, 500, [&failures](const QString& failure) { failures << failure; }};
        std::shared_ptr<testing::ModalWatch> watch;
        if (situation == u"notice left open") {
            watch = testing::whenModal<QMessageBox>([](QMessageBox*) {}, deadlines);
            dialogs_.notice(QStringLiteral("提示"), QStringLiteral("插入列完成"));
        } else if (situation == u"no dialog") {
            watch = testing::whenModal<QMessageBox>([](QMessageBox*) {}, deadlines);
            QTRY_VERIFY_WITH_TIMEOUT(watch->failed, 30000);
        } else {
            merge::FileDialogSpec request = openSpec();
            request.fileName = dir.filePath(QStringLiteral("a.xls"));
            watch = testing::whenModal<QFileDialog>(
                [&](QFileDialog* dialog) {
                    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                    QVERIFY(name);
                    // No name: the dialog ignores the accept. A missing file: the
                    // dialog says so in a box of its own, inside accept().
                    name->setText(situation == u"accept ignored" ? QString()
                                                                 : QStringLiteral("缺少.xls"));
                    static_cast<QDialog*>(dialog)->accept();
                },
                deadlines);
            QCOMPARE(dialogs_.chooseFile(request), std::nullopt);
        }
        QCOMPARE(watch->found, situation != u"no dialog");
        QVERIFY(watch->failed);
        QVERIFY(!*watch);
        QCOMPARE(failures, QStringList{message});
        QCOMPARE(watch->failure, message);
        QTRY_VERIFY(!QApplication::activeModalWidget());
    }

    void progress() {
        std::unique_ptr<merge::Progress> progress =
            dialogs_.startProgress(QStringLiteral("正在保存"));
        QProgressDialog* shown = nullptr;
        std::uint64_t done = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            (progress->step(++done, 1000000),
             shown = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget())),
            10000);
        QVERIFY(shown->isVisible());
        QCOMPARE(shown->labelText(), QStringLiteral("正在保存"));
        QCOMPARE(shown->windowTitle(), QStringLiteral("Vostrel"));
        QCOMPARE(shown->windowModality(), Qt::ApplicationModal);
        QPushButton* cancel = shown->findChild<QPushButton*>();
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QStringLiteral("取消"));
        QVERIFY(progress->step(++done, 1000000));
        cancel->click();
        QVERIFY(!progress->step(++done, 1000000));
        progress.reset();
        QTRY_VERIFY(!QApplication::activeModalWidget());
    }

    // The program's path without the engine: the notice with caption "信息："
    // and the exit code 0, the window never shown.
    void programWithoutTheEngineEndsWithZero() {
        const automation::ServerRegistry empty;
        BoxSeen seen;
        auto found = testing::whenModal<QMessageBox>([&](QMessageBox* box) {
            seen = look(box);
            box->button(QMessageBox::Ok)->click();
        });
        QCOMPARE(app::runMainWindow(empty), 0);
        QVERIFY(*found);
        QCOMPARE(seen.caption, QStringLiteral("信息："));
        QCOMPARE(seen.text, QStringLiteral("你的计算机上没有安装EXCEL程序"));
        QCOMPARE(seen.icon, QMessageBox::NoIcon);
        QCOMPARE(seen.buttonTexts, QStringList{QStringLiteral("确定")});
        for (QWidget* top : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<app::MainWindow*>(top));
    }

private:
    static merge::FileDialogSpec openSpec() {
        return {merge::FileDialogSpec::Kind::Open,
                {{QStringLiteral("EXCEL文件(*.xls)"), QStringLiteral("*.xls *.xlsx")}},
                {}};
    }
    /// The window's save dialog.
    static merge::FileDialogSpec saveSpec() {
        return {merge::FileDialogSpec::Kind::Save,
                {{QStringLiteral("EXCEL工作簿文件(*.XLS)"), QStringLiteral("*.xls *.xlsx")},
                 {QStringLiteral("EXCEL 2007文件(*.xlsx)"), QStringLiteral("*.xlsx *.xls"),
                  QStringLiteral("xlsx")},
                 {QStringLiteral("所有文件(*.*)"), QStringLiteral("*")}},
                {}};
    }

    /// Parented to the window, centred over it, wide enough for the caption.
    void verifyCentredOverTheWindow(const BoxSeen& seen) {
        QCOMPARE(seen.parent, &window_);
        QVERIFY2(seen.geometry.width() >= app::QtUserDialogs::kMinimumBoxWidth,
                 qPrintable(QString::number(seen.geometry.width())));
        const QPoint offset = seen.geometry.center() - window_.geometry().center();
        QVERIFY2(offset.manhattanLength() <= 4,
                 qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    }

    QTemporaryDir settingsDir_;
    QTemporaryDir state_;
    QWidget window_;
    app::QtUserDialogs dialogs_{&window_};
};

QTEST_MAIN(TestQtUserDialogs)
#include "tst_qtuserdialogs.moc"
