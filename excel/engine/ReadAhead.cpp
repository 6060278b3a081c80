/*
 * Passes blocks from the fill function to a reader: without a thread, next() fills a free block
 * itself; with one, run() moves blocks from free_ through fill into full_ and next() takes them
 * from there, all under mutex_, with changed_ waking both sides. release() returns a block to
 * free_. An exception from fill is stored in failure_ and queued as a null block, which next()
 * rethrows.
 */
#include "excel/engine/ReadAhead.h"

#include <stdexcept>

namespace vostrel::engine {

ReadAhead::ReadAhead(Fill fill, std::size_t head, std::size_t capacity, bool threaded,
                     std::size_t blocks)
    : fill_(std::move(fill)), capacity_(capacity), threaded_(threaded) {
    // Two at least, so a reader may hold one block while it takes the next.
    for (std::size_t i = 0; i < std::max<std::size_t>(blocks, 2); ++i) {
        // A deque keeps its earlier elements where they are as it grows, so the pointers queued in
        // free_ stay valid.
        blocks_.emplace_back(head, capacity);
        free_.push_back(&blocks_.back());
    }
    if (threaded_)
        thread_ = std::thread([this] { run(); });
}

ReadAhead::~ReadAhead() {
    if (!threaded_)
        return;
    {
        std::lock_guard lock(mutex_);
        // Setting stop_ under the lock wakes run() when it is waiting for a free block; a thread
        // that has already ended after the last block or a failure is simply joined.
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

ReadAhead::Block* ReadAhead::next() {
    if (!threaded_) {
        if (free_.empty())
            throw std::logic_error("ReadAhead: every block is held");
        Block* block = free_.front();
        free_.pop_front();
        block->size = 0;
        block->last = false;
        fill_(*block);
        return block;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !full_.empty(); });
    Block* block = full_.front();
    full_.pop_front();
    // A null entry is what run() queues when fill threw.
    if (!block)
        std::rethrow_exception(failure_);
    return block;
}

void ReadAhead::release(Block* block) {
    if (!threaded_) {
        free_.push_back(block);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        free_.push_back(block);
    }
    changed_.notify_all();
}

void ReadAhead::run() {
    try {
        for (;;) {
            Block* block = nullptr;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return stop_ || !free_.empty(); });
                if (stop_)
                    return;
                block = free_.front();
                free_.pop_front();
            }
            block->size = 0;
            block->last = false;
            // Fill runs outside the lock, so the reader can take and release blocks while this one
            // is made.
            fill_(*block);
            const bool last = block->last;
            {
                std::lock_guard lock(mutex_);
                full_.push_back(block);
            }
            changed_.notify_all();
            if (last)
                return;
        }
    } catch (...) {
        {
            std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
            full_.push_back(nullptr);
        }
        changed_.notify_all();
    }
}

} // namespace vostrel::engine
