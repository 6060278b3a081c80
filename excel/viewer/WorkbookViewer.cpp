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
}

WorkbookViewer::~WorkbookViewer() = default;

void WorkbookViewer::showWorkbooks(const std::vector<engine::ShownWorkbook>& open) {
    while (tabs_->count() > 0) {
        QWidget* page = tabs_->widget(0);
        tabs_->removeTab(0);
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
            } else {
                tabs_->addTab(sheetView(workbook, sheet), prefix + name);
            }
        }
    }
    window_->setWindowTitle(names.isEmpty() ? QStringLiteral("Vostrel 工作簿查看器")
                                            : QStringLiteral("Vostrel 工作簿查看器 - ") +
                                                  names.join(QStringLiteral("、")));
    tabs_->setVisible(tabs_->count() > 0);
    nothingOpen_->setVisible(tabs_->count() == 0);
    window_->show();
    window_->raise();
}

void WorkbookViewer::hideViewer() {
    window_->hide();
}

} // namespace vostrel::excel
