// saveWorkbookFile: the format by extension (the table of formats), the limits checked first, then
// a new file in the target folder that has no name while it is written (O_TMPFILE where the file
// system has it, else a hidden named one), flushed to disk and then given the target's name, so an
// existing file is replaced only by a complete new one and a save killed half-way leaves nothing.

#include "excel/engine/Ascii.h"
#include "excel/engine/CellAddress.h"
#include "excel/engine/EngineError.h"
#include "excel/engine/FileFormats.h"
#include "excel/engine/Holders.h"
#include "excel/engine/SaveSupport.h"
#include "excel/engine/Unicode.h"
#include "excel/engine/WorkbookFiles.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vostrel::engine {

namespace {

std::atomic<bool> unnamedFiles{true};

mode_t defaultFileMode() {
    // umask cannot be read without setting it; the save runs on the one UI thread.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// "/folder/.vostrel-save-XXXXXX" with six random letters or digits.
std::string hiddenName(const std::string& folder) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 random{std::random_device{}()};
    std::string name = folder + "/.vostrel-save-";
    for (int i = 0; i < 6; ++i)
        name += kAlphabet[random() % (sizeof kAlphabet - 1)];
    return name;
}

// The new file while it is written: unnamed where the file system allows it,
// else a hidden file in the target folder. Removed on destruction unless it
// has been put in place.
class PendingFile {
public:
    PendingFile(const std::string& folder, const std::string& folderShown, const std::string& name)
        : name_(name) {
        if (save::unnamedFilesAllowed()) {
            fd_.reset(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
            if (fd_) {
                writePath_ = "/proc/self/fd/" + std::to_string(fd_.get());
                return;
            }
            // Folders whose file system has no unnamed files answer one of these.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                throwCreateError(errno, folderShown);
        }
        path_ = folder + "/.vostrel-save-XXXXXX";
        fd_.reset(::mkostemp(path_.data(), O_CLOEXEC));
        if (!fd_) {
            const int error = errno;
            path_.clear();
            throwCreateError(error, folderShown);
        }
        writePath_ = path_;
    }
    ~PendingFile() {
        fd_.reset();
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    /// The path the writers open: the unnamed file through /proc, or the hidden one.
    const std::string& writePath() const { return writePath_; }
    int fd() const { return fd_.get(); }

    /// Gives the complete file the name `target` in `folder`, atomically: a
    /// target that `exists` is replaced by a rename, never removed first.
    void putInPlace(const std::string& folder, const std::string& target, bool exists) {
        if (path_.empty()) {
            // An unnamed file gets a name by linkat; straight away when the
            // target does not exist (linkat never replaces), else a hidden one
            // that is then renamed over the target.
            if (!exists) {
                if (::linkat(AT_FDCWD, writePath_.c_str(), AT_FDCWD, target.c_str(),
                             AT_SYMLINK_FOLLOW) == 0)
                    return;
                if (errno != EEXIST)
                    save::throwFileError(errno, name_);
            }
            for (int attempt = 0;; ++attempt) {
                std::string hidden = hiddenName(folder);
                if (::linkat(AT_FDCWD, writePath_.c_str(), AT_FDCWD, hidden.c_str(),
                             AT_SYMLINK_FOLLOW) == 0) {
                    path_ = std::move(hidden);
                    break;
                }
                if (errno != EEXIST || attempt == 100)
                    save::throwFileError(errno, name_);
            }
        }
        if (::rename(path_.c_str(), target.c_str()) != 0)
            save::throwFileError(errno, name_);
        path_.clear();
    }

private:
    // A folder that refuses a new file is named in the message, not the file.
    [[noreturn]] void throwCreateError(int error, const std::string& folderShown) const {
        if (error == EACCES || error == EPERM || error == EROFS)
            throw EngineError(EngineErrc::PermissionDenied, ErrorPlace::ofFolder(folderShown));
        save::throwFileError(error, name_);
    }

    const std::string& name_;
    std::string path_; // a named file still to be removed or renamed
    std::string writePath_;
    FileDescriptor fd_;
};

void syncFolder(const std::string& folder) {
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) // the file is in place; a folder that cannot be opened cannot be synced
        ::fsync(fd.get());
}

bool refusesWriting(const std::string& path) {
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 &&
           (errno == EACCES || errno == EPERM || errno == EROFS);
}

} // namespace

namespace {

// The checks every save makes before writing, with the table of formats at hand
// for the suggestion of a roomier one.

ErrorPlace sheetPlace(const std::string& name, const Sheet& sheet, std::uint32_t row = 0,
                      std::uint32_t column = 0) {
    return ErrorPlace::ofCell(name, sheet.name(), row, column);
}

bool isUsableSheetName(std::string_view text) {
    if (text.empty() || !isValidUtf8(text) || utf16Length(text) > save::kMaxSheetNameUnits)
        return false;
    if (text.front() == '\'' || text.back() == '\'')
        return false;
    return text.find_first_of(":\\/?*[]") == std::string_view::npos;
}

} // namespace

void save::checkWorkbook(const Workbook& workbook, const FileFormat& format,
                         const std::string& name) {
    const FormatLimits& limits = format.limits;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < workbook.sheetCount(); ++i) {
        const Sheet& sheet = workbook.sheet(i);
        if (!isUsableSheetName(sheet.name()))
            throw EngineError(EngineErrc::InvalidSheetName, sheetPlace(name, sheet),
                              "名称须为1到31个字符，不能含有 : \\ / ? * [ ]，"
                              "也不能以单引号开头或结尾");
        if (!seen.insert(asciiLowered(sheet.name())).second)
            throw EngineError(EngineErrc::InvalidSheetName, sheetPlace(name, sheet), "名称重复");

        sheet.forEachCell([&](std::uint32_t row, std::uint32_t column, const CellValue& value) {
            // A cell beyond the grid names the limit, and suggests a format that holds it.
            const auto beyond = [&](EngineErrc code, std::uint32_t limit, const char* unit) {
                std::string detail =
                    std::string(format.name) + "格式最多" + std::to_string(limit) + unit;
                if (const FileFormat* roomier = roomierSaveFormat(format, row, column))
                    detail += "，请改存为" + std::string(roomier->extensions.front()) + "格式";
                throw EngineError(code, sheetPlace(name, sheet, row, column), detail);
            };
            if (row < 1 || row > limits.maxRows)
                beyond(EngineErrc::RowLimit, limits.maxRows, "行");
            if (column < 1 || column > limits.maxColumns)
                beyond(EngineErrc::ColumnLimit, limits.maxColumns, "列");
            if (value.kind != CellKind::Text)
                return;
            if (!isValidUtf8(value.text))
                throw EngineError(EngineErrc::InvalidText, sheetPlace(name, sheet, row, column));
            // A UTF-16 code unit never takes less than one UTF-8 byte, so
            // short texts need no counting.
            if (value.text.size() > limits.maxTextUnits) {
                const std::size_t units = utf16Length(value.text);
                if (units > limits.maxTextUnits)
                    throw EngineError(EngineErrc::TextTooLong, sheetPlace(name, sheet, row, column),
                                      "有" + std::to_string(units) + "个字符");
            }
        });
    }
}

void save::setUnnamedFilesAllowed(bool allowed) {
    unnamedFiles = allowed;
}

bool save::unnamedFilesAllowed() {
    return unnamedFiles;
}

void saveWorkbookFile(const Workbook& workbook, const std::string& path,
                      const SaveProgress& progress) {
    const FileFormat& format = saveFormatFor(path);
    save::checkWorkbook(workbook, format, path);

    // A symbolic link is followed, so the file it points to is replaced, not the link.
    std::string target = path;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }

    const std::size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : target.substr(0, slash == 0 ? 1 : slash);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty())
        throw EngineError(EngineErrc::IsDirectory, ErrorPlace::ofFile(path));
    if (base.size() > NAME_MAX || target.size() >= PATH_MAX)
        throw EngineError(EngineErrc::NameTooLong, ErrorPlace::ofFile(path));

    struct stat folderInfo {};
    if (::stat(folder.c_str(), &folderInfo) != 0)
        save::throwFileError(errno, path);
    if (!S_ISDIR(folderInfo.st_mode))
        throw EngineError(EngineErrc::FolderMissing, ErrorPlace::ofFile(path));
    // The folder as the path names it; a relative one in full.
    std::string folderShown = folder;
    if (char* resolved = folder.front() == '/' ? nullptr : ::realpath(folder.c_str(), nullptr)) {
        folderShown = resolved;
        std::free(resolved);
    }
    // A folder that takes no new file is refused before anything is written,
    // naming the folder: the file itself may well be writable.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EPERM || errno == EROFS))
        throw EngineError(EngineErrc::PermissionDenied, ErrorPlace::ofFolder(folderShown));

    mode_t mode = defaultFileMode();
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists) {
        if (S_ISDIR(existing.st_mode))
            throw EngineError(EngineErrc::IsDirectory, ErrorPlace::ofFile(path));
        // A read-only file is kept, though the folder would let it be
        // replaced. Root may write any file, so the mode is looked at too.
        if ((existing.st_mode & 0222) == 0 || refusesWriting(target))
            throw EngineError(EngineErrc::PermissionDenied, ErrorPlace::ofFile(path),
                              "文件是只读的");
        mode = existing.st_mode & 07777;
    }

    PendingFile pending(folder, folderShown, path);
    format.write(workbook, pending.writePath(), path, progress);

    // The mode is given last: a read-only mode would stop the writers reopening the file.
    if (::fchmod(pending.fd(), mode) != 0)
        save::throwFileError(errno, path);
    if (::fsync(pending.fd()) != 0)
        save::throwFileError(errno, path);
    pending.putInPlace(folder, target, exists);
    syncFolder(folder);
}

} // namespace vostrel::engine
