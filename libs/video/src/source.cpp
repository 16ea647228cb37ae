/*
 * Reads exact byte ranges from memory or from a file. Both read_at methods fill the whole buffer
 * or return an error, and share read_past_end for ranges that run out. A FileSource owns its
 * platform handle from open until its destructor.
 */
#include <wavelark/video/source.hpp>

#include <cstring>

#include "platform_file.hpp"

namespace wavelark::video {

IoError read_past_end() { return IoError{IoError::Kind::UnexpectedEof, "read past end of byte source"}; }

MemorySource::MemorySource(std::shared_ptr<const std::vector<std::uint8_t>> bytes) : bytes_(std::move(bytes)) {
    // A null pointer becomes an empty vector, so read_at can use bytes_ without a test.
    if (!bytes_) bytes_ = std::make_shared<const std::vector<std::uint8_t>>();
}

std::expected<void, IoError> MemorySource::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    const std::uint64_t size = bytes_->size();
    // The check holds for an empty buffer too: an empty read past the end fails.
    if (offset > size || buffer.size() > size - offset) return std::unexpected(read_past_end());
    if (!buffer.empty()) std::memcpy(buffer.data(), bytes_->data() + offset, buffer.size());
    return {};
}

std::expected<std::shared_ptr<FileSource>, DemuxError> FileSource::open(const std::filesystem::path& path) {
    auto handle = platform::open_for_reading(path);
    if (!handle) return std::unexpected(DemuxError::io(std::move(handle.error())));
    auto size = platform::file_size(*handle);
    if (!size) {
        // No FileSource exists yet to close the handle.
        platform::close(*handle);
        return std::unexpected(DemuxError::io(std::move(size.error())));
    }
    return std::shared_ptr<FileSource>(new FileSource(*handle, *size));
}

FileSource::~FileSource() { platform::close(handle_); }

std::expected<void, IoError> FileSource::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    // One platform read may return fewer bytes than asked for, so the rest is requested from the
    // advanced offset. Zero bytes means the end, and would otherwise loop forever.
    while (!buffer.empty()) {
        auto n = platform::read_at(handle_, offset, buffer);
        if (!n) return std::unexpected(std::move(n.error()));
        if (*n == 0) return std::unexpected(read_past_end());
        offset += *n;
        buffer = buffer.subspan(*n);
    }
    return {};
}

}  // namespace wavelark::video
