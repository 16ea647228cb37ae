#pragma once
// A movie is read through a ByteSource: bytes handed out at any offset, with
// no cursor of its own, so reads take shared access only and a source may
// move between threads behind its shared pointer.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include <wavelark/video/errors.hpp>

namespace wavelark::video {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t len() const = 0;
    // Fills the whole buffer or fails; never a partial fill.
    virtual std::expected<void, IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const = 0;
    virtual bool is_empty() const = 0;
};

// The error of every read that reaches past the end of a source.
IoError read_past_end();

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::shared_ptr<const std::vector<std::uint8_t>> bytes);
    std::uint64_t len() const override { return bytes_->size(); }
    std::expected<void, IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override;
    bool is_empty() const override { return bytes_->empty(); }

private:
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
};

class FileSource final : public ByteSource {
public:
    // The size is read here, once: a file whose metadata cannot be read fails
    // to open ("I/O error: {}") rather than passing for an empty movie.
    static std::expected<std::shared_ptr<FileSource>, DemuxError> open(const std::filesystem::path& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::uint64_t len() const override { return size_; }
    std::expected<void, IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override;
    bool is_empty() const override { return size_ == 0; }

private:
    FileSource(std::intptr_t handle, std::uint64_t size) : handle_(handle), size_(size) {}
    std::intptr_t handle_;
    std::uint64_t size_;
};

}  // namespace wavelark::video
