/*
 * Writes a test workbook with libxlsxwriter in constant-memory mode, row by row, stopping at the
 * first failed write yet still closing the workbook.
 */
#include "tests/support/LargeWorkbook.h"

#include <xlsxwriter.h>

namespace vostrel::testing {

bool writeLargeXlsx(const std::string& path, std::uint32_t rows, std::uint16_t columns) {
    lxw_workbook_options options{};
    // In constant-memory mode each row is flushed once the next begins, so rows must be written in
    // rising order, as the loop does.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(path.c_str(), &options);
    if (!workbook)
        return false;
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "大表");
    bool written = sheet != nullptr;
    for (std::uint32_t r = 0; written && r < rows; ++r) {
        const std::string label = "行" + std::to_string(r + 1);
        written = worksheet_write_string(sheet, r, 0, label.c_str(), nullptr) == LXW_NO_ERROR;
        for (std::uint16_t c = 1; written && c < columns; ++c)
            written = worksheet_write_number(sheet, r, c, (r + 1) * 100.0 + (c + 1), nullptr) ==
                      LXW_NO_ERROR;
    }
    // Close runs even after a failed write, so the workbook is always freed; success needs both.
    return workbook_close(workbook) == LXW_NO_ERROR && written;
}

} // namespace vostrel::testing
