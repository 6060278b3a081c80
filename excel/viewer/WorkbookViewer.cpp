#include "excel/viewer/WorkbookViewer.h"

#include "excel/viewer/SheetModel.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QStringList>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace vostrel::excel {

namespace {

QTableView* sheetView(std::shared_ptr<const engine::Workbook> workbook,
                      const engine::Sheet& sheet) {
    auto* view = new QTableView;
    auto* model = new SheetModel(std::move(workbook), sheet, view);
    view->setModel(model);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setWordWrap(false);
    // Fixed row heights: nothing is measured per row, so a million rows open at once.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    return view;
}

} // namespace

WorkbookViewer::WorkbookViewer()
    : window_(std::make_unique<QWidget>()), tabs_(new QTabWidget),
      nothingOpen_(new QLabel(QStringLiteral("没有打开的工作簿"))) {
    window_->setObjectName(QStringLiteral("工作簿查看器"));
    // The viewer serves the main window: left open on its own, it never keeps
    // the program running.
    window_->setAttribute(Qt::WA_QuitOnClose, false);
    window_->setWindowTitle(QStringLiteral("Vostrel 工作簿查看器"));
    window_->resize(kWidth, kHeight);
    // Shown beside the main window, it leaves the keyboard focus there.
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(window_.get());
    layout->addWidget(tabs_);
    layout->addWidget(nothingOpen_);
    nothingOpen_->setAlignment(Qt::AlignCenter);
    tabs_->setDocumentMode(true);
    tabs_->setTabPosition(QTabWidget::South);
    QObject::connect(tabs_, &QTabWidget::currentChanged, tabs_, [this](int tab) {
        makeView(tab);
        applyHighlight(tab);
    });
    emit ViewerAnnouncer::instance().viewerMade(this);
}

ViewerAnnouncer& ViewerAnnouncer::instance() {
    static ViewerAnnouncer announcer;
    return announcer;
}

WorkbookViewer::~WorkbookViewer() = default;

void WorkbookViewer::showWorkbooks(const std::vector<engine::ShownWorkbook>& open) {
    // The tab bar lays its tabs out on every change while it is visible: it is
    // hidden while the tabs are replaced, so a workbook of thousands of sheets
    // is laid out once.
    tabs_->setVisible(false);
    pending_.clear();
    sheetNames_.clear();
    for (int i = tabs_->count() - 1; i >= 0; --i) {
        QWidget* page = tabs_->widget(i);
        tabs_->removeTab(i);
        delete page;
    }
    QStringList names;
    for (const auto& shown : open)
        if (shown.workbook)
            names.append(QString::fromStdString(shown.name));
    // Tabs of several workbooks could share a sheet name: they carry the workbook's too.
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
            if (sheet.kind() == engine::Sheet::Kind::Chart) {
                auto* note =
                    new QLabel(QStringLiteral("图表工作表“%1”：没有单元格可显示。").arg(name));
                note->setAlignment(Qt::AlignCenter);
                tabs_->addTab(note, prefix + name);
                pending_.push_back({});
                sheetNames_.push_back(name);
            } else {
                // An empty page; its table is made when the tab is first shown.
                auto* page = new QWidget;
                auto* layout = new QVBoxLayout(page);
                layout->setContentsMargins(0, 0, 0, 0);
                tabs_->addTab(page, prefix + name);
                pending_.push_back({workbook, &sheet});
                sheetNames_.push_back(name);
            }
        }
    }
    window_->setWindowTitle(names.isEmpty() ? QStringLiteral("Vostrel 工作簿查看器")
                                            : QStringLiteral("Vostrel 工作簿查看器 - ") +
                                                  names.join(QStringLiteral("、")));
    makeView(tabs_->currentIndex());
    applyHighlight(tabs_->currentIndex());
    tabs_->setVisible(tabs_->count() > 0);
    nothingOpen_->setVisible(tabs_->count() == 0);
    instanceVisible_ = true;
    showBesideCompanion();
}

void WorkbookViewer::setCompanion(QWidget* companion) {
    companion_ = companion;
}

void WorkbookViewer::showBesideCompanion() {
    if (window_->isVisible()) {
        window_->raise();
        return;
    }
    placeBesideCompanion();
    window_->show();
    // The frame's size is known once the window is shown: placed again with it.
    placeBesideCompanion();
    window_->raise();
}

void WorkbookViewer::placeBesideCompanion() {
    const QScreen* screen = companion_ ? companion_->screen() : window_->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize extra = window_->frameGeometry().size() - window_->size();
    QSize size = QSize(kWidth, kHeight).boundedTo(area.size() - extra);
    QPoint at = window_->frameGeometry().topLeft();
    if (companion_ && companion_->isVisible()) {
        // The side with more room; the window narrows to that room down to a
        // useful width, and only then overlaps the companion.
        const QRect beside = companion_->frameGeometry();
        const int right = area.right() - beside.right() - extra.width();
        const int left = beside.left() - area.left() - extra.width();
        const int room = std::max(left, right);
        constexpr int kUsefulWidth = 360;
        if (room >= kUsefulWidth)
            size.setWidth(std::min(size.width(), room));
        const int wide = size.width() + extra.width();
        at.setX(right >= left ? beside.right() + 1 : beside.left() - wide);
        at.setY(beside.top());
    }
    at.setX(std::clamp(at.x(), area.left(),
                       std::max(area.left(), area.right() + 1 - size.width() - extra.width())));
    at.setY(std::clamp(at.y(), area.top(),
                       std::max(area.top(), area.bottom() + 1 - size.height() - extra.height())));
    window_->resize(size);
    window_->move(at);
}

void WorkbookViewer::showSheet(const QString& name) {
    const auto found = std::find(sheetNames_.begin(), sheetNames_.end(), name);
    if (found == sheetNames_.end())
        return;
    tabs_->setCurrentIndex(static_cast<int>(found - sheetNames_.begin()));
    if (instanceVisible_)
        showBesideCompanion();
}

void WorkbookViewer::highlightColumn(int column) {
    column_ = std::max(column, 0);
    applyHighlight(tabs_->currentIndex());
}

void WorkbookViewer::highlightRows(int first, int last) {
    firstRow_ = first > 0 && last >= first ? first : 0;
    lastRow_ = firstRow_ > 0 ? last : 0;
    applyHighlight(tabs_->currentIndex());
}

void WorkbookViewer::applyHighlight(int tab) {
    QWidget* page = tabs_->widget(tab);
    auto* view = page ? page->findChild<QTableView*>() : nullptr;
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

void WorkbookViewer::makeView(int tab) {
    if (tab < 0 || static_cast<std::size_t>(tab) >= pending_.size() || !pending_[tab].sheet)
        return;
    PendingView pending = std::move(pending_[tab]);
    pending_[tab] = {};
    QTableView* view = sheetView(std::move(pending.workbook), *pending.sheet);
    QObject::connect(view->horizontalHeader(), &QHeaderView::sectionClicked, this,
                     [this](int section) { emit columnClicked(section + 1); });
    tabs_->widget(tab)->layout()->addWidget(view);
}

QTableView* WorkbookViewer::viewOnTab(int tab) {
    QWidget* page = tabs_->widget(tab);
    if (!page)
        return nullptr;
    makeView(tab);
    return page->findChild<QTableView*>();
}

void WorkbookViewer::hideViewer() {
    instanceVisible_ = false;
    window_->hide();
}

} // namespace vostrel::excel
