#include "excel/engine/text/DelimitedReader.h"

#include "excel/engine/FileBytes.h"
#include "excel/engine/text/TextCells.h"
#include "excel/engine/text/TextDecoding.h"

#include "excel/engine/Ascii.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
#include <optional>

namespace vostrel::engine::text {

namespace {

/// The start of a text the separator is judged on: enough records to tell a
/// table from its title lines, read once before the rows.
constexpr std::size_t kSampleBytes = 64 << 10;
constexpr std::size_t kSampleRecords = 200;

/// How many records of `sample` split on `separator` into the same number of
/// fields, more than one, for the number most of them have. A quote opens a
/// quoted field only at a field's start, as the parser reads it; a record the
/// sample cuts off counts only when the sample is the whole text.
std::size_t consistentRecords(std::string_view sample, char separator, bool whole) {
    std::vector<std::uint32_t> counts;
    std::uint32_t fields = 1;
    bool fieldStart = true;
    bool quoted = false;
    bool any = false; // the record has a byte
    for (std::size_t i = 0; i < sample.size() && counts.size() < kSampleRecords; ++i) {
        const char c = sample[i];
        any = true;
        if (quoted) {
            if (c == '"') {
                if (i + 1 < sample.size() && sample[i + 1] == '"')
                    ++i;
                else
                    quoted = false;
            }
        } else if (c == '"' && fieldStart) {
            quoted = true;
            fieldStart = false;
        } else if (c == separator) {
            ++fields;
            fieldStart = true;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < sample.size() && sample[i + 1] == '\n')
                ++i;
            counts.push_back(fields);
            fields = 1;
            fieldStart = true;
            any = false;
        } else {
            fieldStart = false;
        }
    }
    if (whole && any && counts.size() < kSampleRecords)
        counts.push_back(fields);
    std::sort(counts.begin(), counts.end());
    std::size_t best = 0;
    for (std::size_t i = 0; i < counts.size();) {
        std::size_t j = i;
        while (j < counts.size() && counts[j] == counts[i])
            ++j;
        if (counts[i] > 1)
            best = std::max(best, j - i);
        i = j;
    }
    return best;
}

/// The length of a first line "sep=X" (the spreadsheet application's own
/// hint, any case) with its line end, or 0; `separator` is set to X.
std::size_t separatorHint(std::string_view text, char& separator) {
    if (text.size() < 5 || !startsWithIgnoringAsciiCase(text, "sep="))
        return 0;
    const char x = text[4];
    if (x == '\r' || x == '\n' || x == '"')
        return 0;
    std::size_t length = 5;
    if (length < text.size() && text[length] == '\r')
        ++length;
    if (length < text.size() && text[length] == '\n')
        ++length;
    if (length == 5 && text.size() > 5)
        return 0; // more on the line: a row of its own
    separator = x;
    return length;
}

} // namespace

DelimitedLayout delimitedLayout(std::string_view text, bool whole, std::string_view name) {
    DelimitedLayout layout;
    if (const std::size_t hint = separatorHint(text, layout.separator)) {
        layout.skip = hint;
        return layout;
    }
    const bool cut = text.size() > kSampleBytes;
    const std::string_view sample = text.substr(0, kSampleBytes);
    const char preferred = hasExtension(name, ".csv") ? ',' : '\t';
    std::size_t best = consistentRecords(sample, preferred, whole && !cut);
    layout.separator = preferred;
    for (const char candidate : {'\t', ',', ';'}) {
        if (candidate == preferred)
            continue;
        const std::size_t records = consistentRecords(sample, candidate, whole && !cut);
        if (records > best) {
            best = records;
            layout.separator = candidate;
        }
    }
    return layout;
}

namespace {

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

/// The first separator, CR or LF in [p, end), or `end`: eight bytes at a time
/// (a byte equal to none of them gives no high bit in any of the three tests;
/// the lowest hit is exact).
const char* fieldEnd(const char* p, const char* end, char separator) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101u;
        constexpr std::uint64_t kHighs = 0x8080808080808080u;
        const std::uint64_t separators = kOnes * static_cast<unsigned char>(separator);
        const auto zeroBytes = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            const std::uint64_t hits = zeroBytes(word ^ separators) |
                                       zeroBytes(word ^ (kOnes * '\n')) |
                                       zeroBytes(word ^ (kOnes * '\r'));
            if (hits != 0)
                return p + (std::countr_zero(hits) >> 3);
            p += 8;
        }
    }
    while (p < end && *p != separator && *p != '\r' && *p != '\n')
        ++p;
    return p;
}

} // namespace

bool isDelimitedText(std::span<const std::uint8_t> head) {
    return mayBeText(head) && sniffText(head) == TextKind::Delimited;
}

namespace {

/// Reads rows of delimited text handed on in pieces; a row a piece does not
/// finish is read again from its start with the next piece.
class DelimitedParser {
public:
    DelimitedParser(CellWriter& cells, char separator) : cells_(cells), separator_(separator) {}

    /// Reads the rows `text` finishes (all of it when `last`); returns the
    /// bytes read, up to the start of the unfinished row.
    std::size_t parse(std::string_view text, bool last) {
        const char* p = text.data();
        const char* const end = p + text.size();
        const char* rowStart = p;
        p = afterByteOrderMark(p, end);
        std::uint64_t column = 1;
        const auto unfinished = [&] { return static_cast<std::size_t>(rowStart - text.data()); };
        while (p < end) {
            cells_.checkPlace(row_, column);
            if (*p == '"') {
                // Quoted: up to the closing quote, a doubled quote being one
                // quote; anything after the closing quote up to the separator
                // is kept too.
                field_.clear();
                ++p;
                for (;;) {
                    const auto* quote = static_cast<const char*>(
                        std::memchr(p, '"', static_cast<std::size_t>(end - p)));
                    if ((!quote || quote + 1 == end) && !last)
                        return unfinished(); // the quote may close, or be doubled, later
                    const char* stop = quote ? quote : end;
                    appendQuoted(field_, std::string_view(p, static_cast<std::size_t>(stop - p)));
                    if (field_.size() > kMaxCellBytes)
                        cells_.checkText(row_, column, field_);
                    if (!quote) {
                        p = end;
                        break;
                    }
                    p = quote + 1;
                    if (p < end && *p == '"') {
                        field_ += '"';
                        ++p;
                        continue;
                    }
                    const char* after = fieldEnd(p, end, separator_);
                    if (after == end && !last)
                        return unfinished();
                    field_.append(p, after);
                    p = after;
                    break;
                }
                put(column, field_);
            } else {
                const char* stop = fieldEnd(p, end, separator_);
                if (stop == end && !last)
                    return unfinished();
                put(column, std::string_view(p, static_cast<std::size_t>(stop - p)));
                p = stop;
            }
            if (p == end)
                break;
            if (*p == separator_) {
                ++p;
                ++column;
                if (p == end && !last)
                    return unfinished();
                continue;
            }
            if (*p == '\r' && p + 1 == end && !last)
                return unfinished(); // CR, or the first half of CRLF
            if (*p == '\r' && p + 1 < end && p[1] == '\n')
                ++p;
            ++p;
            ++row_;
            column = 1;
            rowStart = p;
            p = afterByteOrderMark(p, end);
            stored_ = 0;
        }
        return text.size();
    }

private:
    /// Stores a field of the current row once: a row read again with the
    /// next piece skips the fields it stored before (so cells arrive in order).
    void put(std::uint64_t column, std::string_view text) {
        if (column <= stored_)
            return;
        if (!text.empty() && text.front() == '=') [[unlikely]]
            text = shownText(text);
        cells_.put(row_, column, text);
        stored_ = column;
    }

    /// A line's start past a byte-order mark (U+FEFF in UTF-8): two exports
    /// joined into one file keep the second one's mark at a line's start,
    /// invisible in its first cell.
    static const char* afterByteOrderMark(const char* p, const char* end) {
        if (end - p >= 3 && p[0] == '\xEF' && p[1] == '\xBB' && p[2] == '\xBF') [[unlikely]]
            return p + 3;
        return p;
    }

    /// A field that is wholly ="…" reads as the string, as the spreadsheet
    /// application shows it (exports write codes so to keep their leading
    /// zeros); any other text starting with "=" stays as written.
    std::string_view shownText(std::string_view text) {
        if (text.size() < 3 || text[1] != '"' || text.back() != '"')
            return text;
        const std::string_view inner = text.substr(2, text.size() - 3);
        std::size_t quote = inner.find('"');
        if (quote == std::string_view::npos)
            return inner;
        shown_.clear();
        std::size_t from = 0;
        while (quote != std::string_view::npos) {
            if (quote + 1 >= inner.size() || inner[quote + 1] != '"')
                return text; // a quote that ends the string early: no such formula
            shown_.append(inner.substr(from, quote + 1 - from));
            from = quote + 2;
            quote = inner.find('"', from);
        }
        shown_.append(inner.substr(from));
        return shown_;
    }

    CellWriter& cells_;
    char separator_;
    std::uint64_t row_ = 1;
    std::uint64_t stored_ = 0; // fields of row_ stored
    std::string field_;
    std::string shown_; // the string of a ="…" field with its quotes undoubled
};

} // namespace

namespace {

std::unique_ptr<Workbook> readDelimited(FileBytes& file, const std::string& name) {
    auto book = std::make_unique<Workbook>();
    book->limitToFileSize(file.size());
    // Texts take about the file's bytes less the separators; more grows the pool.
    book->reserveText(file.size());
    CellWriter cells(book->addSheet(sheetNameFromPath(name)), name);
    std::optional<DelimitedParser> parser;
    // The converting thread, when there is one, faults in the pages of the
    // text pool a little ahead of the texts stored, and of the cells' next
    // storage, off the reader's way.
    constexpr std::size_t kFaultAhead = 2 << 20;
    const MemoryRoom room = book->textRoom();
    std::atomic<std::size_t> stored = 0;
    std::mutex cellsAheadMutex;
    MemoryRoom cellsAhead;           // guarded by cellsAheadMutex
    std::size_t faulted = 0;         // the converting thread's own
    std::uintptr_t cellsFaulted = 0; // the converting thread's own
    decodeTextInPieces(
        file, name,
        [&](std::string_view text, bool last) {
            std::size_t skip = 0;
            if (!parser) {
                // Decided once, from the first piece (128 KiB or the whole text).
                const DelimitedLayout layout = delimitedLayout(text, last, name);
                parser.emplace(cells, layout.separator);
                skip = std::min(layout.skip, text.size());
            }
            const std::size_t used = skip + parser->parse(text.substr(skip), last);
            stored.store(book->textBytes(), std::memory_order_relaxed);
            const MemoryRoom next = cells.sheet().cellRoomAhead();
            if (next.start != cellsAhead.start) {
                const std::lock_guard lock(cellsAheadMutex);
                cellsAhead = next;
            }
            return used;
        },
        [&] {
            const std::size_t to = stored.load(std::memory_order_relaxed) + kFaultAhead;
            if (to >= faulted + kFaultAhead / 2) {
                faultIn(room, std::max(faulted, to - kFaultAhead), to);
                faulted = to;
            }
            MemoryRoom next;
            {
                const std::lock_guard lock(cellsAheadMutex);
                next = cellsAhead;
            }
            if (next.start != cellsFaulted) {
                faultIn(next, 0, next.bytes);
                cellsFaulted = next.start;
            }
        });
    return book;
}

} // namespace

std::unique_ptr<Workbook> readDelimitedText(std::span<const std::uint8_t> content,
                                            const std::string& name) {
    FileBytes file(content);
    return readDelimited(file, name);
}

std::unique_ptr<Workbook> readDelimitedTextFrom(FileBytes& file, const std::string& name) {
    return readDelimited(file, name);
}

} // namespace vostrel::engine::text
