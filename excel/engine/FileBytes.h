#pragma once

#include "excel/engine/Holders.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vostrel::engine {

/// A file's bytes, read as far as a reader asks for them: memory for the whole
/// file is taken at the start but filled on demand, so reading the file
/// overlaps with what is made of it (in a thread of its own, say) and its
/// first pages may be given back before its last are read. Or bytes already
/// in memory, which it neither owns nor reads. Used by one thread at a time.
class FileBytes {
public:
    /// Bytes already in memory, owned by the caller and never given back.
    explicit FileBytes(std::span<const std::uint8_t> bytes);
    /// The file open as `fd`, whose first bytes `head` are read already:
    /// `size` bytes in all are read (fewer when the file ends sooner: what it
    /// holds beyond the size it had when opened is not read). `path` names it
    /// in messages.
    FileBytes(FileDescriptor fd, std::span<const std::uint8_t> head, std::size_t size,
              std::string path);
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    /// The bytes there are: the file's size until a read finds it ends sooner.
    std::size_t size() const { return size_; }
    /// Reads until the first `n` bytes (all, when there are fewer) are in
    /// memory; returns how many are. Throws EngineError NotReadable.
    std::size_t ensure(std::size_t n);
    /// The first bytes, as many as ensure() said.
    const std::uint8_t* data() const { return data_; }
    /// Bytes from `from` on, at least `least` of them unless the file ends
    /// sooner: in memory when ensure() read them, else read into a buffer of
    /// its own (a megabyte at a time, reused), valid until the next call. A
    /// reader going through the file once so touches no more memory than the
    /// buffer. Throws EngineError NotReadable.
    std::span<const std::uint8_t> piece(std::size_t from, std::size_t least);
    /// True when the bytes are the file's own copy, which may be given back.
    bool owned() const { return static_cast<bool>(owned_); }
    /// Gives the whole memory pages of bytes [from, to), which were read and
    /// are not needed again, back to the system (when owned); they read as
    /// zeros afterwards.
    void drop(std::size_t from, std::size_t to);

private:
    FileDescriptor fd_;
    std::string path_;
    std::unique_ptr<std::uint8_t[]> owned_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t present_ = 0;
    std::unique_ptr<std::uint8_t[]> buffer_; // what piece() read
    std::size_t bufferStart_ = 0;            // its place in the file
    std::size_t bufferSize_ = 0;
};

} // namespace vostrel::engine
