// saveWorkbookFile: the format by extension (the table of formats), the limits checked first, then
// a temporary file in the target folder that is flushed to disk and renamed over the target, so an
// existing file is replaced only by a complete new one.

#include "excel/engine/EngineError.h"
#include "excel/engine/FileFormats.h"
#include "excel/engine/SaveSupport.h"
#include "excel/engine/WorkbookFiles.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vostrel::engine {

namespace {

mode_t defaultFileMode() {
    // umask cannot be read without setting it; the save runs on the one UI thread.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The temporary file: removed on destruction unless committed.
class TemporaryFile {
public:
    TemporaryFile(const std::string& folder, const std::string& name) {
        path_ = folder + "/.vostrel-save-XXXXXX";
        fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
        if (fd_ < 0) {
            const int error = errno;
            path_.clear();
            save::throwFileError(error, name);
        }
    }
    ~TemporaryFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& path() const { return path_; }
    int fd() const { return fd_; }
    void committed() { path_.clear(); }

private:
    std::string path_;
    int fd_ = -1;
};

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return; // the rename has happened; a folder that cannot be opened cannot be synced
    ::fsync(fd);
    ::close(fd);
}

} // namespace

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

    mode_t mode = defaultFileMode();
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode))
            throw EngineError(EngineErrc::IsDirectory, ErrorPlace::ofFile(path));
        mode = existing.st_mode & 07777;
    }

    TemporaryFile temporary(folder, path);
    format.write(workbook, temporary.path(), path, progress);

    // The mode is given last: a read-only mode would stop the writers reopening the file.
    if (::fchmod(temporary.fd(), mode) != 0)
        save::throwFileError(errno, path);
    if (::fsync(temporary.fd()) != 0)
        save::throwFileError(errno, path);
    if (::rename(temporary.path().c_str(), target.c_str()) != 0)
        save::throwFileError(errno, path);
    temporary.committed();
    syncFolder(folder);
}

} // namespace vostrel::engine
