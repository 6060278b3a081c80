#include "excel/engine/WorkbookFiles.h"

#include "excel/engine/EngineError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vostrel::engine {

namespace {

// Larger files are refused before reading: no real workbook comes near it, and
// reading stops at this size even when the file grows while it is read.
constexpr std::uint64_t kMaxFileSize = std::uint64_t{2} << 30;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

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
        throw EngineError(EngineErrc::FileNotFound, path);
    case EISDIR:
        throw EngineError(EngineErrc::IsDirectory, path);
    case ENAMETOOLONG:
        throw EngineError(EngineErrc::NameTooLong, path);
    default:
        throw EngineError(EngineErrc::NotReadable, path + "（" + readFailure(error) + "）");
    }
}

std::vector<std::uint8_t> readWholeFile(const std::string& path) {
    if (path.empty())
        throw EngineError(EngineErrc::FileNotFound, path);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        failOpen(errno, path);
    if (S_ISDIR(info.st_mode))
        throw EngineError(EngineErrc::IsDirectory, path);
    // Devices and pipes are no workbooks; a pipe would also block the open.
    if (!S_ISREG(info.st_mode))
        throw EngineError(EngineErrc::NotSpreadsheet, path);

    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0)
        failOpen(errno, path);
    // The path may have been replaced between stat and open: check what was opened.
    if (::fstat(fd.get(), &info) != 0)
        failOpen(errno, path);
    if (S_ISDIR(info.st_mode))
        throw EngineError(EngineErrc::IsDirectory, path);
    if (!S_ISREG(info.st_mode))
        throw EngineError(EngineErrc::NotSpreadsheet, path);
    if (static_cast<std::uint64_t>(info.st_size) > kMaxFileSize)
        throw EngineError(EngineErrc::TooLarge, path);

    std::vector<std::uint8_t> content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EngineError(EngineErrc::NotReadable, path + "（" + readFailure(errno) + "）");
        }
        if (n == 0)
            break;
        if (content.size() + static_cast<std::size_t>(n) > kMaxFileSize)
            throw EngineError(EngineErrc::TooLarge, path);
        content.insert(content.end(), buffer, buffer + n);
    }
    return content;
}

bool startsWith(const std::vector<std::uint8_t>& content, std::initializer_list<std::uint8_t> sig) {
    if (content.size() < sig.size())
        return false;
    return std::equal(sig.begin(), sig.end(), content.begin());
}

} // namespace

std::unique_ptr<Workbook> openWorkbookFile(const std::string& path) {
    const std::vector<std::uint8_t> content = readWholeFile(path);
    const std::span<const std::uint8_t> bytes(content);
    if (startsWith(content, {'P', 'K', 0x03, 0x04}))
        return readXlsx(bytes, path);
    if (startsWith(content, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}))
        return readXls(bytes, path);
    // A bare BIFF stream without a compound file starts with a BOF record:
    // 09 00 (BIFF2), 09 02 (BIFF3), 09 04 (BIFF4) or 09 08 (BIFF5 and later).
    if (content.size() >= 4 && content[0] == 0x09 &&
        (content[1] == 0x00 || content[1] == 0x02 || content[1] == 0x04 || content[1] == 0x08))
        return readXls(bytes, path);
    throw EngineError(EngineErrc::NotSpreadsheet, path);
}

} // namespace vostrel::engine
