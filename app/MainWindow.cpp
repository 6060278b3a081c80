#include "app/MainWindow.h"

#include "app/BalloonTip.h"
#include "app/QtUserDialogs.h"
#include "app/Recovery.h"
#include "app/StepRecorder.h"
#include "app/StepReplay.h"
#include "excel/ExcelApplication.h"
#include "excel/ExcelWorkbook.h"
#include "excel/engine/FileFormats.h"
#include "excel/viewer/WorkbookViewer.h"
#include "grid/MergeGrid.h"
#include "merge/ColumnInsertion.h"
#include "merge/ColumnLetters.h"
#include "merge/SaveMerge.h"
#include "merge/SourceSelection.h"
#include "merge/TableEditing.h"
#include "merge/TableHistory.h"
#include "merge/TableJournal.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSaveFile>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QValidator>

namespace vostrel::app {

namespace {

/// 插入列编辑框's input rule: a typed small letter becomes its capital. The
/// length limit is the edit box's own (maxLength 1).
class CapitalLetterValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        for (QChar& ch : input)
            ch = ch.toUpper();
        return Acceptable;
    }
};

/// Builds the named controls, each placed in its parent and recorded in the
/// order it is built: the order of the window's layout table.
class ControlBuilder {
public:
    explicit ControlBuilder(std::vector<QWidget*>& order) : order_(order) {}

    template <class Control>
    Control* place(Control* control, const char* name, int left, int top, int width, int height) {
        control->setObjectName(QString::fromUtf8(name));
        control->setGeometry(left, top, width, height);
        order_.push_back(control);
        return control;
    }

    QGroupBox* groupBox(QWidget* parent, const char* name, int left, int top, int width, int height,
                        const QString& title = {}) {
        return place(new QGroupBox(title, parent), name, left, top, width, height);
    }

    QLabel* label(QWidget* parent, const char* name, int left, int top, int width, int height,
                  const QString& text) {
        return place(new QLabel(text, parent), name, left, top, width, height);
    }

    QLineEdit* editBox(QWidget* parent, const char* name, int left, int top, int width,
                       int height) {
        auto* edit = place(new QLineEdit(parent), name, left, top, width, height);
        edit->setAlignment(Qt::AlignCenter);
        return edit;
    }

    QPushButton* button(QWidget* parent, const char* name, int left, int top, int width, int height,
                        const QString& text) {
        return place(new QPushButton(text, parent), name, left, top, width, height);
    }

    QCheckBox* checkBox(QWidget* parent, const char* name, int left, int top, int width, int height,
                        const QString& text) {
        return place(new QCheckBox(text, parent), name, left, top, width, height);
    }

    /// An editable drop-down list that never adds the typed text as an item and
    /// does not complete it.
    QComboBox* comboBox(QWidget* parent, const char* name, int left, int top, int width,
                        int height) {
        auto* combo = place(new QComboBox(parent), name, left, top, width, height);
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setCompleter(nullptr);
        return combo;
    }

private:
    std::vector<QWidget*>& order_;
};

/// Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y in the form's edit boxes: they undo and redo
/// the table commands, as they do elsewhere in the window, except in a box
/// that keeps its own typing (列标题编辑框) while it has a change of its own
/// to take back or do again. The keys are claimed before the window's
/// shortcuts see them, and carried out here.
class TableUndoKeys : public QObject {
public:
    explicit TableUndoKeys(MainWindow& window) : QObject(&window), window_(window) {}
    /// `edit`'s own undo and redo go first.
    void keepOwnTyping(QLineEdit* edit) { ownTyping_ = edit; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const bool undo = key->matches(QKeySequence::Undo);
        const bool redo = key->matches(QKeySequence::Redo) ||
                          key->keyCombination() == (Qt::CTRL | Qt::Key_Y) ||
                          key->keyCombination() == (Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
        if (!undo && !redo)
            return false;
        auto* edit = qobject_cast<QLineEdit*>(watched);
        if (edit && edit == ownTyping_ &&
            (undo ? edit->isUndoAvailable() : edit->isRedoAvailable()))
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept(); // the key comes here as a key press
            return true;
        }
        // Through the window, so the session's steps keep them.
        if (undo)
            window_.undo();
        else
            window_.redo();
        return true;
    }

private:
    MainWindow& window_;
    QLineEdit* ownTyping_ = nullptr;
};

/// A row field: at most three characters, only "-" and the digits.
void makeRowField(QLineEdit* edit) {
    edit->setMaxLength(3);
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-0-9]*")), edit));
    edit->setEnabled(false);
}

} // namespace

namespace {

merge::FileDialogSpec::Filter dialogFilter(const engine::DialogEntry& entry) {
    return {QString::fromStdString(entry.text), QString::fromStdString(entry.patterns),
            QString::fromStdString(entry.suffix)};
}

// The formats' entries; the first, the workbook entry, lists .xls, .xlsx and
// the macro-enabled and template workbooks.
std::vector<merge::FileDialogSpec::Filter> openDialogFilters() {
    std::vector<merge::FileDialogSpec::Filter> filters;
    for (const engine::DialogEntry& entry : engine::openDialogEntries())
        filters.push_back(dialogFilter(entry));
    filters.push_back({QStringLiteral("所有文件(*)"), QStringLiteral("*")});
    return filters;
}

// The given first entry lists .xls and .xlsx files, so the user sees any file
// the save would replace; a name typed without a suffix gets ".xls" when saved.
// Each writable format's entry follows, giving such a name its suffix (which
// the dialog also puts on a typed name when the user switches entries).
std::vector<merge::FileDialogSpec::Filter> saveDialogFilters() {
    std::vector<merge::FileDialogSpec::Filter> filters{
        {QStringLiteral("EXCEL工作簿文件(*.XLS)"), QStringLiteral("*.xls *.xlsx")}};
    for (const engine::DialogEntry& entry : engine::saveDialogEntries())
        filters.push_back(dialogFilter(entry));
    filters.push_back({QStringLiteral("所有文件(*.*)"), QStringLiteral("*")});
    return filters;
}

} // namespace

struct MainWindow::Impl {
    Impl(MainWindow& window, const automation::ServerRegistry& registry,
         merge::UserDialogs* dialogs);
    void wire(MainWindow& window);
    void startUp();
    /// Runs a command that may make Excel程序1 visible; a viewer made meanwhile
    /// is that instance's, and becomes the window's column picker.
    template <class Command>
    void choosing(Command command) {
        claimingViewer = true;
        command();
        claimingViewer = false;
    }
    void adoptViewer(MainWindow& window, excel::WorkbookViewer* made);
    /// 保存合并步骤…: the steps so far, saved where the save dialog says.
    void saveStepsAs();
    /// 重放合并步骤…: the steps of the file the open dialog chooses, replayed.
    void replayChosenSteps();
    void viewerFollowsSheet();
    void viewerFollowsColumn();
    void viewerFollowsRows();
    /// quitExcel then releaseExcel on Excel程序1; the second call finds no
    /// connection and asks nothing.
    void shutDown();

    /// Runs a command of the form, keeping it as a step of the session.
    template <class Command>
    void recorded(const QString& step, Command command) {
        recorder.begin();
        command();
        recorder.finish(step);
    }

    std::unique_ptr<QtUserDialogs> ownDialogs;

    excel::ExcelApplication Excel程序1;
    excel::ExcelApplication Excel程序2;
    excel::ExcelWorkbook Excel工作簿1;
    excel::ExcelWorkbook Excel工作簿2;
    // Both dialogs list the entries of the table of formats; the first entry of
    // each stays as given, "all files" comes last.
    merge::FileDialogSpec 通用对话框1{merge::FileDialogSpec::Kind::Open, openDialogFilters(), {}};
    merge::FileDialogSpec 通用对话框2{merge::FileDialogSpec::Kind::Save, saveDialogFilters(), {}};

    std::vector<QWidget*> namedControls;
    BalloonTip* 气球提示框1;

    merge::Workbench workbench;
    std::unique_ptr<merge::TableJournal> journal;
    StepRecorder recorder{workbench};
    std::unique_ptr<StepReplay> replay;
    std::unique_ptr<RecordingDialogs> recordingDialogs;
    merge::UserDialogs* plainDialogs = nullptr; // asks without keeping the answer as a step
    // Where the session's steps are saved: a script of the --batch language.
    merge::FileDialogSpec stepsDialog{merge::FileDialogSpec::Kind::Save,
                                      {{QStringLiteral("Vostrel 合并步骤(*.vostrel)"),
                                        QStringLiteral("*.vostrel"), QStringLiteral("vostrel")},
                                       {QStringLiteral("所有文件(*)"), QStringLiteral("*")}},
                                      {}};
    // The steps to replay: the same files first, then any file.
    merge::FileDialogSpec replayDialog{
        merge::FileDialogSpec::Kind::Open,
        {{QStringLiteral("Vostrel 合并步骤(*.vostrel)"), QStringLiteral("*.vostrel")},
         {QStringLiteral("所有文件(*)"), QStringLiteral("*")}},
        {}};
    QPointer<excel::WorkbookViewer> viewer;
    bool claimingViewer = false;
    bool started = false;
    bool shownOnce = false;
};

MainWindow::Impl::Impl(MainWindow& window, const automation::ServerRegistry& registry,
                       merge::UserDialogs* dialogs)
    : Excel程序1(registry), Excel程序2(registry) {
    if (!dialogs) {
        ownDialogs = std::make_unique<QtUserDialogs>(&window);
        dialogs = ownDialogs.get();
    }
    QWidget* w = &window;
    merge::Controls& c = workbench.controls;
    ControlBuilder build(namedControls);

    QGroupBox* 分组框1 =
        build.groupBox(w, "分组框1", 4, 4, 288, 76, QStringLiteral("选择合并的EXCEL文件"));
    build.label(分组框1, "标签1", 8, 24, 44, 16, QStringLiteral("文件名："));
    c.文件名编辑框 = build.editBox(分组框1, "文件名编辑框", 52, 16, 228, 28);
    // It shows the chosen workbook; a workbook is chosen with 选择文件.
    c.文件名编辑框->setReadOnly(true);
    c.选择文件按钮 =
        build.button(分组框1, "选择文件按钮", 116, 48, 56, 24, QStringLiteral("选择文件"));

    QGroupBox* 分组框5 = build.groupBox(w, "分组框5", 4, 88, 288, 48);
    build.label(分组框5, "选择待插入的表标签", 8, 16, 88, 24, QStringLiteral("选择待插入的表"));
    c.表组合框 = build.comboBox(分组框5, "表组合框", 103, 15, 176, 20);

    QGroupBox* 分组框2 = build.groupBox(w, "分组框2", 3, 146, 288, 192,
                                        QStringLiteral("提取EXCEL文件列数据在表中插入一列"));
    QGroupBox* 分组框3 = build.groupBox(分组框2, "分组框3", 8, 16, 269, 80);
    build.label(分组框3, "插入列", 3, 16, 40, 24, QStringLiteral("插入列"));
    c.插入列编辑框 = build.editBox(分组框3, "插入列编辑框", 44, 16, 25, 24);
    c.插入列编辑框->setMaxLength(1);
    c.插入列编辑框->setValidator(new CapitalLetterValidator(c.插入列编辑框));
    build.label(分组框3, "列标题", 117, 19, 40, 24, QStringLiteral("列标题"));
    c.列标题编辑框 = build.editBox(分组框3, "列标题编辑框", 157, 16, 106, 24);
    c.关联列选择框 =
        build.checkBox(分组框3, "关联列选择框", 5, 56, 80, 16, QStringLiteral("关联列选择"));
    build.label(分组框3, "关联列标签", 118, 55, 40, 18, QStringLiteral("关联列"));
    c.关联列组合框 = build.comboBox(分组框3, "关联列组合框", 157, 54, 107, 20);
    c.关联列组合框->setEnabled(false);

    QGroupBox* 分组框4 = build.groupBox(分组框2, "分组框4", 8, 104, 269, 40);
    c.行选择框 = build.checkBox(分组框4, "行选择框", 5, 12, 56, 23, QStringLiteral("行选择"));
    build.label(分组框4, "开始行标签", 96, 16, 40, 15, QStringLiteral("开始行"));
    c.开始行编辑框 = build.editBox(分组框4, "开始行编辑框", 136, 12, 32, 23);
    makeRowField(c.开始行编辑框);
    build.label(分组框4, "结束行标签", 192, 12, 40, 23, QStringLiteral("结束行"));
    c.结束行编辑框 = build.editBox(分组框4, "结束行编辑框", 230, 12, 32, 23);
    makeRowField(c.结束行编辑框);
    c.插入列按钮 = build.button(分组框2, "插入列按钮", 111, 152, 64, 30, QStringLiteral("插入列"));

    c.高级表格1 = build.place(new grid::MergeGrid(w), "高级表格1", 304, 8, 384, 328);
    c.清空数据按钮 = build.button(w, "清空数据按钮", 317, 344, 64, 32, QStringLiteral("清空数据"));
    c.删除行按钮 = build.button(w, "删除行按钮", 413, 344, 64, 32, QStringLiteral("删除行"));
    c.删除列按钮 = build.button(w, "删除列按钮", 509, 344, 64, 32, QStringLiteral("删除列"));
    c.保存合并按钮 = build.button(w, "保存合并按钮", 601, 344, 64, 32, QStringLiteral("保存合并"));
    QLabel* 使用说明标签 = build.label(w, "使用说明标签", 29, 355, 275, 16,
                                       QStringLiteral("问题和建议请发给开发组 2026年12月"));
    QFont noteFont;
    noteFont.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                          QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"),
                          QStringLiteral("WenQuanYi Micro Hei")});
    noteFont.setPixelSize(16);
    使用说明标签->setFont(noteFont);

    气球提示框1 = new BalloonTip(w);
    气球提示框1->setObjectName(QStringLiteral("气球提示框1"));

    c.Excel程序1 = &Excel程序1;
    c.Excel工作簿1 = &Excel工作簿1;
    c.Excel程序2 = &Excel程序2;
    c.Excel工作簿2 = &Excel工作簿2;
    c.通用对话框1 = &通用对话框1;
    c.通用对话框2 = &通用对话框2;
    plainDialogs = dialogs;
    // A replay presets the file dialogs and watches for Cancel; the recorder
    // keeps what the person answered.
    replay = std::make_unique<StepReplay>(window, *dialogs);
    recordingDialogs = std::make_unique<RecordingDialogs>(*replay, recorder);
    c.dialogs = recordingDialogs.get();
}

void MainWindow::Impl::wire(MainWindow& window) {
    merge::Workbench* wb = &workbench;
    const merge::Controls& c = workbench.controls;
    // Enter in the insertion form inserts; Ctrl+O and Ctrl+S choose and save.
    for (QLineEdit* edit : {c.插入列编辑框, c.列标题编辑框, c.开始行编辑框, c.结束行编辑框}) {
        QPushButton* insert = c.插入列按钮;
        QObject::connect(edit, &QLineEdit::returnPressed, insert, [insert] { insert->click(); });
    }
    const auto clickOn = [&window](const QKeySequence& keys, QPushButton* button) {
        auto* shortcut = new QShortcut(keys, &window);
        QObject::connect(shortcut, &QShortcut::activated, button, [button] { button->click(); });
    };
    clickOn(QKeySequence(Qt::CTRL | Qt::Key_O), c.选择文件按钮);
    clickOn(QKeySequence(Qt::CTRL | Qt::Key_S), c.保存合并按钮);
    // Undo and redo of the table commands: keys only, no control of their own.
    // The grid's cell editor and the combo boxes' edit fields keep these keys
    // for their own text.
    const auto shortcut = [&window](QKeyCombination keys, auto action) {
        QObject::connect(new QShortcut(QKeySequence(keys), &window), &QShortcut::activated, action);
    };
    shortcut(Qt::CTRL | Qt::Key_Z, [&window] { window.undo(); });
    shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_Z, [&window] { window.redo(); });
    shortcut(Qt::CTRL | Qt::Key_Y, [&window] { window.redo(); });
    // The form's boxes leave the keys to the table, 列标题编辑框 only once its
    // own typing has nothing to take back.
    auto* undoKeys = new TableUndoKeys(window);
    undoKeys->keepOwnTyping(c.列标题编辑框);
    for (QLineEdit* edit : {c.插入列编辑框, c.列标题编辑框, c.开始行编辑框, c.结束行编辑框})
        edit->installEventFilter(undoKeys);
    QObject::connect(c.高级表格1, &grid::MergeGrid::cellEdited,
                     [wb](int row, int column, const QByteArray& before, const QByteArray& after) {
                         wb->history.record(merge::cellEdit(*wb, row, column, before.toStdString(),
                                                            after.toStdString()),
                                            *wb);
                     });
    // The grid's context menu: the session's steps saved as a script. The
    // window holds the action too, so its keys work wherever the focus is.
    auto* saveSteps = new QAction(QStringLiteral("保存合并步骤…"), &window);
    saveSteps->setObjectName(QStringLiteral("保存合并步骤"));
    saveSteps->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    QObject::connect(saveSteps, &QAction::triggered, &window, [this] { saveStepsAs(); });
    window.addAction(saveSteps);
    c.高级表格1->addAction(saveSteps);
    auto* replaySteps = new QAction(QStringLiteral("重放合并步骤…"), &window);
    replaySteps->setObjectName(QStringLiteral("重放合并步骤"));
    replaySteps->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    QObject::connect(replaySteps, &QAction::triggered, &window, [this] { replayChosenSteps(); });
    window.addAction(replaySteps);
    c.高级表格1->addAction(replaySteps);
    c.高级表格1->setContextMenuPolicy(Qt::ActionsContextMenu);
    QObject::connect(c.行选择框, &QCheckBox::clicked, [wb] { merge::switchRowRange(*wb); });
    QObject::connect(c.关联列选择框, &QCheckBox::clicked,
                     [wb] { merge::refreshKeyColumnList(*wb); });
    QObject::connect(c.选择文件按钮, &QPushButton::clicked, [this, wb] {
        recorded(QStringLiteral("click 选择文件按钮"),
                 [this, wb] { choosing([wb] { merge::chooseSourceWorkbook(*wb); }); });
    });

    // The engine's viewer as a column picker: it follows the chosen sheet, the
    // typed column and the row range, and a click on a column heading types its letter.
    QObject::connect(&excel::ViewerAnnouncer::instance(), &excel::ViewerAnnouncer::viewerMade,
                     &window, [this, &window](excel::WorkbookViewer* made) {
                         if (claimingViewer)
                             adoptViewer(window, made);
                     });
    QObject::connect(c.表组合框, &QComboBox::currentIndexChanged, &window,
                     [this] { viewerFollowsSheet(); });
    // Choosing the sheet shown already brings back a viewer the user closed.
    QObject::connect(c.表组合框, &QComboBox::activated, &window, [this] { viewerFollowsSheet(); });
    QObject::connect(c.插入列编辑框, &QLineEdit::textChanged, &window,
                     [this] { viewerFollowsColumn(); });
    QObject::connect(c.行选择框, &QCheckBox::toggled, &window, [this] { viewerFollowsRows(); });
    for (QLineEdit* edit : {c.开始行编辑框, c.结束行编辑框})
        QObject::connect(edit, &QLineEdit::textChanged, &window, [this] { viewerFollowsRows(); });
    QObject::connect(c.插入列按钮, &QPushButton::clicked, [this, wb] {
        recorded(QStringLiteral("click 插入列按钮"), [wb] { merge::insertColumn(*wb); });
    });
    // The cursor is kept with the deletions, as they act on its cell.
    QObject::connect(c.删除行按钮, &QPushButton::clicked, [this, wb] {
        recorder.beginAtCursor();
        merge::deleteCurrentRow(*wb);
        recorder.finish(QStringLiteral("click 删除行按钮"));
    });
    QObject::connect(c.删除列按钮, &QPushButton::clicked, [this, wb] {
        recorder.beginAtCursor();
        merge::deleteCurrentColumn(*wb);
        recorder.finish(QStringLiteral("click 删除列按钮"));
    });
    QObject::connect(c.清空数据按钮, &QPushButton::clicked, [this, wb] {
        recorded(QStringLiteral("click 清空数据按钮"), [wb] { merge::clearData(*wb); });
    });
    QObject::connect(c.保存合并按钮, &QPushButton::clicked, [this, wb] {
        recorded(QStringLiteral("click 保存合并按钮"), [wb] { merge::saveMergedWorkbook(*wb); });
    });
}

void MainWindow::Impl::saveStepsAs() {
    const std::optional<QString> path = plainDialogs->chooseFile(stepsDialog);
    if (!path)
        return;
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(recorder.script(QDateTime::currentDateTime())) < 0 || !file.commit())
        plainDialogs->notice(QStringLiteral("提示"), QStringLiteral("无法保存合并步骤：") + *path);
}

void MainWindow::Impl::replayChosenSteps() {
    if (replay->running())
        return;
    if (const std::optional<QString> path = plainDialogs->chooseFile(replayDialog))
        replay->start(*path);
}

void MainWindow::Impl::adoptViewer(MainWindow& window, excel::WorkbookViewer* made) {
    viewer = made;
    viewer->setCompanion(&window);
    QLineEdit* letterBox = workbench.controls.插入列编辑框;
    excel::WorkbookViewer* picker = viewer;
    QObject::connect(
        viewer, &excel::WorkbookViewer::columnClicked, letterBox, [letterBox, picker](int column) {
            // The letter box takes one letter, A to Z; a column after Z
            // is inserted by the viewer's own command.
            const std::string letter = merge::columnToLetter(column);
            if (merge::letterToColumn(letter) == 0) {
                picker->showStatus(QStringLiteral("%1 列在 Z 之后：插入列编辑框只能填 A-Z，"
                                                  "Z 之后的列请选中后按“插入所选列”插入")
                                       .arg(QString::fromStdString(letter)));
                return;
            }
            picker->showStatus(QString());
            if (!letterBox->isEnabled())
                return;
            letterBox->selectAll();
            letterBox->insert(QString::fromStdString(letter));
        });
    QObject::connect(
        viewer, &excel::WorkbookViewer::insertSelectedRequested, &window, [this, &window] {
            const merge::ColumnSelection selection = window.viewerSelection();
            recorder.beginSelection(selection);
            merge::insertSelectedColumns(workbench, selection);
            recorder.finish(QStringLiteral("click ") + viewer->insertButton()->objectName());
        });
    viewerFollowsColumn();
    viewerFollowsRows();
}

void MainWindow::Impl::viewerFollowsSheet() {
    const QComboBox* sheets = workbench.controls.表组合框;
    if (viewer && sheets->currentIndex() >= 0)
        viewer->showSheet(sheets->itemText(sheets->currentIndex()));
}

void MainWindow::Impl::viewerFollowsColumn() {
    if (!viewer)
        return;
    viewer->highlightColumn(
        merge::letterToColumn(workbench.controls.插入列编辑框->text().toStdString()));
}

void MainWindow::Impl::viewerFollowsRows() {
    if (!viewer)
        return;
    const merge::Controls& c = workbench.controls;
    bool firstOk = false;
    bool lastOk = false;
    const int first = c.开始行编辑框->text().toInt(&firstOk);
    const int last = c.结束行编辑框->text().toInt(&lastOk);
    if (c.行选择框->isChecked() && firstOk && lastOk)
        viewer->highlightRows(first, last);
    else
        viewer->highlightRows(0, 0);
}

void MainWindow::Impl::startUp() {
    if (!Excel程序1.startExcel()) {
        workbench.controls.dialogs->notice(QStringLiteral("信息："),
                                           QStringLiteral("你的计算机上没有安装EXCEL程序"));
        return;
    }
    started = true;
    const merge::Controls& c = workbench.controls;
    气球提示框1->addTip(c.插入列编辑框, QStringLiteral("选择EXCEL文件中待插入的列（A-Z）"));
    气球提示框1->addTip(c.列标题编辑框,
                        QStringLiteral("插入列时取的列标题，如果为空则为EXCEL表列标题"));
    气球提示框1->addTip(c.关联列选择框, QStringLiteral("插入新列时是否与已经插入的某列相关联"));
    气球提示框1->addTip(c.关联列组合框,
                        QStringLiteral("如果选择了关联列选择，就选择已经插入的某列作为关联列"));
    气球提示框1->addTip(c.行选择框,
                        QStringLiteral("如果不选择就插入一列，选择则只插入一列中的选择行插入"));
    气球提示框1->addTip(c.开始行编辑框, QStringLiteral("EXCEL表中一列中的开始行"));
    气球提示框1->addTip(c.结束行编辑框, QStringLiteral("EXCEL表中一列中的结束行"));
    merge::resetMergeTable(workbench);
}

QIcon programIcon() {
    // The installed theme's icon where the desktop has one, else the same
    // picture built into the program (drawn by Qt's SVG icon engine).
    return QIcon::fromTheme(QStringLiteral("io.github.vostrel.Vostrel"),
                            QIcon(QStringLiteral(":/vostrel/io.github.vostrel.Vostrel.svg")));
}

MainWindow::MainWindow(const automation::ServerRegistry& registry, merge::UserDialogs* dialogs,
                       QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setWindowTitle(QStringLiteral("Vostrel"));
    // Every window of the program (the viewer and the dialogs too) shows it.
    QGuiApplication::setWindowIcon(programIcon());
    setFixedSize(kClientWidth, kClientHeight);
    setFont(layoutFont());
    impl_ = std::make_unique<Impl>(*this, registry, dialogs);
    impl_->wire(*this);
    setAcceptDrops(true);
    impl_->startUp();
}

void MainWindow::Impl::shutDown() {
    if (journal)
        journal->finish(workbench);
    Excel程序1.quitExcel();
    Excel程序1.releaseExcel();
}

MainWindow::~MainWindow() {
    impl_->shutDown();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) {
        // No step of a replay runs on a closed window.
        impl_->replay->stop();
        impl_->shutDown();
    }
}

QFont MainWindow::layoutFont() {
    // The desktop's family at the pixel size the layout was drawn for; pixels
    // are device-independent, so a high-DPI scale factor still enlarges it.
    QFont font = QApplication::font();
    font.setPixelSize(kFontPixelSize);
    return font;
}

bool MainWindow::started() const {
    return impl_->started;
}

merge::Workbench& MainWindow::workbench() {
    return impl_->workbench;
}

const std::vector<QWidget*>& MainWindow::namedControls() const {
    return impl_->namedControls;
}

excel::WorkbookViewer* MainWindow::viewer() const {
    return impl_->viewer.data();
}

merge::ColumnSelection MainWindow::viewerSelection() const {
    merge::ColumnSelection selection;
    selection.sheet = 0;
    if (!impl_->viewer)
        return selection;
    const excel::WorkbookViewer::Picked picked = impl_->viewer->picked();
    selection.sheet = picked.sheet + 1;
    selection.columns = picked.columns;
    if (picked.firstRow > 0)
        selection.rows = merge::RowSpan{picked.firstRow, picked.lastRow};
    return selection;
}

QWidget* MainWindow::namedControl(const QString& name) const {
    for (QWidget* control : impl_->namedControls) {
        if (control->objectName() == name)
            return control;
    }
    return nullptr;
}

void MainWindow::setJournal(std::unique_ptr<merge::TableJournal> journal) {
    impl_->journal = std::move(journal);
    impl_->workbench.journal = impl_->journal.get();
}

void MainWindow::chooseSourceFile(const QString& path) {
    // A full path, as the dialog confirms; the dialog remembers it for next time.
    const QString fullPath = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    impl_->recorder.begin();
    impl_->choosing([this, &fullPath] { merge::openSourceWorkbook(impl_->workbench, fullPath); });
    impl_->recorder.answeredFile(fullPath);
    impl_->recorder.finish(QStringLiteral("click 选择文件按钮"));
}

bool MainWindow::undo() {
    impl_->recorder.begin();
    const bool done = merge::undoTableCommand(impl_->workbench);
    impl_->recorder.finish(done ? QStringLiteral("undo") : QString());
    return done;
}

bool MainWindow::redo() {
    impl_->recorder.begin();
    const bool done = merge::redoTableCommand(impl_->workbench);
    impl_->recorder.finish(done ? QStringLiteral("redo") : QString());
    return done;
}

bool MainWindow::realign(merge::KeyReadings readings) {
    impl_->recorder.begin();
    const bool done = merge::realignLast(impl_->workbench, readings);
    impl_->recorder.finish(done ? StepRecorder::realignStep(readings) : QString());
    return done;
}

bool MainWindow::isStepsFile(const QString& path) {
    return QFileInfo(path).suffix().compare(QStringLiteral("vostrel"), Qt::CaseInsensitive) == 0;
}

void MainWindow::openFile(const QString& path) {
    if (isStepsFile(path))
        replaySteps(path);
    else
        chooseSourceFile(path);
}

void MainWindow::replaySteps(const QString& path) {
    impl_->replay->start(path);
}

bool MainWindow::replaying() const {
    return impl_->replay->running();
}

QByteArray MainWindow::recordedSteps(const QDateTime& when) const {
    return impl_->recorder.script(when);
}

void MainWindow::showEvent(QShowEvent* event) {
    if (!impl_->shownOnce) {
        impl_->shownOnce = true;
        if (const QScreen* screen = this->screen()) {
            // Centre the frame (title bar and border included where known).
            const QRect area = screen->availableGeometry();
            const QSize frameExtra = frameGeometry().size() - size();
            const QRect frame =
                QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size() + frameExtra, area);
            move(frame.topLeft());
        }
    }
    QWidget::showEvent(event);
}

namespace {

/// The one local file a drag carries, or the empty text.
QString droppedFile(const QMimeData* data) {
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return {};
    const QString path = urls.front().toLocalFile();
    return QFileInfo(path).isFile() ? path : QString();
}

} // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (!droppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QString path = droppedFile(event->mimeData());
    if (path.isEmpty() || !impl_->started || replaying())
        return;
    event->acceptProposedAction();
    // A file dropped is chosen as the open dialog would choose it; recorded
    // steps are replayed.
    openFile(path);
}

int runMainWindow(const automation::ServerRegistry& registry, merge::UserDialogs* dialogs,
                  const QString& file) {
    MainWindow window(registry, dialogs);
    if (!window.started())
        return 0;
    window.show();
    // The question about a table left unsaved comes before the window takes
    // any input: its modal box runs before the event loop does.
    merge::UserDialogs& asking = *window.workbench().controls.dialogs;
    recoverAndStartJournal(window, defaultJournalFolder(), [&asking](const QString& question) {
        return std::optional<bool>(asking.question(QStringLiteral("提示"), question));
    });
    // From inside the event loop, so the window is on screen behind the
    // progress and any notice, as when the file is picked in the dialog.
    if (!file.isEmpty())
        QTimer::singleShot(0, &window, [&window, file] { window.openFile(file); });
    return QApplication::exec();
}

} // namespace vostrel::app
