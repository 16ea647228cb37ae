/*
 * Builds the parsers' error values and wraps their bit reads in macros that leave the enclosing
 * function on failure. The field macros all expand to H264_READ, which turns a BitError into an
 * H264Error, so a function that uses them must return a std::expected with that error type.
 */
#pragma once
// Reading helpers shared by the H.264 syntax parsers: every read that fails
// returns the bit reader's error from the enclosing function.

#include <fmt/format.h>

#include <wavelark/video/h264/params.hpp>

namespace wavelark::video::h264::detail {

inline std::unexpected<H264Error> bit_fail(BitError e) {
    return std::unexpected(H264Error{H264Error::Kind::Bitstream, e, {}});
}
// No bit read has failed here, so UnexpectedEnd is just a filler; the kind and the text carry the
// cause.
inline std::unexpected<H264Error> invalid(std::string text) {
    return std::unexpected(H264Error{H264Error::Kind::Invalid, BitError::UnexpectedEnd, std::move(text)});
}
inline std::unexpected<H264Error> unsupported(std::string text) {
    return std::unexpected(H264Error{H264Error::Kind::Unsupported, BitError::UnexpectedEnd, std::move(text)});
}
inline std::unexpected<H264Error> missing(std::string text) {
    return std::unexpected(
        H264Error{H264Error::Kind::MissingParameterSet, BitError::UnexpectedEnd, std::move(text)});
}

}  // namespace wavelark::video::h264::detail

// The expression is evaluated once, and its value is cast to the type of lv, so one macro fills
// bools, enums and integers. The do/while makes it a single statement that can follow an unbraced
// if.
#define H264_READ(lv, expr)                                                 \
    do {                                                                    \
        auto h264_r_ = (expr);                                              \
        if (!h264_r_) return ::wavelark::video::h264::detail::bit_fail(h264_r_.error()); \
        (lv) = static_cast<std::remove_reference_t<decltype(lv)>>(*h264_r_); \
    } while (0)
#define H264_UE(br, lv) H264_READ(lv, (br).read_ue())
#define H264_SE(br, lv) H264_READ(lv, (br).read_se())
#define H264_U(br, lv, n) H264_READ(lv, (br).read_bits(n))
#define H264_FLAG(br, lv) H264_READ(lv, (br).read_bit())
// For calls whose error is passed on as it stands; the value is moved out instead of cast.
#define H264_TRY(lv, expr)                                      \
    do {                                                        \
        auto h264_r_ = (expr);                                  \
        if (!h264_r_) return std::unexpected(h264_r_.error()); \
        (lv) = std::move(*h264_r_);                             \
    } while (0)
