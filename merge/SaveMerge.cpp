#include "merge/SaveMerge.h"

#include "merge/ColumnLetters.h"

#include "excel/ExcelApplication.h"
#include "excel/ExcelWorkbook.h"
#include "excel/engine/FileFormats.h"
#include "excel/engine/Unicode.h"
#include "grid/MergeGrid.h"
#include "merge/TableJournal.h"
#include "merge/Workbench.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace vostrel::merge {

namespace {

const QString kTip = QStringLiteral("提示");

/// True when the last part of the path holds a dot.
bool hasExtension(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path.find('.', start) != std::string::npos;
}

/// The notice refusing a table the chosen format cannot hold; nothing when it fits.
std::optional<QString> limitRefusal(const grid::MergeGrid& grid, const std::string& path) {
    const engine::FileFormat& saveFormat = engine::saveFormatFor(path);
    const engine::FormatLimits& limits = saveFormat.limits;
    const QString format = QString::fromUtf8(saveFormat.name);
    const long long rows = grid.RowCount();
    const long long columns = grid.ColCount();
    const engine::FileFormat* roomier = engine::roomierSaveFormat(saveFormat, rows, columns);
    const QString hint =
        roomier
            ? QStringLiteral("，请保存为%1文件").arg(QString::fromUtf8(roomier->extensions.front()))
            : QString();
    if (rows > limits.maxRows)
        return QStringLiteral("表格有%1行，超过了%2文件最多%3行的限制%4")
            .arg(rows)
            .arg(format)
            .arg(limits.maxRows)
            .arg(hint);
    if (columns > limits.maxColumns)
        return QStringLiteral("表格有%1列，超过了%2文件最多%3列的限制%4")
            .arg(columns)
            .arg(format)
            .arg(limits.maxColumns)
            .arg(hint);
    for (int column = 0; column < columns; ++column) {
        for (int row = 0; row < rows; ++row) {
            const std::string_view text = grid.cellTextView(row, column);
            // UTF-16 units never outnumber UTF-8 bytes.
            if (text.size() <= limits.maxTextUnits)
                continue;
            const std::size_t length = engine::utf16Length(text);
            if (length > limits.maxTextUnits)
                return QStringLiteral(
                           "单元格%1有%2个字符，超过了单元格最多%3个字符的限制，无法保存")
                    .arg(QString::fromStdString(cellAddress(columnToLetter(column + 1), row + 1)))
                    .arg(length)
                    .arg(limits.maxTextUnits);
        }
    }
    return std::nullopt;
}

/// Writes every grid cell as a text-formatted cell from A1, in blocks of whole
/// rows: for each block the range, its format "@" and its texts, three calls
/// however many cells it holds. Blocks go top to bottom, so the new sheet's
/// cells are stored in order as they come. False when cancelled.
bool writeCells(const grid::MergeGrid& grid, excel::ExcelWorkbook& book, Progress& progress,
                std::uint64_t total) {
    static const std::string kTextFormat = "@";
    // About 64K cells a block: few calls, and a block's texts stay small.
    constexpr int kBlockCells = 1 << 16;
    const int columns = grid.ColCount();
    const int rows = grid.RowCount();
    if (columns < 1 || rows < 1)
        return true;
    const std::string lastLetters = columnToLetter(columns);
    const int blockRows = std::max(1, kBlockCells / columns);
    std::uint64_t done = 0;
    std::vector<std::string> texts;
    for (int first = 1; first <= rows; first += blockRows) {
        const int last = std::min(rows, first + blockRows - 1);
        book.setRangeStart(cellAddress("A", first));
        book.setRangeEnd(cellAddress(lastLetters, last));
        book.setRangeNumberFormat(kTextFormat);
        texts.clear();
        texts.reserve(static_cast<std::size_t>(last - first + 1) *
                      static_cast<std::size_t>(columns));
        for (int row = first - 1; row < last; ++row)
            for (int column = 0; column < columns; ++column)
                texts.emplace_back(grid.cellTextView(row, column));
        book.setRangeTexts(static_cast<std::uint32_t>(last - first + 1),
                           static_cast<std::uint32_t>(columns), std::move(texts));
        done += static_cast<std::uint64_t>(last - first + 1) * static_cast<std::uint64_t>(columns);
        if (!progress.step(done, total))
            return false;
    }
    return true;
}

} // namespace

void saveMergedWorkbook(Workbench& workbench) {
    const Controls& c = workbench.controls;
    UserDialogs& dialogs = *c.dialogs;
    const grid::MergeGrid& grid = *c.高级表格1;

    const std::optional<QString> chosen = dialogs.chooseFile(*c.通用对话框2);
    if (!chosen)
        return;
    std::string path = chosen->toStdString();
    if (!hasExtension(path)) {
        // The dialog confirmed the name as typed; the name saved is a new one.
        path += ".xls";
        std::error_code error;
        if (std::filesystem::exists(path, error) &&
            !dialogs.question(kTip, QStringLiteral("文件已存在，是否替换？")))
            return;
    }
    if (const std::optional<QString> refusal = limitRefusal(grid, path)) {
        dialogs.notice(kTip, *refusal);
        return;
    }

    excel::ExcelApplication& application = *c.Excel程序2;
    excel::ExcelWorkbook& book = *c.Excel工作簿2;
    if (!application.startExcel()) {
        dialogs.notice(QStringLiteral("信息："),
                       QStringLiteral("您需要在计算机上安装EXCEL程序才能进行导出操作！"));
        return;
    }
    if (!book.attachWorkbook(application)) {
        dialogs.notice(kTip, QStringLiteral("无法新建工作簿，文件没有保存"));
        application.quitExcel();
        return;
    }
    book.setCurrentSheet(1);

    std::unique_ptr<Progress> progress =
        dialogs.startProgress(QStringLiteral("正在保存合并的表格……"));
    // Writing the cells is the first half of the work, the file the second.
    const auto cells = static_cast<std::uint64_t>(std::max(grid.RowCount(), 0)) *
                       static_cast<std::uint64_t>(std::max(grid.ColCount(), 0));
    const std::uint64_t total = 2 * std::max<std::uint64_t>(cells, 1);
    bool cancelled = !writeCells(grid, book, *progress, total);
    excel::OperationResult saved;
    if (!cancelled) {
        saved = book.saveWorkbookAs(path, [&](std::uint64_t done, std::uint64_t all) {
            const std::uint64_t half = total / 2;
            const std::uint64_t share = all == 0 ? half : std::min(done, all) * half / all;
            if (!progress->step(half + share, total))
                cancelled = true;
            return !cancelled;
        });
    }
    progress.reset();
    if (!cancelled) {
        if (saved.ok) {
            // The folder is remembered only once the file is in it; the table
            // is safe in the workbook, so a close from here on leaves nothing to
            // recover until the table changes again.
            dialogs.savedInto(*c.通用对话框2);
            if (workbench.journal)
                workbench.journal->markSaved(workbench);
            dialogs.notice(kTip, QStringLiteral("保存文件成功"));
        } else {
            dialogs.notice(
                kTip, QStringLiteral("保存文件失败：%1").arg(QString::fromStdString(saved.reason)));
        }
    }
    book.releaseWorkbook();
    application.quitExcel();
}

} // namespace vostrel::merge
