#include "excel/engine/WorkbookFiles.h"

#include "excel/engine/FileFormats.h"

#include "excel/engine/EngineError.h"
#include "excel/engine/Holders.h"
#include "excel/engine/package/Package.h"
#include "excel/engine/text/TextDecoding.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace vostrel::engine {

namespace {

// Larger files are refused before reading: no real workbook comes near it, and
// reading stops at this size even when the file grows while it is read.
constexpr std::uint64_t kMaxFileSize = std::uint64_t{2} << 30;

std::string readFailure(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return "没有读取权限";
    case EIO:
        return "读取时出现输入输出错误";
    default:
        return std::strerror(error);
    }
}

[[noreturn]] void failOpen(int error, const std::string& path) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        throw EngineError(EngineErrc::FileNotFound, ErrorPlace::ofFile(path));
    case EISDIR:
        throw EngineError(EngineErrc::IsDirectory, ErrorPlace::ofFile(path));
    case ENAMETOOLONG:
        throw EngineError(EngineErrc::NameTooLong, ErrorPlace::ofFile(path));
    default:
        throw EngineError(EngineErrc::NotReadable, ErrorPlace::ofFile(path), readFailure(error));
    }
}

// Only a regular file can be a workbook: devices and pipes are none (a pipe
// would also block the open).
void refuseUnlessRegular(const struct stat& info, const std::string& path) {
    if (S_ISDIR(info.st_mode))
        throw EngineError(EngineErrc::IsDirectory, ErrorPlace::ofFile(path));
    if (!S_ISREG(info.st_mode))
        throw EngineError(EngineErrc::NotSpreadsheet, ErrorPlace::ofFile(path));
}

// Reads the file's first bytes, picks its format, and only then the rest: a
// large file that is no workbook is refused after a few hundred bytes.
std::unique_ptr<Workbook> readFile(const std::string& path) {
    if (path.empty())
        throw EngineError(EngineErrc::FileNotFound, ErrorPlace::ofFile(path));
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        failOpen(errno, path);
    refuseUnlessRegular(info, path);

    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0)
        failOpen(errno, path);
    // The path may have been replaced between stat and open: check what was opened.
    if (::fstat(fd.get(), &info) != 0)
        failOpen(errno, path);
    refuseUnlessRegular(info, path);
    if (static_cast<std::uint64_t>(info.st_size) > kMaxFileSize)
        throw EngineError(EngineErrc::TooLarge, ErrorPlace::ofFile(path));

    std::vector<std::uint8_t> content;
    std::uint8_t buffer[1 << 16];
    const auto readMore = [&](std::size_t most) {
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer, most);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw EngineError(EngineErrc::NotReadable, ErrorPlace::ofFile(path),
                                  readFailure(errno));
            }
            if (content.size() + static_cast<std::size_t>(n) > kMaxFileSize)
                throw EngineError(EngineErrc::TooLarge, ErrorPlace::ofFile(path));
            content.insert(content.end(), buffer, buffer + n);
            return n > 0;
        }
    };
    while (content.size() < kRecognitionBytes && readMore(kRecognitionBytes - content.size())) {
    }
    const bool zip = package::isZip(content);
    const FileFormat* format = zip ? nullptr : recogniseFormat(content);
    if (!zip && !format)
        throw EngineError(EngineErrc::NotSpreadsheet, ErrorPlace::ofFile(path),
                          text::notTextReason(content));

    if (format && format->readFrom) {
        FileBytes file(std::move(fd), content, static_cast<std::size_t>(info.st_size), path);
        content = {};
        return format->readFrom(file, path);
    }
    content.reserve(static_cast<std::size_t>(info.st_size));
    while (readMore(sizeof buffer)) {
    }
    if (zip) {
        // A zip package's format is told by its parts.
        package::Package package(content, path);
        format = packageFormat(package);
        if (!format)
            throw EngineError(EngineErrc::NotSpreadsheet, ErrorPlace::ofFile(path),
                              "这是ZIP文件，但其中没有工作簿（没有xl/workbook.xml，也不是"
                              "OpenDocument电子表格）");
        if (!format->readPackage)
            throw EngineError(format->refusal, ErrorPlace::ofFile(path),
                              std::string(format->refusalReason));
        return format->readPackage(package, content.size());
    }
    if (!format->read)
        throw EngineError(format->refusal, ErrorPlace::ofFile(path),
                          std::string(format->refusalReason));
    if (format->readTaking)
        return format->readTaking(std::move(content), path);
    return format->read(content, path);
}

} // namespace

std::unique_ptr<Workbook> openWorkbookFile(const std::string& path, const ReadProgress& progress) {
    const ReadProgressScope reporting(progress);
    return readFile(path);
}

std::unique_ptr<Workbook> openWorkbookFileInBackground(const std::string& path,
                                                       const ReadProgress& progress) {
    // What the reader reported last, and the caller's answer, shared with the
    // reading thread; they outlive it, as every way out below waits for it.
    struct Reported {
        std::mutex mutex;
        std::uint64_t done = 0;
        std::uint64_t total = 0;
    } reported;
    std::atomic<bool> cancelled{false};
    const ReadProgress fromReader = [&reported, &cancelled](std::uint64_t done,
                                                            std::uint64_t total) {
        {
            const std::lock_guard lock(reported.mutex);
            reported.done = done;
            reported.total = total;
        }
        return !cancelled.load(std::memory_order_relaxed);
    };
    std::future<std::unique_ptr<Workbook>> reading;
    try {
        reading = std::async(std::launch::async,
                             [&path, &fromReader] { return openWorkbookFile(path, fromReader); });
    } catch (const std::system_error&) {
        // No thread to be had: read here, reporting from the reader's loops.
        return openWorkbookFile(path, progress);
    }
    // Asked at once, then every interval until the reading ends or the answer
    // is to cancel; once cancelled it is not asked again.
    try {
        do {
            std::uint64_t done = 0;
            std::uint64_t total = 0;
            {
                const std::lock_guard lock(reported.mutex);
                done = reported.done;
                total = reported.total;
            }
            if (!progress(done, total)) {
                cancelled.store(true, std::memory_order_relaxed);
                break;
            }
        } while (reading.wait_for(kProgressInterval) != std::future_status::ready);
    } catch (...) {
        cancelled.store(true, std::memory_order_relaxed);
        reading.wait();
        throw;
    }
    if (cancelled.load(std::memory_order_relaxed)) {
        reading.wait();
        throw EngineError(EngineErrc::Cancelled, ErrorPlace::ofFile(path));
    }
    return reading.get();
}

} // namespace vostrel::engine
