/*
 * Gives the save writers their shared pieces: mapping errno values to EngineError codes, a
 * buffered output file, the cell count used as the unit of progress, and a ticker that calls the
 * progress callback every 4096 cells. OutputFile gathers bytes in its 1 MiB buffer; flush() writes
 * the buffer out and asks the kernel to start writeback once 64 MiB have gone out since the last
 * request. close() flushes and then closes, throwing on a failure of either.
 */
#include "excel/engine/SaveSupport.h"

#include "excel/engine/Ascii.h"
#include "excel/engine/CellAddress.h"
#include "excel/engine/EngineError.h"
#include "excel/engine/Unicode.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace vostrel::engine::save {

std::string systemTemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? std::string(folder) : std::string("/tmp");
}

void startWriteback(int fd) {
    // The whole file: the pages already written out or on their way are
    // skipped, so this costs the pages that are still waiting.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void throwFileError(int error, const std::string& name) {
    const ErrorPlace where = ErrorPlace::ofFile(name);
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        throw EngineError(EngineErrc::FolderMissing, where);
    case EACCES:
    case EPERM:
    case EROFS:
        throw EngineError(EngineErrc::PermissionDenied, where);
    case ENOSPC:
    case EDQUOT:
        throw EngineError(EngineErrc::DiskFull, where);
    case ENAMETOOLONG:
        throw EngineError(EngineErrc::NameTooLong, where);
    case EISDIR:
        throw EngineError(EngineErrc::IsDirectory, where);
    default:
        throw EngineError(EngineErrc::WriteFailed, where, std::strerror(error));
    }
}

OutputFile::OutputFile(const std::string& path, const std::string& name)
    : name_(name), buffer_(new char[kBufferBytes]) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0)
        throwFileError(errno, name_);
}

OutputFile::~OutputFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

void OutputFile::flush() {
    const char* data = buffer_.get();
    std::size_t left = used_;
    while (left > 0) {
        // A write may take fewer bytes than asked, so the loop moves on by what each call took;
        // EINTR retries the same bytes.
        const ssize_t n = ::write(fd_, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwFileError(errno, name_);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    written_ += used_;
    sinceWriteback_ += used_;
    used_ = 0;
    // Now and then the kernel is asked to start writing, so that the fsync
    // at the end has little left to do.
    if (sinceWriteback_ >= (64u << 20)) {
        startWriteback(fd_);
        sinceWriteback_ = 0;
    }
}

void OutputFile::writeLong(std::string_view bytes) {
    while (!bytes.empty()) {
        if (used_ == kBufferBytes)
            flush();
        const std::size_t n = std::min(bytes.size(), kBufferBytes - used_);
        std::memcpy(buffer_.get() + used_, bytes.data(), n);
        used_ += n;
        bytes.remove_prefix(n);
    }
}

void OutputFile::close() {
    flush();
    // fd_ is cleared first, so the destructor never closes the descriptor a second time, even when
    // this throws.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR)
        throwFileError(errno, name_);
}

std::uint64_t totalCells(const Workbook& workbook) {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < workbook.sheetCount(); ++i)
        total += workbook.sheet(i).cellCount();
    return total;
}

namespace {
constexpr std::uint64_t kProgressInterval = 4096;
}

ProgressTicker::ProgressTicker(const SaveProgress& progress, std::uint64_t total,
                               const std::string& name)
    : progress_(progress), total_(total), next_(kProgressInterval), name_(name) {}

void ProgressTicker::report() {
    // The next report is due 4096 cells after this one; done_ is capped at total_ when shown,
    // since step() may count past a total that was too small.
    next_ = done_ + kProgressInterval;
    if (progress_ && !progress_(std::min(done_, total_), total_))
        throw EngineError(EngineErrc::Cancelled, ErrorPlace::ofFile(name_), "文件未保存");
}

void ProgressTicker::finish() {
    // finish() always reports the whole, so the callback hears total of total even when fewer
    // cells were stepped or the last step fell between reports.
    done_ = total_;
    report();
}

} // namespace vostrel::engine::save
