#pragma once
// Box headers, the in-place child-box walk and the bounds-checked big-endian
// payload cursor. Child payloads are views into the parent's bytes.

#include <array>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <wavelark/video/errors.hpp>

namespace wavelark::video {

using ByteView = std::span<const std::uint8_t>;

struct FourCc {
    std::array<std::uint8_t, 4> bytes{};

    constexpr FourCc() = default;
    constexpr explicit FourCc(std::array<std::uint8_t, 4> b) : bytes(b) {}
    // From a four-character literal such as "moov".
    constexpr FourCc(const char (&s)[5])
        : bytes{static_cast<std::uint8_t>(s[0]), static_cast<std::uint8_t>(s[1]),
                static_cast<std::uint8_t>(s[2]), static_cast<std::uint8_t>(s[3])} {}
    static FourCc from(const std::uint8_t* p) { return FourCc(std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]}); }

    constexpr std::uint32_t value() const {
        return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
               (std::uint32_t{bytes[2]} << 8) | bytes[3];
    }
    // Printable ASCII as it stands, 0xA9 as U+00A9, anything else as "?".
    std::string text() const;
    friend constexpr bool operator==(const FourCc&, const FourCc&) = default;
};

using UserType = std::array<std::uint8_t, 16>;

struct BoxHeader {
    std::optional<std::uint64_t> size;  // absent: runs to the end of its container
    std::uint64_t header_len = 8;
    FourCc box_type;
    std::optional<UserType> user_type;
};

// The largest header: compact size, 64-bit size and a user type.
inline constexpr std::size_t max_box_header = 32;

std::expected<BoxHeader, DemuxError> parse_box_header(ByteView bytes);

struct ChildBox {
    FourCc box_type;
    std::optional<UserType> user_type;
    ByteView payload;
};

class BoxIter {
public:
    explicit BoxIter(ByteView payload) : data_(payload) {}
    // The next child, nullopt at the end, or the walk's error (after which
    // the walk only ends).
    std::expected<std::optional<ChildBox>, DemuxError> next();

private:
    ByteView data_;
    std::uint64_t pos_ = 0;
    bool done_ = false;
};

// Calls fn(child) for each child until the end or the first error, which it
// returns; fn may return an error of its own to stop the walk.
template <class Fn>
std::expected<void, DemuxError> for_each_child(ByteView payload, Fn&& fn) {
    BoxIter it(payload);
    for (;;) {
        auto next = it.next();
        if (!next) return std::unexpected(std::move(next.error()));
        if (!*next) return {};
        auto r = fn(**next);
        if (!r) return r;
    }
}

// The lenient walk of optional and descriptive boxes: calls fn(child) until
// fn returns false, the end, or the walk's first error, which ends it quietly
// (the children before it count).
template <class Fn>
void for_each_child_quietly(ByteView payload, Fn&& fn) {
    BoxIter it(payload);
    for (;;) {
        auto next = it.next();
        if (!next || !*next || !fn(**next)) return;
    }
}

// Big-endian loads from bytes whose bounds the caller has checked.
inline std::uint16_t load_be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t load_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
inline std::uint64_t load_be64(const std::uint8_t* p) {
    return (std::uint64_t{load_be32(p)} << 32) | load_be32(p + 4);
}

// The payload cursor: each read returns its value and advances, or fails as
// truncated data naming the structure read and keeps its position.
class BoxReader {
public:
    BoxReader(ByteView data, const char* name) : data_(data), name_(name) {}

    std::uint64_t position() const { return pos_; }
    std::uint64_t remaining() const { return data_.size() - pos_; }
    ByteView rest() const { return data_.subspan(pos_); }
    const char* name() const { return name_; }
    DemuxError truncated() const { return DemuxError::truncated(name_); }

    std::expected<std::uint8_t, DemuxError> read_u8() { return read_n<1>([](const std::uint8_t* p) { return p[0]; }); }
    std::expected<std::uint16_t, DemuxError> read_u16() { return read_n<2>(load_be16); }
    std::expected<std::uint32_t, DemuxError> read_u24() {
        return read_n<3>([](const std::uint8_t* p) { return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]; });
    }
    std::expected<std::uint32_t, DemuxError> read_u32() { return read_n<4>(load_be32); }
    std::expected<std::uint64_t, DemuxError> read_u64() { return read_n<8>(load_be64); }
    std::expected<FourCc, DemuxError> read_fourcc() { return read_n<4>(FourCc::from); }

    struct FullBoxHeader {
        std::uint8_t version = 0;
        std::uint32_t flags = 0;
    };
    std::expected<FullBoxHeader, DemuxError> read_full_box_header() {
        return read_n<4>([](const std::uint8_t* p) {
            return FullBoxHeader{p[0], (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3]};
        });
    }
    std::expected<ByteView, DemuxError> read_bytes(std::uint64_t n) {
        if (!fits(n)) return std::unexpected(truncated());
        ByteView v = data_.subspan(pos_, n);
        pos_ += n;
        return v;
    }
    std::expected<void, DemuxError> skip(std::uint64_t n) {
        if (!fits(n)) return std::unexpected(truncated());
        pos_ += n;
        return {};
    }

private:
    bool fits(std::uint64_t n) const { return n <= data_.size() - pos_; }
    template <std::size_t N, class F>
    auto read_n(F f) -> std::expected<decltype(f(static_cast<const std::uint8_t*>(nullptr))), DemuxError> {
        if (!fits(N)) return std::unexpected(truncated());
        auto v = f(data_.data() + pos_);
        pos_ += N;
        return v;
    }

    ByteView data_;
    const char* name_;
    std::uint64_t pos_ = 0;
};

}  // namespace wavelark::video

template <>
struct std::hash<wavelark::video::FourCc> {
    std::size_t operator()(const wavelark::video::FourCc& f) const noexcept { return f.value(); }
};
