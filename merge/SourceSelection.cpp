#include "merge/SourceSelection.h"

#include "excel/ExcelWorkbook.h"
#include "merge/Workbench.h"

#include <QComboBox>
#include <QLineEdit>

namespace vostrel::merge {

namespace {

// The workbook layer's reason already names the file.
QString unopenableNotice(const QString& path, const std::string& reason) {
    if (!reason.empty())
        return QString::fromStdString(reason);
    return QStringLiteral("无法打开文件“%1”").arg(path);
}

} // namespace

void chooseSourceWorkbook(Workbench& workbench) {
    const Controls& c = workbench.controls;
    const std::optional<QString> chosen = c.dialogs->chooseFile(*c.通用对话框1);
    if (!chosen)
        return;
    openSourceWorkbook(workbench, *chosen);
}

void openSourceWorkbook(Workbench& workbench, const QString& path) {
    const Controls& c = workbench.controls;
    c.通用对话框1->fileName = path;
    workbench.state.sourcePath = path.toStdString();
    const QString fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    c.文件名编辑框->setText(fileName);

    c.Excel程序1->setVisible(true);
    c.Excel工作簿1->attachWorkbook(*c.Excel程序1);
    c.Excel工作簿1->closeWorkbooks();
    const excel::OperationResult opened = c.Excel工作簿1->openWorkbook(workbench.state.sourcePath);

    c.表组合框->clear();
    if (!opened.ok) {
        // The earlier workbook is already closed; the sheet list stays empty so a
        // following insertion asks for a workbook.
        c.dialogs->notice(QStringLiteral("提示"), unopenableNotice(path, opened.reason));
        return;
    }
    const int sheets = c.Excel工作簿1->sheetCount();
    for (int i = 1; i <= sheets; ++i) {
        c.Excel工作簿1->setCurrentSheet(i);
        c.表组合框->addItem(QString::fromStdString(c.Excel工作簿1->sheetName()));
    }
    if (c.表组合框->count() > 0)
        c.表组合框->setCurrentIndex(0);
}

} // namespace vostrel::merge
