#pragma once

#include "excel/engine/SaveSupport.h"

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel::engine::package {

/// Writes a zip package front to back into an OutputFile, one entry at a time:
/// an entry given whole is stored as it is (an OpenDocument "mimetype" must
/// be), an entry written in pieces is deflated as it comes, its sizes and CRC
/// following it in a data descriptor. Sizes and offsets beyond 4 GiB get the
/// zip64 fields. Every failure throws EngineError (see OutputFile).
class PackageWriter {
public:
    explicit PackageWriter(save::OutputFile& file);
    ~PackageWriter();
    PackageWriter(const PackageWriter&) = delete;
    PackageWriter& operator=(const PackageWriter&) = delete;

    /// An entry stored uncompressed, with its sizes in its header.
    void addStored(std::string_view name, std::string_view data);
    /// Starts a deflated entry; write() adds to it until endEntry().
    void beginDeflated(std::string_view name);
    void write(std::string_view data);
    void endEntry();
    /// Writes the central directory; the file is then complete.
    void finish();

private:
    struct Entry {
        std::string name;
        std::uint32_t crc = 0;
        std::uint64_t compressed = 0;
        std::uint64_t size = 0;
        std::uint64_t offset = 0;
        bool deflated = false;
    };
    void localHeader(const Entry& entry);
    void deflate(int flush);

    save::OutputFile& file_;
    std::vector<Entry> entries_;
    z_stream stream_{};
    bool streamReady_ = false;
    bool inEntry_ = false;
    std::vector<unsigned char> out_;
};

} // namespace vostrel::engine::package
