#include "merge/SourceSelection.h"

#include "excel/ExcelWorkbook.h"
#include "merge/Workbench.h"

#include <QComboBox>
#include <QLineEdit>

#include <cstdint>
#include <memory>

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
    const QString offeredBefore = c.通用对话框1->fileName;
    const std::optional<QString> chosen = c.dialogs->chooseFile(*c.通用对话框1);
    if (!chosen)
        return;
    // A reading cancelled leaves the dialog offering what it offered before.
    c.通用对话框1->fileName = offeredBefore;
    openSourceWorkbook(workbench, *chosen);
}

void openSourceWorkbook(Workbench& workbench, const QString& chosen) {
    const Controls& c = workbench.controls;
    // Reading a large workbook is a long command. It is read while the earlier
    // workbook stays open, so that Cancel leaves everything as if the file had
    // not been chosen.
    const std::string path = chosen.toStdString();
    bool cancelled = false;
    excel::OperationResult opened;
    {
        std::unique_ptr<Progress> progress =
            c.dialogs->startProgress(QStringLiteral("正在打开工作簿……"));
        opened = c.Excel工作簿1->openWorkbookAlone(*c.Excel程序1, path,
                                                   [&](std::uint64_t done, std::uint64_t total) {
                                                       if (!progress->step(done, total))
                                                           cancelled = true;
                                                       return !cancelled;
                                                   });
    }
    if (cancelled && !opened.ok)
        return;

    c.通用对话框1->fileName = chosen;
    workbench.state.sourcePath = path;
    const QString fileName = chosen.mid(chosen.lastIndexOf(QLatin1Char('/')) + 1);
    c.文件名编辑框->setText(fileName);
    c.Excel程序1->setVisible(true);
    c.表组合框->clear();
    if (!opened.ok) {
        // The earlier workbook is closed; the sheet list stays empty so a
        // following insertion asks for a workbook.
        c.Excel工作簿1->attachWorkbook(*c.Excel程序1);
        c.Excel工作簿1->closeWorkbooks();
        c.dialogs->notice(QStringLiteral("提示"), unopenableNotice(chosen, opened.reason));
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
