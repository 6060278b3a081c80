#include "merge/TableJournal.h"

#include "merge/Workbench.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vostrel::merge {

namespace {

using grid::MergeGrid;
using grid::TextColumn;

constexpr char kMagic[8] = {'V', 'O', 'S', 'T', 'R', 'E', 'L', 'J'};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kFileHeader = 16;
constexpr std::size_t kRecordHeader = 16; // length (8), its CRC (4), the payload's CRC (4)
// Limits a record must keep to be read: far beyond any table the window makes,
// low enough that a record cannot make the reader take unbounded memory.
constexpr std::uint64_t kMaxRows = 1u << 24;
constexpr std::uint64_t kMaxColumns = 1u << 20;
constexpr std::uint64_t kMaxSize = 1'048'575; // a row height or column width, in pixels
// A journal is replaced by a snapshot when it grows past twice the table plus this.
constexpr std::uint64_t kSlack = 256 * 1024;
constexpr int kRecoveryFilesKept = 3;

enum class RecordKind : std::uint8_t {
    Snapshot = 1,
    Columns = 2,
    RowDeleted = 3,
    RowInserted = 4,
    ColumnDeleted = 5,
    ColumnInserted = 6,
    Cell = 7,
    Saved = 8,
};

const QString kLivePattern = QStringLiteral("table-*.journal");
const QString kUnfinishedPattern = QStringLiteral("table-*.journal.new");

std::uint32_t crcOf(const void* data, std::size_t size) {
    // zlib's length is 32 bits: long data is taken in pieces.
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* bytes = static_cast<const Bytef*>(data);
    while (size > 0) {
        const auto piece = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        crc = crc32(crc, bytes, piece);
        bytes += piece;
        size -= piece;
    }
    return static_cast<std::uint32_t>(crc);
}

void storeLittle(unsigned char* out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t loadLittle(const unsigned char* in, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
}

QString errnoText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

bool writeAll(int fd, const void* data, std::size_t size, std::uint64_t offset, int& error) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

/// Makes a rename or removal in `folder` durable.
void syncFolder(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

/// True when `fd` is the file at `path` (not one removed or replaced meanwhile).
bool isFileAt(int fd, const QString& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

/// Opens the file at `path` and takes its lock without waiting; −1 when it
/// cannot be opened, a running program holds it, or it was removed or replaced
/// before the lock was taken.
int openLocked(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !isFileAt(fd, path)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

/// A new file at a fresh name made by `name`, locked; −1 with `error` set on failure.
template <class Name>
int createLocked(Name&& name, QString& path, QString& error) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        path = name();
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            error = errnoText(errno);
            return -1;
        }
        // Another program's start-up may have taken the new file for a left one
        // and removed it before the lock was taken here: then try another name.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && isFileAt(fd, path))
            return fd;
        ::close(fd);
    }
    error = QStringLiteral("无法建立新文件");
    return -1;
}

QString freshJournalName(const QString& folder, const char* suffix) {
    return QDir(folder).filePath(
        QStringLiteral("table-%1-%2%3")
            .arg(QCoreApplication::applicationPid())
            .arg(QRandomGenerator::global()->generate64() & 0xffffffffffffULL, 12, 16,
                 QLatin1Char('0'))
            .arg(QLatin1String(suffix)));
}

// ---- Writing ----

/// One record written at the end of the file: the payload is encoded into a
/// buffer of a megabyte; each full buffer is checksummed and written by a job
/// of its own while the next one fills (the jobs run one after another, in
/// order), then the header goes in front of the payload. A record of less than
/// a megabyte is written by the caller's thread alone.
class RecordOutput {
public:
    RecordOutput(int fd, std::uint64_t start) : fd_(fd), start_(start), at_(start + kRecordHeader) {
        buffers_[0] = std::make_unique_for_overwrite<char[]>(kBuffer);
        begin_ = cursor_ = buffers_[0].get();
        limit_ = begin_ + kChunk;
    }
    /// A job never outlives the buffers it reads.
    ~RecordOutput() { wait(); }
    RecordOutput(const RecordOutput&) = delete;
    RecordOutput& operator=(const RecordOutput&) = delete;

    void byte(std::uint8_t value) {
        room(1);
        *cursor_++ = static_cast<char>(value);
    }
    void varint(std::uint64_t value) {
        room(10);
        cursor_ = encodeVarint(cursor_, value);
    }
    void integer(std::int64_t value) { // zigzag, so small negatives stay short
        varint((static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63));
    }
    void text(std::string_view text) {
        if (text.size() > kChunk / 2) {
            varint(text.size());
            pass();
            wait();
            put(text.data(), text.size());
            return;
        }
        room(10 + text.size());
        cursor_ = encodeVarint(cursor_, text.size());
        copy(cursor_, text.data(), text.size());
        cursor_ += text.size();
    }

    /// Writes what is left and the header (the flush to disk is the caller's).
    bool finish(QString& error) {
        wait();
        put(begin_, static_cast<std::size_t>(cursor_ - begin_));
        cursor_ = begin_;
        if (error_ == 0) {
            unsigned char header[kRecordHeader];
            storeLittle(header, payload_, 8);
            storeLittle(header + 8, crcOf(header, 8), 4);
            storeLittle(header + 12, crc_, 4);
            writeAll(fd_, header, sizeof header, start_, error_);
        }
        if (error_ != 0)
            error = errnoText(error_);
        return error_ == 0;
    }
    std::uint64_t end() const { return at_; }
    std::uint64_t payloadBytes() const { return payload_; }

private:
    static constexpr std::size_t kChunk = 1 << 20;
    // Room past kChunk for the largest piece room() is asked for.
    static constexpr std::size_t kBuffer = kChunk + kChunk / 2 + 16;

    static char* encodeVarint(char* out, std::uint64_t value) {
        while (value >= 0x80) {
            *out++ = static_cast<char>((value & 0x7f) | 0x80);
            value >>= 7;
        }
        *out++ = static_cast<char>(value);
        return out;
    }

    /// memcpy, with the short texts most cells hold copied in place.
    static void copy(char* out, const char* in, std::size_t size) {
        if (size >= 8 && size <= 16) {
            std::memcpy(out, in, 8);
            std::memcpy(out + size - 8, in + size - 8, 8);
        } else if (size >= 4 && size < 8) {
            std::memcpy(out, in, 4);
            std::memcpy(out + size - 4, in + size - 4, 4);
        } else if (size < 4) {
            for (std::size_t i = 0; i < size; ++i)
                out[i] = in[i];
        } else {
            std::memcpy(out, in, size);
        }
    }

    void room(std::size_t bytes) {
        if (cursor_ + bytes > limit_)
            pass();
    }
    /// Hands the full buffer to a job and goes on in the other one.
    void pass() {
        if (cursor_ == begin_)
            return;
        wait();
        const char* data = begin_;
        const auto size = static_cast<std::size_t>(cursor_ - begin_);
        try {
            writing_ = std::async(std::launch::async, [this, data, size] { put(data, size); });
        } catch (const std::system_error&) {
            put(data, size); // no thread to be had: written here instead
        }
        current_ ^= 1;
        if (!buffers_[current_])
            buffers_[current_] = std::make_unique_for_overwrite<char[]>(kBuffer);
        begin_ = cursor_ = buffers_[current_].get();
        limit_ = begin_ + kChunk;
    }
    /// Waits for the job writing the other buffer, if any.
    void wait() {
        if (writing_.valid())
            writing_.get();
    }
    /// Checksums and writes payload bytes (on the caller's thread or a job's,
    /// never on both at once).
    void put(const char* data, std::size_t size) {
        if (size == 0 || error_ != 0)
            return;
        crc_ =
            static_cast<std::uint32_t>(crc32_z(crc_, reinterpret_cast<const Bytef*>(data), size));
        if (writeAll(fd_, data, size, at_, error_)) {
            at_ += size;
            payload_ += size;
        }
    }

    int fd_;
    std::uint64_t start_;
    std::uint64_t at_;
    std::uint64_t payload_ = 0;
    std::uint32_t crc_ = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
    int error_ = 0;
    std::unique_ptr<char[]> buffers_[2];
    int current_ = 0;
    char* begin_ = nullptr;
    char* cursor_ = nullptr;
    const char* limit_ = nullptr;
    std::future<void> writing_;
};

std::int64_t now() {
    return QDateTime::currentSecsSinceEpoch();
}

/// Every table record starts with the table's shape and the workbench around it.
void writePrefix(RecordOutput& out, RecordKind kind, const Workbench& workbench) {
    const Controls& c = workbench.controls;
    out.byte(static_cast<std::uint8_t>(kind));
    out.integer(now());
    out.varint(static_cast<std::uint64_t>(c.高级表格1->RowCount()));
    out.varint(static_cast<std::uint64_t>(c.高级表格1->ColCount()));
    out.integer(workbench.state.nextColumn);
    const QComboBox* keys = c.关联列组合框;
    out.varint(static_cast<std::uint64_t>(keys->count()));
    for (int i = 0; i < keys->count(); ++i)
        out.text(keys->itemText(i).toStdString());
    out.varint(static_cast<std::uint64_t>(std::max(keys->currentIndex(), -1) + 1));
    out.byte(static_cast<std::uint8_t>((c.关联列选择框->isChecked() ? 1 : 0) |
                                       (keys->isEnabled() ? 2 : 0)));
}

/// Row heights as runs of equal heights, then the column widths.
void writeSizes(RecordOutput& out, const MergeGrid& grid) {
    const HeightRuns runs = heightRunsOf(grid);
    out.varint(runs.size());
    for (const auto& [height, count] : runs) {
        out.varint(static_cast<std::uint64_t>(height));
        out.varint(static_cast<std::uint64_t>(count));
    }
    for (int column = 0; column < grid.ColCount(); ++column)
        out.varint(static_cast<std::uint64_t>(grid.columnWidth(column)));
}

/// Calls `each` with the texts of `column`'s rows 0 … rows − 1, a block at a time.
template <class Each>
void forEachText(const MergeGrid& grid, int column, int rows, Each&& each) {
    constexpr int kBlock = 1024;
    std::array<std::string_view, kBlock> texts;
    for (int row = 0; row < rows; row += kBlock) {
        const int count = std::min(kBlock, rows - row);
        grid.cellTextViews(column, row, std::span(texts.data(), static_cast<std::size_t>(count)));
        for (int i = 0; i < count; ++i)
            each(texts[static_cast<std::size_t>(i)]);
    }
}

/// A column's texts down to its last non-empty cell.
void writeColumn(RecordOutput& out, const MergeGrid& grid, int column) {
    int cells = grid.columnExtent(column);
    while (cells > 0 && grid.cellTextView(cells - 1, column).empty())
        --cells;
    out.varint(static_cast<std::uint64_t>(cells));
    forEachText(grid, column, cells, [&out](std::string_view text) { out.text(text); });
}

void writeSnapshot(RecordOutput& out, const Workbench& workbench) {
    const MergeGrid& grid = *workbench.controls.高级表格1;
    writePrefix(out, RecordKind::Snapshot, workbench);
    writeSizes(out, grid);
    for (int column = 0; column < grid.ColCount(); ++column)
        writeColumn(out, grid, column);
}

void writeEffect(RecordOutput& out, const TableEffect& effect, const Workbench& workbench) {
    const MergeGrid& grid = *workbench.controls.高级表格1;
    using Kind = TableEffect::Kind;
    switch (effect.kind) {
    case Kind::Whole:
        writeSnapshot(out, workbench);
        return;
    case Kind::Columns: {
        writePrefix(out, RecordKind::Columns, workbench);
        writeSizes(out, grid);
        std::vector<int> columns;
        for (int column : effect.columns)
            if (column >= 0 && column < grid.ColCount())
                columns.push_back(column);
        out.varint(columns.size());
        for (int column : columns) {
            out.varint(static_cast<std::uint64_t>(column));
            writeColumn(out, grid, column);
        }
        return;
    }
    case Kind::RowDeleted:
        writePrefix(out, RecordKind::RowDeleted, workbench);
        out.varint(static_cast<std::uint64_t>(effect.row));
        return;
    case Kind::RowInserted:
        writePrefix(out, RecordKind::RowInserted, workbench);
        out.varint(static_cast<std::uint64_t>(effect.row));
        out.varint(static_cast<std::uint64_t>(grid.rowHeight(effect.row)));
        out.varint(static_cast<std::uint64_t>(grid.ColCount()));
        for (int column = 0; column < grid.ColCount(); ++column)
            out.text(grid.cellTextView(effect.row, column));
        return;
    case Kind::ColumnDeleted:
        writePrefix(out, RecordKind::ColumnDeleted, workbench);
        out.varint(static_cast<std::uint64_t>(effect.column));
        return;
    case Kind::ColumnInserted:
        writePrefix(out, RecordKind::ColumnInserted, workbench);
        out.varint(static_cast<std::uint64_t>(effect.column));
        out.varint(static_cast<std::uint64_t>(grid.columnWidth(effect.column)));
        writeColumn(out, grid, effect.column);
        return;
    case Kind::Cell:
        writePrefix(out, RecordKind::Cell, workbench);
        out.varint(static_cast<std::uint64_t>(effect.row));
        out.varint(static_cast<std::uint64_t>(effect.column));
        out.text(grid.cellTextView(effect.row, effect.column));
        return;
    }
}

bool writeFileHeader(int fd, QString& error) {
    unsigned char header[kFileHeader] = {};
    std::memcpy(header, kMagic, sizeof kMagic);
    storeLittle(header + 8, kVersion, 4);
    int code = 0;
    if (!writeAll(fd, header, sizeof header, 0, code)) {
        error = errnoText(code);
        return false;
    }
    return true;
}

bool tableHasText(const MergeGrid& grid) {
    bool any = false;
    for (int column = 0; column < grid.ColCount() && !any; ++column)
        forEachText(grid, column, grid.columnExtent(column),
                    [&any](std::string_view text) { any = any || !text.empty(); });
    return any;
}

// ---- Reading ----

/// Reads a payload; any read past its end or out of range marks it bad.
class Cursor {
public:
    Cursor(const unsigned char* data, std::size_t size) : at_(data), end_(data + size) {}

    bool ok() const { return ok_; }
    bool atEnd() const { return at_ == end_; }
    void fail() { ok_ = false; }

    std::uint8_t byte() {
        if (at_ == end_) {
            ok_ = false;
            return 0;
        }
        return *at_++;
    }
    std::uint64_t varint() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const std::uint8_t b = byte();
            if (!ok_)
                return 0;
            value |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            if ((b & 0x80) == 0)
                return value;
        }
        ok_ = false;
        return 0;
    }
    /// A varint no greater than `limit`.
    std::uint64_t count(std::uint64_t limit) {
        const std::uint64_t value = varint();
        if (value > limit)
            ok_ = false;
        return ok_ ? value : 0;
    }
    std::int64_t integer() {
        const std::uint64_t value = varint();
        return static_cast<std::int64_t>((value >> 1) ^ (~(value & 1) + 1));
    }
    std::string_view text() {
        const std::uint64_t size = varint();
        if (!ok_ || size > static_cast<std::uint64_t>(end_ - at_)) {
            ok_ = false;
            return {};
        }
        const std::string_view result(reinterpret_cast<const char*>(at_), size);
        at_ += size;
        return result;
    }

private:
    const unsigned char* at_;
    const unsigned char* end_;
    bool ok_ = true;
};

/// Rebuilds the table record by record.
class Replay {
public:
    Replay() {
        // A new journal's table before its first record: the window's start.
        table_.table.rows = 1;
        table_.table.columns.resize(1);
        table_.table.rowHeights = {1};
        table_.table.columnWidths = {1};
    }

    bool apply(Cursor& in) {
        const auto kind = static_cast<RecordKind>(in.byte());
        if (!in.ok())
            return false;
        if (kind == RecordKind::Saved) {
            in.integer();
            saved_ = true;
            return in.ok() && in.atEnd();
        }
        if (kind < RecordKind::Snapshot || kind > RecordKind::Cell)
            return false;
        // The prefix: time, shape after the command, nextColumn, key list.
        const std::int64_t time = in.integer();
        const std::uint64_t rows = in.count(kMaxRows);
        const std::uint64_t columns = in.count(kMaxColumns);
        const std::int64_t nextColumn = in.integer();
        const std::uint64_t keyCount = in.count(kMaxColumns);
        std::vector<std::string> keys;
        for (std::uint64_t i = 0; i < keyCount && in.ok(); ++i)
            keys.emplace_back(in.text());
        const std::uint64_t keyIndex = in.count(keyCount);
        const std::uint8_t flags = in.byte();
        if (!in.ok() || rows < 1 || columns < 1 || nextColumn < -(1LL << 31) ||
            nextColumn >= (1LL << 31) || flags > 3)
            return false;

        grid::MergeGrid::Table& t = table_.table;
        bool done = false;
        switch (kind) {
        case RecordKind::Snapshot: {
            grid::MergeGrid::Table whole;
            whole.rows = static_cast<int>(rows);
            whole.columns.resize(columns);
            done = readSizes(in, whole, rows, columns);
            for (std::uint64_t c = 0; done && c < columns; ++c)
                done = readColumn(in, whole.columns[c], rows);
            if (done)
                t = std::move(whole);
            break;
        }
        case RecordKind::Columns: {
            for (TextColumn& column : t.columns)
                column.truncate(rows);
            t.rows = static_cast<int>(rows);
            t.columns.resize(columns);
            done = readSizes(in, t, rows, columns);
            const std::uint64_t listed = done ? in.count(columns) : 0;
            for (std::uint64_t i = 0; done && i < listed; ++i) {
                const std::uint64_t c = in.count(columns - 1);
                TextColumn texts;
                done = in.ok() && readColumn(in, texts, rows);
                if (done)
                    t.columns[c] = std::move(texts);
            }
            break;
        }
        case RecordKind::RowDeleted: {
            const std::uint64_t row = in.varint();
            if (!in.ok() || t.rows < 2 || row >= static_cast<std::uint64_t>(t.rows))
                break;
            for (TextColumn& column : t.columns)
                column.erase(row);
            t.rowHeights.erase(t.rowHeights.begin() + static_cast<std::ptrdiff_t>(row));
            --t.rows;
            done = true;
            break;
        }
        case RecordKind::RowInserted: {
            const std::uint64_t row = in.varint();
            const std::uint64_t height = in.count(kMaxSize);
            const std::uint64_t cells = in.count(t.columns.size());
            if (!in.ok() || row < 1 || row > static_cast<std::uint64_t>(t.rows))
                break;
            std::vector<std::string_view> texts;
            for (std::uint64_t c = 0; c < cells && in.ok(); ++c)
                texts.push_back(in.text());
            if (!in.ok())
                break;
            for (std::size_t c = 0; c < t.columns.size(); ++c)
                t.columns[c].insert(row, c < texts.size() ? texts[c] : std::string_view());
            t.rowHeights.insert(t.rowHeights.begin() + static_cast<std::ptrdiff_t>(row),
                                static_cast<int>(height));
            ++t.rows;
            done = true;
            break;
        }
        case RecordKind::ColumnDeleted: {
            const std::uint64_t column = in.varint();
            if (!in.ok() || t.columns.size() < 2 || column >= t.columns.size())
                break;
            t.columns.erase(t.columns.begin() + static_cast<std::ptrdiff_t>(column));
            t.columnWidths.erase(t.columnWidths.begin() + static_cast<std::ptrdiff_t>(column));
            done = true;
            break;
        }
        case RecordKind::ColumnInserted: {
            const std::uint64_t column = in.varint();
            const std::uint64_t width = in.count(kMaxSize);
            TextColumn texts;
            if (!in.ok() || column < 1 || column > t.columns.size() ||
                !readColumn(in, texts, static_cast<std::uint64_t>(t.rows)))
                break;
            t.columns.insert(t.columns.begin() + static_cast<std::ptrdiff_t>(column),
                             std::move(texts));
            t.columnWidths.insert(t.columnWidths.begin() + static_cast<std::ptrdiff_t>(column),
                                  static_cast<int>(width));
            done = true;
            break;
        }
        case RecordKind::Cell: {
            const std::uint64_t row = in.varint();
            const std::uint64_t column = in.varint();
            const std::string_view text = in.text();
            if (!in.ok() || row >= static_cast<std::uint64_t>(t.rows) || column >= t.columns.size())
                break;
            t.columns[column].set(row, text);
            done = true;
            break;
        }
        case RecordKind::Saved:
            break;
        }
        // The command's record must leave the table with the shape it gives.
        if (!done || !in.ok() || !in.atEnd() || static_cast<std::uint64_t>(t.rows) != rows ||
            t.columns.size() != columns)
            return false;
        table_.nextColumn = static_cast<int>(nextColumn);
        table_.keyItems = std::move(keys);
        table_.keyIndex = static_cast<int>(keyIndex) - 1;
        table_.keyChecked = (flags & 1) != 0;
        table_.keyEnabled = (flags & 2) != 0;
        table_.time = time;
        saved_ = false;
        anyTable_ = true;
        return true;
    }

    JournalTable& table() { return table_; }
    bool saved() const { return saved_; }
    bool anyTable() const { return anyTable_; }

private:
    static bool readSizes(Cursor& in, grid::MergeGrid::Table& t, std::uint64_t rows,
                          std::uint64_t columns) {
        std::vector<int> heights;
        const std::uint64_t runs = in.count(rows);
        for (std::uint64_t i = 0; i < runs && in.ok(); ++i) {
            const std::uint64_t height = in.count(kMaxSize);
            const std::uint64_t count = in.count(rows - heights.size());
            heights.insert(heights.end(), count, static_cast<int>(height));
        }
        if (!in.ok() || heights.size() != rows)
            return false;
        std::vector<int> widths;
        for (std::uint64_t c = 0; c < columns && in.ok(); ++c)
            widths.push_back(static_cast<int>(in.count(kMaxSize)));
        if (!in.ok())
            return false;
        t.rowHeights = std::move(heights);
        t.columnWidths = std::move(widths);
        return true;
    }

    static bool readColumn(Cursor& in, TextColumn& column, std::uint64_t rows) {
        const std::uint64_t cells = in.count(rows);
        for (std::uint64_t row = 0; row < cells && in.ok(); ++row) {
            const std::string_view text = in.text();
            if (!text.empty())
                column.set(row, text);
        }
        return in.ok();
    }

    JournalTable table_;
    bool saved_ = false;
    bool anyTable_ = false;
};

bool allZero(const unsigned char* data, std::size_t size) {
    return std::all_of(data, data + size, [](unsigned char b) { return b == 0; });
}

JournalReading readBytes(const unsigned char* data, std::size_t size) {
    JournalReading reading;
    const auto damaged = [&reading](const QString& problem) {
        reading.outcome = JournalReading::Outcome::Damaged;
        reading.problem = problem;
        reading.table = JournalTable();
        return std::move(reading);
    };
    if (size < kFileHeader) {
        // The program died while making the file: a part of the header, or nothing.
        const std::size_t same = std::min(size, sizeof kMagic);
        if (std::memcmp(data, kMagic, same) == 0 || allZero(data, size))
            return reading;
        return damaged(QStringLiteral("不是 Vostrel 的恢复文件"));
    }
    if (std::memcmp(data, kMagic, sizeof kMagic) != 0)
        return damaged(QStringLiteral("不是 Vostrel 的恢复文件"));
    if (loadLittle(data + 12, 4) != 0)
        return damaged(QStringLiteral("恢复文件的开头已损坏"));
    if (loadLittle(data + 8, 4) != kVersion)
        return damaged(QStringLiteral("恢复文件的版本（%1）不能读取").arg(loadLittle(data + 8, 4)));

    Replay replay;
    std::size_t at = kFileHeader;
    reading.wholeBytes = at;
    for (int number = 1; at < size; ++number) {
        const std::size_t left = size - at;
        // What the last record looks like when the program died writing it: a
        // header not yet complete, still zero, or promising more than the file
        // holds, or a payload that ends the file and fails its checksum.
        if (left < kRecordHeader || allZero(data + at, kRecordHeader))
            break;
        const std::uint64_t length = loadLittle(data + at, 8);
        if (crcOf(data + at, 8) != loadLittle(data + at + 8, 4)) {
            if (allZero(data + at, left))
                break;
            return damaged(QStringLiteral("第 %1 条记录的长度已损坏").arg(number));
        }
        if (length > left - kRecordHeader)
            break;
        const unsigned char* payload = data + at + kRecordHeader;
        if (crcOf(payload, length) != loadLittle(data + at + 12, 4)) {
            if (at + kRecordHeader + length == size)
                break;
            return damaged(QStringLiteral("第 %1 条记录的校验和不符").arg(number));
        }
        Cursor in(payload, length);
        if (!replay.apply(in))
            return damaged(QStringLiteral("第 %1 条记录无法解读").arg(number));
        at += kRecordHeader + length;
        reading.wholeBytes = at;
    }
    if (!replay.anyTable())
        return reading;
    reading.table = std::move(replay.table());
    if (replay.saved())
        reading.outcome = JournalReading::Outcome::Saved;
    else if (reading.table.hasText())
        reading.outcome = JournalReading::Outcome::Unsaved;
    return reading;
}

/// "PREFIX-YYYYMMDD-HHMMSS.journal" in `folder`, free at the time of the call.
QString datedName(const QString& folder, const QString& prefix) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QDir dir(folder);
    QString path = dir.filePath(QStringLiteral("%1-%2.journal").arg(prefix, stamp));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(QStringLiteral("%1-%2-%3.journal").arg(prefix, stamp).arg(n));
    return path;
}

/// Keeps the newest `kRecoveryFilesKept` of the "PREFIX-*.journal" files (their
/// names sort by the time they were set aside).
void pruneDated(const QString& folder, const QString& prefix) {
    QDir dir(folder);
    QStringList names = dir.entryList({prefix + QStringLiteral("-*.journal")}, QDir::Files);
    // By the stamp, then by the number a second file of the same second gets.
    const auto key = [&prefix](const QString& name) {
        const QString stamp = name.mid(prefix.size() + 1, 15);
        const QString tail = name.mid(prefix.size() + 16); // ".journal" or "-N.journal"
        return std::pair(stamp, tail.startsWith(u'-') ? tail.mid(1).chopped(8).toInt() : 1);
    };
    std::sort(names.begin(), names.end(),
              [&key](const QString& a, const QString& b) { return key(a) < key(b); });
    for (qsizetype i = 0; i + kRecoveryFilesKept < names.size(); ++i)
        dir.remove(names[i]);
}

/// Moves the file at `path` to a free dated name; the new path, or empty.
QString moveAside(const QString& path, const QString& folder, const QString& prefix) {
    const QString target = datedName(folder, prefix);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0)
        return {};
    syncFolder(folder);
    pruneDated(folder, prefix);
    return target;
}

} // namespace

bool JournalTable::hasText() const {
    return std::any_of(table.columns.begin(), table.columns.end(),
                       [](const TextColumn& column) { return column.hasText(); });
}

JournalReading readJournal(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        JournalReading reading;
        reading.outcome = JournalReading::Outcome::Damaged;
        reading.problem = errnoText(errno);
        return reading;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size == 0)
        return {};
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
        JournalReading reading;
        reading.outcome = JournalReading::Outcome::Damaged;
        reading.problem = errnoText(errno);
        return reading;
    }
    JournalReading reading = readBytes(static_cast<const unsigned char*>(mapped), size);
    ::munmap(mapped, size);
    return reading;
}

JournalReading readJournal(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        JournalReading reading;
        reading.outcome = JournalReading::Outcome::Damaged;
        reading.problem = errnoText(errno);
        return reading;
    }
    JournalReading reading = readJournal(fd);
    ::close(fd);
    return reading;
}

LeftJournal::LeftJournal(QString path, int fd, JournalReading reading)
    : path_(std::move(path)), fd_(fd), reading_(std::move(reading)) {}

LeftJournal::~LeftJournal() {
    if (fd_ >= 0)
        ::close(fd_);
}

int LeftJournal::releaseFd() {
    return std::exchange(fd_, -1);
}

JournalScan scanJournalFolder(const QString& folder) {
    JournalScan scan;
    if (!QDir().mkpath(folder)) {
        scan.error = QStringLiteral("无法建立文件夹");
        return scan;
    }
    const QDir dir(folder);
    // Files of a snapshot that was being written when its program ended.
    for (const QString& name : dir.entryList({kUnfinishedPattern}, QDir::Files | QDir::Hidden)) {
        const QString path = dir.filePath(name);
        if (const int fd = openLocked(path); fd >= 0) {
            ::unlink(QFile::encodeName(path).constData());
            ::close(fd);
        }
    }
    std::vector<std::unique_ptr<LeftJournal>> unsaved;
    bool removed = false;
    for (const QString& name : dir.entryList({kLivePattern}, QDir::Files | QDir::Hidden)) {
        const QString path = dir.filePath(name);
        const int fd = openLocked(path);
        if (fd < 0)
            continue; // a running program's journal, or not ours to open
        auto left = std::make_unique<LeftJournal>(path, fd, readJournal(fd));
        switch (left->reading().outcome) {
        case JournalReading::Outcome::Empty:
        case JournalReading::Outcome::Saved:
            ::unlink(QFile::encodeName(path).constData());
            removed = true;
            break;
        case JournalReading::Outcome::Damaged: {
            const QString aside = moveAside(path, folder, QStringLiteral("damaged"));
            scan.damaged.push_back({aside.isEmpty() ? path : aside, left->reading().problem});
            break;
        }
        case JournalReading::Outcome::Unsaved:
            unsaved.push_back(std::move(left));
            break;
        }
    }
    if (removed)
        syncFolder(folder);
    if (unsaved.empty())
        return scan;
    // The newest table is offered; older ones left by other windows are kept
    // as recovery files rather than asked about one after another.
    const auto newest =
        std::max_element(unsaved.begin(), unsaved.end(), [](const auto& a, const auto& b) {
            return std::pair(a->reading().table.time, a->path()) <
                   std::pair(b->reading().table.time, b->path());
        });
    scan.offered = std::move(*newest);
    for (auto& left : unsaved)
        if (left)
            keepAsRecoveryFile(*left, folder);
    return scan;
}

QString keepAsRecoveryFile(LeftJournal& journal, const QString& folder) {
    return moveAside(journal.path(), folder, QStringLiteral("unsaved"));
}

QString recoveryQuestion(const JournalTable& table) {
    const QString time =
        QDateTime::fromSecsSinceEpoch(table.time).toString(QStringLiteral("yyyy/M/d H:mm:ss"));
    return QStringLiteral("上次的合并表没有保存（%1行×%2列，%3），是否恢复？")
        .arg(table.table.rows)
        .arg(table.table.columns.size())
        .arg(time);
}

void restoreJournalTable(Workbench& workbench, JournalTable& table) {
    const Controls& c = workbench.controls;
    c.高级表格1->swapTable(table.table);
    workbench.state.nextColumn = table.nextColumn;
    c.关联列组合框->clear();
    for (const std::string& item : table.keyItems)
        c.关联列组合框->addItem(QString::fromStdString(item));
    c.关联列组合框->setCurrentIndex(table.keyIndex);
    if (table.keyIndex < 0)
        c.关联列组合框->setEditText(QString());
    c.关联列组合框->setEnabled(table.keyEnabled);
    c.关联列选择框->setChecked(table.keyChecked);
    table = JournalTable();
}

// ---- The running window's journal ----

TableJournal::TableJournal(QString folder, QString path, int fd, std::uint64_t end, bool saved)
    : folder_(std::move(folder)), path_(std::move(path)), fd_(fd), end_(end), saved_(saved) {}

TableJournal::~TableJournal() {
    QString ignored;
    settle(ignored);
    if (fd_ >= 0)
        ::close(fd_);
}

std::unique_ptr<TableJournal>
TableJournal::start(const QString& folder, std::unique_ptr<LeftJournal> adopted, QString& error) {
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("无法建立文件夹");
        return nullptr;
    }
    if (adopted) {
        // The torn end of the last record, if any, goes before anything is added.
        const std::uint64_t end = adopted->reading().wholeBytes;
        const int fd = adopted->releaseFd();
        if (::ftruncate(fd, static_cast<off_t>(end)) == 0 && ::fdatasync(fd) == 0) {
            auto journal = std::unique_ptr<TableJournal>(
                new TableJournal(folder, adopted->path(), fd, end, false));
            journal->measuredTable_ = end;
            return journal;
        }
        error = errnoText(errno);
        ::close(fd);
        return nullptr;
    }
    QString path;
    const int fd = createLocked([&] { return freshJournalName(folder, ".journal"); }, path, error);
    if (fd < 0)
        return nullptr;
    if (!writeFileHeader(fd, error) || ::fdatasync(fd) != 0) {
        if (error.isEmpty())
            error = errnoText(errno);
        ::unlink(QFile::encodeName(path).constData());
        ::close(fd);
        return nullptr;
    }
    syncFolder(folder);
    return std::unique_ptr<TableJournal>(new TableJournal(folder, path, fd, kFileHeader, false));
}

bool TableJournal::settle(QString& error) {
    if (!flushing_.valid())
        return true;
    const int code = flushing_.get();
    if (replaced_.fd >= 0) {
        if (code == 0) {
            ::close(replaced_.fd);
        } else {
            // The snapshot did not take the journal's name: the old file, which
            // holds every command so far, goes on being the journal.
            ::unlink(QFile::encodeName(replaced_.snapshotPath).constData());
            ::close(fd_);
            fd_ = replaced_.fd;
            end_ = replaced_.end;
            lastRecord_ = replaced_.lastRecord;
            measuredTable_ = replaced_.measuredTable;
        }
        replaced_ = Replaced();
    }
    if (code == 0)
        return true;
    error = errnoText(code);
    return false;
}

template <class Body>
bool TableJournal::append(Body&& body, QString& error) {
    // The last record must be on disk before this one follows it, so a power
    // cut never loses more than the last command.
    if (!settle(error))
        return false;
    RecordOutput out(fd_, end_);
    body(out);
    if (!out.finish(error)) {
        // The file goes back to its last whole record.
        if (::ftruncate(fd_, static_cast<off_t>(end_)) == 0)
            ::fdatasync(fd_);
        return false;
    }
    end_ = out.end();
    lastRecord_ = out.payloadBytes();
    // The record is in the file (a killed program keeps it); the flush to disk
    // runs beside the window, which need not wait for the disk.
    // (Without a thread to be had, it runs when settle() waits for it.)
    flushing_ = std::async(std::launch::async | std::launch::deferred,
                           [fd = fd_] { return ::fdatasync(fd) == 0 ? 0 : errno; });
    return true;
}

bool TableJournal::compact(const Workbench& workbench, QString& error, bool beside) {
    // The snapshot is written to a new file, which then replaces the journal
    // in one rename: a crash leaves the old journal or the new one, whole.
    QString path;
    if (!beside) {
        QString ignored; // the old journal is replaced whether or not its last flush worked
        settle(ignored);
    }
    const int fd =
        createLocked([&] { return freshJournalName(folder_, ".journal.new"); }, path, error);
    if (fd < 0)
        return false;
    RecordOutput out(fd, kFileHeader);
    writeSnapshot(out, workbench);
    if (beside) {
        if (!writeFileHeader(fd, error) || !out.finish(error)) {
            ::unlink(QFile::encodeName(path).constData());
            ::close(fd);
            return false;
        }
        // Until the rename, a kill leaves the old journal, which holds every
        // command; the new file is on disk before its name replaces it, after
        // the old journal's last record is (a power cut loses at most that).
        replaced_ = {fd_, end_, lastRecord_, measuredTable_, path};
        fd_ = fd;
        end_ = out.end();
        lastRecord_ = out.payloadBytes();
        measuredTable_ = lastRecord_;
        // (Without a thread to be had, it runs when settle() waits for it.)
        flushing_ = std::async(
            std::launch::async | std::launch::deferred,
            [last = std::move(flushing_), fd, folder = folder_, from = QFile::encodeName(path),
             to = QFile::encodeName(path_)]() mutable {
                if (last.valid())
                    last.wait();
                if (::fdatasync(fd) != 0 || ::rename(from.constData(), to.constData()) != 0)
                    return errno;
                syncFolder(folder);
                return 0;
            });
        return true;
    }
    // The new file is on disk before its name replaces the journal.
    if (!writeFileHeader(fd, error) || !out.finish(error) || ::fdatasync(fd) != 0 ||
        ::rename(QFile::encodeName(path).constData(), QFile::encodeName(path_).constData()) != 0) {
        if (error.isEmpty())
            error = errnoText(errno);
        ::unlink(QFile::encodeName(path).constData());
        ::close(fd);
        return false;
    }
    syncFolder(folder_);
    ::close(fd_);
    fd_ = fd;
    end_ = out.end();
    lastRecord_ = out.payloadBytes();
    measuredTable_ = lastRecord_;
    return true;
}

std::uint64_t TableJournal::tableBytes(const Workbench& workbench) {
    const MergeGrid& grid = *workbench.controls.高级表格1;
    std::uint64_t bytes = 0;
    for (int column = 0; column < grid.ColCount(); ++column) {
        const int used = grid.columnExtent(column);
        bytes += static_cast<std::uint64_t>(grid.RowCount() - used); // the empty cells' lengths
        forEachText(grid, column, used,
                    [&bytes](std::string_view text) { bytes += 1 + text.size(); });
    }
    return bytes;
}

void TableJournal::commandDone(const TableEffect& effect, const Workbench& workbench) {
    if (finished_ || fd_ < 0)
        return;
    saved_ = false;
    QString error;
    bool written = false;
    if (effect.kind == TableEffect::Kind::Whole || behind_) {
        // A record of the whole table starts the journal afresh.
        written = compact(workbench, error);
    } else {
        written = append([&](RecordOutput& out) { writeEffect(out, effect, workbench); }, error);
        // A record that cannot follow the last one may still start a new journal.
        if (!written && compact(workbench, error))
            written = true;
        // Now and then the journal is replaced by a snapshot, so it stays
        // within about twice the table. The table is measured only once the
        // journal has grown past twice what it last measured (or the last
        // record, which is part of the table).
        if (written && end_ > 2 * std::max(measuredTable_, lastRecord_) + kSlack) {
            measuredTable_ = tableBytes(workbench);
            QString ignored; // the journal is whole either way
            if (end_ > 2 * measuredTable_ + kSlack)
                compact(workbench, ignored, true);
        }
    }
    if (!written) {
        failed(workbench, error);
    } else {
        behind_ = false;
        toldFailure_ = false;
    }
}

void TableJournal::markSaved(const Workbench& workbench) {
    if (finished_ || fd_ < 0)
        return;
    saved_ = true;
    QString error;
    const bool written = append(
        [](RecordOutput& out) {
            out.byte(static_cast<std::uint8_t>(RecordKind::Saved));
            out.integer(now());
        },
        error);
    if (!written)
        failed(workbench, error);
}

void TableJournal::failed(const Workbench& workbench, const QString& error) {
    behind_ = true;
    if (toldFailure_)
        return;
    toldFailure_ = true;
    workbench.controls.dialogs->notice(
        QStringLiteral("提示"),
        QStringLiteral("无法写入恢复文件“%1”：%2。在此之后的修改，程序意外结束时可能无法恢复。")
            .arg(path_, error));
}

void TableJournal::finish(const Workbench& workbench) {
    if (finished_)
        return;
    finished_ = true;
    if (fd_ < 0)
        return;
    QString ignored;
    settle(ignored);
    if (saved_ || !tableHasText(*workbench.controls.高级表格1)) {
        ::unlink(QFile::encodeName(path_).constData());
        syncFolder(folder_);
    }
    ::close(fd_);
    fd_ = -1;
}

} // namespace vostrel::merge
