/*
 * Keeps a file's bytes in one of two ways: the caller's memory, or a buffer sized for the whole
 * file that ensure() fills front to back with read(). piece() serves any range from that filled
 * prefix when it is there, and otherwise from a separate reusable step-sized buffer filled with
 * pread(). Both shrink size_ when the file proves shorter than it said. drop() gives whole pages
 * of the filled prefix back with madvise(), and read errors become EngineError NotReadable.
 */
#include "excel/engine/FileBytes.h"

#include "excel/engine/EngineError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace vostrel::engine {

FileBytes::FileBytes(std::span<const std::uint8_t> bytes)
    : data_(bytes.data()), size_(bytes.size()), present_(bytes.size()) {}

FileBytes::FileBytes(FileDescriptor fd, std::span<const std::uint8_t> head, std::size_t size,
                     std::string path)
    : fd_(std::move(fd)), path_(std::move(path)), size_(std::max(size, head.size())),
      present_(head.size()) {
    // Not value-initialised: the pages are first touched as the file is read
    // into them, by whichever thread reads.
    owned_.reset(new std::uint8_t[std::max<std::size_t>(size_, 1)]);
    // size_ was raised to at least head.size(), so the copy fits in the allocation.
    if (!head.empty())
        std::memcpy(owned_.get(), head.data(), head.size());
    data_ = owned_.get();
}

namespace {

// Read a megabyte at least at a time, so small asks cost few calls.
constexpr std::size_t kStep = 1 << 20;

[[noreturn]] void failRead(int error, const std::string& path) {
    throw EngineError(EngineErrc::NotReadable, ErrorPlace::ofFile(path),
                      error == EIO                        ? "读取时出现输入输出错误"
                      : error == EACCES || error == EPERM ? "没有读取权限"
                                                          : std::strerror(error));
}

} // namespace

// Example: with present_ at 3 MB, asking from 2 MB for 512 KB returns the 1 MB in memory; asking
// from 5 MB reads [5 MB, 6 MB) into buffer_.
std::span<const std::uint8_t> FileBytes::piece(std::size_t from, std::size_t least) {
    if (from >= size_)
        return {};
    least = std::min(least, size_ - from);
    // The span runs to the end of what is present, so it may be longer than `least`.
    if (from + least <= present_)
        return {data_ + from, present_ - from};
    if (from >= bufferStart_ && from + least <= bufferStart_ + bufferSize_)
        return {buffer_.get() + (from - bufferStart_), bufferStart_ + bufferSize_ - from};
    if (!buffer_)
        buffer_.reset(new std::uint8_t[kStep]);
    bufferStart_ = from;
    bufferSize_ = 0;
    // A step is read from `from` regardless of `least`, stopping at the end of the file.
    const std::size_t want = std::min(kStep, size_ - from);
    while (bufferSize_ < want) {
        const ssize_t got = ::pread(fd_.get(), buffer_.get() + bufferSize_, want - bufferSize_,
                                    static_cast<off_t>(from + bufferSize_));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            failRead(errno, path_);
        }
        if (got == 0) {
            // The file ended sooner than it said.
            size_ = from + bufferSize_;
            present_ = std::min(present_, size_);
            break;
        }
        bufferSize_ += static_cast<std::size_t>(got);
    }
    return {buffer_.get(), bufferSize_};
}

std::size_t FileBytes::ensure(std::size_t n) {
    n = std::min(n, size_);
    if (present_ >= n)
        return present_;
    // Example: present_ 0, n 10, size_ 5 MB gives target min(5 MB, max(10, 1 MB)) = 1 MB.
    const std::size_t target = std::min(size_, std::max(n, present_ + kStep));
    while (present_ < target) {
        // read() continues at the descriptor's current offset, which must stand at present_.
        const ssize_t got = ::read(fd_.get(), owned_.get() + present_, target - present_);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            failRead(errno, path_);
        }
        if (got == 0) {
            size_ = present_; // the file ended sooner than it said
            break;
        }
        present_ += static_cast<std::size_t>(got);
    }
    return present_;
}

void FileBytes::drop(std::size_t from, std::size_t to) {
    if (!owned_)
        return;
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto base = reinterpret_cast<std::uintptr_t>(owned_.get());
    // start rounds up and end rounds down, so only whole pages inside both [from, to) and the read
    // prefix go. Example: aligned base, 4096-byte pages, from 100, to 9000 drops [4096, 8192).
    const std::uintptr_t start = (base + from + page - 1) / page * page;
    const std::uintptr_t end = (base + std::min(to, present_)) / page * page;
    if (end > start)
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

} // namespace vostrel::engine
