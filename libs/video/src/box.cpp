/*
 * Reads box headers and walks the boxes laid end to end in a container. BoxIter::next hands the
 * bytes at its position to parse_box_header, checks the size against what is left, and returns a
 * view of the payload. An error or the end of the data sets done_, after which next returns empty.
 */
#include <wavelark/video/box.hpp>

#include <fmt/format.h>

namespace wavelark::video {

std::string FourCc::text() const {
    std::string out;
    for (std::uint8_t b : bytes) {
        if (b >= 0x20 && b <= 0x7E) out.push_back(static_cast<char>(b));
        else if (b == 0xA9) out += "\xC2\xA9";
        else out.push_back('?');
    }
    return out;
}

std::expected<BoxHeader, DemuxError> parse_box_header(ByteView bytes) {
    if (bytes.size() < 8) return std::unexpected(DemuxError::truncated("box header"));
    BoxHeader h;
    const std::uint32_t size32 = load_be32(bytes.data());
    h.box_type = FourCc::from(bytes.data() + 4);
    h.header_len = 8;
    // A 32-bit size of 1 means the real size follows as 64 bits; 0 leaves size empty, meaning the
    // box runs to the end of its container.
    if (size32 == 1) {
        if (bytes.size() < 16) return std::unexpected(DemuxError::truncated("box header"));
        h.size = load_be64(bytes.data() + 8);
        h.header_len = 16;
    } else if (size32 != 0) {
        h.size = size32;
    }
    if (h.box_type == FourCc("uuid")) {
        // The 16-byte user type comes after the size fields, so this header is 24 bytes, or 32
        // with a 64-bit size.
        h.header_len += 16;
        if (bytes.size() < h.header_len) return std::unexpected(DemuxError::truncated("box header"));
        UserType u{};
        std::memcpy(u.data(), bytes.data() + h.header_len - 16, 16);
        h.user_type = u;
    }
    // Without this, the payload length in BoxIter::next would wrap below zero.
    if (h.size && *h.size < h.header_len)
        return std::unexpected(DemuxError::invalid(
            fmt::format("box '{}' size {} smaller than its header", h.box_type.text(), *h.size)));
    return h;
}

std::expected<std::optional<ChildBox>, DemuxError> BoxIter::next() {
    if (done_) return std::nullopt;
    const std::uint64_t remaining = data_.size() - pos_;
    if (remaining == 0) {
        done_ = true;
        return std::nullopt;
    }
    const ByteView rest = data_.subspan(pos_);
    if (remaining < 8) {
        done_ = true;
        // Fewer than 8 bytes cannot hold a header: zeros are accepted as padding, anything else is
        // a cut-off box.
        for (std::uint8_t b : rest)
            if (b != 0) return std::unexpected(DemuxError::truncated("box header"));
        return std::nullopt;
    }
    auto h = parse_box_header(rest);
    if (!h) {
        done_ = true;
        return std::unexpected(std::move(h.error()));
    }
    const std::uint64_t length = h->size.value_or(remaining);
    if (length > remaining) {
        done_ = true;
        return std::unexpected(DemuxError::invalid(fmt::format("box '{}' size {} exceeds its container ({} bytes left)",
                                                               h->box_type.text(), length, remaining)));
    }
    ChildBox child{h->box_type, h->user_type, rest.subspan(h->header_len, length - h->header_len)};
    // Sizes count the header, so this lands on the next box.
    pos_ += length;
    return child;
}

}  // namespace wavelark::video
