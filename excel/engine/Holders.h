#pragma once

#include <glib-object.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <utility>

namespace vostrel::engine {

// Owners of what C libraries hand out, released on every way out of a scope.

struct GObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GErrorRelease {
    void operator()(GError* error) const { g_error_free(error); }
};
struct FileRelease {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

/// One reference to a GObject (libgsf's inputs and outputs).
template <typename T>
using GObjectHolder = std::unique_ptr<T, GObjectRelease>;

/// A GError a GLib call reported.
using GErrorHolder = std::unique_ptr<GError, GErrorRelease>;

/// A stdio stream. Its close on destruction ignores the result: a writer that
/// must know whether its data reached the file calls std::fclose(release()).
using FileHolder = std::unique_ptr<std::FILE, FileRelease>;

/// A POSIX file descriptor, -1 for none, closed on destruction (the result
/// ignored, as for FileHolder).
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        reset(other.release());
        return *this;
    }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    /// Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }
    /// Closes the descriptor held and holds `fd`.
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

} // namespace vostrel::engine
