/*
 * Saves one worksheet as CSV through an OutputFile. writeField quotes a field only when it must.
 * writeCsv walks the used range and pads each row with commas up to the last used column. The
 * output only moves forward, so the row and comma counters need cells to arrive row by row in
 * ascending columns.
 */
#include "excel/engine/text/CsvWriter.h"

#include "excel/engine/CellText.h"
#include "excel/engine/EngineError.h"
#include "excel/engine/SaveSupport.h"

namespace vostrel::engine {

namespace {

// Text with none of the four special bytes goes out bare. Otherwise each quote is written up to
// and including itself and then doubled, so a"b becomes "a""b".
void writeField(save::OutputFile& out, std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.write(text);
        return;
    }
    out.put('"');
    std::size_t start = 0;
    for (std::size_t quote = text.find('"'); quote != std::string_view::npos;
         quote = text.find('"', quote + 1)) {
        out.write(text.substr(start, quote + 1 - start));
        out.put('"');
        start = quote + 1;
    }
    out.write(text.substr(start));
    out.put('"');
}

} // namespace

void text::writeCsv(const Workbook& workbook, const std::string& file, const std::string& name,
                    const SaveProgress& progress) {
    // A CSV file holds one sheet: the first worksheet, as the spreadsheet
    // applications save their active one.
    const Sheet* sheet = nullptr;
    // With no worksheet, or no values in it, the file holds only the byte-order mark.
    for (std::size_t i = 0; i < workbook.sheetCount() && !sheet; ++i)
        if (workbook.sheet(i).kind() == Sheet::Kind::Worksheet)
            sheet = &workbook.sheet(i);
    save::OutputFile out(file, name);
    out.write("\xEF\xBB\xBF");
    save::ProgressTicker ticker(progress, sheet ? sheet->cellCount() : 0, name);
    if (sheet && sheet->hasValues()) {
        const CellBounds used = sheet->usedRange();
        std::uint32_t row = 1;    // the row being written
        std::uint32_t commas = 0; // the separators written in it
        // Every row has a field for each column up to the last one used.
        const auto endRowsUntil = [&](std::uint32_t next) {
            for (; row < next; ++row, commas = 0) {
                for (; commas + 1 < used.lastColumn; ++commas)
                    out.put(',');
                out.write("\r\n");
            }
        };
        std::string converted;
        sheet->forEachCellIn({1, 1, used.lastRow, used.lastColumn},
                             [&](std::uint32_t r, std::uint32_t c, const CellValue& value) {
                                 ticker.step();
                                 const std::string_view text =
                                     cellTextIn(workbook, value, converted);
                                 // A cell with empty text writes nothing; its comma comes from the
                                 // padding before the next field or at the row's end.
                                 if (text.empty())
                                     return true;
                                 endRowsUntil(r);
                                 for (; commas + 1 < c; ++commas)
                                     out.put(',');
                                 writeField(out, text);
                                 return true;
                             });
        // Closes the last used row as well, padding it to the full width.
        endRowsUntil(used.lastRow + 1);
    }
    // The file is closed before progress reports its end.
    out.close();
    ticker.finish();
}

} // namespace vostrel::engine
