#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vostrel::engine {

/// Blocks of bytes made ahead in a thread of its own (inflated, decoded) and
/// handed on in order through a bounded queue, so making them overlaps with
/// reading them; or, when not `threaded`, made on demand in the caller's
/// thread. Each block has room before its data, where the reader may copy
/// what it left unfinished of the previous block.
///
/// `fill` runs in the making thread; it fills a block's data (at most
/// `capacity` bytes) and sets `size`, `mark` and `last`. No block is made
/// after the one marked last. What `fill` throws is thrown by next() in
/// place of its block. Destroying the ReadAhead stops and joins the thread,
/// also when the reader gives up early (an error, a cancel).
class ReadAhead {
public:
    struct Block {
        Block(std::size_t head, std::size_t capacity)
            : bytes(new char[head + capacity]), head(head) {}
        std::unique_ptr<char[]> bytes;
        std::size_t head;
        std::size_t size = 0;
        std::uint64_t mark = 0; // what the maker records about the block (input taken, say)
        bool last = false;
        char* data() { return bytes.get() + head; }
    };
    using Fill = std::function<void(Block&)>;

    /// `blocks` of them in the making (two at least, also when not threaded).
    ReadAhead(Fill fill, std::size_t head, std::size_t capacity, bool threaded,
              std::size_t blocks = 4);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    std::size_t capacity() const { return capacity_; }

    /// The next block; give it back with release() once done with it. Not to
    /// be called again after the block marked last.
    Block* next();
    void release(Block* block);

private:
    void run();

    Fill fill_;
    const std::size_t capacity_;
    const bool threaded_;
    std::deque<Block> blocks_;
    std::deque<Block*> free_;
    std::deque<Block*> full_;
    std::exception_ptr failure_;
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

} // namespace vostrel::engine
