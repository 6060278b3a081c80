#include "excel/viewer/WorkbookViewer.h"

#include "excel/viewer/SheetModel.h"
#include "excel/viewer/ViewerPlacement.h"

#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStringList>
#include <QStringListModel>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>

namespace vostrel::excel {

namespace {

/// Enter in a sheet's table asks for the selected columns to be inserted.
class EnterInserts : public QObject {
public:
    EnterInserts(WorkbookViewer* viewer, QObject* parent) : QObject(parent), viewer_(viewer) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                emit viewer_->insertSelectedRequested();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    WorkbookViewer* viewer_;
};

QTableView* sheetView(std::shared_ptr<const engine::Workbook> workbook,
                      const engine::Sheet& sheet) {
    auto* view = new QTableView;
    // Fixed row heights: nothing is measured per row, so a million rows open at
    // once. Set before the model comes, they apply as the rows are made instead
    // of in a pass over a million rows afterwards.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    auto* model = new SheetModel(std::move(workbook), sheet, view);
    view->setModel(model);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setWordWrap(false);
    return view;
}

/// Rows picked by their numbers: a press (Shift: from the last pressed row)
/// and a drag over them select whole rows; with Ctrl held they are added to
/// what is selected (the columns picked by their headings stay as they are)
/// instead of toggling it, so columns can be narrowed to rows.
void pickRowsByNumbers(QTableView* view) {
    QHeaderView* numbers = view->verticalHeader();
    // The table's own handling toggles cells under Ctrl; this one replaces it.
    QObject::disconnect(numbers, &QHeaderView::sectionPressed, view, nullptr);
    QObject::disconnect(numbers, &QHeaderView::sectionEntered, view, nullptr);
    struct Drag {
        int anchor = -1;
        QItemSelection base; // what stays selected besides the dragged rows
    };
    auto drag = std::make_shared<Drag>();
    const auto selectRows = [view, drag](int row) {
        QItemSelectionModel* selection = view->selectionModel();
        const QAbstractItemModel* model = view->model();
        if (!selection || !model || model->columnCount() == 0)
            return;
        QItemSelection rows = drag->base;
        rows.select(model->index(std::min(drag->anchor, row), 0),
                    model->index(std::max(drag->anchor, row), model->columnCount() - 1));
        selection->select(rows, QItemSelectionModel::ClearAndSelect);
        selection->setCurrentIndex(model->index(row, 0), QItemSelectionModel::NoUpdate);
    };
    QObject::connect(
        numbers, &QHeaderView::sectionPressed, view, [view, drag, selectRows](int row) {
            const Qt::KeyboardModifiers keys = QGuiApplication::keyboardModifiers();
            if (!(keys & Qt::ShiftModifier) || drag->anchor < 0)
                drag->anchor = row;
            drag->base =
                keys & Qt::ControlModifier ? view->selectionModel()->selection() : QItemSelection();
            selectRows(row);
        });
    // Emitted while the button is held over the numbers.
    QObject::connect(numbers, &QHeaderView::sectionEntered, view, selectRows);
}

} // namespace

WorkbookViewer::WorkbookViewer()
    : window_(std::make_unique<QWidget>()), pages_(new QStackedWidget), tabBar_(new QTabBar),
      chooserRow_(new QWidget), chooserLabel_(new QLabel), chooser_(new QComboBox),
      chooserList_(new QStringListModel(chooser_)),
      nothingOpen_(new QLabel(QStringLiteral("没有打开的工作簿"))), status_(new QLabel),
      insertButton_(new QPushButton(QStringLiteral("插入所选列"))) {
    window_->setObjectName(QStringLiteral("工作簿查看器"));
    // The viewer serves the main window: left open on its own, it never keeps
    // the program running.
    window_->setAttribute(Qt::WA_QuitOnClose, false);
    window_->setWindowTitle(QStringLiteral("Vostrel 工作簿查看器"));
    window_->resize(kWidth, kHeight);
    // Shown beside the main window, it leaves the keyboard focus there.
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(window_.get());
    layout->addWidget(pages_, 1);
    layout->addWidget(nothingOpen_, 1);
    layout->addWidget(tabBar_);
    layout->addWidget(chooserRow_);
    auto* commandRow = new QHBoxLayout;
    commandRow->addWidget(status_, 1);
    commandRow->addWidget(insertButton_);
    layout->addLayout(commandRow);
    status_->setObjectName(QStringLiteral("查看器状态栏"));
    status_->setTextFormat(Qt::PlainText);
    insertButton_->setObjectName(QStringLiteral("插入所选列按钮"));
    insertButton_->setToolTip(QStringLiteral("把查看器中选择的列（可以多选，也可以只选其中几行）"
                                             "按顺序插入表中"));
    // A click leaves the keyboard focus where it was, in the main window.
    insertButton_->setFocusPolicy(Qt::NoFocus);
    QObject::connect(insertButton_, &QPushButton::clicked, this,
                     [this] { emit insertSelectedRequested(); });
    nothingOpen_->setAlignment(Qt::AlignCenter);
    tabBar_->setDocumentMode(true);
    tabBar_->setShape(QTabBar::RoundedSouth);
    tabBar_->setExpanding(false);
    tabBar_->setUsesScrollButtons(true);
    QObject::connect(tabBar_, &QTabBar::currentChanged, this,
                     [this](int tab) { setCurrentSheet(tab); });

    auto* row = new QHBoxLayout(chooserRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(chooserLabel_);
    row->addWidget(chooser_, 1);
    chooserLabel_->setBuddy(chooser_);
    chooser_->setObjectName(QStringLiteral("工作表选择框"));
    chooser_->setModel(chooserList_);
    // Its width does not depend on measuring every sheet's name.
    chooser_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    chooser_->setMinimumContentsLength(24);
    chooser_->setMaxVisibleItems(20);
    // Typing finds the sheets whose names contain the text; Enter on a whole
    // name, or a pick from the list, shows that sheet. Nothing typed is added.
    chooser_->setEditable(true);
    chooser_->setInsertPolicy(QComboBox::NoInsert);
    chooser_->completer()->setFilterMode(Qt::MatchContains);
    chooser_->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    chooser_->completer()->setCompletionMode(QCompleter::PopupCompletion);
    QObject::connect(chooser_, &QComboBox::currentIndexChanged, this,
                     [this](int sheet) { setCurrentSheet(sheet); });
    // Text that names no sheet is put back to the shown sheet's name.
    QObject::connect(chooser_->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (current_ >= 0)
            chooser_->setEditText(labels_.value(current_));
    });
    tabBar_->hide();
    chooserRow_->hide();
    pages_->hide();
    emit ViewerAnnouncer::instance().viewerMade(this);
}

ViewerAnnouncer& ViewerAnnouncer::instance() {
    static ViewerAnnouncer announcer;
    return announcer;
}

WorkbookViewer::~WorkbookViewer() {
    // The window's widgets report nothing (a focus lost as the window closes)
    // to a viewer half destroyed.
    tabBar_->disconnect(this);
    insertButton_->disconnect(this);
    chooser_->disconnect(this);
    chooser_->lineEdit()->disconnect(this);
}

void WorkbookViewer::clearSheets() {
    current_ = -1;
    for (const ShownSheet& shown : sheets_) {
        if (shown.page) {
            pages_->removeWidget(shown.page);
            delete shown.page;
        }
    }
    sheets_.clear();
    labels_.clear();
    const QSignalBlocker quietTabs(tabBar_);
    const QSignalBlocker quietChooser(chooser_);
    while (tabBar_->count() > 0)
        tabBar_->removeTab(tabBar_->count() - 1);
    chooserList_->setStringList({});
}

void WorkbookViewer::showWorkbooks(const std::vector<engine::ShownWorkbook>& open) {
    // Hidden while it changes, the tab bar lays its tabs out once, when shown.
    tabBar_->hide();
    chooserRow_->hide();
    clearSheets();
    QStringList names;
    for (const auto& shown : open)
        if (shown.workbook)
            names.append(QString::fromStdString(shown.name));
    // Sheets of several workbooks could share a name: labels carry the workbook's too.
    const bool several = names.size() > 1;
    for (const auto& shown : open) {
        const auto& workbook = shown.workbook;
        if (!workbook)
            continue;
        const QString prefix =
            several ? QString::fromStdString(shown.name) + QStringLiteral(": ") : QString();
        for (std::size_t i = 0; i < workbook->sheetCount(); ++i) {
            const engine::Sheet& sheet = workbook->sheet(i);
            const QString name = QString::fromStdString(sheet.name());
            sheets_.push_back({workbook, &sheet, name, nullptr});
            labels_.append(prefix + name);
        }
    }
    const bool useTabs = sheetCount() <= kMostTabs;
    if (useTabs) {
        const QSignalBlocker quiet(tabBar_);
        for (const QString& label : std::as_const(labels_))
            tabBar_->addTab(label);
    } else {
        const QSignalBlocker quiet(chooser_);
        chooserList_->setStringList(labels_);
        chooserLabel_->setText(QStringLiteral("工作表（共%1张）：").arg(sheetCount()));
    }
    window_->setWindowTitle(names.isEmpty() ? QStringLiteral("Vostrel 工作簿查看器")
                                            : QStringLiteral("Vostrel 工作簿查看器 - ") +
                                                  names.join(QStringLiteral("、")));
    setCurrentSheet(0);
    const bool any = sheetCount() > 0;
    pages_->setVisible(any);
    tabBar_->setVisible(any && useTabs);
    chooserRow_->setVisible(!useTabs);
    nothingOpen_->setVisible(!any);
    instanceVisible_ = true;
    showBesideCompanion();
}

void WorkbookViewer::setCurrentSheet(int sheet) {
    if (sheet < 0 || sheet >= sheetCount() || sheet == current_)
        return;
    current_ = sheet;
    {
        // The chooser that is not in use holds nothing.
        const QSignalBlocker quietTabs(tabBar_);
        const QSignalBlocker quietChooser(chooser_);
        if (sheet < tabBar_->count())
            tabBar_->setCurrentIndex(sheet);
        if (sheet < chooser_->count()) {
            chooser_->setCurrentIndex(sheet);
            chooser_->setEditText(labels_[sheet]);
        }
    }
    pages_->setCurrentWidget(pageOfSheet(sheet));
    applyHighlight();
}

QStringList WorkbookViewer::sheetLabels() const {
    return labels_;
}

void WorkbookViewer::setCompanion(QWidget* companion) {
    companion_ = companion;
}

void WorkbookViewer::showBesideCompanion() {
    if (window_->isVisible()) {
        window_->raise();
        return;
    }
    // Placed anew each time it opens, so it comes up beside the companion
    // wherever that went meanwhile, unless the user moved or resized it
    // since it was last placed: then it opens where they left it.
    const bool arrangedByUser = placed_.isValid() && !stillAsPlaced();
    if (arrangedByUser)
        keepInsideScreen();
    else
        placeBesideCompanion();
    window_->show();
    // The frame's size is known once the window is shown: placed again with it.
    if (!arrangedByUser)
        placeBesideCompanion();
    window_->raise();
}

QSize WorkbookViewer::frameExtra() const {
    QSize extra = window_->frameGeometry().size() - window_->size();
    // Until the window system has framed the viewer, its frame is taken to be
    // the companion's: both are ordinary windows of the same window manager.
    if (extra.isNull() && companion_ && companion_->isVisible())
        extra = companion_->frameGeometry().size() - companion_->size();
    return extra;
}

bool WorkbookViewer::stillAsPlaced() const {
    // The window manager may shift a frame placed with a guessed frame size
    // by up to that frame's size; more than that, the user moved it.
    const QSize extra = frameExtra();
    const int slack = std::max(extra.width(), extra.height());
    const QRect now = window_->frameGeometry();
    return std::abs(now.left() - placed_.left()) <= slack &&
           std::abs(now.top() - placed_.top()) <= slack &&
           std::abs(now.width() - placed_.width()) <= slack &&
           std::abs(now.height() - placed_.height()) <= slack;
}

void WorkbookViewer::placeBesideCompanion() {
    const bool beside = companion_ && companion_->isVisible();
    const QScreen* screen = beside ? companion_->screen() : window_->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize extra = frameExtra();
    const QRect frame = viewerFrameBeside(screen->availableGeometry(),
                                          beside ? companion_->frameGeometry() : QRect(),
                                          QSize(kWidth, kHeight) + extra);
    window_->resize(frame.size() - extra);
    window_->move(frame.topLeft());
    placed_ = frame;
}

void WorkbookViewer::keepInsideScreen() {
    const QScreen* screen = window_->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect frame = window_->frameGeometry();
    if (area.contains(frame))
        return;
    const QSize extra = frameExtra();
    const QSize size = frame.size().boundedTo(area.size());
    window_->resize(size - extra);
    window_->move(std::clamp(frame.x(), area.left(), area.left() + area.width() - size.width()),
                  std::clamp(frame.y(), area.top(), area.top() + area.height() - size.height()));
}

void WorkbookViewer::showSheet(const QString& name) {
    const auto found =
        std::find_if(sheets_.begin(), sheets_.end(),
                     [&name](const ShownSheet& shown) { return shown.name == name; });
    if (found == sheets_.end())
        return;
    setCurrentSheet(static_cast<int>(found - sheets_.begin()));
    if (instanceVisible_)
        showBesideCompanion();
}

void WorkbookViewer::highlightColumn(int column) {
    column_ = std::max(column, 0);
    applyHighlight();
}

void WorkbookViewer::highlightRows(int first, int last) {
    firstRow_ = first > 0 && last >= first ? first : 0;
    lastRow_ = firstRow_ > 0 ? last : 0;
    applyHighlight();
}

void WorkbookViewer::applyHighlight() {
    QTableView* view = current_ >= 0 ? viewOfSheet(current_) : nullptr;
    auto* model = view ? qobject_cast<SheetModel*>(view->model()) : nullptr;
    if (!model)
        return;
    model->setHighlight(column_ - 1, firstRow_ - 1, lastRow_ - 1);
    // Bring the marked column (and the first marked row) into view.
    const int column = model->highlightedColumn();
    if (column >= 0 && model->rowCount() > 0) {
        const int row = firstRow_ > 0 ? std::min(firstRow_ - 1, model->rowCount() - 1)
                                      : std::max(view->rowAt(0), 0);
        view->scrollTo(model->index(row, column));
    }
}

QWidget* WorkbookViewer::pageOfSheet(int sheet) {
    if (sheet < 0 || sheet >= sheetCount())
        return nullptr;
    ShownSheet& shown = sheets_[static_cast<std::size_t>(sheet)];
    if (shown.page)
        return shown.page;
    if (shown.sheet->kind() == engine::Sheet::Kind::Chart) {
        auto* note =
            new QLabel(QStringLiteral("图表工作表“%1”：没有单元格可显示。").arg(shown.name));
        note->setAlignment(Qt::AlignCenter);
        shown.page = note;
    } else {
        QTableView* view = sheetView(shown.workbook, *shown.sheet);
        QObject::connect(view->horizontalHeader(), &QHeaderView::sectionClicked, this,
                         [this](int section) { emit columnClicked(section + 1); });
        view->installEventFilter(new EnterInserts(this, view));
        pickRowsByNumbers(view);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(view, &QWidget::customContextMenuRequested, this,
                         [this, view](const QPoint& at) {
                             QMenu menu(view);
                             QAction* insert = menu.addAction(QStringLiteral("插入所选列"));
                             insert->setEnabled(view->selectionModel()->hasSelection());
                             if (menu.exec(view->viewport()->mapToGlobal(at)) == insert)
                                 emit insertSelectedRequested();
                         });
        shown.page = view;
    }
    pages_->addWidget(shown.page);
    return shown.page;
}

QTableView* WorkbookViewer::viewOfSheet(int sheet) {
    return qobject_cast<QTableView*>(pageOfSheet(sheet));
}

WorkbookViewer::Picked WorkbookViewer::picked() const {
    Picked result;
    if (current_ < 0)
        return result;
    auto* view = qobject_cast<QTableView*>(sheets_[static_cast<std::size_t>(current_)].page);
    if (!view || !view->model())
        return result;
    result.sheet = current_;
    const int rows = view->model()->rowCount();
    const int columns = view->model()->columnCount();
    std::set<int> picked;     // columns of headings and cells
    std::set<int> rowColumns; // columns of whole rows
    int firstRow = -1;
    int lastRow = -1;
    const auto takeRows = [&](int top, int bottom) {
        firstRow = firstRow < 0 ? top : std::min(firstRow, top);
        lastRow = std::max(lastRow, bottom);
    };
    for (const QItemSelectionRange& range : view->selectionModel()->selection()) {
        if (!range.isValid())
            continue;
        const bool wholeColumns = range.top() == 0 && range.bottom() == rows - 1;
        const bool wholeRows = range.left() == 0 && range.right() == columns - 1;
        std::set<int>& into = wholeRows && !wholeColumns ? rowColumns : picked;
        for (int column = range.left(); column <= range.right(); ++column)
            into.insert(column + 1);
        if (!wholeColumns)
            takeRows(range.top() + 1, range.bottom() + 1);
    }
    const std::set<int>& chosen = picked.empty() ? rowColumns : picked;
    result.columns.assign(chosen.begin(), chosen.end());
    if (firstRow > 0 && !result.columns.empty()) {
        result.firstRow = firstRow;
        result.lastRow = lastRow;
    }
    return result;
}

bool WorkbookViewer::selectBlocks(const std::vector<Block>& blocks) {
    QTableView* view = current_ >= 0 ? viewOfSheet(current_) : nullptr;
    if (!view || !view->model())
        return false;
    QAbstractItemModel* model = view->model();
    const int rows = model->rowCount();
    const int columns = model->columnCount();
    QItemSelection selection;
    int wholeColumn = 0; // the one whole column selected, 0 for none or several
    int wholeBlocks = 0;
    for (const Block& block : blocks) {
        const bool whole = block.firstRow == 0 && block.lastRow == 0;
        const int left = std::max(block.firstColumn, 1);
        const int right = std::min(block.lastColumn, columns);
        const int top = whole ? 1 : std::max(block.firstRow, 1);
        const int bottom = whole ? rows : std::min(block.lastRow, rows);
        if (left > right || top > bottom)
            continue;
        selection.select(model->index(top - 1, left - 1), model->index(bottom - 1, right - 1));
        if (whole) {
            ++wholeBlocks;
            wholeColumn = left == right ? left : 0;
        }
    }
    view->selectionModel()->clearSelection();
    if (selection.isEmpty())
        return false;
    view->selectionModel()->select(selection, QItemSelectionModel::Select);
    const QItemSelectionRange& first = selection.front();
    view->scrollTo(model->index(first.top(), first.left()));
    if (wholeBlocks == 1 && selection.size() == 1 && wholeColumn > 0)
        emit columnClicked(wholeColumn);
    return true;
}

void WorkbookViewer::showStatus(const QString& text) {
    status_->setText(text);
}

QString WorkbookViewer::statusText() const {
    return status_->text();
}

void WorkbookViewer::hideViewer() {
    instanceVisible_ = false;
    window_->hide();
}

} // namespace vostrel::excel
