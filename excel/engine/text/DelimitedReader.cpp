#include "excel/engine/text/DelimitedReader.h"

#include "excel/engine/ReadProgress.h"
#include "excel/engine/text/TextCells.h"
#include "excel/engine/text/TextDecoding.h"

#include <cstring>

namespace vostrel::engine::text {

namespace {

/// Bytes of text read between two reports of the reading's progress.
constexpr std::size_t kReportBytes = 64 << 10;

char separatorOf(std::string_view text, const std::string& name) {
    if (hasExtension(name, ".csv"))
        return ',';
    const std::string_view firstLine = text.substr(0, text.find_first_of("\r\n"));
    const bool commas = firstLine.find(',') != std::string_view::npos;
    const bool tabs = firstLine.find('\t') != std::string_view::npos;
    return commas && !tabs ? ',' : '\t';
}

/// Appends a piece of a quoted field, its line ends (CRLF, CR) made LF, the
/// line break a cell holds.
void appendQuoted(std::string& field, std::string_view piece) {
    if (piece.find('\r') == std::string_view::npos) {
        field.append(piece);
        return;
    }
    for (std::size_t i = 0; i < piece.size(); ++i) {
        if (piece[i] == '\r') {
            field += '\n';
            if (i + 1 < piece.size() && piece[i + 1] == '\n')
                ++i;
        } else {
            field += piece[i];
        }
    }
}

} // namespace

bool isDelimitedText(std::span<const std::uint8_t> head) {
    return mayBeText(head) && sniffText(head) == TextKind::Delimited;
}

std::unique_ptr<Workbook> readDelimitedText(std::span<const std::uint8_t> content,
                                            const std::string& name) {
    const DecodedText decoded = decodeText(content, name);
    auto book = std::make_unique<Workbook>();
    book->limitToFileSize(content.size());
    book->reserveText(decoded.text.size());
    CellWriter cells(book->addSheet(sheetNameFromPath(name)), name);

    const std::string_view text = decoded.text;
    const char separator = separatorOf(text, name);
    const char* p = text.data();
    const char* const end = p + text.size();
    std::uint64_t row = 1;
    std::uint64_t column = 1;
    std::string field;
    const char* reportAt = p;
    while (p < end) {
        if (p >= reportAt) {
            reportReading(static_cast<std::uint64_t>(p - text.data()), text.size());
            reportAt = p + kReportBytes;
        }
        cells.checkPlace(row, column);
        if (*p == '"') {
            // Quoted: up to the closing quote, a doubled quote being one quote;
            // anything after the closing quote up to the separator is kept too.
            field.clear();
            ++p;
            for (;;) {
                const auto* quote = static_cast<const char*>(
                    std::memchr(p, '"', static_cast<std::size_t>(end - p)));
                const char* stop = quote ? quote : end;
                appendQuoted(field, std::string_view(p, static_cast<std::size_t>(stop - p)));
                if (field.size() > kMaxCellBytes)
                    cells.checkText(row, column, field);
                if (!quote) {
                    p = end;
                    break;
                }
                p = quote + 1;
                if (p < end && *p == '"') {
                    field += '"';
                    ++p;
                    continue;
                }
                const char* after = p;
                while (after < end && *after != separator && *after != '\r' && *after != '\n')
                    ++after;
                field.append(p, after);
                p = after;
                break;
            }
            cells.put(row, column, field);
        } else {
            const char* stop = p;
            while (stop < end && *stop != separator && *stop != '\r' && *stop != '\n')
                ++stop;
            cells.put(row, column, std::string_view(p, static_cast<std::size_t>(stop - p)));
            p = stop;
        }
        if (p == end)
            break;
        if (*p == separator) {
            ++p;
            ++column;
            continue;
        }
        if (*p == '\r' && p + 1 < end && p[1] == '\n')
            ++p;
        ++p;
        ++row;
        column = 1;
    }
    reportReading(text.size(), text.size());
    return book;
}

} // namespace vostrel::engine::text
