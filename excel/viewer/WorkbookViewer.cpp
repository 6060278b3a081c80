#include "excel/viewer/WorkbookViewer.h"

#include "excel/viewer/SheetModel.h"

#include <QHeaderView>
#include <QLabel>
#include <QStringList>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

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
    window_->setWindowTitle(QStringLiteral("Vostrel 工作簿查看器"));
    window_->resize(820, 520);
    auto* layout = new QVBoxLayout(window_.get());
    layout->addWidget(tabs_);
    layout->addWidget(nothingOpen_);
    nothingOpen_->setAlignment(Qt::AlignCenter);
    tabs_->setDocumentMode(true);
    tabs_->setTabPosition(QTabWidget::South);
    QObject::connect(tabs_, &QTabWidget::currentChanged, tabs_, [this](int tab) { makeView(tab); });
}

WorkbookViewer::~WorkbookViewer() = default;

void WorkbookViewer::showWorkbooks(const std::vector<engine::ShownWorkbook>& open) {
    // The tab bar lays its tabs out on every change while it is visible: it is
    // hidden while the tabs are replaced, so a workbook of thousands of sheets
    // is laid out once.
    tabs_->setVisible(false);
    pending_.clear();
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
            } else {
                // An empty page; its table is made when the tab is first shown.
                auto* page = new QWidget;
                auto* layout = new QVBoxLayout(page);
                layout->setContentsMargins(0, 0, 0, 0);
                tabs_->addTab(page, prefix + name);
                pending_.push_back({workbook, &sheet});
            }
        }
    }
    window_->setWindowTitle(names.isEmpty() ? QStringLiteral("Vostrel 工作簿查看器")
                                            : QStringLiteral("Vostrel 工作簿查看器 - ") +
                                                  names.join(QStringLiteral("、")));
    makeView(tabs_->currentIndex());
    tabs_->setVisible(tabs_->count() > 0);
    nothingOpen_->setVisible(tabs_->count() == 0);
    window_->show();
    window_->raise();
}

void WorkbookViewer::makeView(int tab) {
    if (tab < 0 || static_cast<std::size_t>(tab) >= pending_.size() || !pending_[tab].sheet)
        return;
    PendingView pending = std::move(pending_[tab]);
    pending_[tab] = {};
    tabs_->widget(tab)->layout()->addWidget(sheetView(std::move(pending.workbook), *pending.sheet));
}

QTableView* WorkbookViewer::viewOnTab(int tab) {
    QWidget* page = tabs_->widget(tab);
    if (!page)
        return nullptr;
    makeView(tab);
    return page->findChild<QTableView*>();
}

void WorkbookViewer::hideViewer() {
    window_->hide();
}

} // namespace vostrel::excel
