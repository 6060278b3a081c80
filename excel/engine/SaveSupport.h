#pragma once

#include "excel/engine/FileFormats.h"
#include "excel/engine/Unicode.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace vostrel::engine::save {

/// The longest sheet name, in UTF-16 code units.
inline constexpr std::size_t kMaxSheetNameUnits = 31;

/// Checks everything `format`'s limits and the formats' common rules require before a
/// byte is written: every cell inside the grid, every text valid UTF-8 and at
/// most kMaxTextUnits long, every sheet name usable. Throws EngineError
/// (RowLimit, ColumnLimit, TextTooLong, InvalidText, InvalidSheetName) naming
/// `name`, the sheet and the cell.
void checkWorkbook(const Workbook& workbook, const FileFormat& format, const std::string& name);

/// Total number of stored cells, the unit of progress.
std::uint64_t totalCells(const Workbook& workbook);

/// Calls the progress callback every few thousand cells; throws EngineError
/// Cancelled when it answers false.
class ProgressTicker {
public:
    ProgressTicker(const SaveProgress& progress, std::uint64_t total, const std::string& name);
    void step() {
        if (++done_ >= next_)
            report();
    }
    void finish();

private:
    void report();
    const SaveProgress& progress_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    std::uint64_t next_;
    const std::string& name_;
};

/// Whether a save writes into an unnamed file (O_TMPFILE) where the target's
/// file system has them; true unless turned off. Turned off, every save writes
/// a hidden named file in the target folder, as on a file system without
/// unnamed files, so that path can be exercised on any file system.
void setUnnamedFilesAllowed(bool allowed);
bool unnamedFilesAllowed();

/// The folder for temporary files that belong to no target: $TMPDIR when it
/// is set, else /tmp.
std::string systemTemporaryFolder();

/// Asks the kernel to start writing to disk the data of the file open as `fd`
/// that is waiting in memory, without waiting for it: a writer calls it now
/// and then on a large file, so that the fsync that commits the file has only
/// the last part left to write. Changes nothing of what the fsync promises;
/// a failure shows there, so none is reported here.
void startWriteback(int fd);

/// A file a writer writes front to back through a buffer of its own: opened
/// (truncated) at `path`, every failure thrown as throwFileError for `name`.
/// close() writes what is left and closes the file; a file destroyed without
/// it is closed and its last bytes dropped (the save has failed anyway).
class OutputFile {
public:
    OutputFile(const std::string& path, const std::string& name);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::string_view bytes) {
        if (bytes.size() <= kBufferBytes - used_) {
            std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
            used_ += bytes.size();
        } else {
            writeLong(bytes);
        }
    }
    void put(char c) {
        if (used_ == kBufferBytes)
            flush();
        buffer_[used_++] = c;
    }
    /// Bytes written so far (buffered ones included).
    std::uint64_t offset() const { return written_ + used_; }
    void close();

private:
    static constexpr std::size_t kBufferBytes = 1 << 20;
    void writeLong(std::string_view bytes);
    void flush();

    const std::string& name_;
    int fd_ = -1;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t sinceWriteback_ = 0;
};

/// Throws the EngineError for a failed system call while saving `name`:
/// ENOENT/ENOTDIR FolderMissing, EACCES/EPERM/EROFS PermissionDenied,
/// ENOSPC/EDQUOT DiskFull, ENAMETOOLONG NameTooLong, EISDIR IsDirectory,
/// anything else WriteFailed with the system's reason.
[[noreturn]] void throwFileError(int error, const std::string& name);

} // namespace vostrel::engine::save
